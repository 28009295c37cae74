#!/usr/bin/env bash
# Builds the preload library into OUT_DIR/<$LIB>/libqzn-wine32-shim.so twice: the real one for 32-bit
# processes, an empty one for 64-bit processes (wineserver, the shell), so that one LD_PRELOAD entry
# 'OUT_DIR/$LIB/libqzn-wine32-shim.so' (with $LIB literal, expanded by each process's loader) fits both.
# Also builds the self-test program. Rebuilds only what is older than its sources.
#   tools/wine32-shim/build.sh OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: $0 OUT_DIR}
mkdir -p "$out"
sources=("$here/map_fixed_noreplace.c" "$here/thread_ldt.c" "$here/internal_threads.c")
flags=(-std=gnu11 -O2 -Wall -Wextra -Werror -shared -fPIC)

# What the loader puts for $LIB on Debian: lib/<multiarch triplet>.
lib_dir() { echo "lib/$(gcc -m"$1" -print-multiarch)"; }

stale() {  # stale TARGET SOURCE...
  local target=$1 s; shift
  [[ -e "$target" ]] || return 0
  for s in "$@"; do [[ "$s" -nt "$target" ]] && return 0; done
  return 1
}

for bits in 32 64; do
  target=$out/$(lib_dir "$bits")/libqzn-wine32-shim.so
  if stale "$target" "${sources[@]}" "$here/shim.h" "$0"; then
    mkdir -p "$(dirname "$target")"
    gcc -m"$bits" "${flags[@]}" -o "$target" "${sources[@]}"
  fi
done
if stale "$out/self-test" "$here/self_test.c" "$0"; then
  gcc -m32 -std=gnu11 -O2 -Wall -Wextra -Werror -pthread -o "$out/self-test" "$here/self_test.c"
fi
