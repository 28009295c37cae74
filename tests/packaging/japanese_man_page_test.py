#!/usr/bin/env python3
"""The Japanese manual page as man shows it, at 80 and at 50 columns: no space between two Japanese
characters (a line end of the source shown as a space), and no line of Japanese text past the width
(the examples, commands in ASCII, keep their lines, and so does a path too long for the line).

usage: japanese_man_page_test.py PAGE
"""
import subprocess
import sys
import unicodedata


def wide(c):
    return unicodedata.east_asian_width(c) in ("W", "F")


def japanese_words(text):
    """Whether text holds Japanese words rather than only a long Latin token and its punctuation."""
    return sum(1 for c in text if wide(c) and not unicodedata.category(c).startswith("P")) >= 2


def columns(text):
    return sum(2 if wide(c) else 1 for c in text)


def rendered(page, width):
    # man sets the line length two columns short of the terminal's width.
    result = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-rLL=%dn" % (width - 2), "-P", "-cbou", page],
                            capture_output=True, text=True, encoding="utf-8")
    if result.returncode != 0:
        sys.exit("groff failed: " + result.stderr)
    return result.stdout.split("\n")


def main(page):
    failures = []
    for width in (80, 50):
        for number, line in enumerate(rendered(page, width), 1):
            for i in range(1, len(line) - 1):
                if line[i] == " " and wide(line[i - 1]) and wide(line[i + 1]):
                    failures.append("%d columns, line %d: a space between Japanese characters: %s" % (width, number, line.strip()))
                    break
            if columns(line) > width and japanese_words(line):
                failures.append("%d columns, line %d: %d columns wide: %s" % (width, number, columns(line), line.strip()))
    for failure in failures:
        print(failure)
    print("%s: %d problem(s)" % (page, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
