#!/usr/bin/env python3
"""Runs `qzn900-update run --emulate SCENARIO --json` on the example scenarios and checks the exit code,
the JSON object and, through the emulator's report, that the unit received exactly the package's images.

usage: check_emulated_runs.py PATH/TO/qzn900-update SCENARIO_DIR PACKAGE_DIR
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from side_by_side import run_and_report  # noqa: E402

# scenario file, extra options, exit code, JSON subset, images that must have arrived whole
CASES = [
    ("success.json", [], 0, {"statusCode": 0, "outcome": "success",
                             "unitSerial": 0x0012ABCD, "bootLoaderUpdated": False, "needGuidance": False,
                             "text": 1004},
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


def string_table():
    """The user-interface texts by number, from the one source the product builds them from."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "platform", "texts.def")
    with open(path, encoding="utf-8") as f:
        return {int(n): t.replace("\\n", "\n") for n, t in re.findall(r'QZN_TEXT\((\d+), "(.*)"\)', f.read())}


TEXTS = string_table()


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


def run_case(updater, scenarios, package, case):
    name, options, want_exit, want_json, images = case
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report.json")
        run = subprocess.run([updater, "run", "--emulate", os.path.join(scenarios, name), "--package", package,
                              "--json", "--emulator-report", report_path] + options,
                             capture_output=True, text=True, timeout=240)
        try:
            answer = json.loads(run.stdout)
        except ValueError:
            answer = {}
            problems.append("stdout is not one JSON object: %r" % run.stdout)
        if run.returncode != want_exit:
            problems.append("exit code %d, expected %d" % (run.returncode, want_exit))
        # The failure texts carry the code; the texts themselves are the string table's business.
        if want_exit == 1 and want_json["statusCode"] in (-10, -11, -12) and \
                "(code=%d)" % want_json["statusCode"] not in answer.get("text", ""):
            problems.append("text %r does not carry the code" % answer.get("text"))
        # Without a terminal: one progress line for each 10 % step of each sequence, in order.
        progress = [line for line in run.stderr.splitlines() if line.startswith("progress ")]
        sequences = 2 if answer.get("bootLoaderUpdated") else 1
        if want_exit in (0, 1) and want_json["statusCode"] not in (-10,):
            steps = [line.split()[1] for line in progress]
            if steps != ["%d%%" % p for p in range(10, 101, 10)] * sequences:
                problems.append("progress lines: %r" % steps)
        if not answer.get("text"):
            problems.append("no text")
        for key, value in want_json.items():
            if key == "text":
                value = TEXTS[value]  # expected texts are given by number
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
    if problems:
        problems.append("stderr:\n" + run.stderr)
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    updater, scenarios, package = (os.path.abspath(a) for a in sys.argv[1:])
    return run_and_report(CASES, lambda case: run_case(updater, scenarios, package, case),
                          lambda case: " ".join([case[0]] + case[1]))


if __name__ == "__main__":
    sys.exit(main())
