#!/usr/bin/env bash
# More outcomes of the Update command through the dialog program, one row each: the scenario (from the
# emulator's examples unless named in tests/wine/scenarios), what the folder lacks, the boxes the user
# sees with the answers given, and the status line at the end. Boxes of the transfer and reboot steps
# (1005, 1006) come from the worker thread, before the box of the final code.
set -u
source "$(dirname "$0")/lib/app_harness.bash"

examples=$HARNESS_REPO/examples/scenarios
firmware=$(control_value '#F#')
rows=(
  "$examples/error-1-link-open.json||1006/ok 1003:-1/ok|1003:-1"
  "$examples/error-10-send.json||1010:-10/ok|1010:-10"
  "$examples/error-12-block-status.json||1010:-12/ok|1010:-12"
  "$examples/error-16-reboot-send.json||recheck/no|1011"
  "$examples/error-20-no-firmware-version.json||recheck/no|1011"
  "$examples/ftp-only.json||1004/ok|1004"
  "success.json|$firmware|1005/ok 1003:-2/ok|1003:-2"
)

case_outcomes() {
  local row scenario missing steps final options
  for row in "${rows[@]}"; do
    IFS='|' read -r scenario missing steps final <<<"$row"
    options=()
    [[ -z "$missing" ]] || options=(--remove "$missing")
    app_prepare "$scenario" "${options[@]}"
    app_start
    drv wait-dialog 20 >/dev/null
    expect_update "$(basename "$scenario")${missing:+ without $missing}" "$steps" "$final"
    app_finish
  done
}

run_case "outcomes of the Update command" case_outcomes
harness_summary
