#!/usr/bin/env python3
"""A unit belongs to one run from its search to its confirmation, across processes, and plain
`qzn900-update run` follows its own unit by its serial number: units behind pseudo-terminals, real
processes side by side.

- A second run while the first waits for its unit's restart: plain `run`, `run --unit`, `run --all` and
  `list` each find the unit, ask it who it is and nothing more, and name the first run's process; the
  first run ends in success.
- Two units, the second one's device held by another process while plain `run` searches, so the run
  takes the first; the first never comes back from its restart, and the second, free again by then and
  already running the package's version, answers in its place: the run must not end in success.
- A second run that claims in another folder, started in the first run's pause between the last block
  and the restart request: the device is the first run's until that request, so the second cannot open
  it, names the first run's process, and sends the unit nothing.
- The station's own claim folder is one for every user: during a run as root, a run and a list as the
  user nobody (a member of the group that may update units) find the unit claimed by that run.

usage: check_unit_claims.py PATH/TO/qzn900-update
"""
import fcntl
import grp
import json
import os
import pwd
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from pty_checks import own_claims, write_package  # noqa: E402
from side_by_side import run_and_report, updater_arguments  # noqa: E402

RESTARTING = "Restarting."


class Bus:
    """A folder of device links, the units behind them, the package, and the lock folder the runs share."""

    def __init__(self, folder):
        self.folder = folder
        self.devices = os.path.join(folder, "dev")
        self.package = os.path.join(folder, "package")
        self.claims = os.path.join(folder, "claims")
        for path in (self.devices, self.package, self.claims):
            os.mkdir(path)
        self.firmware_sha, _ = write_package(self.package, 1)
        self.units = {}

    def start_unit(self, name, serial, options):
        report = os.path.join(self.folder, serial + ".json")
        process = subprocess.Popen([sys.executable, os.path.join(HERE, "pty_unit.py"), "--dir", self.devices,
                                    "--name", name, "--serial", serial, "--report", report] + options)
        self.units[serial] = (process, report)
        self.wait_for(name)

    def wait_for(self, name, seconds=10):
        deadline = time.monotonic() + seconds
        while not os.path.lexists(os.path.join(self.devices, name)) and time.monotonic() < deadline:
            time.sleep(0.02)
        return os.path.lexists(os.path.join(self.devices, name))

    def stop_units(self):
        reports = {}
        for serial, (process, report) in self.units.items():
            process.terminate()
            process.wait(timeout=10)
            with open(report) as f:
                reports[serial] = json.load(f)
        return reports

    def command(self, updater, arguments):
        return [updater, arguments[0], "--package", self.package, "--serial-ports",
                os.path.join(self.devices, "*")] + arguments[1:]

    def run(self, updater, arguments, env=None, prefix=()):
        return subprocess.run(list(prefix) + self.command(updater, arguments), capture_output=True, text=True,
                              timeout=240, env=env if env is not None else own_claims(self.claims))


class Updater:
    """A run in the background, its JSON lines read as they come."""

    def __init__(self, bus, updater, arguments, env=None):
        self.process = subprocess.Popen(bus.command(updater, arguments), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True,
                                        env=env if env is not None else own_claims(bus.claims))
        self.events = []
        self.err = []
        self.transferred = threading.Event()
        self.restarting = threading.Event()
        self.readers = [threading.Thread(target=self._read_events), threading.Thread(target=self._read_err)]
        for reader in self.readers:
            reader.start()

    def _read_events(self):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            self.events.append(event)
            if event.get("event") == "progress" and event.get("sequence") == "firmware" and event.get("percent") == 100:
                self.transferred.set()
            if event.get("event") == "status" and event.get("text") == RESTARTING:
                self.restarting.set()

    def _read_err(self):
        self.err.extend(self.process.stderr)

    def finish(self):
        code = self.process.wait(timeout=240)
        for reader in self.readers:
            reader.join()
        return code

    def result(self):
        return self.events[-1] if self.events and self.events[-1].get("event") == "result" else {}

    def logged(self, pattern):
        return any(e.get("event") == "log" and re.fullmatch(pattern, e.get("text", "")) for e in self.events)


def json_lines(text):
    lines = []
    for line in text.splitlines():
        try:
            lines.append(json.loads(line))
        except ValueError:
            pass
    return lines


