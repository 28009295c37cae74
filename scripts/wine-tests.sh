#!/usr/bin/env bash
# Runs every Windows test under Wine against the win64 build: each tests/wine/*.sh in name order, with
# the prefix, display and wineserver of scripts/wine-env.sh. Each script gets the build directory as $1.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
build=${1:-build/win64}
wine_env_start
trap wine_env_stop EXIT

passed=0; failed=0; failures=()
for t in tests/wine/*.sh; do
  [[ -e "$t" ]] || continue
  echo "=== $t"
  if bash "$t" "$build"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$t"); fi
done
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "wine: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
