#!/usr/bin/env bash
# Runs the self-test program (built by build.sh into OUT_DIR) with the preload library, as 32-bit Wine
# runs: it must pass. QZN_WINE32_SHIM_OFF=1 runs it without the library, to see the faults themselves.
#   tools/wine32-shim/self-test.sh OUT_DIR
set -uo pipefail
out=$(cd "${1:?usage: $0 OUT_DIR}" && pwd)
if [[ -n "${QZN_WINE32_SHIM_OFF:-}" ]]; then
  "$out/self-test"
else
  LD_PRELOAD="$out/\$LIB/libqzn-wine32-shim.so" "$out/self-test"
fi
