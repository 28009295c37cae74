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
import random
import sys

from pty_checks import REFLASH, check_main, end_problems, run_update, with_details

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
    whole = report.get("firmware", {}).get("sha256") == firmware_sha
    outcomes[name] = "statusCode %r, %s image, %r lines, %r copies" % (
        answer.get("statusCode"), "whole" if whole else "partial", report.get("linesSent"), report.get("duplicatesSent"))
    problems = end_problems(run, answer, report, whole, healthy, (-11,))
    if "--duplicate-block" in unit_options and report.get("duplicatesSent") != 1:
        problems.append("the unit sent %r copies, not one" % report.get("duplicatesSent"))
    if ("--line-before-share" in unit_options or "--line-every-ms" in unit_options) and not report.get("linesSent"):
        problems.append("the unit printed no line")
    return with_details(problems, run, unit_options,
                        ["lines sent %r, copies sent %r" % (report.get("linesSent"), report.get("duplicatesSent"))])


if __name__ == "__main__":
    sys.exit(check_main(__doc__, scenarios, check, seeded=True))
