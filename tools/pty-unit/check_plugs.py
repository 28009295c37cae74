#!/usr/bin/env python3
"""A pty unit plugged in and pulled out on a schedule (--plugs): its device link is there only in its
plug-in times, a unit pulled during a transfer leaves that run without success, and plugged in again is
updated whole.

usage: check_plugs.py PATH/TO/qzn900-update
"""
import os
import sys
import time

from pty_checks import Station, check_main, end_problems, last_json_object, with_details

# Loose bounds: the unit's loop and a loaded machine may be late by a few hundred milliseconds.
SLACK_S = 0.4


def timeline(case):
    """The link appears and goes at the schedule's times (0.6:1.6,2.4)."""
    _, schedule, expected = case
    problems = []
    with Station() as station:
        station.start_unit(["--plugs", schedule])
        link = station.glob("qzn-unit")
        began = time.monotonic()
        seen = []  # (seconds, present) at each change
        present = False
        while time.monotonic() - began < expected[-1][0] + 1.0:
            now = os.path.lexists(link)
            if now != present:
                seen.append((time.monotonic() - began, now))
                present = now
            time.sleep(0.01)
        report = station.stop_units()["unit"]
    if [p for _, p in seen] != [p for _, p in expected]:
        problems.append("changes %r, expected %r" % (seen, expected))
    else:
        for (at, _), (want, _) in zip(seen, expected):
            # The unit starts up before its clock runs: it may be late, never early by more than a tick.
            if not want - 0.05 <= at <= want + SLACK_S + 0.5:
                problems.append("a change at %.2f s, expected at %.2f s" % (at, want))
    if report.get("pulls") != sum(1 for _, p in expected if not p):
        problems.append("pulls: %r" % report.get("pulls"))
    return problems


def pulled_then_updated(updater, _case):
    """Pulled at its second firmware block and plugged in again a second later: the first run does not
    succeed, the second, on the same unit plugged in again, succeeds with the whole image."""
    with Station() as station:
        station.start_unit(["--unplug-at-block", "1", "--back-after-ms", "1000"])
        station.wait_for_links(1)
        first = station.run(updater, "run", "qzn-unit*", ["--json"])
        deadline = time.monotonic() + 10
        while not os.path.lexists(station.glob("qzn-unit")) and time.monotonic() < deadline:
            time.sleep(0.02)
        second = station.run(updater, "run", "qzn-unit*", ["--json"])
        report = station.stop_units()["unit"]
    problems = []
    if first.returncode == 0 or last_json_object(first.stdout).get("statusCode") == 0:
        problems.append("the run whose unit was pulled mid-transfer succeeded")
    problems += end_problems(second, last_json_object(second.stdout), report,
                             report.get("firmware", {}).get("sha256") == station.firmware_sha, True, [])
    if report.get("pulls") != 1:
        problems.append("pulls: %r" % report.get("pulls"))
    return with_details(problems, second, lines=["first run's stderr:\n" + first.stderr])


CASES = [
    ("plugged in late, pulled, plugged in again", "0.6:1.6,2.4", [(0.6, True), (1.6, False), (2.4, True)]),
    ("there at once, pulled for good", "0:1.0", [(0.0, True), (1.0, False)]),
    ("pulled mid-transfer, updated when back", None, None),
]


def check(updater, case, _outcomes):
    return pulled_then_updated(updater, case) if case[1] is None else timeline(case)


if __name__ == "__main__":
    sys.exit(check_main(__doc__, CASES, check))
