#!/usr/bin/env bash
# Nothing ends an update halfway: while a sequence runs, the dialog ignores WM_CLOSE, Alt+F4 and the
# Close and Cancel commands, refuses to let the session end (with the running text as the reason), and
# holds a forced session end until the worker has finished. Before and after, the window closes as ever.
set -u
source "$(dirname "$0")/lib/app_harness.bash"

caption=$(text_of 500)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every way of closing the window, tried while the firmware sequence runs.
try_to_close() {
  drv close
  drv sys-close
  drv command 1   # Close, even though it is disabled
  drv command 2   # the hidden Cancel
  drv escape >/dev/null
}

# The unit stays away 20 s after its restart, so that the second round of tries fits into the restart
# even where every driver call takes a second (32-bit Wine under qemu).
case_close_ignored_during_update() {
  app_prepare slow-return.json --viewer
  trace_start "$tmp/trace.txt"
  app_start
  drv wait-dialog 20 >/dev/null
  check "before an update the session may end" "1" "$(drv query-end-session)"
  drv click 1000
  check_true "the firmware sequence runs" wait_status "$(text_of 1007)" 60
  try_to_close
  check "the session end is refused" "0" "$(drv query-end-session)"
  sleep 1
  check "the window is still shown" "shown" "$(drv shown)"
  check_true "a second round while the unit restarts" wait_status "$(text_of 1009)" 60
  try_to_close
  check "the session end is still refused" "0" "$(drv query-end-session)"
  drv watch 120 >"$tmp/watch.txt"
  check "the update completes: box 1004" "$caption	$(text_of 1004)" "$(watch_box "$tmp/watch.txt")"
  check "status line reads 1004" "$(text_of 1004)" "$(drv status)"
  drv close
  sleep 1
  check "WM_CLOSE while the result box shows is ignored" "shown" "$(drv shown)"
  drv answer 1 >/dev/null
  check "after the update the session may end" "1" "$(drv query-end-session)"
  drv close
  check_true "after the update WM_CLOSE closes the window" drv wait-gone 10
  app_wait 10
  check "exit code" "0" "$APP_EXIT"
  trace_stop
  trace_texts >"$tmp/texts.txt"
  check_true "the block reason is text 1007 while the worker runs, and is removed" lines_in_order "$tmp/texts.txt" \
    "ShutdownBlockReasonCreate $(text_of 1007)" "QueryEndSession refused: the unit is being written" \
    "RUINF Complete" "ShutdownBlockReasonDestroy"
  check "the unit holds the whole image" "True 1" \
    "$(report_get '"%s %d" % (r["units"][0]["firmware"]["complete"], r["units"][0]["firmware"]["imagesCompleted"])')"
  app_finish
}

# Alt+F4 before any update still closes the window.
case_close_when_idle() {
  app_prepare success.json
  app_start
  drv wait-dialog 20 >/dev/null
  drv sys-close
  check_true "Alt+F4 closes the idle window" drv wait-gone 10
  app_wait 10
  check "exit code" "0" "$APP_EXIT"
  app_finish
}

# The boot-loader sequence gives its own text as the reason.
case_boot_loader_block_reason() {
  app_prepare bootloader.json --viewer
  trace_start "$tmp/trace.txt"
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  check_true "the boot-loader sequence runs" wait_status "$(text_of 1013)" 120
  check "the session end is refused" "0" "$(drv query-end-session)"
  drv close
  drv watch 180 >"$tmp/watch.txt"
  check "the update completes: box 1004" "$caption	$(text_of 1004)" "$(watch_box "$tmp/watch.txt")"
  app_finish
  trace_stop
  trace_texts >"$tmp/texts.txt"
  check_true "reasons 1007, then 1013, each removed" lines_in_order "$tmp/texts.txt" \
    "ShutdownBlockReasonCreate $(text_of 1007)" "ShutdownBlockReasonDestroy" \
    "ShutdownBlockReasonCreate $(text_of 1013)" "ShutdownBlockReasonDestroy"
}

# A session that ends in spite of the refusal: WM_ENDSESSION(TRUE) returns only once the worker has
# written its final code, so that the worker never runs on in an ending process.
case_forced_session_end_waits_for_worker() {
  app_prepare success.json --viewer
  trace_start "$tmp/trace.txt"
  app_start
  drv wait-dialog 20 >/dev/null
  drv click 1000
  check_true "the firmware sequence runs" wait_status "$(text_of 1007)" 60
  local waited
  waited=$(drv end-session 120)
  check_true "WM_ENDSESSION was held for the pause and the restart (${waited} ms)" test "${waited:-0}" -ge 10000
  drv watch 60 >"$tmp/watch.txt"
  check "the update completed: box 1004" "$caption	$(text_of 1004)" "$(watch_box "$tmp/watch.txt")"
  app_finish
  trace_stop
  trace_texts >"$tmp/texts.txt"
  check_true "the wait began before the worker's last step and ended after it" lines_in_order "$tmp/texts.txt" \
    "EndSession: waiting for the update to end" "RUINF Complete" "EndSession: the update has ended (code=0)" \
    "ShutdownBlockReasonDestroy"
}

run_case "closing is ignored during an update" case_close_ignored_during_update
run_case "Alt+F4 closes the idle window" case_close_when_idle
run_case "boot-loader block reason" case_boot_loader_block_reason
run_case "a forced session end waits for the worker" case_forced_session_end_waits_for_worker
harness_summary
