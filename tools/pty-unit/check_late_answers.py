#!/usr/bin/env python3
"""Whole updates with `qzn900-update run --serial-ports` against pty_unit.py answering late and in order,
with answer times drawn at random. The unit already runs the package's version (a re-flash), so the
version check cannot tell a partial image: only the image the unit holds can.

A unit that is healthy apart from its late answers must end in success with the whole image. A unit
whose answers come later than the attempts allow may end in success (then with the whole image) or in
a failure of the transfer (-11 or -12), never in a success with a partial image.

usage: check_late_answers.py PATH/TO/qzn900-update [SEED]
The seed (default: drawn from the clock, or QZN_PTY_SEED) is printed; the unit's answer times of a
failed case are printed with it.
"""
import random
import sys

from pty_checks import REFLASH, check_main, end_problems, run_update, with_details


def scenarios(seed):
    draw = random.Random(seed)
    seeds = [str(draw.randrange(1 << 30)) for _ in range(5)]
    # Late answers of up to 1.3 s are read within the attempt's quiet second.
    healthy = ["--answer-ms", "0:30", "--late-share", "0.5", "--late-ms", "150:1300"]
    too_late = ["--late-share", "1", "--late-ms", "1500:6000"]
    return [
        # name, unit options, whether the unit is healthy apart from its late answers
        ("late answers", REFLASH + healthy + ["--seed", seeds[0]], True),
        ("late answers, block 2 refused once",
         REFLASH + healthy + ["--seed", seeds[1], "--refuse-block", "2", "--refuse-block-times", "1"], True),
        ("block 1 650 ms late, block 2 refused once",
         REFLASH + ["--answer-ms", "60", "--late-block", "1", "--late-block-ms", "650", "--refuse-block", "2",
                    "--refuse-block-times", "1"], True),
        ("answers later than the attempts allow", REFLASH + too_late + ["--seed", seeds[2]], False),
        ("answers often later than the quiet time",
         REFLASH + ["--late-share", "0.7", "--late-ms", "600:2800", "--seed", seeds[3]], False),
        ("answers later, block 1 refused once",
         REFLASH + too_late + ["--seed", seeds[4], "--refuse-block", "1", "--refuse-block-times", "1"], False),
    ]


def check(updater, scenario, outcomes):
    name, unit_options, healthy = scenario
    run, answer, report, firmware_sha, _ = run_update(updater, unit_options, [])
    outcomes[name] = "statusCode %r, %d EFIRM answers, the latest %s ms" % (
        answer.get("statusCode"), len(report.get("efirmAnswerMs", [])),
        max([ms for _, ms in report.get("efirmAnswerMs", [])] or [0]))
    whole = report.get("firmware", {}).get("sha256") == firmware_sha
    problems = end_problems(run, answer, report, whole, healthy, (-11, -12))
    return with_details(problems, run, unit_options,
                        ["EFIRM answer times (block, ms): %r" % report.get("efirmAnswerMs")])


if __name__ == "__main__":
    sys.exit(check_main(__doc__, scenarios, check, seeded=True))
