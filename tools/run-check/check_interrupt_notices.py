#!/usr/bin/env python3
"""Ctrl+C on a terminal of 80 and of 50 columns, in English and Japanese: the notice of an interrupt
must stay whole on the screen, however the board of units redraws itself under it. The output is played
on a small terminal model that wraps long rows as a terminal does; a notice longer than the width, or
a redraw that moves up by fewer rows than were written, would leave the notice cut.

usage: check_interrupt_notices.py PATH/TO/qzn900-update SCENARIO_DIR PACKAGE_DIR
"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time
import unicodedata

from check_terminal_width import set_width

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from side_by_side import run_and_report  # noqa: E402

TEXTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "cli", "texts", "cli_texts.def")

# name, LANG, the language's column of the text table, columns, the command's arguments
CASES = [
    ("run --unit, 80 columns", "en_US.UTF-8", "en", 80, ["run", "--unit", "0012ABCD"]),
    ("run --unit, 50 columns", "en_US.UTF-8", "en", 50, ["run", "--unit", "0012ABCD"]),
    ("run --unit, 80 columns, Japanese", "ja_JP.UTF-8", "ja", 80, ["run", "--unit", "0012ABCD"]),
    ("run --all, 50 columns, Japanese", "ja_JP.UTF-8", "ja", 50, ["run", "--all"]),
    ("run, 50 columns", "en_US.UTF-8", "en", 50, ["run"]),
]


def notice_text(language):
    with open(TEXTS, encoding="utf-8") as f:
        for match in re.finditer(r'QZN_CLI_TEXT\(InterruptWhileWriting, "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\)',
                                 f.read()):
            return match.group(1) if language == "en" else match.group(2)
    raise RuntimeError("no InterruptWhileWriting in the text table")


def width_of(char):
    return 2 if unicodedata.east_asian_width(char) in "WF" else 1


def screen(data, columns):
    """The rows a terminal of this width shows after data: printing wraps at the last column, CR, LF,
    cursor up (ESC [ n A), clear to the end of the screen (ESC [ J) and of the row (ESC [ K)."""
    rows = [""]
    row = 0
    column = 0
    text = data.decode("utf-8", "replace")
    i = 0

    def put(line_row, at, char):
        line = rows[line_row]
        cells = []
        for c in line:
            cells.append(c)
            if width_of(c) == 2:
                cells.append("")
        while len(cells) < at:
            cells.append(" ")
        cells[at:at + width_of(char)] = [char] + ([""] if width_of(char) == 2 else [])
        rows[line_row] = "".join(cells)

    while i < len(text):
        char = text[i]
        if char == "\x1b":
            match = re.match(r"\x1b\[(\d*)([A-Za-z])", text[i:])
            if match:
                count = int(match.group(1) or 1)
                if match.group(2) == "A":
                    row = max(0, row - count)
                elif match.group(2) == "J":
                    rows[row] = rows[row][:column]
                    del rows[row + 1:]
                elif match.group(2) == "K":
                    rows[row] = rows[row][:column]
                i += len(match.group(0))
                continue
        if char == "\r":
            column = 0
        elif char == "\n":
            row += 1
            column = 0
            while len(rows) <= row:
                rows.append("")
        else:
            if column + width_of(char) > columns:
                row += 1
                column = 0
                while len(rows) <= row:
                    rows.append("")
            put(row, column, char)
            column += width_of(char)
        i += 1
    return rows


def run_interrupted(argv, env, columns):
    """Runs the program on a terminal of this width, interrupts it once a unit's progress shows, and
    returns its exit code and all it wrote."""
    master, slave = pty.openpty()
    set_width(slave, columns)
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, close_fds=True)
    os.close(slave)
    output = b""
    interrupted = False
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            if process.poll() is not None:
                break
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        output += data
        if not interrupted and b"%" in output:
            process.send_signal(signal.SIGINT)
            interrupted = True
    process.wait(timeout=60)
    os.close(master)
    return process.returncode, output, interrupted


def check(updater, scenarios, package, case):
    name, lang, language, columns, arguments = case
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG", "COLUMNS")}
    env["LANG"] = lang
    argv = [updater] + arguments + ["--emulate", os.path.join(scenarios, "units-three.json" if arguments != ["run"]
                                                              else "success.json"),
                                    "--package", package, "--no"]
    code, output, interrupted = run_interrupted(argv, env, columns)
    problems = []
    if not interrupted:
        problems.append("no progress was shown to interrupt")
    if code != 130:
        problems.append("exit code %d, expected 130" % code)
    rows = screen(output, columns)
    shown = "".join(rows).replace(" ", "")
    notice = notice_text(language).replace(" ", "")
    if notice not in shown:
        problems.append("the notice is not whole on the screen")
    if problems:
        problems.append("screen:\n" + "\n".join(rows))
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    updater, scenarios, package = (os.path.abspath(a) for a in sys.argv[1:])
    return run_and_report(CASES, lambda c: check(updater, scenarios, package, c), lambda c: c[0])


if __name__ == "__main__":
    sys.exit(main())
