#!/usr/bin/env bash
# Builds every release package (the .deb of the release preset, the win64 and win32 zips) and checks each:
#   - what it holds, against packaging/contents/*.txt (exact, sorted);
#   - that `cmake --install` under a prefix installs the same files;
#   - the version in the package names, the .deb's control data and the man page;
#   - the guides in the zips: byte-order mark and CRLF line ends;
#   - the .deb: lintian without errors or warnings, the bash completion, and install, `--version`,
#     `inspect` in a copy of the sample package and in an empty folder, and purge in a fresh Debian 12 chroot (debootstrap, kept as a tarball under /var/cache and made when
#     missing); where no chroot can be made (or QZN_PACKAGES_NO_CHROOT=1), `dpkg --root` into an empty
#     folder instead, said so.
# Every check runs; the script fails at the end if any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)

chroot_cache=${QZN_CHROOT_CACHE:-/var/cache/qzn900-packaging/debian-bookworm-minbase-ssl-udev-amd64.tar.gz}
work=$(mktemp -d /tmp/qzn-check-packages.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=()
fail() { echo "check-packages: FAIL: $*" >&2; failures+=("$*"); }
passes=0
pass() { echo "check-packages: ok: $*"; passes=$((passes + 1)); }
step() { echo "check-packages: --- $* ($(date +%T))"; }

# Compares a listing (a file, one path a line) with a contents list; prints the difference.
same_as_list() {
  local list=$1 what=$2 listing=$3
  if diff -u --label "packaging/contents/$(basename "$list")" --label "$what" \
       "$list" <(LC_ALL=C sort "$listing") >"$work/diff"; then
    pass "$what holds exactly packaging/contents/$(basename "$list")"
  else
    cat "$work/diff" >&2
    fail "$what differs from packaging/contents/$(basename "$list")"
  fi
}

# Paths below a folder, directories with a trailing slash.
list_tree() { (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o \( ! -type d -printf '%P\n' \)); }

package_version() {
  sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "build/$1/CPackConfig.cmake"
}

build_package() {
  local preset=$1
  step "building the $preset package"
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" --target package >"$work/build-$preset.log" 2>&1
  local rc=$?
  [[ $rc -eq 0 ]] || { tail -n 30 "$work/build-$preset.log" >&2; fail "the $preset package did not build"; }
  return $rc
}

# ---- Windows: the technician's zips ----
check_zip() {
  local preset=$1
  build_package "$preset" || return
  local version base zip
  version=$(package_version "$preset")
  base=QZN900XAXC_FirmUpdate-$version-$preset
  zip=build/$preset/$base.zip
  [[ -f $zip ]] || { fail "$zip was not made"; return; }
  # Everything lies in the archive's one folder, named like the archive.
  unzip -Z1 "$zip" >"$work/$preset.entries"
  if grep -v "^$base/" "$work/$preset.entries" >&2; then fail "$zip has entries outside $base/"; fi
  sed "s|^$base/||" "$work/$preset.entries" >"$work/listing"
  same_as_list packaging/contents/windows.txt "$zip" "$work/listing"

  local guide
  for guide in README-ja.txt README-en.txt; do
    unzip -p "$zip" "$base/$guide" >"$work/$guide"
    if [[ $(head -c 3 "$work/$guide" | od -An -tx1 | tr -d ' ') != efbbbf ]]; then
      fail "$guide in $zip does not start with a byte-order mark"
    elif LC_ALL=C grep -q $'[^\r]$\|^$' "$work/$guide"; then
      fail "$guide in $zip has line ends other than CRLF"
    elif ! grep -q "$version" "$work/$guide"; then
      fail "$guide in $zip does not name the version $version"
    else
      pass "$guide in $zip: UTF-8 with BOM, CRLF, version $version"
    fi
  done

  # The dialog program and both resource modules carry the version in their version resources.
  rm -rf "$work/unzipped"
  unzip -q "$zip" -d "$work/unzipped"
  local binary file_version
  for binary in QZN900XAXC_FirmUpdate.exe QZN900XC_FirmUpdate.dll en/QZN900XC_FirmUpdate.dll; do
    file_version=$(strings -el "$work/unzipped/$base/$binary" | grep -x -A1 FileVersion | sed -n 2p)
    [[ $file_version == "$version.0" ]] && pass "$binary: FileVersion $file_version" ||
      fail "$binary in $zip: FileVersion '$file_version', not '$version.0'"
  done

  rm -rf "$work/kit-$preset"
  cmake --install "build/$preset" --prefix "$work/kit-$preset" >/dev/null || fail "cmake --install build/$preset"
  list_tree "$work/kit-$preset" >"$work/listing"
  same_as_list packaging/contents/windows.txt "cmake --install build/$preset" "$work/listing"
}

# ---- Debian package ----
chroot_possible() {
  [[ ${QZN_PACKAGES_NO_CHROOT:-} != 1 ]] &&
  [[ $(id -u) -eq 0 ]] && command -v debootstrap >/dev/null && command -v chroot >/dev/null
}

# The Debian mirror that apt uses here.
debian_mirror() {
  local uri
  uri=$(grep -hs -E '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources |
        grep -oE 'https?://[^ ]+/debian/?' | grep -v security | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

make_chroot_tarball() {
  local mirror tmp
  mirror=$(debian_mirror)
  tmp=$(mktemp -d /tmp/qzn-bookworm.XXXXXX)
  # With the libraries the package depends on beyond a minimal system, as apt would install them.
  step "making a Debian 12 chroot (debootstrap --variant=minbase --include=libssl3,libudev1 bookworm $mirror)"
  if ! debootstrap --variant=minbase --include=libssl3,libudev1 bookworm "$tmp/root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    rm -rf "$tmp"
    return 1
  fi
  rm -f "$tmp"/root/var/cache/apt/archives/*.deb
  mkdir -p "$(dirname "$chroot_cache")"
  tar -C "$tmp/root" -czf "$chroot_cache.part" . && mv "$chroot_cache.part" "$chroot_cache"
  local rc=$?
  rm -rf "$tmp"
  return $rc
}

in_chroot() { chroot "$work/chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# Install, run and purge in a fresh chroot; returns 1 when no chroot could be made.
check_deb_in_chroot() {
  local deb=$1 version=$2
  chroot_possible || return 1
  if [[ ! -f $chroot_cache ]]; then make_chroot_tarball || return 1; fi
  step "installing $(basename "$deb") in a fresh Debian 12 chroot"
  mkdir -p "$work/chroot"
  tar -C "$work/chroot" -xzf "$chroot_cache" || return 1
  cp "$deb" "$work/chroot/tmp/package.deb"

  if in_chroot dpkg -i /tmp/package.deb >"$work/dpkg-i.log" 2>&1; then
    pass "dpkg -i in Debian 12 (a minimal system with the libraries it depends on)"
  else
    cat "$work/dpkg-i.log" >&2
    fail "dpkg -i in Debian 12"
    return 0
  fi
  in_chroot dpkg -L qzn900-update | sed 's|^/||' | grep -v '^\.\?$' | while read -r p; do
    [[ -d $work/chroot/$p ]] && echo "$p/" || echo "$p"
  done >"$work/listing"
  same_as_list packaging/contents/debian.txt "the files dpkg installed" "$work/listing"
  local shown
  shown=$(in_chroot qzn900-update --version 2>&1)
  [[ $shown == "qzn900-update $version" ]] && pass "qzn900-update --version prints '$shown'" ||
    fail "qzn900-update --version printed '$shown', not 'qzn900-update $version'"
  in_chroot getent group plugdev >/dev/null && pass "the group plugdev of the udev rule exists" ||
    fail "no group plugdev in Debian 12"

  # Installed in /usr/bin, the program finds the package in the folder it is run from, and where there
  # is none it says where it looked.
  mkdir -p "$work/chroot/tmp/package" "$work/chroot/tmp/empty"
  cp build/release/examples/package/* "$work/chroot/tmp/package/"
  shown=$(in_chroot sh -c 'cd /tmp/package && qzn900-update inspect' 2>&1)
  if [[ $? -eq 0 ]] && grep -q '^Firmware image: *QZN900XC_FW.bin ([0-9]* bytes' <<<"$shown"; then
    pass "qzn900-update inspect in a copy of the sample package finds it"
  else
    printf '%s\n' "$shown" >&2
    fail "qzn900-update inspect in a copy of the sample package"
  fi
  shown=$(in_chroot sh -c 'cd /tmp/empty && qzn900-update inspect' 2>&1)
  # (Without /proc in the chroot the program's own folder is unknown, so only the current one is named.)
  if [[ $? -eq 2 ]] && grep -qF 'cannot read /tmp/empty/UpDateMng.txt: No such file or directory' <<<"$shown"; then
    pass "qzn900-update inspect without a package names where it looked"
  else
    printf '%s\n' "$shown" >&2
    fail "qzn900-update inspect without a package"
  fi

  if in_chroot dpkg --purge qzn900-update >"$work/dpkg-purge.log" 2>&1 &&
     ! in_chroot dpkg-query -W qzn900-update >/dev/null 2>&1; then
    local left=()
    while read -r p; do
      [[ $p == */ ]] && continue
      [[ -e $work/chroot/$p || -L $work/chroot/$p ]] && left+=("$p")
    done <packaging/contents/debian.txt
    [[ ${#left[@]} -eq 0 ]] && pass "dpkg --purge removes every file" || fail "left after purge: ${left[*]}"
  else
    cat "$work/dpkg-purge.log" >&2
    fail "dpkg --purge"
  fi
  return 0
}

# Without a chroot: into an empty dpkg database under a folder, maintainer scripts and all.
check_deb_with_dpkg_root() {
  local deb=$1 version=$2 target=$work/dpkg-root
  echo "check-packages: no Debian 12 chroot can be made here: dpkg --root into an empty folder instead" >&2
  mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
  touch "$target/var/lib/dpkg/status"
  local dpkg_root=(dpkg --root="$target" --log=/dev/null --force-not-root --force-depends --force-script-chrootless)
  if "${dpkg_root[@]}" -i "$deb" >"$work/dpkg-i.log" 2>&1; then
    pass "dpkg --root -i"
  else
    cat "$work/dpkg-i.log" >&2
    fail "dpkg --root -i"
    return
  fi
  local shown
  shown=$("$target/usr/bin/qzn900-update" --version 2>&1)
  [[ $shown == "qzn900-update $version" ]] && pass "qzn900-update --version prints '$shown'" ||
    fail "qzn900-update --version printed '$shown', not 'qzn900-update $version'"
  "${dpkg_root[@]}" --purge qzn900-update >/dev/null 2>&1 && [[ ! -e $target/usr/bin/qzn900-update ]] &&
    pass "dpkg --root --purge" || fail "dpkg --root --purge"
}

# The completion offers the commands, the options and their values.
check_completion() {
  local script=$1
  local got
  got=$(bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_line() {
      COMP_LINE=$1; COMP_POINT=${#COMP_LINE}
      read -ra COMP_WORDS <<<"$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
      COMPREPLY=(); _qzn900_update qzn900-update "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s|" "${COMPREPLY[@]}"; echo
    }
    complete_line "qzn900-update r"
    complete_line "qzn900-update run --e"
    complete_line "qzn900-update inspect --"
    complete_line "qzn900-update run --lang "
    complete_line "qzn900-update run --emulate x.json --clock v"
    complete_line "qzn900-update run --serial-ports "
    complete_line "qzn900-update seal --"
  ' _ "$script" 2>&1)
  local want=$'run|\n--emulate|--emulator-report|\n--package|--trusted-keys|--json|--lang|--version|--help|\nja|en|\nvirtual|\n/dev/ttyUSB\\*|/dev/ttyACM\\*|\n--package|--sign|--json|--lang|--version|--help|'
  [[ $got == "$want" ]] && pass "bash completion" || { printf 'got:\n%s\nwant:\n%s\n' "$got" "$want" >&2; fail "bash completion"; }
}

check_deb() {
  build_package release || return
  local version deb
  version=$(package_version release)
  deb=build/release/qzn900-update_${version}_amd64.deb
  [[ -f $deb ]] || { fail "$deb was not made"; return; }

  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '^$' >"$work/listing"
  same_as_list packaging/contents/debian.txt "$deb" "$work/listing"
  local field
  for field in "Package: qzn900-update" "Version: $version" "Architecture: amd64" "Section: electronics"; do
    dpkg-deb -f "$deb" "${field%%:*}" | grep -qx "${field#*: }" || fail "$deb: no '$field'"
  done
  dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' && dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' &&
    dpkg-deb -f "$deb" Depends | grep -q 'libssl3' &&
    pass "$deb declares its shared-library dependencies: $(dpkg-deb -f "$deb" Depends)" ||
    fail "$deb does not declare libc6, libstdc++6 and libssl3 (the signatures' libcrypto)"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/qzn900-update.1.gz | gzip -dc |
    grep "^\.TH QZN900-UPDATE 1 .*\"qzn900-update $version\"" >/dev/null && pass "man page of version $version" ||
    fail "the man page does not carry the version $version"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/ja/man1/qzn900-update.1.gz | gzip -dc |
    grep "^\.TH QZN900-UPDATE 1 .*\"qzn900-update $version\"" >/dev/null && pass "Japanese man page of version $version" ||
    fail "the Japanese man page does not carry the version $version"

  step "lintian"
  lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1
  local rc=$?
  grep -v 'running with root privileges' "$work/lintian.log"
  if [[ $rc -eq 0 ]]; then
    pass "lintian: no errors, no warnings"
  else
    fail "lintian"
  fi

  mkdir -p "$work/deb-tree"
  dpkg-deb -x "$deb" "$work/deb-tree"
  check_completion "$work/deb-tree/usr/share/bash-completion/completions/qzn900-update"

  rm -rf "$work/prefix"
  cmake --install build/release --prefix "$work/prefix/usr" >/dev/null || fail "cmake --install build/release"
  list_tree "$work/prefix" >"$work/listing"
  same_as_list packaging/contents/debian.txt "cmake --install build/release" "$work/listing"

  check_deb_in_chroot "$deb" "$version" || check_deb_with_dpkg_root "$deb" "$version"
}

# --chroot-only: only make the chroot's tarball when it is missing (the test command does it early, in
# the background, since it is mostly download).
if [[ ${1:-} == --chroot-only ]]; then
  if chroot_possible && [[ ! -f $chroot_cache ]]; then make_chroot_tarball; fi
  exit
fi

start=$SECONDS
check_deb
check_zip win64
check_zip win32
echo "check-packages: $((SECONDS - start)) s"
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "check-packages: these failed:" >&2
  printf '  %s\n' "${failures[@]}" >&2
else
  echo "check-packages: every package holds exactly its list"
fi
echo "check-packages: $passes passed, ${#failures[@]} failed"
[[ ${#failures[@]} -eq 0 ]]
