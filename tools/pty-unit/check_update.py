#!/usr/bin/env python3
"""Runs `qzn900-update run --serial-ports GLOB --json` against pty_unit.py in several scenarios and
checks the outcome, the exit code and the images the unit received.

usage: check_update.py PATH/TO/qzn900-update
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from side_by_side import run_and_report, updater_arguments  # noqa: E402


# Unit options of a re-flash: the unit already runs the package's version, so the version check cannot
# tell a partial image; only the image the unit holds can.
REFLASH = ["--fwv", "V 1.23", "--fwv-after", "V 1.23"]


def own_claims(folder):
    """The environment of an updater whose units are claimed in a folder of its own: the cases run side
    by side with units of one serial number, which on the station's claims would be each other's."""
    return dict(os.environ, QZN900_UPDATE_LOCK_DIR=folder)


def write_package(folder, power_check):
    firmware = bytes((i * 37 + i // 4096) % 256 for i in range(3 * 4096 + 123))
    boot_loader = bytes((i * 11 + 5) % 256 for i in range(4096 + 9))
    with open(os.path.join(folder, "UpDateMng.txt"), "w") as out:
        out.write("#T# QZN900XC\n#N# 900\n#V# 1.23\n#X# 1A2B\n#Y# 3C4D\n#F# firmware.bin\n"
                  "#B# bootloader.bin\n#G# 77\n#H# 2.00\n#C# %d\n" % power_check)
    with open(os.path.join(folder, "firmware.bin"), "wb") as out:
        out.write(firmware)
    with open(os.path.join(folder, "bootloader.bin"), "wb") as out:
        out.write(boot_loader)
    return hashlib.sha256(firmware).hexdigest(), hashlib.sha256(boot_loader).hexdigest()


SCENARIOS = [
    # name, unit options (None: no unit at all), run options, expected exit, expected JSON subset, checks
    ("plain", [], [], 0, {"statusCode": 0, "outcome": "success", "unitSerial": "00C0FFEE",
                          "bootLoaderUpdated": False, "needGuidance": None}, ["firmware", "settings not checked"]),
    ("boot loader, new port", ["--move", "--bootv-after-firmware", "00.00.00"], [], 0,
     {"statusCode": 0, "outcome": "success", "bootLoaderUpdated": True, "unitBootVersion": "2.00"},
     ["firmware", "bootLoader", "two restarts"]),
    ("block refused twice", ["--refuse-block", "2", "--refuse-block-times", "2"], [], 0,
     {"statusCode": 0, "outcome": "success"}, ["firmware"]),
    ("block refused thrice", ["--refuse-block", "1", "--refuse-block-times", "3"], [], 1,
     {"statusCode": -12, "outcome": "failed"}, []),
    ("other version", ["--fwv-after", "V 1.22"], ["--no"], 1,
     {"statusCode": -21, "outcome": "failed"}, ["firmware"]),
    ("low battery", ["--ext", "0", "--batt", "1"], [], 3, {"statusCode": -25, "outcome": "power"}, []),
    ("no unit", None, [], 3, {"statusCode": -1, "outcome": "no-unit"}, []),
]


def run_update(updater, unit_options, run_options):
    """One `qzn900-update run` against a unit started with unit_options (None: no unit). Returns the
    process result, its JSON object ({} when it printed none), the unit's report ({} without a unit)
    and the SHA-256 of the package's firmware and boot-loader images."""
    with tempfile.TemporaryDirectory() as folder:
        package = os.path.join(folder, "package")
        devices = os.path.join(folder, "dev")
        os.mkdir(package)
        os.mkdir(devices)
        firmware_sha, boot_loader_sha = write_package(package, 1)
        report_path = os.path.join(folder, "unit.json")
        unit = None
        if unit_options is not None:
            unit = subprocess.Popen([sys.executable, os.path.join(HERE, "pty_unit.py"), "--dir", devices,
                                     "--report", report_path] + unit_options)
            deadline = time.monotonic() + 10
            while not os.listdir(devices) and time.monotonic() < deadline:
                time.sleep(0.02)
        run = subprocess.run([updater, "run", "--package", package, "--serial-ports",
                              os.path.join(devices, "qzn-unit*"), "--json"] + run_options,
                             capture_output=True, text=True, timeout=240, env=own_claims(folder))
        if unit is not None:
            unit.terminate()
            unit.wait(timeout=10)
        try:
            answer = json.loads(run.stdout.splitlines()[-1])  # the result ends the JSON lines
        except (ValueError, IndexError):
            answer = {}
        report = {}
        if unit is not None:
            with open(report_path) as f:
                report = json.load(f)
    return run, answer, report, firmware_sha, boot_loader_sha


def run_scenario(updater, scenario):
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
    if "settings not checked" in checks and ("were not checked: this system has no command channel" not in run.stderr
                                             or "Check the firmware version again?" in run.stderr):
        problems.append("the missing command channel is not told plainly")
    if "two restarts" in checks and report.get("restarts") != 2:
        problems.append("restarts: %r" % report.get("restarts"))
    if problems:
        problems.append("stderr:\n" + run.stderr)
    return problems


def main():
    arguments = updater_arguments(__doc__)
    if arguments is None:
        return 2
    updater, _ = arguments
    return run_and_report(SCENARIOS, lambda scenario: run_scenario(updater, scenario), lambda scenario: scenario[0])


if __name__ == "__main__":
    sys.exit(main())
