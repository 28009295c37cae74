#!/usr/bin/env bash
# The stand-in libraries under Wine: a small program loads both by name from its own folder, runs one
# unit-information exchange and one RCURP exchange, and the report counts one open and one close per
# channel. $1: the win64 build directory. Needs $WINE (scripts/wine-tests.sh sets it up).
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
src="$build/emulator"
for f in emulator_smoke.exe Ov900UsbSerialEx.dll OvQZN900Comm.dll qzn900_emulator_core.dll; do
  [[ -f "$src/$f" ]] || { echo "missing $src/$f (build the win64 preset first)"; exit 1; }
done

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
