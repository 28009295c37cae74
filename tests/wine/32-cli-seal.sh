#!/usr/bin/env bash
# qzn900-update.exe seal under Wine, where no sha256sum is at hand: what it writes, sha256sum -c on this
# side accepts; a second seal replaces the first; a damaged copy is then refused by inspect with the
# file and both digests. $1: the build directory (win64 or win32). Needs $WINE (scripts/wine-tests.sh).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/wine/lib/cli_script.bash"

mkdir "$work/package"
cp "$build/examples/package/"* "$work/package/"
package=$(winpath "$work/package")

set +e
"$WINE" "$exe" seal --lang en "$package" >"$work/seal.txt" 2>&1; seal_rc=$?
set -e
check "seal exits 0" "0" "$seal_rc"
check "seal says what it wrote" "Wrote $package\\SHA256SUMS:" "$(tr -d '\r' <"$work/seal.txt" | head -n 1)"
check "sha256sum -c accepts the file" "0" "$(cd "$work/package" && sha256sum --strict -c SHA256SUMS >/dev/null 2>&1; echo $?)"
check "LF line ends, three files" "3 0" "$(wc -l <"$work/package/SHA256SUMS" | tr -d ' ') $(grep -c $'\r' "$work/package/SHA256SUMS" || true)"

# Sealing again writes over the file in place (a rename over an existing file) and leaves nothing else.
cp "$work/package/SHA256SUMS" "$work/first"
"$WINE" "$exe" seal --package "$package" >/dev/null 2>&1
check "a second seal writes the same file" "same" "$(cmp -s "$work/first" "$work/package/SHA256SUMS" && echo same)"
check "no temporary file is left" "" "$(ls "$work/package" | grep tmp || true)"

firmware=$(sed -n 's/^#F#.\(.*\)$/\1/p' "$work/package/UpDateMng.txt" | tr -d '\r')
printf 'x' >>"$work/package/$firmware"
set +e
"$WINE" "$exe" inspect --lang en --package "$package" 2>"$work/inspect.txt" >/dev/null; inspect_rc=$?
set -e
check "inspect refuses the damaged copy" "2" "$inspect_rc"
check "the line names the file and SHA256SUMS" "$package\\$firmware does not match $package\\SHA256SUMS: expected" \
  "$(tr -d '\r' <"$work/inspect.txt" | tail -n 1 | sed 's/\(expected\) .*/\1/')"
[[ $failures -eq 0 ]]
