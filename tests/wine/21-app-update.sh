#!/usr/bin/env bash
# Whole updates through the dialog program against the emulated unit: what the user sees (status line,
# progress bar, buttons, message boxes) and what the unit received (the emulator's report).
set -u
source "$(dirname "$0")/lib/app_harness.bash"

caption=$(text_of 500)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }
firmware_file=$HARNESS_PACKAGE/$(control_value '#F#')
bootloader_file=$HARNESS_PACKAGE/$(control_value '#B#')

# Some position strictly between 0 and 100, and never a step back before the final 100.
progress_moved() {
  python3 - "$1" <<'PY'
import sys
values = [int(v) for v in open(sys.argv[1]).read().split()]
sys.exit(0 if any(0 < v < 100 for v in values) and values == sorted(values) else 1)
PY
}

# Success with the trace viewer installed: the bar moves, the status line goes through 1007 and 1009,
# box 1004; the unit got the whole image once and restarted once; the trace arrived in order.
case_success_with_trace() {
  app_prepare success.json --viewer
  trace_start "$tmp/trace.txt"
  app_start
  drv wait-dialog 20 >/dev/null
  screenshot idle.png
  drv click 1000
  if [[ -n "${QZN_SCREENSHOT_DIR:-}" ]]; then
    # Once the bar shows the transfer under way.
    for _ in $(seq 50); do
      p=$(drv progress)
      [[ $p -gt 20 && $p -lt 100 ]] && break
      sleep 0.1
    done
    screenshot updating.png
  fi
  drv watch 120 >"$tmp/watch.txt"
  screenshot result.png
  check "success box" "$caption	$(text_of 1004)" "$(watch_box "$tmp/watch.txt")"
  check "status line after success" "$(text_of 1004)" "$(drv status)"
  check_true "status went through 1007 then 1009" lines_in_order "$tmp/watch.txt" "status $(text_of 1007)" "status $(text_of 1009)"
  check_true "buttons were disabled during the update" grep -q '^buttons update=0 close=0$' "$tmp/watch.txt"
  watch_progress "$tmp/watch.txt" >"$tmp/progress.txt"
  check_true "the progress bar moved during the transfer ($(tr '\n' ' ' <"$tmp/progress.txt"))" progress_moved "$tmp/progress.txt"
  drv answer 1 >/dev/null
  check "buttons enabled again" "update=1 close=1" "$(drv buttons)"
  check "progress bar at 100" "100" "$(drv progress)"
  drv click 1 >/dev/null
  app_wait 10
  check "Close ends the program with 0" "0" "$APP_EXIT"
  check "the program asked the unit to wait once" "1" "$(report_get 'r["units"][0]["requests"].get("EWAIT", 0)')"

  check "the unit holds the image" "$(sha256_of "$firmware_file")" "$(report_get 'r["units"][0]["firmware"]["sha256"]')"
  check "one complete transfer, one restart" "1 1" "$(report_get '"%d %d" % (r["units"][0]["firmware"]["imagesCompleted"], r["units"][0]["restarts"])')"
  check "no boot-loader transfer" "0" "$(report_get 'r["units"][0]["bootLoader"]["imagesCompleted"]')"
  check "every opened link was closed" "True" "$(report_get 'r["units"][0]["serialLink"]["opens"] == r["units"][0]["serialLink"]["closes"]')"
  check "no protocol errors" "[]" "$(report_get 'r["protocolErrors"]')"

  trace_stop
  local trace=$TRACE_FILE
  check "trace records come from the tool" "QZN900XAXC_Update" "$(cut -f2 "$trace" | sort -u | tr -d '\n')"
  check "the first record is Start" "Start" "$(head -n 1 "$trace" | cut -f3)"
  trace_texts >"$tmp/trace-texts.txt"
  check_true "trace lines in the order of the update" lines_in_order "$tmp/trace-texts.txt" \
    "Start" "OvQZN900_SendComm Success(i=0)" "OvQZN900_SendComm Success(i=1)" "RUINF Start" "RUINF Complete"
  check_true "record times never go back" bash -c "cut -f1 '$trace' | sort -c -n"
  check "every record had 296 bytes" "0" "$(grep -c '^bad-size' "$trace")"
  app_finish
}

case_guidance() {
  app_prepare guidance.json
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  drv watch 120 >"$tmp/watch.txt"
  check "guidance box 503" "$caption	$(text_of 503)" "$(watch_box "$tmp/watch.txt")"
  check "status line reads 1004" "$(text_of 1004)" "$(drv status)"
  app_finish
}

# A command-channel library that exports only decorated names ("_Name@N", "Name@N"), as a 32-bit library
# built without a module-definition file does: the whole update and the settings check run through it.
case_decorated_command_channel() {
  check_fixture "$HARNESS_BUILD/tests/decorated/OvQZN900Comm.dll"
  app_prepare guidance.json
  cp "$HARNESS_BUILD/tests/decorated/OvQZN900Comm.dll" "$APP_DIR/"
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  drv watch 120 >"$tmp/watch.txt"
  check "guidance box 503: the check read the settings" "$caption	$(text_of 503)" "$(watch_box "$tmp/watch.txt")"
  check "status line reads 1004" "$(text_of 1004)" "$(drv status)"
  app_close
  check "the unit holds the image" "$(sha256_of "$firmware_file")" "$(report_get 'r["units"][0]["firmware"]["sha256"]')"
  app_finish
}

