#!/usr/bin/env python3
"""A second unit with the serial number of the unit being updated never confirms its update: units
behind pseudo-terminals (which tell no place, so a unit is taken back only under its own device link),
real processes side by side.

The second unit, on the package's version already, is either held by another process while the run
searches and free from the restart on, or plugged in while the updated unit restarts. Whatever the
updated unit does (never back, back, back late with another version), plain `run`, `run --unit` and
`run --all`, with and without `--fast`, end with exit code 1 and code -18, the reason line naming both
devices; the second unit sees nothing but the unit-information request.

usage: check_same_serial.py PATH/TO/qzn900-update
"""
import fcntl
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from check_unit_claims import Bus, Updater  # noqa: E402
from side_by_side import run_and_report, updater_arguments  # noqa: E402

SERIAL = "00C0FFEE"
NEVER_BACK = ["--absent-ms", "600000"]
BACK_LATE_WITH_ANOTHER = ["--absent-ms", "14000", "--fwv-after", "V 1.22"]

# name, the updated unit's options, when the second unit comes ("held": held during the search;
# "plugged": started during the restart), the run's arguments
CASES = [
    ("held at the search, the updated unit never back", NEVER_BACK, "held", ["run"]),
    ("held at the search, the updated unit back", [], "held", ["run", "--all", "--fast"]),
    ("held at the search, the updated unit back late with another version", BACK_LATE_WITH_ANOTHER, "held",
     ["run", "--unit", "c0ffee"]),
    ("plugged in during the restart, the updated unit never back", NEVER_BACK, "plugged", ["run", "--fast"]),
    ("plugged in during the restart, the updated unit back", [], "plugged", ["run", "--all"]),
]


def check(updater, case):
    name, updated, second, arguments = case
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        bus = Bus(folder)
        bus.start_unit("unit-a", SERIAL, updated)
        held = None
        if second == "held":
            bus.start_unit("unit-b", "C0FFEE", ["--fwv", "V 1.23"])
            # Another program holds the second unit's device, as the updater itself would.
            held = os.open(os.path.join(bus.devices, "unit-b"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run = Updater(bus, updater, arguments + ["--json", "--yes"])
        if not run.restarting.wait(120):
            problems.append("the run never restarted its unit")
        if held is not None:
            os.close(held)
        else:
            bus.start_unit("unit-b", "C0FFEE", ["--fwv", "V 1.23"])
        code = run.finish()
        reports = bus.stop_units()
    several = "--all" in arguments or "--unit" in arguments
    results = [e for e in run.events if e.get("event") == "result" and (e.get("unit") == SERIAL or not several)]
    result = results[-1] if results else {}
    if code != 1 or result.get("outcome") != "failed" or result.get("statusCode") != -18:
        problems.append("exit code %d, %r: expected 1 and -18" % (code, result))
    reason = result.get("reason") or ""
    if result.get("reasonCode") != "same-serial" or "unit-a" not in reason or "unit-b" not in reason:
        problems.append("the reason does not name both devices: %r" % result)
    if several and (not run.events or run.events[-1].get("outcome") != "failed"):
        problems.append("the summary: %r" % (run.events[-1] if run.events else None))
    if set(reports["C0FFEE"]["requests"]) != {"RUINF"}:
        problems.append("the second unit saw %r" % reports["C0FFEE"]["requests"])
    if reports[SERIAL]["firmware"]["sha256"] != bus.firmware_sha:
        problems.append("the updated unit: %r" % reports[SERIAL]["firmware"])
    if problems:
        problems.append("stderr:\n" + "".join(run.err))
    return problems


def main():
    arguments = updater_arguments(__doc__)
    if arguments is None:
        return 2
    updater, _ = arguments
    return run_and_report(CASES, lambda case: check(updater, case), lambda case: case[0])


if __name__ == "__main__":
    sys.exit(main())
