#!/usr/bin/env python3
"""Whole updates with `qzn900-update run --serial-ports` against pty_unit.py printing a line of its own,
and answering a block twice.

The line is "UART1 TX: rx fifo overrun at t=29 ms, bytes dropped" + CR LF, whose bytes
"T1 TX: rx fifo overrun at t=29 ms, b" happen to form a whole type "1" frame with a matching checksum;
also the eight bytes 54 45 02 00 00 00 58 3A, a whole type "E" frame. A line is never an answer, so a
unit that is healthy apart from its lines must end in success with the whole image, also on a re-flash
(the unit already runs the package's version, so that only its image tells a partial one) with the last
block refused once.

A unit that answers a block twice gives one answer more than the writes: the update may fail with -11,
but must never end in success with a partial image.

usage: check_lines_and_copies.py PATH/TO/qzn900-update [SEED]
The seed (default: drawn from the clock, or QZN_PTY_SEED) is printed.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from check_update import REFLASH, run_update  # noqa: E402
from side_by_side import run_and_report, updater_arguments  # noqa: E402

TYPE_E_FRAME = "54 45 02 00 00 00 58 3A"
LAST_REFUSED_ONCE = ["--refuse-block", "3", "--refuse-block-times", "1"]  # the package's image has 4 blocks


def scenarios(seed):
    draw = random.Random(seed)
    seeds = [str(draw.randrange(1 << 30)) for _ in range(2)]
    # Every answer 150 ms after its block: block 2's answer is read 200 ms after its write, block 3 is
    # written then and refused 150 ms later. A copy of block 2's answer 5 ms after it is read with it;
    # 100 ms after it, it comes while block 3 waits for its answer; 400 ms after it, during the resend.
    timed = ["--answer-ms", "150"]
    return [
        # name, unit options, whether the unit is healthy apart from its lines
        ("the line before every answer", ["--line-before-share", "1"], True),
        ("the line before answers, re-flash, last block refused once",
         REFLASH + LAST_REFUSED_ONCE + ["--line-before-share", "0.7", "--seed", seeds[0]], True),
        ("the line every 120-180 ms, re-flash, last block refused once",
         REFLASH + LAST_REFUSED_ONCE + ["--answer-ms", "80:160", "--line-every-ms", str(draw.randint(120, 180)),
                                        "--seed", seeds[1]], True),
        ("type-E bytes before answers, re-flash, last block refused once",
         REFLASH + LAST_REFUSED_ONCE + ["--line-hex", TYPE_E_FRAME, "--line-before-share", "1"], True),
    ] + [
        ("block 2 answered twice %d ms apart, re-flash, last block refused once" % ms,
         REFLASH + LAST_REFUSED_ONCE + timed + ["--duplicate-block", "2", "--duplicate-ms", str(ms)], False)
        for ms in (5, 100, 400)
    ] + [
        ("the refused last block answered twice 50 ms apart, re-flash",
         REFLASH + LAST_REFUSED_ONCE + timed + ["--duplicate-block", "3", "--duplicate-ms", "50"], False),
    ]


def check(updater, scenario, outcomes):
    name, unit_options, healthy = scenario
    run, answer, report, firmware_sha, _ = run_update(updater, unit_options, [])
    problems = []
    whole = report.get("firmware", {}).get("sha256") == firmware_sha
    outcomes[name] = "statusCode %r, %s image, %r lines, %r copies" % (
        answer.get("statusCode"), "whole" if whole else "partial", report.get("linesSent"), report.get("duplicatesSent"))
    succeeded = run.returncode == 0 or answer.get("statusCode") == 0
    if not answer:
        problems.append("stdout does not end with a JSON object: %r" % run.stdout)
    if succeeded and not whole:
        problems.append("success with a partial image: %r" % report.get("firmware"))
    elif not succeeded and healthy:
        problems.append("exit code %d, statusCode %r: expected success" % (run.returncode, answer.get("statusCode")))
    elif not succeeded and (run.returncode != 1 or answer.get("statusCode") != -11):
        problems.append("exit code %d, statusCode %r: expected success or -11" % (run.returncode, answer.get("statusCode")))
    if "--duplicate-block" in unit_options and report.get("duplicatesSent") != 1:
        problems.append("the unit sent %r copies, not one" % report.get("duplicatesSent"))
    if ("--line-before-share" in unit_options or "--line-every-ms" in unit_options) and not report.get("linesSent"):
        problems.append("the unit printed no line")
    if problems:
        problems.append("unit options: %s" % " ".join(unit_options))
        problems.append("lines sent %r, copies sent %r" % (report.get("linesSent"), report.get("duplicatesSent")))
        problems.append("stderr:\n" + run.stderr)
    return problems


def main():
    arguments = updater_arguments(__doc__, seeded=True)
    if arguments is None:
        return 2
    updater, seed = arguments
    outcomes = {}
    result = run_and_report(scenarios(seed), lambda scenario: check(updater, scenario, outcomes),
                            lambda scenario: scenario[0])
    for name, outcome in outcomes.items():
        print("%-40s %s" % (name, outcome))
    return result


if __name__ == "__main__":
    sys.exit(main())
