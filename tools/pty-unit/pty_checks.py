"""What the checks of qzn900-update against pty_unit.py share: a station (a temporary folder with the
update package and a folder of device links), pty units started there and waited for until their links
are there, the updater run over a glob of those links, the units' reports read once they stopped, and
the main of a check that runs its cases side by side."""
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


def write_package(folder, power_check):
    """The package every check installs, written into folder; returns the SHA-256 of its firmware and
    boot-loader images."""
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


def own_claims(folder):
    """The environment of an updater whose units are claimed in a folder of its own: the cases run side
    by side with units of one serial number, which on the station's claims would be each other's."""
    return dict(os.environ, QZN900_UPDATE_LOCK_DIR=folder)


class Station:
    """A temporary folder with the package (power check on) in package/ and the units' device links in
    dev/, for one case; removed, with its units stopped, when the with-block ends."""

    def __enter__(self):
        self._temporary = tempfile.TemporaryDirectory()
        self.folder = self._temporary.name
        self.package = os.path.join(self.folder, "package")
        self.devices = os.path.join(self.folder, "dev")
        os.mkdir(self.package)
        os.mkdir(self.devices)
        self.firmware_sha, self.boot_loader_sha = write_package(self.package, 1)
        self._units = {}
        return self

    def __exit__(self, *_):
        for process, _ in self._units.values():
            if process.poll() is None:
                process.kill()
                process.wait(timeout=10)
        self._temporary.cleanup()

    def start_unit(self, options, name=None, serial=None):
        """A pty unit with these options, its link named name (default: the unit's own), answering with
        serial (default: the unit's own). Returns the key of its report: serial, or "unit"."""
        key = serial or "unit"
        report = os.path.join(self.folder, key + ".json")
        arguments = ["--dir", self.devices]
        arguments += ["--name", name] if name else []
        arguments += ["--serial", serial] if serial else []
        self._units[key] = (subprocess.Popen([sys.executable, os.path.join(HERE, "pty_unit.py")] + arguments +
                                             ["--report", report] + options), report)
        return key

    def wait_for_links(self, count):
        """Until count device links are there (at most 10 s: a unit that never comes shows in the case)."""
        deadline = time.monotonic() + 10
        while len(os.listdir(self.devices)) < count and time.monotonic() < deadline:
            time.sleep(0.02)

    def glob(self, pattern):
        return os.path.join(self.devices, pattern)

    def run(self, updater, command, pattern, options):
        """qzn900-update COMMAND with the station's package, over the links matching pattern."""
        return subprocess.run([updater, command, "--package", self.package, "--serial-ports", self.glob(pattern)] +
                              options, capture_output=True, text=True, timeout=240, env=own_claims(self.folder))

    def stop_units(self):
        """Stops every unit; returns their reports by key."""
        reports = {}
        for key, (process, report) in self._units.items():
            process.terminate()
            process.wait(timeout=10)
            with open(report) as f:
                reports[key] = json.load(f)
        self._units = {}
        return reports


def last_json_object(stdout):
    """The JSON object that ends the output (the result ends the JSON lines), or {} when there is none."""
    try:
        return json.loads(stdout.splitlines()[-1])
    except (ValueError, IndexError):
        return {}


def run_update(updater, unit_options, run_options):
    """One `qzn900-update run --json` against a unit started with unit_options (None: no unit). Returns
    the process result, its JSON object ({} when it printed none), the unit's report ({} without a unit)
    and the SHA-256 of the package's firmware and boot-loader images."""
    with Station() as station:
        if unit_options is not None:
            station.start_unit(unit_options)
            station.wait_for_links(1)
        run = station.run(updater, "run", "qzn-unit*", ["--json"] + run_options)
        report = station.stop_units().get("unit", {})
    return run, last_json_object(run.stdout), report, station.firmware_sha, station.boot_loader_sha


def end_problems(run, answer, report, whole, healthy, failures):
    """How an update ended against what its unit allows: a success (exit code or statusCode 0) only with
    the whole image; a unit healthy apart from what the case does to it must succeed; any other may fail
    only with exit code 1 and one of the statusCodes in failures."""
    problems = []
    succeeded = run.returncode == 0 or answer.get("statusCode") == 0
    if not answer:
        problems.append("stdout does not end with a JSON object: %r" % run.stdout)
    if succeeded and not whole:
        problems.append("success with a partial image: %r" % report.get("firmware"))
    elif not succeeded and healthy:
        problems.append("exit code %d, statusCode %r: expected success" % (run.returncode, answer.get("statusCode")))
    elif not succeeded and (run.returncode != 1 or answer.get("statusCode") not in failures):
        problems.append("exit code %d, statusCode %r: expected success or %s"
                        % (run.returncode, answer.get("statusCode"), " / ".join(str(code) for code in failures)))
    return problems


def with_details(problems, run, unit_options=None, lines=()):
    """A failed case's problems followed by what helps to look into it: the unit's options, the lines
    given, and the updater's stderr."""
    if problems:
        if unit_options is not None:
            problems.append("unit options: %s" % " ".join(unit_options))
        problems.extend(lines)
        problems.append("stderr:\n" + run.stderr)
    return problems


def check_main(doc, cases, check, seeded=False):
    """The main of a check: the updater's path from the command line (with seeded, also the seed of the
    drawn timings, and cases is then a function of it), every case side by side, one line a case, then
    the outcomes that check(updater, case, outcomes) noted by name. Returns the exit code."""
    arguments = updater_arguments(doc, seeded)
    if arguments is None:
        return 2
    updater, seed = arguments
    outcomes = {}
    result = run_and_report(cases(seed) if seeded else cases, lambda case: check(updater, case, outcomes),
                            lambda case: case[0])
    for name, outcome in outcomes.items():
        print("%-40s %s" % (name, outcome))
    return result
