#!/usr/bin/env python3
"""Three units behind pseudo-terminals at once, end to end: `qzn900-update list`, `run --all` and
`run --unit` with one --serial-ports glob over all of them. The units share one folder of device links,
each under its own name (a pseudo-terminal tells no place, so each comes back under its own); one asks
for its boot loader, and in one case a unit refuses a block three times. Every unit must end as its own faults say,
with the package's images when it succeeded, whatever the others did; a unit that was not asked for must
see nothing but the unit-information request.

usage: check_units.py PATH/TO/qzn900-update
"""
import json
import sys

from pty_checks import Station, check_main

# The three units: link name, serial, and what each does besides a healthy update.
UNITS = [
    ("unit-a", "00C0FFEE", []),
    ("unit-b", "12ABCD", ["--bootv-after-firmware", "00.00.00", "--absent-ms", "900"]),
    ("unit-c", "00BEEF01", ["--answer-ms", "20:120", "--seed", "5"]),
]
REFUSING = ["--refuse-block", "1", "--refuse-block-times", "3"]

# name, the command's arguments (after the package and the glob), unit options added per serial,
# expected exit, expected outcome per serial (None: not to be touched beyond RUINF)
CASES = [
    ("list", ["list", "--json"], {}, 0, {}),
    ("run --all", ["run", "--all", "--json", "--no"], {}, 0,
     {"00C0FFEE": "success", "12ABCD": "success", "00BEEF01": "success"}),
    ("run --all, one refusing a block", ["run", "--all", "--json", "--no"], {"00BEEF01": REFUSING}, 1,
     {"00C0FFEE": "success", "12ABCD": "success", "00BEEF01": "failed"}),
    ("run --unit", ["run", "--unit", "12abcd", "--json", "--no"], {}, 0,
     {"00C0FFEE": None, "12ABCD": "success", "00BEEF01": None}),
]


def check_list(events, problems):
    rows = [e for e in events if e.get("event") == "unit"]
    serials = sorted(e.get("serial") for e in rows)
    if serials != sorted(serial for _, serial, _ in UNITS):
        problems.append("list rows: %r" % rows)
    for row in rows:
        if row.get("state") != "answered" or row.get("firmwareVersion") != "1.00" or row.get("power") != "external":
            problems.append("list row: %r" % row)
        if row.get("runsPackageVersion") is not False or not (row.get("device") or "").startswith("/"):
            problems.append("list row: %r" % row)
    if not events or events[-1].get("event") != "summary" or events[-1].get("units") != 3:
        problems.append("list summary: %r" % (events[-1] if events else None))


def run_case(updater, case, _outcomes):
    name, arguments, extra, want_exit, outcomes = case
    problems = []
    with Station() as station:
        for link, serial, options in UNITS:
            station.start_unit(options + extra.get(serial, []), name=link, serial=serial)
        station.wait_for_links(len(UNITS))
        run = station.run(updater, arguments[0], "*", arguments[1:])
        reports = station.stop_units()
    firmware_sha, boot_loader_sha = station.firmware_sha, station.boot_loader_sha
    events = []
    for line in run.stdout.splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            problems.append("not JSON: %r" % line)
    if run.returncode != want_exit:
        problems.append("exit code %d, expected %d" % (run.returncode, want_exit))
    if arguments[0] == "list":
        check_list(events, problems)
        for serial, report in reports.items():
            if set(report["requests"]) - {"RUINF", "EBSTS"}:
                problems.append("%s: list sent %r" % (serial, report["requests"]))
    results = {e.get("unit"): e for e in events if e.get("event") == "result"}
    for serial, want in outcomes.items():
        report = reports[serial]
        if want is None:
            if serial in results or set(report["requests"]) - {"RUINF"}:
                problems.append("%s was not asked for, but saw %r" % (serial, report["requests"]))
            continue
        result = results.get(serial, {})
        if result.get("outcome") != want:
            problems.append("%s: result %r" % (serial, result))
        if want == "success":
            if report["firmware"]["sha256"] != firmware_sha:
                problems.append("%s: the firmware differs from the package's" % serial)
            asked = serial == "12ABCD"
            if result.get("bootLoaderUpdated") != asked or (asked and report["bootLoader"]["sha256"] != boot_loader_sha):
                problems.append("%s: boot loader %r, report %r" % (serial, result.get("bootLoaderUpdated"),
                                                                   report["bootLoader"]))
        elif result.get("statusCode") != -12 or report["restarts"] != 0:
            problems.append("%s: %r, restarts %d" % (serial, result, report["restarts"]))
    if outcomes and (not events or events[-1].get("event") != "summary"):
        problems.append("the last line is no summary: %r" % (events[-1] if events else None))
    if problems:
        problems.append("stderr:\n" + run.stderr)
    return problems


if __name__ == "__main__":
    sys.exit(check_main(__doc__, CASES, run_case))
