#!/usr/bin/env bash
# The dialog program from start to close, before any update: the window and its texts, the version box,
# Escape, an unusable control file, a missing maker library and the resource modules (loadable or not).
set -u
source "$(dirname "$0")/lib/app_harness.bash"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
caption_text=$(text_of 500)
title=$(control_value '#T#')
version=$(control_value '#V#')

case_idle_window() {
  app_prepare success.json
  app_start
  check "the caption is title and version" "$title $caption_text($version)" "$(drv wait-dialog 20)"
  check "a QZN900XC package shows the QZN900XC instruction" "$(text_of 502)" "$(drv status)"
  check "the progress bar starts at 0" "0" "$(drv progress)"
  check "Update and Close are enabled" "update=1 close=1" "$(drv buttons)"
  check "Update button" "visible=1 enabled=1 class=Button text=$(rc_text app_ja.rc DLG_TEXT_UPDATE)" "$(drv control 1000)"
  check "Close button" "visible=1 enabled=1 class=Button text=$(rc_text app_ja.rc DLG_TEXT_CLOSE)" "$(drv control 1)"
  check "Cancel is hidden" "visible=0" "$(drv control 2 | cut -d' ' -f1)"
  check "the maker's name is hidden" "visible=0" "$(drv control -1 | cut -d' ' -f1)"

  drv click-link >/dev/null
  check "the version box shows caption text, title and version, then the notice" \
    "$caption_text	$title $caption_text($version)\n\nCopyright" "$(drv wait-box 10 | sed 's/\(\\n\\nCopyright\).*/\1/')"
  drv answer 1 >/dev/null

  drv escape >/dev/null
  check_true "Escape closes the idle window" drv wait-gone 10
  app_wait 10
  check "exit code after Escape" "0" "$APP_EXIT"
  app_finish
}

# The model comes from the title alone; without a title the caption is only the version.
case_title_decides_model() {
  local rows=(
    "QZN900XA|QZN900XA $caption_text($version)|501"
    "New QZN900XA-2 unit|New QZN900XA-2 unit $caption_text($version)|501"
    "QZN900XC|QZN900XC $caption_text($version)|502"
    "qzn900xa|qzn900xa $caption_text($version)|502"
    "-|($version)|502"
  )
  local row t expected_caption id
  for row in "${rows[@]}"; do
    IFS='|' read -r t expected_caption id <<<"$row"
    control_with_title "$t" "$tmp/UpDateMng.txt"
    app_prepare success.json --control "$tmp/UpDateMng.txt"
    app_start
    check "title '$t': caption" "$expected_caption" "$(drv wait-dialog 20)"
    check "title '$t': instruction $id" "$(text_of "$id")" "$(drv status)"
    app_finish
  done
}

# Box 1002 with the information icon's caption, then the process ends with 0 and no window was shown.
case_unusable_control_file() {
  local kind
  for kind in missing zero-number; do
    app_prepare success.json
    case $kind in
      missing) rm "$APP_DIR/UpDateMng.txt" ;;
      zero-number) sed -i 's/^#N#.*/#N# 0/' "$APP_DIR/UpDateMng.txt" ;;
    esac
    app_start
    check "$kind control file: box 1002" "$caption_text	$(text_of 1002)" "$(drv wait-box 20)"
    check "$kind control file: the window is not shown" "not shown" "$(drv shown)"
    drv answer 1 >/dev/null
    app_wait 10
    check "$kind control file: exit code" "0" "$APP_EXIT"
    app_finish
  done
}

case_missing_maker_library() {
  local lib box
  for lib in Ov900UsbSerialEx.dll OvQZN900Comm.dll; do
    app_prepare success.json --no-library "$lib"
    app_start
    box=$(drv wait-box 20)
    check_true "without $lib the box names it: $box" grep -q "$lib" <<<"$box"
    check "without $lib: the window is not shown" "not shown" "$(drv shown)"
    drv answer 1 >/dev/null
    app_wait 10
    check "without $lib: the program ends" "0" "$APP_EXIT"
    app_finish
  done
}

# A command-channel library that lacks a function in every form, plain and decorated: the box names the
# plain name.
case_maker_library_lacks_function() {
  check_fixture "$HARNESS_BUILD/tests/decorated-lacking/OvQZN900Comm.dll"
  app_prepare success.json
  cp "$HARNESS_BUILD/tests/decorated-lacking/OvQZN900Comm.dll" "$APP_DIR/"
  app_start
  check "the box names the missing function by its plain name" \
    "$caption_text	OvQZN900Comm.dll lacks the function OvQZN900_CloseComm" "$(drv wait-box 20)"
  check "the window is not shown" "not shown" "$(drv shown)"
  drv answer 1 >/dev/null
  app_wait 10
  check "the program ends" "0" "$APP_EXIT"
  app_finish
}

