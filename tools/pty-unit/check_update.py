#!/usr/bin/env python3
"""Runs `qzn900-update run --serial-ports GLOB --json` against pty_unit.py in several scenarios and
checks the outcome, the exit code and the images the unit received.

usage: check_update.py PATH/TO/qzn900-update
"""
import sys

from pty_checks import check_main, run_update, with_details


SCENARIOS = [
    # name, unit options (None: no unit at all), run options, expected exit, expected JSON subset, checks
    ("plain", [], [], 0, {"statusCode": 0, "outcome": "success", "unitSerial": "00C0FFEE",
                          "bootLoaderUpdated": False, "needGuidance": None}, ["firmware", "settings not checked"]),
    ("boot loader", ["--bootv-after-firmware", "00.00.00"], [], 0,
     {"statusCode": 0, "outcome": "success", "bootLoaderUpdated": True, "unitBootVersion": "2.00"},
     ["firmware", "bootLoader", "two restarts"]),
    # A pseudo-terminal tells no place: a unit back under another name cannot be told from a second unit
    # with its serial number, and is not taken for the updated one.
    ("back under another name", ["--move"], [], 1,
     {"statusCode": -18, "outcome": "failed", "reasonCode": "same-serial"}, ["firmware"]),
    ("block refused twice", ["--refuse-block", "2", "--refuse-block-times", "2"], [], 0,
     {"statusCode": 0, "outcome": "success"}, ["firmware"]),
    ("block refused thrice", ["--refuse-block", "1", "--refuse-block-times", "3"], [], 1,
     {"statusCode": -12, "outcome": "failed"}, []),
    ("other version", ["--fwv-after", "V 1.22"], ["--no"], 1,
     {"statusCode": -21, "outcome": "failed"}, ["firmware"]),
    ("low battery", ["--ext", "0", "--batt", "1"], [], 3, {"statusCode": -25, "outcome": "power"}, []),
    ("no unit", None, [], 3, {"statusCode": -1, "outcome": "no-unit"}, []),
]


def run_scenario(updater, scenario, _outcomes):
    name, unit_options, run_options, want_exit, want_json, checks = scenario
    problems = []
    run, answer, report, firmware_sha, boot_loader_sha = run_update(updater, unit_options, run_options)
    if not answer:
        problems.append("stdout does not end with a JSON object: %r" % run.stdout)
    if run.returncode != want_exit:
        problems.append("exit code %d, expected %d" % (run.returncode, want_exit))
    for key, value in want_json.items():
        if answer.get(key, "<missing>") != value:
            problems.append("%s is %r, expected %r" % (key, answer.get(key, "<missing>"), value))
    if "firmware" in checks and report.get("firmware", {}).get("sha256") != firmware_sha:
        problems.append("the unit's firmware image differs from the package's")
    if "bootLoader" in checks and report.get("bootLoader", {}).get("sha256") != boot_loader_sha:
        problems.append("the unit's boot-loader image differs from the package's")
    # Serial devices come without the command channel: the settings are not checked, and no question
    # about them is asked.
    if "settings not checked" in checks and ("are checked by the Windows tool only" not in run.stderr
                                             or "Check the firmware version again?" in run.stderr):
        problems.append("the missing command channel is not told plainly")
    if "two restarts" in checks and report.get("restarts") != 2:
        problems.append("restarts: %r" % report.get("restarts"))
    return with_details(problems, run)


if __name__ == "__main__":
    sys.exit(check_main(__doc__, SCENARIOS, run_scenario))