# The unit reports boot loader "00.00.00" after the firmware update: a second transfer under text 1013.
case_boot_loader() {
  app_prepare bootloader.json
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  drv watch 180 >"$tmp/watch.txt"
  check_true "1007, 1009, then 1013 during the second transfer, then 1009" lines_in_order "$tmp/watch.txt" \
    "status $(text_of 1007)" "status $(text_of 1009)" "status $(text_of 1013)" "status $(text_of 1009)"
  check "success box" "$caption	$(text_of 1004)" "$(watch_box "$tmp/watch.txt")"
  check "the unit holds the boot loader" "$(sha256_of "$bootloader_file")" "$(report_get 'r["units"][0]["bootLoader"]["sha256"]')"
  check "two restarts" "2" "$(report_get 'r["units"][0]["restarts"]')"
  app_finish
}

# Final codes shown with their number: in the status line and in a box.
case_failure_codes() {
  local rows=(
    "bootloader-check-fails.json|1003|-31"
    "block-unanswered.json|1010|-11"
  )
  local row scenario id code expected
  for row in "${rows[@]}"; do
    IFS='|' read -r scenario id code <<<"$row"
    expected=$(text_with_code "$id" "$code")
    app_prepare "$scenario"
    app_start
    drv wait-dialog 20 >/dev/null
    drv click 1000
    drv watch 180 >"$tmp/watch.txt"
    check "$scenario: box" "$caption	$expected" "$(watch_box "$tmp/watch.txt")"
    check "$scenario: status line" "$expected" "$(drv status)"
    drv answer 1 >/dev/null
    check "$scenario: buttons enabled" "update=1 close=1" "$(drv buttons)"
    check_true "$scenario: no further box" no_box_within 3
    app_close
    if [[ $code == -11 ]]; then
      check "$scenario: the transfer stopped at the silent block, no restart" "False 0" \
        "$(report_get '"%s %d" % (r["units"][0]["firmware"]["complete"], r["units"][0]["restarts"])')"
    fi
    app_finish
  done
}

# -17: the unit comes back only after the 50-second window. Yes repeats the check until it succeeds;
# then the update ends as a success.
case_recheck_yes() {
  local question box i
  question="$caption	$(text_of 1011)\n\n$(text_of 1012)"
  app_prepare late-return.json
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  drv watch 120 >"$tmp/watch.txt"
  check "the re-check question" "$question" "$(watch_box "$tmp/watch.txt")"
  for i in 1 2 3 4 5; do
    drv answer 6 >/dev/null
    box=$(drv wait-box 20)
    [[ "$box" == "$question" ]] || break
  done
  check "after Yes and a good re-check: success" "$caption	$(text_of 1004)" "$box"
  check "status line reads 1004" "$(text_of 1004)" "$(drv status)"
  app_finish
}

# -21: No leaves text 1011 in the status line and ends the command without a success.
case_recheck_no() {
  app_prepare wrong-version.json
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  drv watch 120 >"$tmp/watch.txt"
  check "the re-check question" "$caption	$(text_of 1011)\n\n$(text_of 1012)" "$(watch_box "$tmp/watch.txt")"
  drv answer 7 >/dev/null
  check "status line reads 1011" "$(text_of 1011)" "$(drv status)"
  check_true "no success box follows" no_box_within 4
  check "buttons enabled" "update=1 close=1" "$(drv buttons)"
  app_finish
}

# Refused before any transfer: one box, the window stays as it was.
case_refused_before_transfer() {
  local rows=(
    "no-unit.json|1030"
    "several-units.json|1031"
    "power-low.json|1033"
    "power-unknown.json|1032"
  )
  local row scenario id
  for row in "${rows[@]}"; do
    IFS='|' read -r scenario id <<<"$row"
    app_prepare "$scenario"
    app_start
    drv wait-dialog 20 >/dev/null
    drv click 1000
    check "$scenario: box $id" "$caption	$(text_of "$id")" "$(drv wait-box 30)"
    drv answer 1 >/dev/null
    check "$scenario: the status line keeps the instruction" "$(text_of 502)" "$(drv status)"
    check "$scenario: buttons stay enabled" "update=1 close=1" "$(drv buttons)"
    app_close
    check "$scenario: no image was sent, no restart" "0 0" \
      "$(report_get '"%d %d" % (sum(u["firmware"]["blocksAccepted"] for u in r["units"]), sum(u["restarts"] for u in r["units"]))')"
    app_finish
  done
}

run_case "refused before the transfer" case_refused_before_transfer
run_case "success, progress and trace" case_success_with_trace
run_case "settings guidance" case_guidance
run_case "command channel with decorated names" case_decorated_command_channel
run_case "boot-loader update" case_boot_loader
run_case "failure codes" case_failure_codes
run_case "re-check answered No" case_recheck_no
run_case "re-check answered Yes" case_recheck_yes
harness_summary
