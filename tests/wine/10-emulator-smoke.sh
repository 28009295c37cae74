#!/usr/bin/env bash
# The stand-in libraries under Wine: a small program loads both by name from its own folder, runs one
# unit-information exchange and one RCURP exchange, and the report counts one open and one close per
# channel; and the stand-ins' export tables. $1: the build directory (win64 or win32). Needs $WINE
# (scripts/wine-tests.sh sets it up).
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
src="$build/emulator"
for f in emulator_smoke.exe Ov900UsbSerialEx.dll OvQZN900Comm.dll qzn900_emulator_core.dll; do
  [[ -f "$src/$f" ]] || { echo "missing $src/$f (build the preset first)"; exit 1; }
done

# The export tables, as the maker's libraries have them: plain names; the decorated fixture only
# "_Name@N" and "Name@N". (The calling conventions themselves show when the program calls them.)
exports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | LC_ALL=C sort | tr '\n' ' '
}
check_exports() {  # what file expected
  [[ "$(exports "$2")" == "$3" ]] || { echo "$1 exports [$(exports "$2")], expected [$3]"; exit 1; }
  echo "$1: exports ok"
}
check_exports "Ov900UsbSerialEx.dll" "$src/Ov900UsbSerialEx.dll" "$(printf 'Ov900UsbSerialEx_%s ' CheckPort CloseComm FlushComm OpenComm ReadComm WriteComm)"
check_exports "OvQZN900Comm.dll" "$src/OvQZN900Comm.dll" \
  "$(printf 'OvQZN900_%s ' ClearCommBuf CloseComm GetConnectNum GetSerial OpenUSBComm RecvComm SendComm)"
check_exports "decorated OvQZN900Comm.dll" "$build/tests/decorated/OvQZN900Comm.dll" \
  "OvQZN900_RecvComm@16 OvQZN900_SendComm@12 _OvQZN900_ClearCommBuf@8 _OvQZN900_CloseComm@4 _OvQZN900_GetConnectNum@16 _OvQZN900_GetSerial@16 _OvQZN900_OpenUSBComm@4 "

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/emulator_smoke.exe "$src"/Ov900UsbSerialEx.dll "$src"/OvQZN900Comm.dll "$src"/qzn900_emulator_core.dll "$work/"
cp "$repo/examples/scenarios/guidance.json" "$work/scenario.json"

winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
export QZN900_EMULATOR_SCENARIO=$(winpath "$work/scenario.json")
export QZN900_EMULATOR_REPORT=$(winpath "$work/report.json")
export QZN900_EMULATOR_TRANSCRIPT=$(winpath "$work/transcript.jsonl")

(cd "$work" && "$WINE" ./emulator_smoke.exe) | tr -d '\r' | tee "$work/out.txt"
grep -q "RCURP: ENABLE 1 ROUTE 1" "$work/out.txt" || { echo "the scenario's RCURP settings did not come through"; exit 1; }

[[ -s "$work/report.json" ]] || { echo "no report written"; exit 1; }
python3 - "$work/report.json" "$work/transcript.jsonl" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
unit = report["units"][0]
for channel in ("serialLink", "commandChannel"):
    counts = unit[channel]
    assert counts["opens"] == 1 and counts["closes"] == 1, (channel, counts)
assert unit["requests"] == {"RUINF": 1, "RCURP": 1}, unit["requests"]
assert report["protocolErrors"] == [], report["protocolErrors"]
calls = [json.loads(line)["fn"] for line in open(sys.argv[2])]
for fn in ("Ov900UsbSerialEx_WriteComm", "OvQZN900_RecvComm"):
    assert fn in calls, (fn, calls)
print("emulator smoke: report and transcript ok")
PY
