#!/usr/bin/env python3
"""Whole updates with `qzn900-update run --serial-ports` against pty_unit.py on an untidy line: the wait
request answered after the updater stopped reading it (so that its answer reaches the transfer), noise of
any byte value before the block answers, and block answers sent in two pieces split at any byte. Each
unit also refuses one block once. The unit already runs the package's version (a re-flash), so the
version check cannot tell a partial image: only the image the unit holds can.

The unit is healthy apart from its line, so every update must end in success with the whole image.

usage: check_untidy_line.py PATH/TO/qzn900-update [SEED]
The seed (default: drawn from the clock, or QZN_PTY_SEED) is printed.
"""
import random
import sys

from pty_checks import REFLASH, check_main, run_update, with_details


def scenarios(seed):
    draw = random.Random(seed)
    seeds = [str(draw.randrange(1 << 30)) for _ in range(5)]
    noise = ["--noise-share", "0.6", "--noise-bytes", "1:3", "--answer-ms", "450:490", "--noise-lead-ms", "420:450"]
    split = ["--split-share", "0.7", "--split-gap-ms", "0:250", "--answer-ms", "0:40"]
    return [
        ("wait answer left over, block 2 refused once",
         REFLASH + ["--ewait-ms", str(draw.randint(600, 1400)), "--answer-ms", "10:60", "--refuse-block", "2",
                    "--refuse-block-times", "1", "--seed", seeds[0]]),
        ("noise before the answers, block 1 refused once",
         REFLASH + noise + ["--refuse-block", "1", "--refuse-block-times", "1", "--seed", seeds[1]]),
        ("answers split anywhere, block 2 refused once",
         REFLASH + split + ["--refuse-block", "2", "--refuse-block-times", "1", "--seed", seeds[2]]),
        ("all of it, block 3 refused once",
         REFLASH + ["--ewait-ms", "900", "--noise-share", "0.4", "--noise-lead-ms", "0:200", "--split-share", "0.4",
                    "--split-gap-ms", "0:200", "--answer-ms", "0:80", "--refuse-block", "3",
                    "--refuse-block-times", "1", "--seed", seeds[3]]),
        ("all of it, boot loader too",
         REFLASH + ["--bootv-after-firmware", "00.00.00", "--ewait-ms", "700", "--noise-share", "0.4",
                    "--split-share", "0.4", "--split-gap-ms", "0:150", "--answer-ms", "0:60", "--seed", seeds[4]]),
    ]


def check(updater, scenario, _outcomes):
    name, unit_options = scenario
    run, answer, report, firmware_sha, boot_loader_sha = run_update(updater, unit_options, [])
    problems = []
    if run.returncode != 0 or answer.get("statusCode") != 0:
        problems.append("exit code %d, statusCode %r: expected success" % (run.returncode, answer.get("statusCode")))
    if report.get("firmware", {}).get("sha256") != firmware_sha:
        problems.append("the unit's firmware is not the package's: %r" % report.get("firmware"))
    if "--bootv-after-firmware" in unit_options and report.get("bootLoader", {}).get("sha256") != boot_loader_sha:
        problems.append("the unit's boot loader is not the package's: %r" % report.get("bootLoader"))
    return with_details(problems, run, unit_options,
                        ["noise pieces sent %r, answers split %r" % (report.get("noiseSent"), report.get("splitsSent"))])


if __name__ == "__main__":
    sys.exit(check_main(__doc__, scenarios, check, seeded=True))
