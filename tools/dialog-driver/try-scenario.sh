#!/usr/bin/env bash
# Runs one update of the dialog program under Wine against an emulator scenario and prints what the user
# sees: every message box (caption and text) and the status line at the end. OK boxes are confirmed;
# re-check questions get the answers given (yes/no, in order; "no" when they run out).
#   tools/dialog-driver/try-scenario.sh BUILD_DIR SCENARIO.json [yes|no]...
set -u
cd "$(dirname "$0")/../.."
build=$(cd "${1:?usage: $0 BUILD_DIR SCENARIO.json [yes|no]...}" && pwd)
scenario=$(cd "$(dirname "${2:?scenario}")" && pwd)/$(basename "$2")
shift 2
answers=("$@")
source scripts/wine-env.sh
wine_env_start
trap wine_env_stop EXIT
set -- "$build"
source tests/wine/lib/app_harness.bash

app_prepare "$scenario"
app_start
drv wait-dialog 20 >/dev/null || exit 1
drv click 1000
question="$(text_of 500)	$(expected_box_text recheck)"
n=0
while box=$(drv watch 180 | sed -n 's/^box //p'); [[ -n "$box" ]]; do
  echo "box: $box"
  if [[ "$box" == "$question" ]]; then
    answer=${answers[$n]:-no}
    n=$((n + 1))
    echo "answer: $answer"
    drv answer "$(answer_id "$answer")" >/dev/null
    [[ $answer == yes ]] && continue  # a re-check follows: wait for its outcome
  else
    drv answer 1 >/dev/null
  fi
  no_box_within 5 && break
done
echo "status: $(drv status)"
app_close
echo "report: $(tr -d '\n' <"$APP_REPORT")"
app_finish
