# What a release installs, and the packages made from it:
#   Windows presets: QZN900XAXC_FirmUpdate-<version>-win64.zip (-win32.zip), the kit a service technician
#                    unpacks beside an update package and the maker's two libraries;
#   other presets:   qzn900-update_<version>_<arch>.deb with the headless updater, its manual page in
#                    English and Japanese, bash completion, the udev rule that opens the unit's serial
#                    devices to plugdev, and the claim folder for that group (tmpfiles.d).
# Every rule belongs to the component "release", and the packages take that component alone, so nothing
# that a test, a tool or the emulator might install ever reaches them. `cmake --install` installs the same
# set under any prefix.

set(QZN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QZN_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(QZN_PACKAGE_MAINTAINER "Orvek firmware tools <firmware-tools@orvek.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
# The day of this release, in seconds since 1970 (UTC): the date of the manual page and the changelog.
set(QZN_RELEASE_EPOCH 1797292800)

set(_qzn_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${QZN_RELEASE_EPOCH})
string(TIMESTAMP QZN_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QZN_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_qzn_saved_epoch}")

if(WIN32)
  # The technician's kit: the programs, both resource modules and the two guides, all in one folder.
  install(TARGETS QZN900XAXC_FirmUpdate qzn900-update RUNTIME DESTINATION . COMPONENT release)
  install(FILES ${PROJECT_BINARY_DIR}/lang-ja/QZN900XC_FirmUpdate.dll DESTINATION . COMPONENT release)
  install(FILES ${PROJECT_BINARY_DIR}/lang-en/QZN900XC_FirmUpdate.dll DESTINATION en COMPONENT release)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_qzn_windows_arch win64)
    set(QZN_KIT_BITS 64)
  else()
    set(_qzn_windows_arch win32)
    set(QZN_KIT_BITS 32)
  endif()
  # The templates start with a byte-order mark and the copies get CRLF line ends, so that Notepad
  # shows the Japanese text right on every Windows version. QZN_KIT_BITS tells the guides which maker
  # libraries the kit is for.
  foreach(lang ja en)
    configure_file(${QZN_PACKAGING_DIR}/windows/README-${lang}.txt.in
                   ${QZN_PACKAGING_BINARY_DIR}/README-${lang}.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${QZN_PACKAGING_BINARY_DIR}/README-${lang}.txt DESTINATION . COMPONENT release)
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME QZN900XAXC_FirmUpdate)
  set(CPACK_PACKAGE_FILE_NAME QZN900XAXC_FirmUpdate-${PROJECT_VERSION}-${_qzn_windows_arch})
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  include(GNUInstallDirs)
  find_program(QZN_GZIP gzip REQUIRED)

  configure_file(${QZN_PACKAGING_DIR}/man/qzn900-update.1.in ${QZN_PACKAGING_BINARY_DIR}/qzn900-update.1 @ONLY)
  # The Japanese manual page, where man -L ja looks for it, with its sentences joined across source lines
  # and the places marked where Japanese text may break, since groff breaks lines only at spaces.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  configure_file(${QZN_PACKAGING_DIR}/man/ja/qzn900-update.1.in ${QZN_PACKAGING_BINARY_DIR}/ja/qzn900-update.1.source @ONLY)
  add_custom_command(
    OUTPUT ${QZN_PACKAGING_BINARY_DIR}/ja/qzn900-update.1
    COMMAND Python3::Interpreter ${QZN_PACKAGING_DIR}/man/ja_line_breaks.py
            ${QZN_PACKAGING_BINARY_DIR}/ja/qzn900-update.1.source ${QZN_PACKAGING_BINARY_DIR}/ja/qzn900-update.1
    DEPENDS ${QZN_PACKAGING_BINARY_DIR}/ja/qzn900-update.1.source ${QZN_PACKAGING_DIR}/man/ja_line_breaks.py
    COMMENT "Marking the Japanese manual page's line breaks")
  configure_file(${QZN_PACKAGING_DIR}/debian/changelog.in ${QZN_PACKAGING_BINARY_DIR}/changelog @ONLY)
  # gzip -n: no name or time stamp inside, so that the same sources give the same package.
  set(_qzn_gzipped)
  foreach(file qzn900-update.1 ja/qzn900-update.1 changelog)
    add_custom_command(
      OUTPUT ${QZN_PACKAGING_BINARY_DIR}/${file}.gz
      COMMAND ${QZN_GZIP} -9nc ${QZN_PACKAGING_BINARY_DIR}/${file} > ${QZN_PACKAGING_BINARY_DIR}/${file}.gz
      DEPENDS ${QZN_PACKAGING_BINARY_DIR}/${file}
      COMMENT "Compressing ${file}")
    list(APPEND _qzn_gzipped ${QZN_PACKAGING_BINARY_DIR}/${file}.gz)
  endforeach()
  add_custom_target(qzn-packaging-docs ALL DEPENDS ${_qzn_gzipped})

  set(_qzn_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/qzn900-update)
  install(TARGETS qzn900-update RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT release)
  install(FILES ${QZN_PACKAGING_BINARY_DIR}/qzn900-update.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT release)
  install(FILES ${QZN_PACKAGING_BINARY_DIR}/ja/qzn900-update.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1
          COMPONENT release)
  install(FILES ${QZN_PACKAGING_DIR}/completion/qzn900-update.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME qzn900-update
          COMPONENT release)
  # udev reads rules from <prefix>/lib/udev/rules.d for the prefixes /usr and /usr/local alike.
  install(FILES ${QZN_PACKAGING_DIR}/udev/70-qzn900.rules DESTINATION lib/udev/rules.d COMPONENT release)
  # The claim folder, for the same group, made at every start-up (and by the postinst at once).
  install(FILES ${QZN_PACKAGING_DIR}/tmpfiles/qzn900-update.conf DESTINATION lib/tmpfiles.d COMPONENT release)
  # A package whose version has no Debian revision is a native one: its changelog is changelog.gz.
  install(FILES ${QZN_PACKAGING_BINARY_DIR}/changelog.gz ${QZN_PACKAGING_DIR}/debian/copyright
          DESTINATION ${_qzn_docdir} COMPONENT release)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME qzn900-update)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME qzn900-update)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QZN_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The device events that show a unit arriving; named too in case the linker drops an unused library.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libudev1)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udev)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
  # The station's shared records folder, /var/lib/qzn900-update/history, made and removed by these.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QZN_PACKAGING_DIR}/debian/postinst ${QZN_PACKAGING_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for QZN900XA and QZN900XC units")
  # CPack puts the summary first and indents these lines itself.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"qzn900-update rewrites the firmware, and when the unit asks for it the boot
loader, of one QZN900XA or QZN900XC data-recording unit connected by USB,
from an update package (the control file UpDateMng.txt and its two images).
After the update it reads the unit's network settings and says when both
HTTP(S) and FTP sending are switched on.

A udev rule gives the members of the group plugdev access to the unit's
 serial devices; /run/lock/qzn900-update, where each run claims its
unit, and /var/lib/qzn900-update/history, where the station keeps its
update records, are made for the same group.")
endif()

set(CPACK_PACKAGE_VENDOR Orvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QZN_PACKAGE_MAINTAINER}")
set(CPACK_COMPONENTS_ALL release)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
