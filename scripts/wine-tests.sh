#!/usr/bin/env bash
# Runs the Windows tests under Wine: each tests/wine/*.sh in name order, with the prefix, display and
# wineserver of scripts/wine-env.sh. Each script gets the build directory as $1.
#   scripts/wine-tests.sh [BUILD_DIR] [LIST]
# BUILD_DIR defaults to build/win64; its programs' architecture (win64 or win32) picks the Wine.
# LIST (e.g. tests/wine/win32.list) names the scripts to run instead of all, one a line, each optionally
# followed by a pattern of the cases to run (QZN_WINE_CASES, see tests/wine/lib/app_harness.bash).
# QZN_WINE_LANES=N (default 1) runs N scripts at a time, each lane with a copy of the prefix, a display
# and a wineserver of its own: the scripts mostly wait for windows and timers, so lanes shorten the run
# without loading the machine much. Each script's output is printed whole when it ends.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win64}
list=${2:-}

# The machine field of a PE file's header: 8664 for x86-64, 014c for i386.
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' '
}
case $(pe_machine "$build/bin/qzn900-update.exe" 2>/dev/null) in
  8664) export QZN_WINE_ARCH=win64 ;;
  014c) export QZN_WINE_ARCH=win32 ;;
  *) echo "wine-tests: $build/bin/qzn900-update.exe is missing or no Windows program (build the preset first)"; exit 1 ;;
esac
source scripts/wine-env.sh || exit 1
lanes=${QZN_WINE_LANES:-1}
[[ $lanes =~ ^[1-9]$ ]] || { echo "wine-tests: QZN_WINE_LANES is 1 to 9, not $lanes"; exit 1; }

scripts=(); cases=()
if [[ -n "$list" ]]; then
  while read -r script pattern; do
    [[ -z "$script" || "$script" == \#* ]] && continue
    scripts+=("tests/wine/$script"); cases+=("$pattern")
  done <"$list"
else
  for t in tests/wine/*.sh; do [[ -e "$t" ]] && scripts+=("$t") && cases+=(""); done
fi
(( lanes > ${#scripts[@]} )) && lanes=${#scripts[@]}
(( lanes < 1 )) && lanes=1

echo "wine: $QZN_WINE_ARCH, $build, $lanes lane(s)"
wine_env_prepare_prefix
results=$(mktemp -d /tmp/qzn-wine-tests.XXXXXX)
trap 'rm -rf "$results"' EXIT
echo 0 >"$results/next"

# A lane takes the next script not yet taken until none is left; the first lane keeps the prefix, the
# others run in copies of it (made once, kept beside it).
run_lane() {
  local lane=$1
  if (( lane > 0 )); then
    local copy="$WINEPREFIX-lane$lane"
    if [[ ! -f "$copy/.qzn-ready" || "$copy/.qzn-ready" -ot "$WINEPREFIX/.qzn-ready" ]]; then
      rm -rf "$copy" && cp -a "$WINEPREFIX" "$copy"
    fi
    export WINEPREFIX=$copy
  fi
  unset DISPLAY
  wine_env_start
  trap wine_env_stop EXIT
  local i
  while :; do
    i=$(flock "$results/next" bash -c 'i=$(<"$1"); echo $((i + 1)) >"$1"; echo "$i"' _ "$results/next")
    (( i < ${#scripts[@]} )) || break
    local t=${scripts[$i]} log="$results/$i.log"
    echo "=== $t${cases[$i]:+ (cases ${cases[$i]})}" >"$log"
    if QZN_WINE_CASES=${cases[$i]:-${QZN_WINE_CASES:-}} bash "$t" "$build" >>"$log" 2>&1; then
      echo ok >"$results/$i.rc"
    else
      echo failed >"$results/$i.rc"
    fi
    if (( lanes > 1 )); then cat "$log"; fi
  done
}

if (( lanes == 1 )); then
  # One lane prints as the scripts run.
  run_lane_live() {
    wine_env_start
    trap wine_env_stop EXIT
    for i in "${!scripts[@]}"; do
      t=${scripts[$i]}
      echo "=== $t${cases[$i]:+ (cases ${cases[$i]})}"
      if QZN_WINE_CASES=${cases[$i]:-${QZN_WINE_CASES:-}} bash "$t" "$build"; then
        echo ok >"$results/$i.rc"
      else
        echo failed >"$results/$i.rc"
      fi
    done
  }
  (run_lane_live)
else
  pids=()
  for ((k = 0; k < lanes; k++)); do
    (run_lane "$k") &
    pids+=($!)
  done
  wait "${pids[@]}"
fi

passed=0; failed=0; failures=()
for i in "${!scripts[@]}"; do
  if [[ $(cat "$results/$i.rc" 2>/dev/null) == ok ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); failures+=("${scripts[$i]}")
  fi
done
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "wine: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
