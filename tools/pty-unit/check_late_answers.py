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
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from check_update import REFLASH, run_update  # noqa: E402
from side_by_side import run_and_report, updater_arguments  # noqa: E402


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
    problems = []
    whole = report.get("firmware", {}).get("sha256") == firmware_sha
    if not answer:
        problems.append("stdout is not one JSON object: %r" % run.stdout)
    if run.returncode == 0 or answer.get("statusCode") == 0:
        if not whole:
            problems.append("success with a partial image: %r" % report.get("firmware"))
    elif healthy:
        problems.append("exit code %d, statusCode %r: expected success" % (run.returncode, answer.get("statusCode")))
    elif run.returncode != 1 or answer.get("statusCode") not in (-11, -12):
        problems.append("exit code %d, statusCode %r: expected success or -11 / -12"
                        % (run.returncode, answer.get("statusCode")))
    if problems:
        problems.append("unit options: %s" % " ".join(unit_options))
        problems.append("EFIRM answer times (block, ms): %r" % report.get("efirmAnswerMs"))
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
