#!/usr/bin/env bash
# qzn900-update.exe under Wine: its version, the language of its texts (the user's UI language, which
# Wine takes from the locale variables, or --lang), bad usage ending in one JSON object, and a whole
# update through the stand-in libraries with its JSON lines. $1: the build directory (win64 or win32).
# Needs $WINE (scripts/wine-tests.sh sets it up).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/wine/lib/cli_script.bash"
text_of() {  # number table: the text as the product's table holds it
  python3 - "$repo/src/platform/$2" "$1" <<'PY'
import re, sys
table = dict(re.findall(r'QZN_TEXT\((\d+), "(.*)"\)', open(sys.argv[1], encoding="utf-8").read()))
print(table[sys.argv[2]].replace("\\n", "\n"))
PY
}
updater() { "$WINE" "$exe" "$@" | tr -d '\r'; }

version=$(sed -n 's/^project(.*VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
check "--version" "qzn900-update $version" "$(updater --version)"
check "run -V" "qzn900-update $version" "$(updater run -V)"

mkdir "$work/broken"
printf '#N# 0\r\n' >"$work/broken/UpDateMng.txt"
broken=$(winpath "$work/broken")
# The text, then on the next line the file (its Windows path) and what is wrong in it.
inspect_text() { env -u LC_ALL -u LC_MESSAGES -u LANG "$@" "$WINE" "$exe" inspect --package "$broken" 2>&1 >/dev/null | tr -d '\r' | head -n 1; }
check "English user: text 1002 in English" "$(text_of 1002 texts_en.def)" "$(inspect_text LC_ALL=en_US.UTF-8)"
check "Japanese user: text 1002 in Japanese" "$(text_of 1002 texts.def)" "$(inspect_text LC_ALL=ja_JP.UTF-8)"
check "--lang en overrides a Japanese user" "$(text_of 1002 texts_en.def)" \
  "$(env LC_ALL=ja_JP.UTF-8 "$WINE" "$exe" inspect --lang en --package "$broken" 2>&1 >/dev/null | tr -d '\r' | head -n 1)"
check "the reason names the file and the line" "$broken\\UpDateMng.txt line 1: #N# is 0; no #X# line" \
  "$("$WINE" "$exe" inspect --package "$broken" 2>&1 >/dev/null | tr -d '\r' | sed -n 2p | cut -d';' -f1-2)"

set +e
usage=$(updater run --json --clock virtual 2>/dev/null); usage_rc=$?
set -e
check "bad usage exits 2" "2" "$usage_rc"
check "bad usage ends in one JSON object" "bad-usage" \
  "$(printf '%s\n' "$usage" | python3 -c 'import json,sys; l=sys.stdin.read().splitlines(); assert len(l)==1; print(json.loads(l[0])["outcome"])')"

# A whole update through the stand-in libraries beside the program, as a technician's machine has the
# maker's libraries.
cp "$exe" "$build/emulator/Ov900UsbSerialEx.dll" "$build/emulator/OvQZN900Comm.dll" \
  "$build/emulator/qzn900_emulator_core.dll" "$work/"
cp "$build/examples/package/"* "$work/"
cp "$repo/examples/scenarios/success.json" "$work/scenario.json"
export QZN900_EMULATOR_SCENARIO=$(winpath "$work/scenario.json")
set +e
(cd "$work" && LC_ALL=en_US.UTF-8 "$WINE" ./qzn900-update.exe run --json --no) 2>"$work/err.txt" | tr -d '\r' >"$work/out.jsonl"
run_rc=${PIPESTATUS[0]}
set -e
check "the update succeeds" "0" "$run_rc"
check "JSON lines: events in order, the result last" "success Update succeeded firmware" "$(python3 - "$work/out.jsonl" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
progress = [e for e in events if e["event"] == "progress"]
assert [e["percent"] for e in progress] == sorted(e["percent"] for e in progress), progress
assert {p for p in range(10, 101, 10)} <= {e["percent"] for e in progress}, progress
assert events[-1]["event"] == "result" and all(e["event"] != "result" for e in events[:-1])
print(events[-1]["outcome"], events[-1]["text"], " ".join(sorted({e["sequence"] for e in progress})))
PY
)"
check "the result names the unit by the serial it wrote" "0012ABCD 1.23" \
  "$(tail -n 1 "$work/out.jsonl" | python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["unitSerial"], r["unitFirmwareVersion"])')"
check "the last line says what became of the unit" "Unit 0012ABCD: firmware 1.00 → 1.23; boot loader 2.00, not rewritten" \
  "$(tr -d '\r' <"$work/err.txt" | tail -n 1)"
# The same with --fast: the maker's library only reads at once, so the answers are polled for in 1 ms steps.
set +e
(cd "$work" && LC_ALL=en_US.UTF-8 "$WINE" ./qzn900-update.exe run --json --no --fast) 2>/dev/null | tr -d '\r' >"$work/fast.jsonl"
fast_rc=${PIPESTATUS[0]}
set -e
check "the update with --fast succeeds" "0 success" \
  "$fast_rc $(tail -n 1 "$work/fast.jsonl" | python3 -c 'import json,sys; print(json.load(sys.stdin)["outcome"])')"
check "--help explains every option of run" "ok" \
  "$(updater run --help | python3 -c '
import sys
text = sys.stdin.read()
missing = [o for o in ("--package", "--yes", "--no", "--fast", "--json", "--trace", "--lang", "--emulate", "--clock",
                       "--emulator-report", "--version", "--help", "exit codes:", "130") if o not in text]
print("missing: %s" % missing if missing else "ok")')"
[[ $failures -eq 0 ]] || { cat "$work/err.txt"; exit 1; }
