#!/usr/bin/env bash
# qzn900-update.exe with two emulated units behind the stand-in libraries, as a technician's machine has
# the maker's libraries: list shows both, and run --all updates both at once, every call into the
# libraries made by one thread at a time. $1: the build directory (win64 or win32). Needs $WINE
# (scripts/wine-tests.sh sets it up).
set -euo pipefail
source "$(dirname "$0")/lib/cli_script.bash"

cp "$exe" "$build/emulator/Ov900UsbSerialEx.dll" "$build/emulator/OvQZN900Comm.dll" \
  "$build/emulator/qzn900_emulator_core.dll" "$work/"
cp "$build/examples/package/"* "$work/"
cat >"$work/scenario.json" <<'JSON'
{"description": "two units, each back on its own port (the maker's library tells no place, so a unit is taken back only there)",
 "units": [{"port": 3, "serial": "0012ABCD"}, {"port": 4, "serial": "00ABCDEF"}]}
JSON
export QZN900_EMULATOR_SCENARIO=$(winpath "$work/scenario.json")

(cd "$work" && "$WINE" ./qzn900-update.exe list --json) 2>"$work/list-err.txt" | tr -d '\r' >"$work/list.jsonl" || true
check "list shows both units" "3 0012ABCD 1.00 external; 4 00ABCDEF 1.00 external; summary 2" "$(python3 - "$work/list.jsonl" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
rows = ["%d %s %s %s" % (e["port"], e["serial"], e["firmwareVersion"], e["power"]) for e in events if e["event"] == "unit"]
print("; ".join(rows) + "; summary %d" % events[-1]["units"])
PY
)"

export QZN900_EMULATOR_REPORT=$(winpath "$work/report.json")
set +e
(cd "$work" && LC_ALL=en_US.UTF-8 "$WINE" ./qzn900-update.exe run --all --json --no) 2>"$work/err.txt" | tr -d '\r' >"$work/out.jsonl"
run_rc=${PIPESTATUS[0]}
set -e
unset QZN900_EMULATOR_REPORT
check "run --all succeeds for both" "0" "$run_rc"
check "each unit ends with its own result, the summary last" "0012ABCD success 3; 00ABCDEF success 4; summary success 2" \
  "$(python3 - "$work/out.jsonl" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
assert all("unit" in e for e in events[:-1]), [e for e in events[:-1] if "unit" not in e]
results = sorted((e for e in events if e["event"] == "result"), key=lambda e: e["unit"])
print("; ".join("%s %s %d" % (e["unit"], e["outcome"], e["port"]) for e in results) +
      "; summary %s %d" % (events[-1]["outcome"], events[-1]["succeeded"]))
PY
)"
firmware_sha=$(sha256sum "$work/QZN900XC_FW.bin" | cut -d' ' -f1)
check "both units hold the package's firmware, every link closed" "ok ok" "$(python3 - "$work/report.json" "$firmware_sha" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
print(" ".join("ok" if u["firmware"]["sha256"] == sys.argv[2] and u["serialLink"]["opens"] == u["serialLink"]["closes"]
               else "bad %r" % u for u in report["units"]))
PY
)"
[[ $failures -eq 0 ]] || { cat "$work/list-err.txt" "$work/err.txt"; exit 1; }