# With a resource module beside the program, every text comes from it; a text it lacks shows empty even
# though the executable holds it (a fixture module without 501 and 1015, never shipped).
case_english_resource_module() {
  local module=$HARNESS_BUILD/lang-en/QZN900XC_FirmUpdate.dll en_caption
  en_caption=$(text_en_of 500)
  app_prepare success.json --resource-module "$module"
  app_start
  check "English caption text" "$title $en_caption($version)" "$(drv wait-dialog 20)"
  check "English instruction" "$(text_en_of 502)" "$(drv status)"
  check "English Update button" "$(rc_text app_en.rc DLG_TEXT_UPDATE)" "$(drv control 1000 | sed 's/.*text=//')"
  drv click-link >/dev/null
  check "English box caption" "$en_caption" "$(drv wait-box 10 | cut -f1)"
  drv answer 1 >/dev/null
  app_finish

  control_with_title QZN900XA "$tmp/UpDateMng.txt"
  app_prepare success.json --resource-module "$module" --control "$tmp/UpDateMng.txt"
  app_start
  drv wait-dialog 20 >/dev/null
  check "the English module holds 501 too" "$(text_en_of 501)" "$(drv status)"
  app_finish

  check_fixture "$HARNESS_BUILD/tests/lang-en-lacking/QZN900XC_FirmUpdate.dll"
  app_prepare success.json --resource-module "$HARNESS_BUILD/tests/lang-en-lacking/QZN900XC_FirmUpdate.dll" \
    --control "$tmp/UpDateMng.txt"
  app_start
  check "a module lacking texts still gives its own" "QZN900XA $en_caption($version)" "$(drv wait-dialog 20)"
  check "a text the module lacks (501) shows empty" "" "$(drv status)"
  app_finish

  app_prepare success.json --resource-module "$HARNESS_BUILD/lang-ja/QZN900XC_FirmUpdate.dll"
  app_start
  drv wait-dialog 20 >/dev/null
  check "the Japanese module gives the Japanese texts" "$(text_of 502)" "$(drv status)"
  app_finish
}

# A file named like the resource module that this program could not load as a library is ignored: the
# program's own Japanese texts, dialog and buttons show, and nothing aborts.
case_unloadable_resource_module() {
  local english=$HARNESS_BUILD/lang-en/QZN900XC_FirmUpdate.dll
  local other_arch=$HARNESS_BUILD/tests/lang-en-other-arch/QZN900XC_FirmUpdate.dll
  check_fixture "$other_arch"
  printf 'QZN900XC_FirmUpdate\r\nnot a library\r\n' >"$tmp/text.dll"
  : >"$tmp/empty.dll"
  head -c 2 "$english" >"$tmp/mz-only.dll"
  head -c 300 "$english" >"$tmp/cut-headers.dll"
  # The English module with its DLL flag cleared: an executable image.
  python3 - "$english" "$tmp/not-dll.dll" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", b, 0x3C)[0]
flags = struct.unpack_from("<H", b, pe + 4 + 18)[0]
struct.pack_into("<H", b, pe + 4 + 18, flags & ~0x2000)
open(sys.argv[2], "wb").write(b)
PY
  local rows=(
    "a 32-bit English module|$other_arch"
    "a text file|$tmp/text.dll"
    "an empty file|$tmp/empty.dll"
    "only MZ|$tmp/mz-only.dll"
    "the English module cut inside its headers|$tmp/cut-headers.dll"
    "the English module marked as no DLL|$tmp/not-dll.dll"
    "a folder|folder"
  )
  local row what file
  for row in "${rows[@]}"; do
    IFS='|' read -r what file <<<"$row"
    if [[ $file == folder ]]; then
      app_prepare success.json
      mkdir "$APP_DIR/QZN900XC_FirmUpdate.dll"
    else
      app_prepare success.json --resource-module "$file"
    fi
    app_start
    check "$what: the Japanese caption" "$title $caption_text($version)" "$(drv wait-dialog 20)"
    check "$what: the Japanese instruction" "$(text_of 502)" "$(drv status)"
    check "$what: the Japanese Update button" "$(rc_text app_ja.rc DLG_TEXT_UPDATE)" \
      "$(drv control 1000 | sed 's/.*text=//')"
    app_finish
  done
}

run_case "idle window, version box, Escape" case_idle_window
run_case "the title decides the model" case_title_decides_model
run_case "unusable control file" case_unusable_control_file
run_case "missing maker library" case_missing_maker_library
run_case "maker library lacking a function" case_maker_library_lacks_function
run_case "resource modules" case_english_resource_module
run_case "resource modules this program cannot load" case_unloadable_resource_module
harness_summary
