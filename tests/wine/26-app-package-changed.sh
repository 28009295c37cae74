#!/usr/bin/env bash
# The dialog program reads its package once, at its start: an image replaced, cut short or emptied on the
# disk afterwards (before Update is pressed, or while the unit is being written and restarted) changes
# nothing the unit receives. Every success leaves the unit holding the images as they were at the start,
# and the update's record names their digests.
set -u
source "$(dirname "$0")/lib/app_harness.bash"

caption=$(text_of 500)
firmware=$(control_value '#F#')
bootloader=$(control_value '#B#')
sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

# Another build of the same size, written beside the image and renamed over it.
replace_image() {
  python3 - "$1" <<'PY'
import os, sys
data = bytes(b ^ 0x5A for b in open(sys.argv[1], "rb").read())
open(sys.argv[1] + ".new", "wb").write(data)
os.replace(sys.argv[1] + ".new", sys.argv[1])
PY
}
cut_image() { truncate -s 12288 "$1"; }
empty_image() { : >"$1"; }

# The unit asks for its boot loader after the firmware (bootloader.json), so both images go out.
#   changed_update LABEL BEFORE_CHANGE DURING_CHANGE
# BEFORE_CHANGE hits both images once the window is shown; DURING_CHANGE hits the firmware a second after
# Update is pressed and the boot loader eight seconds later, during the restart waits ("-": none).
changed_update() {
  local label=$1 before=$2 during=$3 fw_digest bl_digest watch_file
  app_prepare bootloader.json
  fw_digest=$(sha256_of "$APP_DIR/$firmware")
  bl_digest=$(sha256_of "$APP_DIR/$bootloader")
  app_start
  drv wait-dialog 20 >/dev/null
  if [[ "$before" != "-" ]]; then
    "$before" "$APP_DIR/$firmware"
    "$before" "$APP_DIR/$bootloader"
  fi
  watch_file=$(mktemp)
  drv click 1000
  if [[ "$during" != "-" ]]; then
    sleep 1
    "$during" "$APP_DIR/$firmware"
    sleep 8
    "$during" "$APP_DIR/$bootloader"
  fi
  drv watch 180 >"$watch_file"
  check "$label: the update succeeds" "$caption	$(text_of 1004)" "$(watch_box "$watch_file")"
  drv answer 1 >/dev/null
  rm -f "$watch_file"
  app_close
  check "$label: the unit holds the firmware read at the start" "$fw_digest" "$(report_get 'r["units"][0]["firmware"]["sha256"]')"
  check "$label: the unit holds the boot loader read at the start" "$bl_digest" "$(report_get 'r["units"][0]["bootLoader"]["sha256"]')"
  check "$label: the record: a success" "success" "$(app_record_field outcome)"
  check "$label: the record: the firmware's digest" "$fw_digest" "$(app_record_field firmwareSha256)"
  check "$label: the record: the boot loader's digest" "$bl_digest" "$(app_record_field bootLoaderSha256)"
  app_finish
}

case_replaced_after_start() { changed_update "replaced after the start" replace_image -; }
case_emptied_after_start() { changed_update "emptied after the start" empty_image -; }
case_replaced_during_update() { changed_update "replaced during the update" - replace_image; }
case_cut_during_update() { changed_update "cut during the update" - cut_image; }

run_case "images replaced after the start: the checked ones are sent" case_replaced_after_start
run_case "images emptied after the start: the checked ones are sent" case_emptied_after_start
run_case "images replaced during the update: nothing changes for the unit" case_replaced_during_update
run_case "images cut during the update: nothing changes for the unit" case_cut_during_update
harness_summary
