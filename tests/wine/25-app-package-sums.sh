#!/usr/bin/env bash
# The dialog program with SHA256SUMS beside its package: a good one lets the update go on as always, and
# the update leaves its record; a damaged image makes the program show text 1016 naming the file and end
# before its window is shown, so that not one request reaches the unit and no update is recorded.
set -u
source "$(dirname "$0")/lib/app_harness.bash"

caption=$(text_of 500)
firmware=$(control_value '#F#')
bootloader=$(control_value '#B#')

# Text 1016 with the file it names, as the driver prints it.
text_naming() {
  local t
  t=$(text_of 1016)
  printf '%s' "${t/\%s/$1}"
}

# SHA256SUMS for the package in APP_DIR, written by the system's own tool.
write_sums() {
  (cd "$APP_DIR" && sha256sum UpDateMng.txt "$firmware" "$bootloader" >SHA256SUMS)
}

# The last byte of a file with one bit turned: a copy that every block's CRC would still accept.
flip_last_bit() {
  python3 - "$1" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[-1] ^= 1
open(sys.argv[1], "wb").write(data)
PY
}

case_good_sums() {
  app_prepare success.json
  write_sums
  app_update_succeeds
  local digest
  digest=$(sha256sum "$APP_DIR/$firmware" | cut -d' ' -f1)
  check "the unit holds the image" "$digest" "$(report_get 'r["units"][0]["firmware"]["sha256"]')"
  check "the record: a success" "success" "$(app_record_field outcome)"
  check "the record: the dialog's" "dialog" "$(app_record_field program)"
  check "the record: the image's digest" "$digest" "$(app_record_field firmwareSha256)"
  check_true "the record: the unit's serial" test -n "$(app_record_field unitSerial)"
  app_finish
}

case_damaged_image() {
  app_prepare success.json
  write_sums
  flip_last_bit "$APP_DIR/$firmware"
  app_start
  check "box 1016 names the damaged image" "$caption	$(text_naming "$firmware")" "$(drv wait-box 20)"
  check "the window is not shown" "not shown" "$(drv shown)"
  drv answer 1 >/dev/null
  app_wait 10
  check "the program ends with 0, as for text 1002" "0" "$APP_EXIT"
  check_nothing_sent
  check "no update recorded" "records: 0" "$(app_record_field outcome)"
  app_finish
}

# The sums leave the boot-loader image out: the package is not proven whole.
case_image_not_listed() {
  app_prepare success.json
  (cd "$APP_DIR" && sha256sum UpDateMng.txt "$firmware" >SHA256SUMS)
  app_start
  check "box 1016 names the image left out" "$caption	$(text_naming "$bootloader")" "$(drv wait-box 20)"
  drv answer 1 >/dev/null
  app_wait 10
  check "the program ends with 0" "0" "$APP_EXIT"
  app_finish
}

run_case "good SHA256SUMS: the update goes on" case_good_sums
run_case "damaged image: text 1016, nothing sent" case_damaged_image
run_case "image not listed: text 1016" case_image_not_listed
harness_summary
