#!/usr/bin/env python3
"""Opens the HTML history report of a line's week of updates in headless Chromium, in English and in
Japanese, and the report of no updates at all, and checks that the browser drew them: a screenshot of
several colours with the outcomes' bars among them, the page's marks in the browser's own reading of it
(its DOM), and no message on the browser's console (the page has no script, so anything there is a
fault, such as a record's text that got out of its escaping). Exits 77 (skipped) when no Chromium is
installed.

usage: check_history_report.py PATH/TO/write-history-report
"""
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
WIDTH, HEIGHT = 1280, 2000
# Colours of the outcomes that the week's records hold most of; their bars must be on the screenshot.
OUTCOME_COLOURS = {"success": (0x2F, 0x9E, 0x57), "failed": (0xD6, 0x45, 0x41), "no-unit": (0x7B, 0x87, 0x94)}
UNITS = ["0012ABCD", "0012ABCE", "0012ABD0", "00A1B2C3", "00A1B2C4", "00FF0001", "00FF0002", "00FF0003"]
# A message that runs a script if the page lets a record's text out of its escaping: its console line fails.
HOSTILE_MESSAGE = '<script>console.error("record text ran as a script")</script><b onmouseover="x">'

MESSAGES = {"success": "アップデートが完了しました。", "failed": HOSTILE_MESSAGE, "no-unit": "ユニットが見つかりません。",
            "power": "電源を確認してください。", "interrupted": "Interrupted by Ctrl+C during the transfer"}


def record(rng, number, day, minute, unit, outcome):
    start = f"2026-12-{day:02d}T{8 + minute // 60:02d}:{minute % 60:02d}:{rng.randrange(60):02d}.{rng.randrange(1000):03d}Z"
    finished = outcome != "unfinished"
    duration = {"success": rng.uniform(150, 230), "failed": rng.uniform(20, 200), "no-unit": rng.uniform(1, 4),
                "power": rng.uniform(2, 6), "interrupted": rng.uniform(30, 120)}.get(outcome, 0.0)
    message_number = {"success": 1004, "failed": rng.choice([1003, 1003, 1010]), "no-unit": 1030, "power": 1033}.get(outcome)
    status = {"success": 0, "failed": rng.choice([-12, -12, -40, -1]), "power": -30}.get(outcome)
    return {
        "record": 1, "id": f"line-{number}", "time": start, "endTime": start if finished else None,
        "durationSeconds": round(duration, 3), "station": f"line-{1 + number % 2}", "user": "operator",
        "toolVersion": "1.0.0", "program": "cli", "unitSerial": "" if outcome == "no-unit" else unit,
        "device": "/dev/ttyACM0", "firmwareBefore": "" if outcome == "no-unit" else "01.22.00",
        "bootLoaderBefore": "", "firmwareAfter": "01.23.00" if outcome == "success" else "",
        "bootLoaderAfter": "", "package": "/srv/パッケージ/\"1.23\" & <new>",
        "controlFileSha256": "", "firmwareSha256": "", "bootLoaderSha256": "",
        "firmwareFile": "", "bootLoaderFile": "", "outcome": outcome, "statusCode": status,
        "messageNumber": message_number,
        "message": MESSAGES.get(outcome, ""),
        "blocksSent": 120, "retries": 0, "lateAnswers": 0, "leftoverAnswers": 0, "noiseAnswers": 0,
        "surplusAnswers": 0, "bootLoaderRewritten": False,
        "interruptedMidTransfer": outcome == "interrupted",
    }


def line_week():
    """Seven days of updates on two stations, the Sunday without any, from a fixed seed."""
    rng = random.Random(23)
    outcomes = ["success"] * 12 + ["failed"] * 3 + ["no-unit", "power", "interrupted", "unfinished", "skipped"]
    records = []
    for day in range(10, 17):
        if day == 13:
            continue
        for n in range(rng.randrange(4, 14)):
            records.append(record(rng, len(records), day, n * 25, rng.choice(UNITS), rng.choice(outcomes)))
    return records


