#!/usr/bin/env bash
# Installs, only when missing, the Debian packages that a task needs:
#   setup.sh demo     the demo: the compiler, cmake, ninja, picojson, libcrypto (libssl-dev), libudev (the
#                     device events, found by pkg-config) and python3 (the sample package's images)
#   setup.sh native   the native build and its tests: the demo's and GoogleTest, Google Benchmark,
#                     Chromium, in which a test opens the HTML history report headless, ccache, and
#                     tzdata and groff-base for the tests of local times and of the manual pages
#   setup.sh          everything building and testing need: also the Windows cross compilers, Wine, the
#                     display and screenshot tools of the Windows suite, clang for fuzzing and the tools
#                     of the package check
# Idempotent and quiet when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail

demo=(g++ cmake ninja-build picojson-dev libssl-dev libudev-dev pkg-config python3)
native=("${demo[@]}" libgtest-dev libbenchmark-dev chromium ccache tzdata groff-base)
everything=(
  "${native[@]}"
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64
  xvfb x11-utils xdotool imagemagick fonts-noto-cjk
  dpkg-dev lintian debootstrap unzip bash-completion
  clang libclang-rt-14-dev
)

case ${1:-} in
  demo) packages=("${demo[@]}") ;;
  native) packages=("${native[@]}") ;;
  "") packages=("${everything[@]}") ;;
  *) echo "usage: setup.sh [demo | native]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
run() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit half, with what it needs on this kernel, comes from scripts/setup-wine32.sh.
run apt-get update -qq
run apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
