#!/usr/bin/env python3
"""Runs the built `qzn900-update inspect` and `run --emulate` on packages whose control file, image or
SHA256SUMS is not a file (a folder, a FIFO without a writer, a device, a file whose read fails) and checks
that each ends promptly as a bad package, exit code 2, with its text (1002 for a control file, 1005 for an
image, 1016 for SHA256SUMS) and a reason that names the file; never an abort or a hang.

usage: check_hostile_packages.py PATH/TO/qzn900-update SAMPLE_PACKAGE_DIR SCENARIO.json
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from side_by_side import run_and_report  # noqa: E402

TIMEOUT = 60  # far above what a prompt refusal takes; only a hang comes near it


def string_table():
    with open(os.path.join(HERE, "..", "..", "src", "platform", "texts.def"), encoding="utf-8") as f:
        return {int(n): t for n, t in re.findall(r'QZN_TEXT\((\d+), "(.*)"\)', f.read())}


TEXTS = string_table()


def make_folder(path):
    os.mkdir(path)
    open(os.path.join(path, "inside.txt"), "w").close()


def link_to(target):
    def make(path):
        if not os.path.exists(target):
            return False
        os.symlink(target, path)
        return True
    return make


# name, maker (returns False when this system has no such thing)
HOSTILE = [
    ("folder", make_folder),
    ("fifo", os.mkfifo),
    ("dev-zero", link_to("/dev/zero")),
    ("read-fails", link_to("/proc/self/mem")),  # a regular file by type whose reads fail with EIO
]

COMMANDS = [
    ("inspect", ["inspect"]),
    ("inspect-json", ["inspect", "--json"]),
    ("run", ["run", "--emulate", "SCENARIO"]),
    ("run-json", ["run", "--emulate", "SCENARIO", "--json"]),
]


def run(updater, args, scenario, package):
    argv = [updater] + [scenario if a == "SCENARIO" else a for a in args] + ["--package", package]
    # The texts are compared in Japanese, whatever the locale of the machine.
    env = dict(os.environ, LC_ALL="ja_JP.UTF-8")
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=TIMEOUT, env=env), None
    except subprocess.TimeoutExpired:
        return None, "did not end within %d s: it hangs" % TIMEOUT


def check_json(stdout, key, value, problems):
    """The final object: the one object of inspect, the last of run's JSON lines."""
    try:
        try:
            answer = json.loads(stdout)
        except ValueError:
            lines = stdout.splitlines()
            answer = json.loads(lines[-1])
            for line in lines[:-1]:
                json.loads(line)
    except (ValueError, IndexError):
        problems.append("stdout is not JSON: %r" % stdout)
        return {}
    if answer.get(key) != value:
        problems.append("%s is %r, expected %r" % (key, answer.get(key), value))
    return answer


def check_control(updater, sample, scenario, hostile, command):
    """The control file is the hostile thing."""
    problems = []
    with tempfile.TemporaryDirectory() as package:
        if hostile[1](os.path.join(package, "UpDateMng.txt")) is False:
            return []  # not on this system
        done, hang = run(updater, command[1], scenario, package)
        if hang:
            return [hang]
        output = done.stdout + done.stderr
        if done.returncode != 2:
            problems.append("exit code %d, expected 2" % done.returncode)
        if TEXTS[1002] not in output:
            problems.append("text 1002 not shown")
        if os.path.join(package, "UpDateMng.txt") not in output:
            problems.append("the reason does not name the file")
        if "terminate" in output or "Abort" in output:
            problems.append("aborted")
        if "--json" in command[1]:
            check_json(done.stdout, "outcome", "bad-package", problems)
        if problems:
            problems.append("output:\n" + output)
    return problems


def check_image(updater, sample, scenario, hostile, command):
    """The firmware image is the hostile thing; the control file is the sample's."""
    problems = []
    with tempfile.TemporaryDirectory() as package:
        for name in os.listdir(sample):
            shutil.copy(os.path.join(sample, name), package)
        with open(os.path.join(package, "UpDateMng.txt"), encoding="ascii") as f:
            firmware = re.search(r"^#F# (.*)$", f.read(), re.M).group(1)
        os.remove(os.path.join(package, firmware))
        if hostile[1](os.path.join(package, firmware)) is False:
            return []
        done, hang = run(updater, command[1], scenario, package)
        if hang:
            return [hang]
        output = done.stdout + done.stderr
        if "terminate" in output or "Abort" in output:
            problems.append("aborted")
        if done.returncode != 2:
            problems.append("exit code %d, expected 2" % done.returncode)
        if TEXTS[1005] not in output:
            problems.append("text 1005 not shown")
        if "cannot read " + os.path.join(package, firmware) not in output:
            problems.append("the reason does not name the image")
        if command[0].startswith("inspect"):
            if "--json" in command[1]:
                answer = check_json(done.stdout, "outcome", "bad-package", problems)
                if answer.get("firmwareImage", "<missing>") is not None:
                    problems.append("firmwareImage is %r, expected null" % answer.get("firmwareImage"))
            elif "(読めません)" not in done.stdout:  # the run is in Japanese (LC_ALL above)
                problems.append("the image is not shown as one that cannot be read")
        elif "--json" in command[1]:
            answer = check_json(done.stdout, "statusCode", -2, problems)
            if answer.get("outcome") != "bad-package":
                problems.append("outcome is %r" % answer.get("outcome"))
        if problems:
            problems.append("output:\n" + output)
    return problems


def check_sums(updater, sample, scenario, hostile, command):
    """SHA256SUMS is the hostile thing; the rest is the sample package."""
    problems = []
    with tempfile.TemporaryDirectory() as package:
        for name in os.listdir(sample):
            shutil.copy(os.path.join(sample, name), package)
        sums = os.path.join(package, "SHA256SUMS")
        if hostile[1](sums) is False:
            return []
        done, hang = run(updater, command[1], scenario, package)
        if hang:
            return [hang]
        output = done.stdout + done.stderr
        if "terminate" in output or "Abort" in output:
            problems.append("aborted")
        if done.returncode != 2:
            problems.append("exit code %d, expected 2" % done.returncode)
        if TEXTS[1016].split("\\n")[0] not in output:
            problems.append("text 1016 not shown")
        if sums not in output:
            problems.append("the reason does not name SHA256SUMS")
        if "--json" in command[1]:
            check_json(done.stdout, "outcome", "bad-package", problems)
        if problems:
            problems.append("output:\n" + output)
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    updater, sample, scenario = (os.path.abspath(a) for a in sys.argv[1:])
    cases = [(what, hostile, command) for what in ("control", "image", "sums") for hostile in HOSTILE
             for command in COMMANDS]
    checks = {"control": check_control, "image": check_image, "sums": check_sums}
    return run_and_report(cases, lambda c: checks[c[0]](updater, sample, scenario, c[1], c[2]),
                          lambda c: "%s %s %s" % (c[0], c[1][0], c[2][0]))


if __name__ == "__main__":
    sys.exit(main())
