# Sourced by the end-to-end scripts of the dialog program (tests/wine/2*.sh). They get the build
# directory (win64 or win32) as $1 and run under scripts/wine-env.sh (WINE, WINEPREFIX and DISPLAY are set).
#
# Each case runs the real QZN900XAXC_FirmUpdate.exe in a fresh folder with the sample package, the
# stand-in libraries of the emulated unit and a scenario, drives it with qzn-dialog-driver and checks what
# the user sees and what the unit received (the emulator's report).

HARNESS_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
HARNESS_BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
HARNESS_APP=$HARNESS_BUILD/bin/QZN900XAXC_FirmUpdate.exe
HARNESS_DRIVER=$HARNESS_BUILD/tools/qzn-dialog-driver.exe
HARNESS_TRACE_READER=$HARNESS_BUILD/tools/qzn-trace-reader.exe
HARNESS_PACKAGE=$HARNESS_BUILD/examples/package
HARNESS_STANDINS=$HARNESS_BUILD/emulator
HARNESS_SCENARIOS=$HARNESS_REPO/tests/wine/scenarios
HARNESS_TEXTS=$HARNESS_REPO/src/platform/texts.def
HARNESS_TEXTS_EN=$HARNESS_REPO/src/platform/texts_en.def

harness_failures=0
harness_cases=()

for f in "$HARNESS_APP" "$HARNESS_DRIVER" "$HARNESS_PACKAGE/UpDateMng.txt" "$HARNESS_STANDINS/Ov900UsbSerialEx.dll" \
         "$HARNESS_STANDINS/OvQZN900Comm.dll"; do
  if [[ ! -e "$f" ]]; then
    echo "not ok - missing $f (build the preset first)"
    exit 1
  fi
done

# A user-interface text by number, from the one list of texts, with its line breaks written "\n" as the
# driver prints them.
text_of() {
  sed -n "s/^QZN_TEXT($1, \"\(.*\)\")\$/\1/p" "$HARNESS_TEXTS"
}
# The same from the English table (the English resource module's texts).
text_en_of() {
  sed -n "s/^QZN_TEXT($1, \"\(.*\)\")\$/\1/p" "$HARNESS_TEXTS_EN"
}
# A text holding "%d", formatted with a code.
text_with_code() {
  local t
  t=$(text_of "$1")
  printf '%s' "${t/\%d/$2}"
}

# A Unix path as Wine's Z: drive sees it.
winpath() {
  printf 'Z:%s' "${1//\//\\}"
}

drv() {
  "$WINE" "$HARNESS_DRIVER" "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# A fixture file that a case copies in must exist, or the case would pass without it.
check_fixture() {
  check_true "fixture $(basename "$(dirname "$1")")/$(basename "$1") is built" test -f "$1"
}

# Fresh folder with the program, the package and the stand-in libraries; sets APP_DIR.
#   app_prepare SCENARIO [--no-package] [--control FILE] [--resource-module DLL] [--viewer]
app_prepare() {
  local scenario=$1; shift
  APP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qzn-app.XXXXXX")
  cp "$HARNESS_APP" "$APP_DIR/"
  cp "$HARNESS_STANDINS"/*.dll "$APP_DIR/"
  cp "$HARNESS_PACKAGE"/* "$APP_DIR/"
  while [[ $# -gt 0 ]]; do
    case $1 in
      --control) cp "$2" "$APP_DIR/UpDateMng.txt"; shift ;;
      --resource-module) cp "$2" "$APP_DIR/QZN900XC_FirmUpdate.dll"; shift ;;
      --viewer) : >"$APP_DIR/TraceWatch.exe" ;;  # only its presence matters
      --no-library | --remove) rm -f "$APP_DIR/$2"; shift ;;
    esac
    shift
  done
  APP_REPORT=$APP_DIR/report.json
  export QZN900_EMULATOR_SCENARIO
  [[ "$scenario" == */* ]] || scenario=$HARNESS_SCENARIOS/$scenario
  QZN900_EMULATOR_SCENARIO=$(winpath "$scenario")
  export QZN900_EMULATOR_REPORT
  QZN900_EMULATOR_REPORT=$(winpath "$APP_REPORT")
  # The dialog's update records go beside the case, not into the user's own folder.
  APP_RECORDS=$APP_DIR/records
  export QZN900_HISTORY_DIR
  QZN900_HISTORY_DIR=$(winpath "$APP_RECORDS")
}

