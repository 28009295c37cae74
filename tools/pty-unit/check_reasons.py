#!/usr/bin/env python3
"""Why a run did not update its unit, end to end against pseudo-terminals: every cause its own reason
line under the headline and its own "reasonCode", in English and Japanese, read alike by plain `run`,
`run --unit` and `run --all`. The causes: a device the user may not open (run as the user nobody, with
and without the device's group), a device another process holds locked, a silent device, a serial that
is not there, nothing connected, and a unit pulled from its cable mid-transfer.

The expected lines are built from the command line's text table (src/cli/texts/cli_texts.def), so a
line that reads otherwise in either language fails here.

usage: check_reasons.py PATH/TO/qzn900-update
"""
import grp
import json
import os
import re
import subprocess
import sys
import time
import tty

from pty_checks import Station, check_main

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = os.path.join(HERE, "..", "..", "src", "cli", "texts", "cli_texts.def")

NOBODY = 65534
# A group the user nobody is not in, which the permission cases give the device.
DEVICE_GROUP = "dialout"


def read_texts():
    """Name -> {"en": pattern, "ja": pattern} of the command line's text table."""
    texts = {}
    with open(TEXTS, encoding="utf-8") as f:
        for match in re.finditer(r'QZN_CLI_TEXT\((\w+), "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\)', f.read()):
            texts[match.group(1)] = {"en": match.group(2), "ja": match.group(3)}
    return texts


TEXT_TABLE = read_texts()


def text(name, language, *values):
    pattern = TEXT_TABLE[name][language]
    for k, value in enumerate(values):
        pattern = pattern.replace("{%d}" % (k + 1), value)
    return pattern


def events_of(stdout):
    events = []
    for line in stdout.splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            pass
    return events


class SilentDevice:
    """A pseudo-terminal that nothing answers on, linked into the station's device folder."""

    def __init__(self, station, name):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.symlink(self.path, os.path.join(station.devices, name))

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Holder:
    """Another process that has the device open and locked (flock), as a terminal program would."""

    def __init__(self, path):
        self.process = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(120)\n", path], stdout=subprocess.PIPE, text=True)
        self.process.stdout.readline()

    def close(self):
        self.process.kill()
        self.process.wait(timeout=10)


def device_of(station):
    """The pty behind the first unit's link, once it is there: the cases start their units all at once,
    which on a busy machine takes longer than a station's usual wait."""
    path = os.path.join(station.devices, "qzn-unit")
    deadline = time.monotonic() + 60
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    return os.path.realpath(path)


# Each case: name, how the station is set up, the command's mode ("run", "unit", "all"), and what the
# run must end with: outcome, reasonCode and the reason lines (as functions of language and station).
def permission_setup(mode, groups):
    def setup(station, closers):
        station.start_unit([])
        device = device_of(station)
        os.chown(device, 0, grp.getgrnam(DEVICE_GROUP).gr_gid)
        os.chmod(device, mode)
        station.as_user = groups
        return {"device": device}
    return setup


def unit_setup(options):
    def setup(station, closers):
        station.start_unit(options)
        return {"device": device_of(station)}
    return setup


def busy_setup(station, closers):
    station.start_unit([])
    holder = Holder(device_of(station))
    closers.append(holder.close)
    return {"holder": str(holder.process.pid)}


def silent_setup(station, closers):
    device = SilentDevice(station, "qzn-silent")
    closers.append(device.close)
    return {}


def nothing_setup(station, closers):
    return {}


def link(station):
    return os.path.join(station.devices, "qzn-unit")


CASES = [
    ("permission, not in the group", permission_setup(0o660, []), "no-unit", "permission",
     lambda lang, st, info: [text("ReasonPermissionNotInGroup", lang, link(st), DEVICE_GROUP),
                             text("ReasonPermissionHint", lang, DEVICE_GROUP)]),
    ("permission, in the group", permission_setup(0o600, [DEVICE_GROUP]), "no-unit", "permission",
     lambda lang, st, info: [text("ReasonPermissionAccess", lang, link(st), "root", DEVICE_GROUP, "crw-------")]),
    ("permission, mode 000", permission_setup(0o000, []), "no-unit", "permission",
     lambda lang, st, info: [text("ReasonPermissionAccess", lang, link(st), "root", DEVICE_GROUP, "c---------")]),
    ("busy", busy_setup, "no-unit", "busy",
     lambda lang, st, info: [None, "process " + info["holder"] if lang == "en" else "プロセス " + info["holder"]]),
    ("no answer", silent_setup, "no-unit", "no-answer",
     lambda lang, st, info: [text("ReasonNoAnswer", lang, os.path.join(st.devices, "qzn-silent"))]),
    ("nothing connected", nothing_setup, "no-unit", "no-device",
     lambda lang, st, info: [text("ReasonNoDeviceMatches", lang, st.glob("qzn*"))]),
]
WRONG_SERIAL = ("wrong serial", unit_setup([]), "no-unit", "serial-not-found",
                lambda lang, st, info: [text("ReasonSerialNotFound", lang, "12345678", "00C0FFEE (%s)" % link(st))])