def png_pixels(path):
    """The pixels of an 8-bit RGB or RGBA PNG as (r, g, b) rows."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError(f"a PNG of a form this check does not read: depth {depth}, colour type {colour_type}")
    step = 3 if colour_type == 2 else 4
    stride = width * step
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(step, stride):
                row[i] = (row[i] + row[i - step]) & 0xFF
        elif kind == 2:
            row = bytearray((a + b) & 0xFF for a, b in zip(row, previous))
        elif kind == 3:
            for i in range(stride):
                left = row[i - step] if i >= step else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = row[i - step] if i >= step else 0
                b = previous[i]
                c = previous[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(row[i:i + 3]) for i in range(0, stride, step)])
        previous = row
    return rows


def colour_counts(rows):
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    return counts


def near(counts, colour, tolerance=6):
    return sum(n for c, n in counts.items() if all(abs(a - b) <= tolerance for a, b in zip(c, colour)))


def chromium(browser, profile, *arguments):
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--hide-scrollbars",
               "--no-first-run", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
               f"--window-size={WIDTH},{HEIGHT}", *arguments]
    return subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=180)


def console_lines(stderr):
    return [line for line in stderr.splitlines() if ":CONSOLE" in line or "Uncaught" in line]


def check_language(browser, writer, records_path, language, work, expected, expected_groups):
    failures = []
    page = os.path.join(work, f"report-{language}.html")
    subprocess.run([writer, records_path, page, language], check=True)
    url = "file://" + page

    dumped = chromium(browser, os.path.join(work, f"profile-dom-{language}"), "--dump-dom", url)
    if dumped.returncode != 0:
        failures.append(f"--dump-dom ended with {dumped.returncode}: {dumped.stderr[-2000:]}")
    failures += [f"console: {line}" for line in console_lines(dumped.stderr)]
    dom = dumped.stdout
    # The browser's reading of the page holds every segment of the days' bars, and nothing it ran.
    drawn = {}
    for day, outcome, count in re.findall(r'<rect [^>]*data-category="([^"]*)" data-series="([^"]*)" data-count="(\d+)"', dom):
        drawn[(day, outcome)] = drawn.get((day, outcome), 0) + int(count)
    if drawn != expected:
        failures.append(f"the days' bars in the DOM: {sorted(drawn.items())}, expected {sorted(expected.items())}")
    if "<script" in dom or "<b " in dom:
        failures.append("a record's text became markup in the DOM")
    groups = dom.count('<tbody class="unit"')
    if groups != expected_groups:
        failures.append(f"{groups} groups of units in the DOM, expected {expected_groups}")

    shot = os.path.join(work, f"report-{language}.png")
    taken = chromium(browser, os.path.join(work, f"profile-shot-{language}"), "--screenshot=" + shot, url)
    failures += [f"console: {line}" for line in console_lines(taken.stderr)]
    if taken.returncode != 0 or not os.path.exists(shot):
        return failures + [f"no screenshot ({taken.returncode}): {taken.stderr[-2000:]}"]
    rows = png_pixels(shot)
    if len(rows) != HEIGHT or len(rows[0]) != WIDTH:
        failures.append(f"the screenshot is {len(rows[0])}x{len(rows)}")
    counts = colour_counts(rows)
    common = [c for c, n in counts.items() if n >= 200]
    print(f"{language}: {len(counts)} colours, {len(common)} of them on 200 pixels or more")
    if len(common) < 6:
        failures.append(f"the screenshot looks blank: {len(common)} colours on 200 pixels or more")
    for outcome, colour in OUTCOME_COLOURS.items():
        pixels = near(counts, colour)
        print(f"{language}: {pixels} pixels of {outcome}")
        if pixels < 300:
            failures.append(f"hardly any {outcome} on the screenshot: {pixels} pixels")
    return failures


def check_empty(browser, writer, work):
    """The page of a journal without records: drawn without an error, and it says there is nothing to show."""
    records_path, page = os.path.join(work, "none.jsonl"), os.path.join(work, "report-none.html")
    open(records_path, "w").close()
    subprocess.run([writer, records_path, page, "en"], check=True)
    dumped = chromium(browser, os.path.join(work, "profile-none"), "--dump-dom", "file://" + page)
    failures = [f"console: {line}" for line in console_lines(dumped.stderr)]
    if dumped.returncode != 0 or '<p class="empty">' not in dumped.stdout:
        failures.append(f"the empty page does not say there is nothing to show ({dumped.returncode})")
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    browser = os.environ.get("QZN_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        print("SKIPPED: no chromium installed (scripts/setup.sh native installs it)")
        return SKIPPED
    records = line_week()
    expected = {}
    for r in records:
        key = (r["time"][:10], r["outcome"])
        expected[key] = expected.get(key, 0) + 1
    serials = {r["unitSerial"] for r in records}  # "" is the group of the updates without a unit
    keep = os.environ.get("QZN_KEEP_REPORT")  # a folder to keep the pages and screenshots in, to look at
    work = keep or tempfile.mkdtemp(prefix="history-report-")
    os.makedirs(work, exist_ok=True)
    try:
        records_path = os.path.join(work, "records.jsonl")
        with open(records_path, "w", encoding="utf-8") as f:
            for r in records:
                f.write(json.dumps(r, ensure_ascii=False) + "\n")
        failures = []
        for language in ("en", "ja"):
            failures += [f"{language}: {failure}" for failure in check_language(browser, sys.argv[1], records_path, language,
                                                                                work, expected, len(serials))]
        failures += [f"empty: {failure}" for failure in check_empty(browser, sys.argv[1], work)]
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"the report of {len(records)} updates is drawn in both languages")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