def second_run(updater, problems):
    with tempfile.TemporaryDirectory() as folder:
        bus = Bus(folder)
        bus.start_unit("unit-a", "00C0FFEE", ["--absent-ms", "1000"])
        first = Updater(bus, updater, ["run", "--json", "--no"])
        holder = "process %d" % first.process.pid
        if not first.restarting.wait(120):
            problems.append("the first run never restarted its unit")
        elif not bus.wait_for("unit-a"):
            problems.append("the unit never came back")
        else:
            # The first run pauses 10 s after the restart request before it looks for its unit: the unit is
            # back on the bus well before, and claimed by the first run all along.
            seconds = []
            for arguments, want_exit in ((["run", "--json", "--no"], 3), (["run", "--unit", "c0ffee", "--json", "--no"], 3),
                                         (["run", "--all", "--json", "--no"], 3), (["list", "--json"], 0)):
                started = time.monotonic()
                run = bus.run(updater, arguments)
                seconds.append(time.monotonic() - started)
                events = json_lines(run.stdout)
                last = events[-1] if events else {}
                name = " ".join(arguments[:-1] if arguments[-1] == "--no" else arguments)
                if run.returncode != want_exit:
                    problems.append("%s: exit code %d, expected %d" % (name, run.returncode, want_exit))
                if arguments[0] == "list":
                    rows = [e for e in events if e.get("event") == "unit"]
                    if [(r.get("busy"), r.get("busyProcess")) for r in rows] != [(True, first.process.pid)]:
                        problems.append("list: %r" % rows)
                elif last.get("outcome") != "no-unit" or holder not in (last.get("reason") or ""):
                    problems.append("%s: %r" % (name, last))
                if holder not in run.stdout + run.stderr:
                    problems.append("%s does not name the first run's %s:\n%s" % (name, holder, run.stderr))
            if first.process.poll() is not None:
                problems.append("the first run was over before the second ones were (they took %r s)" % seconds)
        code = first.finish()
        reports = bus.stop_units()
    # The power is asked twice: by the first run's power check, and by list, which asks every unit it lists.
    first_run_ended_well(first, code, reports["00C0FFEE"], bus, problems, power_asked=2)
    return problems