# The dialog's update records, merged as history reads them (the last line of each id), one JSON a line.
app_records() {
  python3 - "$APP_RECORDS" <<'PY'
import glob, json, os, sys
records = {}
for name in sorted(glob.glob(os.path.join(sys.argv[1], "*.jsonl"))):
    for line in open(name, encoding="utf-8"):
        line = line.strip()
        if line:
            record = json.loads(line)
            records[record["id"]] = record
for record in records.values():
    print(json.dumps(record, sort_keys=True))
PY
}

# FIELD of the only record the dialog left, or "records: N" when it left another number of them.
app_record_field() {
  python3 - "$1" "$(app_records)" <<'PY'
import json, sys
records = [json.loads(line) for line in sys.argv[2].splitlines() if line.strip()]
print(records[0][sys.argv[1]] if len(records) == 1 else "records: %d" % len(records))
PY
}

# Starts the program in APP_DIR in the background (APP_PID); app_wait collects its exit code (APP_EXIT).
app_start() {
  (cd "$APP_DIR" && exec "$WINE" ./QZN900XAXC_FirmUpdate.exe >/dev/null 2>&1) &
  APP_PID=$!
}
app_wait() {
  local timeout=${1:-20} i
  for ((i = 0; i < timeout * 10; i++)); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null
    APP_EXIT=timeout
  else
    wait "$APP_PID"
    APP_EXIT=$?
  fi
}
# Closes the window (and a box still open) if the program still runs, and waits for its end; the
# emulator's report is complete afterwards.
app_close() {
  if kill -0 "$APP_PID" 2>/dev/null; then
    drv answer 1 >/dev/null 2>&1
    drv click 1 >/dev/null 2>&1
    app_wait 10
  fi
}
# Ends a case: closes the program and removes its folder.
app_finish() {
  app_close
  [[ -n "${KEEP_APP_DIR:-}" ]] || rm -rf "$APP_DIR"
}
# Starts the program on a QZN900XC package, presses Update and checks that it succeeds; then closes it.
app_update_succeeds() {
  app_start
  drv wait-dialog 20 >/dev/null
  check "the instruction as usual" "$(text_of 502)" "$(drv status)"
  drv click 1000
  check "the update succeeds" "$(text_of 500)	$(text_of 1004)" "$(drv wait-box 120)"
  drv answer 1 >/dev/null
  app_close
}
# The emulated unit writes its report once the program has used it: none, or one without a request and
# without an open of its link.
check_nothing_sent() {
  local heard="no report"
  [[ -f "$APP_REPORT" ]] &&
    heard=$(report_get '"%d %d" % (len(r["units"][0]["requests"]), r["units"][0]["serialLink"]["opens"])')
  check_true "not one request reached the unit ($heard)" test "$heard" = "no report" -o "$heard" = "0 0"
}
# No message box shows within SECONDS.
no_box_within() {
  ! drv wait-box "$1" >/dev/null
}

# A value from the emulator's report: report_get PYTHON_EXPRESSION_ON_r
report_get() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$APP_REPORT" "$1"
}

# check DESCRIPTION EXPECTED ACTUAL
check() {
  if [[ "$2" == "$3" ]]; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1"
    echo "    expected: $2"
    echo "    actual:   $3"
    harness_failures=$((harness_failures + 1))
  fi
}
# check_true DESCRIPTION COMMAND...
check_true() {
  local what=$1; shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "  FAILED: $what"
    harness_failures=$((harness_failures + 1))
  fi
}

# run_case NAME FUNCTION: one case, reported by name. QZN_WINE_CASES (a pattern) picks cases by
# function name, e.g. QZN_WINE_CASES=case_success_with_trace.
run_case() {
  if [[ -n "${QZN_WINE_CASES:-}" && ! "$2" =~ $QZN_WINE_CASES ]]; then return 0; fi
  local before=$harness_failures
  echo "case: $1"
  "$2"
  if [[ $harness_failures -eq $before ]]; then harness_cases+=("ok $1"); else harness_cases+=("FAILED $1"); fi
}

harness_summary() {
  local c
  for c in "${harness_cases[@]}"; do echo "  $c"; done
  [[ $harness_failures -eq 0 ]]
}

# A control text of a resource script, e.g. rc_text app_ja.rc DLG_TEXT_UPDATE.
rc_text() {
  sed -n "s/^#define $2 \"\(.*\)\"\$/\1/p" "$HARNESS_REPO/src/app/res/$1"
}

