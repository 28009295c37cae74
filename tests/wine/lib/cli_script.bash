# Sourced by the scripts that run qzn900-update.exe: the program of the build in $1, a scratch folder
# removed at exit, Windows paths, and checks that count their failures.
build=$(cd "${1:?build directory}" && pwd)
exe="$build/bin/qzn900-update.exe"
[[ -f "$exe" ]] || { echo "missing $exe (build the preset first)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
failures=0
check() {  # name expected actual
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAILED: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