def second_unit(updater, problems):
    with tempfile.TemporaryDirectory() as folder:
        bus = Bus(folder)
        bus.start_unit("unit-a", "00C0FFE1", ["--absent-ms", "600000"])  # never back within the run
        bus.start_unit("unit-b", "00C0FFE2", ["--fwv", "V 1.23"])
        # Another program holds the second unit's device, as the updater itself would.
        held = os.open(os.path.join(bus.devices, "unit-b"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run = Updater(bus, updater, ["run", "--json", "--no", "--trace"])
        if not run.restarting.wait(120):
            problems.append("the run never restarted its unit")
        os.close(held)
        code = run.finish()
        reports = bus.stop_units()
    result = run.result()
    if code == 0 or result.get("outcome") == "success":
        problems.append("the run succeeded: %r" % result)
    if code != 1 or result.get("statusCode") != -17 or result.get("unitSerial") == "00C0FFE2":
        problems.append("exit code %d, %r: expected 1 and -17" % (code, result))
    if not run.logged(r"Port \d+: unit 00C0FFE2 answered, not this unit"):
        problems.append("the trace never names the other unit as such")
    if set(reports["00C0FFE2"]["requests"]) != {"RUINF"}:
        problems.append("the other unit saw %r" % reports["00C0FFE2"]["requests"])
    if reports["00C0FFE1"]["restarts"] != 1 or reports["00C0FFE1"]["firmware"]["sha256"] != bus.firmware_sha:
        problems.append("the unit: %r" % reports["00C0FFE1"])
    if problems:
        problems.append("stderr:\n" + "".join(run.err))
    return problems


STATION_GROUP = "plugdev"


def station_claims():
    """The environment of a run that claims in the station's own folder, or None where this user cannot
    make or use it (the cases that need it need root to be sure of it)."""
    if os.geteuid() != 0:
        return None
    return {k: v for k, v in os.environ.items() if k != "QZN900_UPDATE_LOCK_DIR"}


def first_run_ended_well(first, code, report, bus, problems, power_asked=1):
    """The first run succeeded, the unit holds the package's firmware, and it saw that run's requests and
    no more: a second wait request, image or restart would be another run's."""
    if code != 0 or first.result().get("outcome") != "success":
        problems.append("the first run: exit code %d, %r" % (code, first.result()))
    if report["firmware"]["sha256"] != bus.firmware_sha:
        problems.append("the unit's firmware is not the package's: %r" % report["firmware"])
    for request, count in (("EWAIT", 1), ("EFIRM", 4), ("EINIT", 1), ("EBSTS", power_asked)):
        if report["requests"].get(request) != count:
            problems.append("the unit saw %r" % report["requests"])
            break
    if problems:
        problems.append("the first run's stderr:\n" + "".join(first.err))


def held_between_steps(updater, problems):
    with tempfile.TemporaryDirectory() as folder:
        bus = Bus(folder)
        bus.start_unit("unit-a", "00C0FFA1", [])
        other = os.path.join(folder, "other-claims")
        os.mkdir(other)
        # The first run claims in the station's folder where it can, the second in a folder of its own:
        # claims that cannot see each other, so only the held device keeps the second away.
        first = Updater(bus, updater, ["run", "--json", "--no"], env=station_claims())
        holder = "process %d (qzn900-update)" % first.process.pid
        if not first.transferred.wait(120):
            problems.append("the first run never sent its last block")
        elif first.restarting.is_set():
            problems.append("the first run restarted its unit before the second run could start")
        else:
            second = bus.run(updater, ["run", "--json", "--no"], env=own_claims(other))
            if first.restarting.is_set():
                problems.append("the second run ended after the first run's restart request; too late to tell")
            events = json_lines(second.stdout)
            last = events[-1] if events else {}
            if second.returncode != 3 or last.get("outcome") != "no-unit":
                problems.append("the second run: exit code %d, %r" % (second.returncode, last))
            if holder not in second.stdout + second.stderr:
                problems.append("the second run does not name the first run's %s:\n%s" % (holder, second.stdout))
        code = first.finish()
        reports = bus.stop_units()
    first_run_ended_well(first, code, reports["00C0FFA1"], bus, problems)
    return problems


def link_made(link):
    """When and as what the unit's link was made (the terminal's name may be used again)."""
    try:
        made = os.lstat(link)
    except FileNotFoundError:
        return None
    return made.st_ino, made.st_mtime_ns


def back_anew(link, before, seconds=60):
    """Whether the unit came back from its restart: its link is made anew (the old link may outlive the
    restart request for a moment on a busy machine)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        now = link_made(link)
        if now is not None and now != before:
            return True
        time.sleep(0.02)
    return False


def open_to_group(path, group):
    device = os.path.realpath(path)
    os.chown(device, 0, grp.getgrnam(group).gr_gid)
    os.chmod(device, 0o660)


def one_folder_for_every_user(updater, problems):
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)  # the user nobody reads the package and globs the device links
        bus = Bus(folder)
        bus.start_unit("unit-a", "00C0FFA2", ["--absent-ms", "1000"])
        first = Updater(bus, updater, ["run", "--json", "--no"], env=station_claims())
        holder = "process %d (qzn900-update)" % first.process.pid
        nobody = pwd.getpwnam("nobody")
        as_nobody = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                     "--groups=%d" % grp.getgrnam(STATION_GROUP).gr_gid, "--"]
        link = os.path.join(bus.devices, "unit-a")
        before = link_made(link)
        if not first.restarting.wait(120):
            problems.append("the first run never restarted its unit")
        elif not back_anew(link, before):
            problems.append("the unit never came back")
        else:
            open_to_group(link, STATION_GROUP)
            environment = station_claims()
            run = bus.run(updater, ["run", "--json", "--no", "--lang", "en", "--no-history"], env=environment,
                          prefix=as_nobody)
            events = json_lines(run.stdout)
            last = events[-1] if events else {}
            if run.returncode != 3 or last.get("text") != "The unit is being updated by another run.":
                problems.append("nobody's run: exit code %d, %r\n%s" % (run.returncode, last, run.stderr))
            if "the unit 00C0FFA2 is being updated by " + holder not in (last.get("reason") or ""):
                problems.append("nobody's run does not name root's %s: %r" % (holder, last))
            listed = bus.run(updater, ["list", "--json"], env=environment, prefix=as_nobody)
            rows = [e for e in json_lines(listed.stdout) if e.get("event") == "unit"]
            if [(r.get("busyProcess"), r.get("busyCommand")) for r in rows] != [(first.process.pid, "qzn900-update")]:
                problems.append("nobody's list: %r\n%s" % (rows, listed.stderr))
            if first.process.poll() is not None:
                problems.append("the first run was over before nobody's were")
        code = first.finish()
        reports = bus.stop_units()
    first_run_ended_well(first, code, reports["00C0FFA2"], bus, problems, power_asked=2)  # and list's
    return problems


CASES = [
    ("a second run during the restart wait", second_run),
    ("the second unit in place of the first", second_unit),
    ("a second run with another claim folder before the restart request", held_between_steps),
]
if station_claims() is not None:
    CASES.append(("the station's claim folder under root and nobody", one_folder_for_every_user))
else:
    print("the station's claim folder under two users: skipped, it needs root")


def main():
    arguments = updater_arguments(__doc__)
    if arguments is None:
        return 2
    updater, _ = arguments
    return run_and_report(CASES, lambda case: case[1](updater, []), lambda case: case[0])


if __name__ == "__main__":
    sys.exit(main())
