#!/usr/bin/env bash
# Makes 32-bit Windows programs run under Wine on this machine; idempotent, quiet when all is in place.
#   1. the i386 architecture, Wine's 32-bit half, qemu-user and a 32-bit C toolchain;
#   2. when a static 32-bit program does not run (a kernel without 32-bit support), i386 ELF handed to
#      qemu-i386 through binfmt_misc;
#   3. the preload library of tools/wine32-shim (qemu-user faults Wine trips over), built into
#      build/wine32-shim/, and its self-test;
#   4. the win32 Wine prefix (build/wine-prefix-win32), fonts and settings as for win64.
# Needs root (or sudo) only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
run() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
say() { echo "setup-wine32: $*"; }

# ---- 1. packages ----
packages=(qemu-user-static gcc-multilib libc6:i386 wine32:i386)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  say "installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || run dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  run apt-get update -qq
  run apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- 2. binfmt_misc, only where the kernel itself runs no 32-bit program ----
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 0; }\n' >"$work/probe.c"
gcc -m32 -static -o "$work/probe" "$work/probe.c"
if ! "$work/probe" 2>/dev/null; then
  binfmt=/proc/sys/fs/binfmt_misc
  [[ -e $binfmt/register ]] || run mount -t binfmt_misc binfmt_misc "$binfmt"
  # The name Debian's qemu expects for flag P; F opens it now, so it serves every mount namespace.
  interpreter=/usr/libexec/qemu-binfmt/i386-binfmt-P
  [[ -e $interpreter ]] || { run mkdir -p "$(dirname "$interpreter")"; run ln -sf /usr/bin/qemu-i386-static "$interpreter"; }
  if [[ ! -e $binfmt/qemu-i386 ]]; then
    say "handing i386 ELF to qemu-i386 (binfmt_misc)"
    # ELF, 32-bit, little-endian, version 1, executable or shared object, machine i386.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:$interpreter:OPF" | run tee "$binfmt/register" >/dev/null
  fi
  "$work/probe" || { say "a 32-bit program still does not run"; exit 1; }
fi

# ---- 3. the preload library and its self-test ----
bash tools/wine32-shim/build.sh build/wine32-shim
bash tools/wine32-shim/self-test.sh build/wine32-shim

# ---- 4. the win32 prefix ----
QZN_WINE_ARCH=win32 source scripts/wine-env.sh
if [[ ! -f "$WINEPREFIX/.qzn-ready" ]]; then
  say "making the win32 prefix $WINEPREFIX"
  wine_env_prepare_prefix
fi
