#!/usr/bin/env python3
"""Prepares the Japanese manual page for groff, which breaks lines only at spaces.

Japanese has no spaces between words. So:
- where the source breaks a sentence between two Japanese characters, the lines are joined (groff would
  otherwise print the line end as a space: "あり ません");
- between two Japanese characters where Japanese text may be broken, a zero-width break point (\\:) is
  put (and after a Japanese comma or full stop followed by Latin text), so that lines fill to the page
  width instead of breaking only at the few spaces. No break comes before closing punctuation, small
  kana or the long-vowel mark, nor after an opening bracket.

Macro lines (starting with "." or "'") are left as they are, but for the words of the font macros
(.B, .I, .BR and the like), which get their break points too.

usage: ja_line_breaks.py IN OUT
"""
import sys
import unicodedata

NO_BREAK_BEFORE = set("、。，．・：；？！）」』】〕〉》ー～…‥々ゝゞぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ")
NO_BREAK_AFTER = set("（「『【〔〈《")


def wide(c):
    return unicodedata.east_asian_width(c) in ("W", "F")


def with_break_points(text):
    out = []
    for i, c in enumerate(text):
        if i > 0:
            before = text[i - 1]
            between_wide = wide(before) and wide(c) and c not in NO_BREAK_BEFORE and before not in NO_BREAK_AFTER
            after_comma = before in "、。" and c not in NO_BREAK_BEFORE and c != " "
            if between_wide or after_comma:
                out.append("\\:")
        out.append(c)
    return "".join(out)


FONT_MACROS = (".B ", ".I ", ".BR ", ".RB ", ".IR ", ".RI ", ".BI ", ".IB ")


def is_text(line):
    return line != "" and not line.startswith((".", "'"))


def is_font(line):
    return line.startswith(FONT_MACROS)


def first_char(line):
    """The first character that is printed of a text or font-macro line."""
    if is_font(line):
        line = line.split(" ", 1)[1]
    line = line.lstrip(" ").lstrip('"')
    return line[:1] or " "


def last_char(line):
    line = line.rstrip(" ").rstrip('"')
    return line[-1:] or " "


def main(source, target):
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    for i, line in enumerate(lines):
        if not (is_text(line) or is_font(line)):
            out.append(line)
            continue
        if is_text(line):
            line = with_break_points(line)
        elif is_font(line):
            macro, words = line.split(" ", 1)
            line = macro + " " + with_break_points(words)
        following = lines[i + 1] if i + 1 < len(lines) else ""
        stripped = line.rstrip(" ")
        joins = is_text(following) or (is_font(following) and is_text(line))
        if joins and wide(last_char(stripped)) and wide(first_char(following)):
            # Joined to the next line (a font's words too): a break point there unless the characters
            # on either side forbid one.
            nxt = first_char(following)
            point = "" if nxt in NO_BREAK_BEFORE or last_char(stripped) in NO_BREAK_AFTER else "\\:"
            line = stripped + point + "\\c"
        out.append(line)
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