# The sample package's control file with its "#T#" line replaced (or removed when title is "-").
control_with_title() {
  local title=$1 out=$2
  if [[ "$title" == "-" ]]; then
    grep -v '^#T#' "$HARNESS_PACKAGE/UpDateMng.txt" >"$out"
  else
    sed "s/^#T#.*/#T# $title/" "$HARNESS_PACKAGE/UpDateMng.txt" >"$out"
  fi
}
# A value of the sample control file: the line's text from its fifth character on.
control_value() {
  sed -n "s/^$1.\(.*\)\$/\1/p" "$HARNESS_PACKAGE/UpDateMng.txt" | tr -d '\r' | tail -n 1
}

# Screenshot of the whole display, cropped to the windows, when QZN_SCREENSHOT_DIR names a folder.
screenshot() {
  [[ -n "${QZN_SCREENSHOT_DIR:-}" ]] || return 0
  mkdir -p "$QZN_SCREENSHOT_DIR"
  import -window root "$QZN_SCREENSHOT_DIR/$1" && mogrify -trim +repage "$QZN_SCREENSHOT_DIR/$1"
}

# Lines of a watch output: watch_statuses FILE prints the status texts in order of appearance.
watch_statuses() { sed -n 's/^status //p' "$1"; }
watch_progress() { sed -n 's/^progress //p' "$1"; }
watch_box() { sed -n 's/^box //p' "$1" | tail -n 1; }

# The text of a box as the driver prints it, from a short spec: "1004", "1003:-2" (a text with its code)
# or "recheck" (the re-check question).
expected_box_text() {
  case $1 in
    recheck) printf '%s\\n\\n%s' "$(text_of 1011)" "$(text_of 1012)" ;;
    *:*) text_with_code "${1%%:*}" "${1#*:}" ;;
    *) text_of "$1" ;;
  esac
}
answer_id() {
  case $1 in ok) echo 1 ;; yes) echo 6 ;; no) echo 7 ;; *) echo "$1" ;; esac
}

# Presses Update in the running program and goes through the message boxes that must follow, each
# given as SPEC/ANSWER (for example "1006/ok 1003:-1/ok" or "recheck/no"); then no further box may show
# and the status line must read final_spec.
#   expect_update LABEL "STEPS" FINAL_SPEC
expect_update() {
  local label=$1 steps=$2 final=$3 step spec answer watch_file
  watch_file=$(mktemp)
  drv click 1000
  for step in $steps; do
    spec=${step%/*}
    answer=${step#*/}
    drv watch 180 >"$watch_file"
    check "$label: box $spec" "$(text_of 500)	$(expected_box_text "$spec")" "$(watch_box "$watch_file")"
    drv answer "$(answer_id "$answer")" >/dev/null
  done
  check_true "$label: no further box" no_box_within 3
  check "$label: status line" "$(expected_box_text "$final")" "$(drv status)"
  check "$label: buttons enabled" "update=1 close=1" "$(drv buttons)"
  rm -f "$watch_file"
}

# The trace viewer's mailslot, read into FILE (lines "<seconds>\t<source>\t<text>") until trace_stop.
# Starts before the program, whose folder needs --viewer for the log to be switched on.
trace_start() {
  TRACE_FILE=$1
  TRACE_STOP=$1.stop
  rm -f "$TRACE_FILE" "$TRACE_STOP"
  "$WINE" "$HARNESS_TRACE_READER" "$(winpath "$TRACE_FILE")" "$(winpath "$TRACE_STOP")" 300 >/dev/null 2>&1 &
  TRACE_READER_PID=$!
  for _ in $(seq 100); do [[ -e "$TRACE_FILE" ]] && break; sleep 0.1; done
}
trace_stop() {
  : >"$TRACE_STOP"
  wait "$TRACE_READER_PID"
}
# The texts of the trace, one per line.
trace_texts() { cut -f3 "$TRACE_FILE"; }

# Waits until the status line reads TEXT (at most SECONDS); fails otherwise.
wait_status() {
  local text=$1 seconds=${2:-60} i
  for ((i = 0; i < seconds * 10; i++)); do
    [[ "$(drv status)" == "$text" ]] && return 0
    sleep 0.1
  done
  return 1
}

# Lines appear in this order in FILE (others may come between them).
lines_in_order() {
  local file=$1; shift
  python3 - "$file" "$@" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
pos = 0
for want in sys.argv[2:]:
    try:
        pos = lines.index(want, pos) + 1
    except ValueError:
        sys.exit(1)
PY
}
