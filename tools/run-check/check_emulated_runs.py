#!/usr/bin/env python3
"""Runs `qzn900-update run --emulate SCENARIO --json` on the example scenarios and checks the exit code,
the JSON lines (every line one object, progress in order, the final object last) and, through the
emulator's report, that the unit received exactly the package's images. Each case runs in real time and
on the virtual clock, which must show the same texts and events. Further cases interrupt a run, of one
unit and of several units updated at once (run --all).

usage: check_emulated_runs.py PATH/TO/qzn900-update SCENARIO_DIR PACKAGE_DIR
"""
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from side_by_side import run_and_report  # noqa: E402

# scenario file, extra options, exit code, JSON subset, images that must have arrived whole
CASES = [
    ("success.json", [], 0, {"statusCode": 0, "outcome": "success", "unitSerial": "0012ABCD",
                             "unitSerialNumber": 0x0012ABCD, "unitFirmwareVersion": "1.23",
                             "bootLoaderUpdated": False, "needGuidance": False, "text": 1004, "reason": None},
     ["firmware"]),
    ("guidance.json", [], 0, {"statusCode": 0, "outcome": "success", "needGuidance": True, "text": 503},
     ["firmware"]),
    ("ftp-only.json", [], 0, {"statusCode": 0, "outcome": "success", "needGuidance": False, "text": 1004}, []),
    # The check fails once: No ends with the success text and no answer; Yes repeats it, and the second
    # run answers.
    ("settings-check-timeout.json", ["--no"], 0, {"statusCode": 0, "outcome": "success", "needGuidance": None, "text": 1004}, []),
    ("settings-check-timeout.json", ["--yes"], 0, {"statusCode": 0, "outcome": "success", "needGuidance": True, "text": 503}, []),
    ("bootloader.json", [], 0, {"statusCode": 0, "outcome": "success", "bootLoaderUpdated": True,
                                "unitBootVersion": "2.00"}, ["firmware", "bootLoader"]),
    ("error-10-send.json", [], 1, {"statusCode": -10, "outcome": "failed"}, []),
    ("error-21-firmware-version.json", ["--no"], 1,
     {"statusCode": -21, "outcome": "failed"},
     ["firmware"]),
    # --yes answers the re-check question a few times, then gives up instead of asking forever.
    ("error-21-firmware-version.json", ["--yes"], 1, {"statusCode": -21, "outcome": "failed"}, []),
    ("no-unit.json", [], 3, {"statusCode": -1, "outcome": "no-unit"}, []),
    ("several-units.json", [], 3, {"statusCode": -2, "outcome": "several-units"}, []),
    ("power-low.json", [], 3, {"statusCode": -25, "outcome": "power"}, []),
    ("power-unknown.json", [], 3, {"statusCode": -12, "outcome": "power"}, []),
]

# The texts in English, for the user whose locale is not Japanese.
ENGLISH_CASES = [
    ("success.json", [], 0, {"statusCode": 0, "outcome": "success", "text": 1004}, ["firmware"]),
    # The step's own box (text 1006, loaded by the transfer on the worker thread) follows the language too.
    ("error-1-link-open.json", [], 1, {"statusCode": -1, "outcome": "failed", "messages": [1006]}, []),
]

SETTINGS_COMMANDS = ("RCURP", "RNSRV", "RSUCP", "RWARP")

# Several units at once, interrupted once their transfers run: every unit's firmware sequence ends whole,
# and nothing further starts for any of them.
UNITS_INTERRUPTS = ["units-three.json"]

# Interrupted runs (real time): scenario, signals to send once the transfer runs, and what the unit
# must (not) have seen. One signal: the firmware sequence ends whole, then nothing further, and the
# result's text names the state the unit is left in.
INTERRUPTS = [
    ("bootloader.json", 1, "no boot-loader sequence",
     "Stopped after the firmware update: the boot loader, which the unit asks for, was not rewritten. Update again."),
    ("success.json", 1, "no settings check",
     "Stopped after the update: the firmware is updated and confirmed; the settings were not checked."),
    # A second while the unit is being written only asks for a third: the run ends as after one.
    ("success.json", 2, "asks for a third",
     "Stopped after the update: the firmware is updated and confirmed; the settings were not checked."),
    ("success.json", 3, "ends at once", None),
]


