#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native preset (with sanitizers) and runs its
# tests, builds the win64 preset and runs its tests under Wine, builds the win32 preset and runs the
# Wine scripts of tests/wine/win32.list under 32-bit Wine, runs every fuzz target briefly
# (QZN_FUZZ_SECONDS each, 10 by default), and builds and checks the release packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-wine32.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
if [[ -x scripts/wine-tests.sh ]]; then
  bash scripts/wine-tests.sh
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
bash scripts/wine-tests.sh build/win32 tests/wine/win32.list

bash scripts/fuzz.sh "${QZN_FUZZ_SECONDS:-10}"
bash scripts/check-packages.sh
