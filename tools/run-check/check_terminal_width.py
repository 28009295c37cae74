#!/usr/bin/env python3
"""Runs `qzn900-update run --emulate` on a pseudo-terminal of a given width and checks that nothing it
draws in place (the progress bar, the restart countdown) ever reaches the terminal's last column, so
that no redraw wraps into a new line; also after the window is resized during the run. The same for
the board of several units, interrupted while it writes them; and every line of `list` and of the help
(which are fitted to the terminal, not drawn over) at 80 and 50 columns, in English and Japanese.

usage: check_terminal_width.py PATH/TO/qzn900-update SCENARIO_DIR PACKAGE_DIR
"""
import fcntl
import os
import pty
import re
import select
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from side_by_side import run_and_report  # noqa: E402

BIG_FIRMWARE = 3 * 1024 * 1024 + 123  # 769 blocks: "3145851/3145851 bytes" alone takes 21 columns

# name, language, scenario, big image, columns at the start, (seconds after the start, new columns)
CASES = [
    ("80 columns, 3 MiB image", "en_US.UTF-8", "success.json", True, 80, None),
    ("50 columns, Japanese, boot loader", "ja_JP.UTF-8", "bootloader.json", False, 50, None),
    ("80, then 40 columns while the unit restarts", "en_US.UTF-8", "success.json", True, 80, (6, 40)),
]


# The same at both widths and in both languages: what is fitted to the terminal, a line at a time.
TEXT_COMMANDS = [
    ("list", ["list", "--emulate", "{scenarios}/units-three.json", "--clock", "virtual", "--package", "{package}"]),
    ("help", ["--help"]),
    ("help run", ["help", "run"]),
    ("help list", ["help", "list"]),
    ("inspect --help", ["inspect", "--help"]),
    ("run usage", ["run", "--bogus"]),
]
TEXT_CASES = [(name, lang, argv, columns) for name, argv in TEXT_COMMANDS for lang in ("en_US.UTF-8", "ja_JP.UTF-8")
              for columns in (80, 50)]
# The board of several units, interrupted a few seconds in: seconds until Ctrl+C.
BOARD_CASES = [(lang, columns, 4) for lang in ("en_US.UTF-8", "ja_JP.UTF-8") for columns in (80, 50)]

ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def columns_of(text):
    text = ESCAPE.sub("", text)  # the board's cursor movements take no column
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def set_width(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def package_with_big_firmware(sample, folder):
    for name in os.listdir(sample):
        shutil.copy(os.path.join(sample, name), folder)
    with open(os.path.join(folder, "UpDateMng.txt")) as f:
        firmware = [line[4:].rstrip("\n") for line in f if line.startswith("#F#")][0]
    with open(os.path.join(folder, firmware), "wb") as f:
        f.write(bytes((i * 7) % 251 for i in range(BIG_FIRMWARE)))
    return folder


def run_on_terminal(argv, env, columns, resize, interrupt_after=None):
    """The program's output as (time, bytes) pieces; resize: (seconds, columns) or None; interrupt_after:
    the seconds after which Ctrl+C reaches the program, or None."""
    master, slave = pty.openpty()
    set_width(slave, columns)
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, close_fds=True)
    os.close(slave)
    started = time.monotonic()
    pieces = []
    resized_at = None
    while True:
        if resize and resized_at is None and time.monotonic() - started >= resize[0]:
            set_width(master, resize[1])
            resized_at = time.monotonic()
        if interrupt_after is not None and time.monotonic() - started >= interrupt_after:
            process.send_signal(signal.SIGINT)
            interrupt_after = None
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            if process.poll() is not None and time.monotonic() - started > 1:
                break
            continue
        try:
            data = os.read(master, 4096)
        except OSError:  # the program has ended and closed its side
            break
        if not data:
            break
        pieces.append((time.monotonic(), data))
    process.wait(timeout=120)
    os.close(master)
    return process.returncode, pieces, resized_at


def rows_in_place(pieces):
    """Every row, with the time it was done and whether it was drawn in place (ended by a carriage
    return, or left open) rather than ended as a line (the terminal turns a line end into CR LF)."""
    stream = [(at, bytes([byte])) for at, data in pieces for byte in data]
    rows = []
    row = b""
    for i, (at, char) in enumerate(stream):
        if char == b"\r" and i + 1 < len(stream) and stream[i + 1][1] == b"\n":
            continue  # the line end's CR
        if char in (b"\r", b"\n"):
            rows.append((at, row.decode("utf-8", "replace"), char == b"\r"))
            row = b""
        else:
            row += char
    if row:
        rows.append((stream[-1][0], row.decode("utf-8", "replace"), True))
    return rows


