"""Runs check cases side by side and prints one line a case. The cases of the updater's end-to-end checks
spend nearly all their time in the update's fixed pauses, in real time, so they run in parallel threads."""
import os
import sys
import threading
import time


def updater_arguments(usage, seeded=False):
    """The updater's path from the command line and, when seeded, the seed of the drawn timings (the
    second argument, else $QZN_PTY_SEED, else from the clock), printed so that a run can be repeated.
    Prints usage and returns None when the arguments do not fit."""
    if len(sys.argv) not in ((2, 3) if seeded else (2,)):
        print(usage, file=sys.stderr)
        return None
    updater = os.path.abspath(sys.argv[1])
    if not seeded:
        return updater, None
    seed = int(sys.argv[2]) if len(sys.argv) == 3 else int(os.environ.get("QZN_PTY_SEED", time.time_ns() % (1 << 31)))
    print("seed %d" % seed, flush=True)
    return updater, seed


def run_and_report(cases, check, label):
    """check(case) returns the list of problems (empty: the case passed); label(case) names it.
    Prints one line a case and returns the process exit code: 1 when any case failed."""
    results = {}

    def run(index, case):
        try:
            results[index] = check(case)
        except Exception as error:  # a broken check must fail its case, not vanish with its thread
            results[index] = ["check raised %r" % error]

    threads = [threading.Thread(target=run, args=(i, c)) for i, c in enumerate(cases)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = 0
    for i, case in enumerate(cases):
        problems = results.get(i, ["did not finish"])
        print("%-40s %s" % (label(case), "ok" if not problems else "FAILED"))
        for p in problems:
            print("    " + p)
        failed += bool(problems)
    return 1 if failed else 0
