#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native preset (with sanitizers) and runs its
# tests, builds the win64 preset and runs its tests under Wine, builds the win32 preset and runs the
# Wine scripts of tests/wine/win32.list under 32-bit Wine, runs every fuzz target briefly
# (QZN_FUZZ_SECONDS each, 10 by default), and builds and checks the release packages.
#
# Most of the time goes into building five presets and into the Wine suites, which mostly wait. So what
# only downloads or waits runs beside a build: the cross compilers, Wine (its 32-bit half under qemu too)
# and the other tools install while the native preset builds; the package check's Debian 12 chroot is made,
# and the win32, fuzz and release presets build, while the win64 suite runs; the package check runs beside
# the 32-bit scripts. The native tests, which time things on a real clock, run with nothing beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=$(mktemp -d /tmp/qzn-test.XXXXXX)

bash scripts/setup.sh native
# A compiler cache that the machine keeps between runs spares the presets most of their compiling. Paths
# count from the checkout, so that every clone of the project shares it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
(bash scripts/setup.sh && bash scripts/setup-wine32.sh) >"$logs/setup.log" 2>&1 &
setup=$!

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
wait "$setup" || { cat "$logs/setup.log" >&2; exit 1; }
# The update records of the runs the native tests make go beside the logs, not into the user's own folder.
QZN900_HISTORY_DIR=$logs/update-records ctest --preset native -j "$jobs"

bash scripts/check-packages.sh --chroot-only >"$logs/chroot.log" 2>&1 &
chroot=$!

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
# The Wine suite mostly waits for windows, boxes and timers: the other presets build beside it, at a
# lower priority than the programs under test.
(cmake --preset win32 >/dev/null && nice cmake --build --preset win32 -j "$jobs" &&
   nice bash scripts/fuzz.sh --build-only &&
   cmake --preset release >/dev/null && nice cmake --build --preset release -j "$jobs") >"$logs/builds.log" 2>&1 &
builds=$!
wine_rc=0
# Two lanes of scripts at a time: they mostly wait, each on a display and wineserver of its own.
QZN_WINE_LANES=${QZN_WINE_LANES:-2} bash scripts/wine-tests.sh || wine_rc=$?
wait "$builds" || { tail -n 40 "$logs/builds.log" >&2; exit 1; }
[[ $wine_rc -eq 0 ]] || exit "$wine_rc"

# The 32-bit scripts wait even more (32-bit Wine runs under qemu): the package check runs beside them.
# Without the chroot it installs with dpkg --root instead, and says so.
wait "$chroot" || cat "$logs/chroot.log" >&2
nice bash scripts/check-packages.sh >"$logs/packages.log" 2>&1 &
packages=$!
wine32_rc=0
bash scripts/wine-tests.sh build/win32 tests/wine/win32.list || wine32_rc=$?
packages_rc=0
wait "$packages" || packages_rc=$?
cat "$logs/packages.log"
[[ $wine32_rc -eq 0 && $packages_rc -eq 0 ]] || exit 1

bash scripts/fuzz.sh "${QZN_FUZZ_SECONDS:-10}"