def check(updater, scenarios, package, case):
    name, lang, scenario, big, columns, resize = case
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        if big:
            package = package_with_big_firmware(package, folder)
        env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG", "COLUMNS")}
        env["LANG"] = lang
        argv = [updater, "run", "--emulate", os.path.join(scenarios, scenario), "--package", package, "--no"]
        code, pieces, resized_at = run_on_terminal(argv, env, columns, resize)
    if code != 0:
        problems.append("exit code %d" % code)
    rows = rows_in_place(pieces)
    bars = [text for _, text, _ in rows if text.startswith("[")]
    if not any("100%" in bar for bar in bars):
        problems.append("no full bar was drawn")
    countdowns = [text for _, text, _ in rows if text.rstrip().endswith((" s", " 秒"))]
    if not countdowns:
        problems.append("no restart countdown was drawn")
    for at, text, in_place in rows:
        if not in_place:
            continue  # a text line may be as long as it is; only what is drawn over must fit
        width = columns
        if resized_at is not None and at > resized_at + 0.5:
            width = resize[1]
        elif resized_at is not None and at > resized_at:
            width = max(columns, resize[1])  # the program has not looked yet
        if columns_of(text) >= width:
            problems.append("%d columns drawn in place at width %d: %r" % (columns_of(text), width, text))
    if resize and not any(at > resized_at + 0.5 and text.strip() for at, text, _ in rows):
        problems.append("nothing was drawn after the resize")
    if problems:
        problems.append("output:\n" + b"".join(data for _, data in pieces).decode("utf-8", "replace"))
    return problems


def environment(lang):
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG", "COLUMNS")}
    env["LANG"] = lang
    return env


def run_briefly_on_terminal(argv, env, columns):
    """As run_on_terminal, for a command that ends at once: the terminal stays open until everything it
    wrote is read, since a terminal whose other side has closed may drop what was not read yet."""
    master, slave = pty.openpty()
    set_width(slave, columns)
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, close_fds=True)
    pieces = []
    started = time.monotonic()
    # Read while it runs (so that it never waits for room to write), then what is left after its end.
    while True:
        running = process.poll() is None and time.monotonic() - started < 120
        if not select.select([master], [], [], 0.05 if running else 0.2)[0]:
            if running:
                continue
            break
        data = os.read(master, 4096)
        if not data:
            break
        pieces.append((time.monotonic(), data))
    code = process.wait(timeout=10)
    os.close(slave)
    os.close(master)
    return code, pieces


def check_text(updater, scenarios, package, case):
    """Every line, in place or not, leaves the last column empty."""
    name, lang, argv, columns = case
    argv = [updater] + [a.format(scenarios=scenarios, package=package) for a in argv]
    code, pieces = run_briefly_on_terminal(argv, environment(lang), columns)
    problems = []
    rows = rows_in_place(pieces)
    if len(rows) < 3:
        problems.append("hardly anything was written (exit code %d)" % code)
    for _, text, _ in rows:
        if columns_of(text) >= columns:
            problems.append("%d columns at width %d: %r" % (columns_of(text), columns, text))
    if problems:
        problems.append("output:\n" + b"".join(data for _, data in pieces).decode("utf-8", "replace"))
    return problems


def check_board(updater, scenarios, package, case):
    """The board's rows, redrawn in place, fit the terminal, also after Ctrl+C."""
    lang, columns, interrupt_after = case
    argv = [updater, "run", "--all", "--emulate", os.path.join(scenarios, "units-three.json"), "--package", package,
            "--no"]
    code, pieces, _ = run_on_terminal(argv, environment(lang), columns, None, interrupt_after)
    problems = []
    if code != 130:
        problems.append("exit code %d, not 130 (interrupted)" % code)
    rows = rows_in_place(pieces)
    if not any(in_place and "[" in text for _, text, in_place in rows):
        problems.append("no unit's bar was drawn")
    for _, text, in_place in rows:
        if in_place and columns_of(text) >= columns:
            problems.append("%d columns drawn in place at width %d: %r" % (columns_of(text), columns, text))
    if problems:
        problems.append("output:\n" + b"".join(data for _, data in pieces).decode("utf-8", "replace"))
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    updater, scenarios, package = (os.path.abspath(a) for a in sys.argv[1:])
    cases = [("run", c) for c in CASES] + [("text", c) for c in TEXT_CASES] + [("board", c) for c in BOARD_CASES]
    checks = {"run": check, "text": check_text, "board": check_board}
    labels = {"run": lambda c: c[0], "text": lambda c: "%s, %s, %d columns" % (c[0], c[1][:2], c[3]),
              "board": lambda c: "board, %s, %d columns, Ctrl+C" % (c[0][:2], c[1])}
    return run_and_report(cases, lambda c: checks[c[0]](updater, scenarios, package, c[1]), lambda c: labels[c[0]](c[1]))


if __name__ == "__main__":
    sys.exit(main())
