#!/usr/bin/env bash
# Runs the Windows tests under Wine: each tests/wine/*.sh in name order, with the prefix, display and
# wineserver of scripts/wine-env.sh. Each script gets the build directory as $1.
#   scripts/wine-tests.sh [BUILD_DIR] [LIST]
# BUILD_DIR defaults to build/win64; its programs' architecture (win64 or win32) picks the Wine.
# LIST (e.g. tests/wine/win32.list) names the scripts to run instead of all, one a line, each optionally
# followed by a pattern of the cases to run (QZN_WINE_CASES, see tests/wine/lib/app_harness.bash).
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
wine_env_start
trap wine_env_stop EXIT

scripts=(); cases=()
if [[ -n "$list" ]]; then
  while read -r script pattern; do
    [[ -z "$script" || "$script" == \#* ]] && continue
    scripts+=("tests/wine/$script"); cases+=("$pattern")
  done <"$list"
else
  for t in tests/wine/*.sh; do [[ -e "$t" ]] && scripts+=("$t") && cases+=(""); done
fi

echo "wine: $QZN_WINE_ARCH, $build"
passed=0; failed=0; failures=()
for i in "${!scripts[@]}"; do
  t=${scripts[$i]}
  echo "=== $t${cases[$i]:+ (cases ${cases[$i]})}"
  if QZN_WINE_CASES=${cases[$i]:-${QZN_WINE_CASES:-}} bash "$t" "$build"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); failures+=("$t")
  fi
done
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "wine: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