def texts(name):
    """The user-interface texts by number, from the source the product builds them from."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "platform", name)
    with open(path, encoding="utf-8") as f:
        return {int(n): t.replace("\\n", "\n") for n, t in re.findall(r'QZN_TEXT\((\d+), "(.*)"\)', f.read())}


JAPANESE = texts("texts.def")


def environment(lang):
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG")}
    env["LANG"] = lang
    return env


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def image_files(package):
    names = {}
    with open(os.path.join(package, "UpDateMng.txt"), encoding="ascii", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("#F#"):
                names["firmware"] = line[4:]
            elif line.startswith("#B#"):
                names["bootLoader"] = line[4:]
    return {kind: os.path.join(package, name) for kind, name in names.items()}


def read_events(stdout, problems):
    """The JSON lines of a run: each line one object; the last one the result."""
    events = []
    for number, line in enumerate(stdout.splitlines(), 1):
        try:
            event = json.loads(line)
        except ValueError:
            problems.append("line %d is not JSON: %r" % (number, line))
            continue
        if not isinstance(event, dict) or "event" not in event:
            problems.append("line %d is not an event: %r" % (number, line))
            continue
        events.append(event)
    if not events or events[-1]["event"] != "result":
        problems.append("the last line is not the result: %r" % (events[-1] if events else None))
    elif any(e["event"] == "result" for e in events[:-1]):
        problems.append("more than one result")
    return events


def check_progress(events, sequences, problems):
    """Progress events: per sequence in order, percent never going back, every 10 % step present."""
    seen = []
    for e in events:
        if e["event"] != "progress":
            continue
        if not seen or seen[-1][0] != e["sequence"]:
            seen.append((e["sequence"], []))
        seen[-1][1].append(e)
    names = [name for name, _ in seen]
    if names != sequences:
        problems.append("progress sequences %r, expected %r" % (names, sequences))
    for name, progress in seen:
        percents = [e["percent"] for e in progress]
        if percents != sorted(percents):
            problems.append("%s progress goes back: %r" % (name, percents))
        steps = sorted({p for p in percents if p % 10 == 0 and p > 0})
        if steps != list(range(10, 101, 10)):
            problems.append("%s progress steps: %r" % (name, steps))
        if any(e["blocks"] != progress[0]["blocks"] or not 0 <= e["block"] <= e["blocks"] for e in progress):
            problems.append("%s progress blocks: %r" % (name, progress))


def run_updater(updater, scenarios, package, name, options, lang, report_path):
    return subprocess.run([updater, "run", "--emulate", os.path.join(scenarios, name), "--package", package,
                           "--json", "--emulator-report", report_path] + options,
                          capture_output=True, text=True, timeout=240, env=environment(lang))


def without_progress(events):
    """The events apart from progress, and each without the moment it was written (which the virtual
    clock does not move)."""
    return [{k: v for k, v in e.items() if k != "time"} for e in events if e["event"] != "progress"]


def run_case(updater, scenarios, package, case, lang="ja_JP.UTF-8", text_table=JAPANESE):
    name, options, want_exit, want_json, images = case
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report.json")
        run = run_updater(updater, scenarios, package, name, options, lang, report_path)
        events = read_events(run.stdout, problems)
        answer = events[-1] if events else {}
        if run.returncode != want_exit:
            problems.append("exit code %d, expected %d" % (run.returncode, want_exit))
        # The failure texts carry the code; the texts themselves are the string table's business.
        if want_exit == 1 and want_json["statusCode"] in (-10, -11, -12) and \
                "(code=%d)" % want_json["statusCode"] not in answer.get("text", ""):
            problems.append("text %r does not carry the code" % answer.get("text"))
        sequences = ["firmware", "bootloader"] if answer.get("bootLoaderUpdated") else ["firmware"]
        # A transfer that never began (-1: no link) or ended at its first block (-10) has no steps.
        if want_exit in (0, 1) and want_json["statusCode"] not in (-10, -1):
            # Without a terminal: one progress line for each 10 % step of each sequence, in order.
            # ("progress 10% (block 3 of 26)", in Japanese "進捗 10%（ブロック 3/26）").
            progress = [re.match(r"(?:progress|進捗) (\d+%)", line) for line in run.stderr.splitlines()]
            steps = [match.group(1) for match in progress if match]
            if steps != ["%d%%" % p for p in range(10, 101, 10)] * len(sequences):
                problems.append("progress lines: %r" % steps)
            check_progress(events, sequences, problems)
        if not answer.get("text"):
            problems.append("no text")
        # The last line of the texts says what became of the unit, by the serial printed on it.
        if want_exit == 0 and not (run.stderr.splitlines() or [""])[-1].startswith(
                ("本体 %s: " if lang.startswith("ja") else "Unit %s: ") % answer.get("unitSerial")):
            problems.append("no summary line at the end")
        for key, value in want_json.items():
            if key == "messages":  # texts by number that message events must carry, in order
                shown = [e["text"] for e in events if e["event"] == "message"]
                wanted = [text_table[n] for n in value]
                if shown[:len(wanted)] != wanted:
                    problems.append("message events %r, expected %r first" % (shown, wanted))
                continue
            if key == "text" and isinstance(value, int):
                value = text_table[value]  # expected texts are given by number
            if answer.get(key, "<missing>") != value:
                problems.append("%s is %r, expected %r" % (key, answer.get(key, "<missing>"), value))
        if images:
            with open(report_path) as f:
                report = json.load(f)
            unit = report["units"][0]
            for kind in images:
                if unit[kind]["sha256"] != sha256_of(image_files(package)[kind]):
                    problems.append("the unit's %s image differs from the package's" % kind)
            for counts in (unit["serialLink"],):
                if counts["opens"] != counts["closes"]:
                    problems.append("links opened %d times, closed %d times" % (counts["opens"], counts["closes"]))
            if report["protocolErrors"]:
                problems.append("protocol errors: %r" % report["protocolErrors"])

        # The same run on the virtual clock: the same texts, events and exit code, in a moment.
        started = time.monotonic()
        fast = run_updater(updater, scenarios, package, name, options + ["--clock", "virtual"], lang,
                           os.path.join(folder, "virtual.json"))
        took = time.monotonic() - started
        fast_problems = []
        fast_events = read_events(fast.stdout, fast_problems)
        problems += ["virtual clock: " + p for p in fast_problems]
        if fast.returncode != run.returncode:
            problems.append("virtual clock: exit code %d, real time %d" % (fast.returncode, run.returncode))
        if fast.stderr != run.stderr:
            problems.append("virtual clock: other texts:\n%s" % fast.stderr)
        if without_progress(fast_events) != without_progress(events):
            problems.append("virtual clock: other events: %r" % without_progress(fast_events))
        if took > 5:
            problems.append("virtual clock: took %.1f s" % took)
    if problems:
        problems.append("stderr:\n" + run.stderr)
    return problems


def run_interrupt(updater, scenarios, package, case):
    name, signals, expectation, state = case
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report.json")
        process = subprocess.Popen([updater, "run", "--emulate", os.path.join(scenarios, name), "--package",
                                    package, "--json", "--emulator-report", report_path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=environment("en_US.UTF-8"))
        lines = []
        for line in process.stdout:  # the transfer runs once its first progress event is out
            lines.append(line)
            if '"progress"' in line:
                break
        signalled = time.monotonic()
        for _ in range(signals):
            process.send_signal(signal.SIGINT)
            time.sleep(0.2)
        out, err = process.communicate(timeout=120)
        ended = time.monotonic() - signalled
        stdout = "".join(lines) + out
        if process.returncode != 130:
            problems.append("exit code %d, expected 130" % process.returncode)
        if "the unit is being written" not in err:
            problems.append("no notice")
        if signals > 1 and "interrupt once more within 5 s" not in err:
            problems.append("no notice that asks for one more")
        if signals > 2:
            if ended > 2:
                problems.append("a third signal took %.1f s to end the run" % ended)
            if "the unit holds a partial image" not in err:
                problems.append("no word on the partial image")
            events = read_events(stdout, problems)
            last = events[-1] if events else {}
            if last.get("outcome") != "interrupted" or last.get("interruptedMidTransfer") is not True:
                problems.append("last line %r: expected an interrupted result in the middle of the transfer" % last)
            if problems:
                problems.append("stderr:\n" + err)
            return problems
        events = read_events(stdout, problems)
        answer = events[-1] if events else {}
        if answer.get("outcome") != "interrupted":
            problems.append("outcome %r" % answer.get("outcome"))
        if answer.get("statusCode") != 0:
            problems.append("statusCode %r: the firmware sequence should have ended whole" % answer.get("statusCode"))
        if answer.get("interruptedMidTransfer") is not False:
            problems.append("interruptedMidTransfer %r, expected false" % answer.get("interruptedMidTransfer"))
        if answer.get("text") != state:
            problems.append("text %r, expected %r" % (answer.get("text"), state))
        with open(report_path) as f:
            unit = json.load(f)["units"][0]
        if unit["firmware"]["sha256"] != sha256_of(image_files(package)["firmware"]):
            problems.append("the firmware sequence was cut short")
        requests = unit["requests"]
        if requests.get("EINIT") != 1 or unit["bootLoader"]["blocksAccepted"] != 0:
            problems.append("something followed the firmware sequence: %r" % requests)
        if any(requests.get(c) for c in SETTINGS_COMMANDS):
            problems.append("the settings were read: %r" % requests)
        if unit["serialLink"]["opens"] != unit["serialLink"]["closes"]:
            problems.append("a link was left open")
    if problems:
        problems.append("stderr:\n" + err)
    return problems


def run_units_interrupt(updater, scenarios, package, name):
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report.json")
        process = subprocess.Popen([updater, "run", "--all", "--emulate", os.path.join(scenarios, name), "--package",
                                    package, "--json", "--emulator-report", report_path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=environment("en_US.UTF-8"))
        lines = []
        started = set()
        for line in process.stdout:  # every unit's transfer runs once its first progress event is out
            lines.append(line)
            event = json.loads(line)
            if event["event"] == "progress":
                started.add(event["unit"])
                if len(started) == 3:
                    break
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=120)
        events = [json.loads(line) for line in "".join(lines + [out]).splitlines()]
        if process.returncode != 130:
            problems.append("exit code %d, expected 130" % process.returncode)
        if "the unit is being written" not in err:
            problems.append("no notice that the units are being written")
        if not events or events[-1]["event"] != "summary" or events[-1]["outcome"] != "interrupted":
            problems.append("the last line is not an interrupted summary: %r" % (events[-1] if events else None))
        results = {e["unit"]: e for e in events if e["event"] == "result"}
        with open(report_path) as f:
            units = json.load(f)["units"]
        firmware = sha256_of(image_files(package)["firmware"])
        for unit in units:
            serial = unit["serial"]
            result = results.get(serial, {})
            if result.get("outcome") != "interrupted" or result.get("statusCode") != 0:
                problems.append("%s: result %r" % (serial, result))
            if unit["firmware"]["sha256"] != firmware:
                problems.append("%s: the firmware sequence was cut short" % serial)
            requests = unit["requests"]
            if requests.get("EINIT") != 1 or unit["bootLoader"]["blocksAccepted"] != 0:
                problems.append("%s: something followed the firmware sequence: %r" % (serial, requests))
            if any(requests.get(c) for c in SETTINGS_COMMANDS):
                problems.append("%s: the settings were read: %r" % (serial, requests))
            if unit["serialLink"]["opens"] != unit["serialLink"]["closes"]:
                problems.append("%s: a link was left open" % serial)
    if problems:
        problems.append("stderr:\n" + err)
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    updater, scenarios, package = (os.path.abspath(a) for a in sys.argv[1:])
    checks = ([("ja", c) for c in CASES] + [("en", c) for c in ENGLISH_CASES] +
              [("interrupt", c) for c in INTERRUPTS] + [("units interrupt", c) for c in UNITS_INTERRUPTS])

    def check(item):
        kind, case = item
        if kind == "interrupt":
            return run_interrupt(updater, scenarios, package, case)
        if kind == "units interrupt":
            return run_units_interrupt(updater, scenarios, package, case)
        if kind == "en":
            return run_case(updater, scenarios, package, case, "en_US.UTF-8", texts("texts_en.def"))
        return run_case(updater, scenarios, package, case)

    def label(item):
        kind, case = item
        if kind == "interrupt":
            return "%s: %d SIGINT (%s)" % (case[0], case[1], case[2])
        if kind == "units interrupt":
            return "%s: run --all, 1 SIGINT" % case
        return " ".join([kind, case[0]] + case[1])

    return run_and_report(checks, check, label)


if __name__ == "__main__":
    sys.exit(main())
