#!/usr/bin/env bash
# qzn900-update.exe history under Wine, over a folder of three stations' journals (one of them empty, one
# ending in a torn line): the CSV's lines end in CRLF and nothing else, JSON lines in LF, every update
# once and in time order, the torn line named on standard error; the table reads the same records.
# $1: the build directory (win64 or win32). Needs $WINE (scripts/wine-tests.sh).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/wine/lib/cli_script.bash"

mkdir "$work/records"
line() {  # id time outcome
  printf '{"id":"%s","message":"a, \\"quoted\\" text","outcome":"%s","record":1,"time":"%s","unitSerial":"0012ABCD"}\n' "$1" "$3" "$2"
}
: >"$work/records/a-empty.jsonl"
{
  line b1 2026-12-16T02:00:00.000Z unfinished
  line b2 2026-12-16T04:00:00.000Z failed
  line b1 2026-12-16T02:00:00.000Z success
  printf '{"id":"b3","ti'
} >"$work/records/b.jsonl"
{
  line c1 2026-12-16T03:00:00.000Z success
  line c2 2026-12-16T01:00:00.000Z power
} >"$work/records/c.jsonl"
records=$(winpath "$work/records")

"$WINE" "$exe" history --lang en --history "$records" --csv >"$work/out.csv" 2>"$work/csv.err"
check "CSV: a header and four records" "5" "$(grep -c '' "$work/out.csv")"
check "CSV: every line ends in CRLF, none in CR CR LF" "5 0" \
  "$(grep -c $'\r$' "$work/out.csv") $(grep -c $'\r\r' "$work/out.csv" || true)"
check "CSV: the updates by time" "c2 b1 c1 b2" "$(tail -n +2 "$work/out.csv" | cut -d, -f2 | tr '\n' ' ' | sed 's/ $//')"
check "CSV: a field with a comma and quotes is quoted" '"a, ""quoted"" text"' \
  "$(sed -n 2p "$work/out.csv" | grep -o '"a, ""quoted"" text"')"
check "the torn line is named" "b.jsonl line 4 is not a whole record; skipped" \
  "$(tr -d '\r' <"$work/csv.err" | grep -o 'b.jsonl line 4 .*')"

"$WINE" "$exe" history --history "$records" --json >"$work/out.jsonl" 2>/dev/null
check "JSON lines: LF only" "0" "$(grep -c $'\r' "$work/out.jsonl" || true)"
check "JSON lines: each update once, by time, its last line" "c2:power b1:success c1:success b2:failed" \
  "$(python3 -c 'import json,sys; print(" ".join(r["id"] + ":" + r["outcome"] for r in map(json.loads, open(sys.argv[1]))))' "$work/out.jsonl")"

"$WINE" "$exe" history --lang en --history "$records" --outcome success >"$work/table.txt" 2>/dev/null
check "the table: a header and the two successes" "3" "$(grep -c '' "$work/table.txt")"
check "the table: by time" "2026-12-16 02:00:00 2026-12-16 03:00:00" \
  "$(tail -n +2 "$work/table.txt" | cut -c1-19 | tr '\n' ' ' | sed 's/ $//')"
[[ $failures -eq 0 ]]
