#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native preset (with sanitizers) and runs its
# tests, builds the win64 preset and runs its tests under Wine, builds the win32 preset and runs the
# Wine scripts of tests/wine/win32.list under 32-bit Wine, runs every fuzz target briefly
# (QZN_FUZZ_SECONDS each, 10 by default), and builds and checks the release packages.
#
# On a fresh Debian 12 machine with two cores this takes about 22 minutes, most of them building five
# presets. What only downloads or waits runs beside a build: the cross compilers, Wine (32-bit Wine under
# qemu too) and the other tools install while the native preset builds, and the package check's Debian 12 chroot is made while
# the Windows preset builds and its suite runs. The tests that time things run with nothing beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=$(mktemp -d /tmp/qzn-test.XXXXXX)

bash scripts/setup.sh native
(bash scripts/setup.sh && bash scripts/setup-wine32.sh) >"$logs/setup.log" 2>&1 &
setup=$!

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
wait "$setup" || { cat "$logs/setup.log" >&2; exit 1; }
ctest --preset native -j "$jobs"

bash scripts/check-packages.sh --chroot-only >"$logs/chroot.log" 2>&1 &
chroot=$!

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
if [[ -x scripts/wine-tests.sh ]]; then
  bash scripts/wine-tests.sh
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
bash scripts/wine-tests.sh build/win32 tests/wine/win32.list

bash scripts/fuzz.sh "${QZN_FUZZ_SECONDS:-10}"
# Without the chroot the package check installs with dpkg --root instead, and says so.
wait "$chroot" || cat "$logs/chroot.log" >&2
bash scripts/check-packages.sh