UNPLUGGED = ("unplugged mid-transfer", unit_setup(["--unplug-at-block", "1"]), "failed", "unit-gone",
             lambda lang, st, info: [text("ReasonGoneFirmware", lang, link(st))])

MODES = {"run": ["run"], "all": ["run", "--all"], "unit": ["run", "--unit", "00C0FFEE"]}


def all_cases():
    """(label, case, mode, language) of every case in both languages."""
    cases = []
    for language in ("en", "ja"):
        for case in CASES:
            for mode in ("run", "all"):
                cases.append((case, mode, language))
        cases.append((WRONG_SERIAL, "wrong", language))
        for mode in ("run", "unit"):
            cases.append((UNPLUGGED, mode, language))
    if os.geteuid() != 0:
        # Only root can give the pty away and run the updater as another user.
        cases = [c for c in cases if not c[0][0].startswith("permission")]
        print("permission cases skipped: they need root")
    return [("%s [%s, %s]" % (case[0], mode, language), case, mode, language) for case, mode, language in cases]


def run_as(station, updater, arguments):
    command = [updater] + arguments
    groups = getattr(station, "as_user", None)
    if groups is not None:
        gids = ",".join(str(grp.getgrnam(g).gr_gid) for g in groups)
        command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                   ("--groups=" + gids) if gids else "--clear-groups", "--"] + command
    environment = dict(os.environ, QZN900_UPDATE_LOCK_DIR=station.locks)
    return subprocess.run(command, capture_output=True, text=True, timeout=240, env=environment)


def check(updater, item, outcomes):
    label, (name, setup, outcome, code, lines), mode, language = item
    problems = []
    closers = []
    with Station() as station:
        # The user nobody reads the package and claims units in the station.
        os.chmod(station.folder, 0o755)
        station.locks = os.path.join(station.folder, "locks")
        os.mkdir(station.locks)
        os.chmod(station.locks, 0o1777)
        try:
            info = setup(station, closers)
            arguments = (["run", "--unit", "12345678"] if mode == "wrong" else MODES[mode]) + [
                "--package", station.package, "--serial-ports", station.glob("qzn*"), "--json", "--no",
                "--lang", language, "--no-history"]
            run = run_as(station, updater, arguments)
        finally:
            for close in closers:
                close()
        station.stop_units()
    events = events_of(run.stdout)
    last = events[-1] if events else {}
    results = [e for e in events if e.get("event") == "result"]
    answer = results[-1] if results else {}
    if last.get("outcome") != outcome and answer.get("outcome") != outcome:
        problems.append("outcome %r, expected %r" % (last.get("outcome"), outcome))
    if last.get("reasonCode") != code and answer.get("reasonCode") != code:
        problems.append("reasonCode %r / %r, expected %r" % (last.get("reasonCode"), answer.get("reasonCode"), code))
    shown = run.stderr.splitlines()
    expected = lines(language, station, info)
    if expected and expected[0] is None:
        # The holder's process id is named on the busy line, wherever the line puts it.
        if not any(expected[1] in line for line in shown):
            problems.append("no line names %r" % expected[1])
    else:
        for line in expected:
            # Several units prefix a unit's own lines with its serial.
            if not any(s == line or s.endswith(": " + line) for s in shown):
                problems.append("missing line %r" % line)
        hint = text("ReasonPermissionHint", language, DEVICE_GROUP)
        if sum(1 for s in shown if s == hint) > (1 if hint in expected else 0):
            problems.append("the group hint where it does not belong, or more than once")
    if language == "ja" and any(re.search(r"\b(cannot|denied|no unit|busy|went away)\b", s) for s in shown):
        problems.append("English under --lang ja")
    if problems:
        problems.append("stderr:\n" + run.stderr)
        problems.append("stdout tail: %s" % run.stdout[-600:])
    outcomes[label] = code if not problems else "FAILED"
    return problems


if __name__ == "__main__":
    sys.exit(check_main(__doc__, all_cases(), check))
