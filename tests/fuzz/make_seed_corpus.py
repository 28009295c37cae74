#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, tests/fuzz/corpus/<target>/seed-*, from the documented
examples of each format. Inputs that a fuzz run found (crash-*) are kept beside them by hand.

usage: make_seed_corpus.py   (run from anywhere; rewrites only the seed-* files)
"""
import glob
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
CORPUS = os.path.join(HERE, "corpus")


def frame(payload, kind=b"2", checksum_delta=0):
    """A T-frame of the given type around payload."""
    total = sum(payload) + checksum_delta
    if kind == b"1":
        return b"T1" + bytes([len(payload) & 0xFF]) + payload + bytes([total & 0xFF])
    if kind == b"2":
        return b"T2" + struct.pack("<H", len(payload)) + payload + struct.pack("<H", total & 0xFFFF)
    if kind == b"4":
        return b"T4" + struct.pack("<I", len(payload)) + payload + struct.pack("<I", total & 0xFFFFFFFF)
    return b"TE" + struct.pack("<I", len(payload)) + payload


def fields(name, *pairs):
    out = name + b":"
    for key, value in pairs:
        out += key + b"=" + struct.pack("<H", len(value)) + value
    return out


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def control_file():
    with open(os.path.join(ROOT, "examples", "package", "UpDateMng.txt"), "rb") as f:
        write("control_file", "sample-package", f.read())
    base = b"#N# 10\n#X# 1A\n#Y# 2B\n#G# 20\n"
    cases = {
        "every-tag": b"#T# QZN900XC\n#N# 123\n#V# 1.23\n#X# 0x00AB\n#Y# ff\n#F# FW.bin\n#B# BL.bin\n#G# -7\n#H# 00.01.00\n#C# 1\n",
        "missing-g": b"#T# QZN900XC\n#N# 1\n#V# 1\n#X# 1\n#Y# 1\n#F# f\n#B# b\n#H# h\n#C# 1\n",
        "zero-n": base + b"#N# 0\n",
        "no-separator": base + b"#N#12\n",
        "hex-forms": base + b"#X# 0x1A\n#X# 1a\n#X#  1A\n",
        "hex-clamp": base + b"#Y# 80000000\n",
        "earlier-tag-wins": base + b"#V# 1.00 #T# x\n",
        "tag-inside": base + b"note: #F# a.bin\n",
        "trailing-blank": base + b"#F# a.bin \n#V# 1.0\n#V# 2.0\n",
        "crlf": b"#N# 1\r\n#X# 1\r\n#Y# 1\r\n#G# 1\r\n#H# 9.9\r",
        "decimal-clamp": base + b"#N# 99999999999\n#G# -99999999999\n#C# +15\n",
    }
    for name, data in cases.items():
        write("control_file", name, data)


def sums_file():
    digest = b"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    cases = {
        "text-mode": digest + b"  UpDateMng.txt\n" + digest + b"  QZN900XC_FW.bin\n" + digest + b"  QZN900XC_BL.bin\n",
        "binary-crlf-last-line-open": digest + b" *UpDateMng.txt\r\n" + digest.upper() + b" *QZN900XC_FW.bin",
        "blank-in-name": digest + b"   fw 1.bin \n",
        "parent-folder": digest + b"  ../secret\n",
        "absolute": digest + b" */etc/passwd\n",
        "backslash": digest + b"  ..\\fw.bin\n",
        "no-name": digest + b" *\n",
        "one-blank": digest + b" fw.bin\n",
        "blank-line": digest + b"  a\n\n" + digest + b"  b\n",
        "other-form": b"SHA256 (fw.bin) = " + digest + b"\n",
    }
    for name, data in cases.items():
        write("sums_file", name, data)


def journal_lines():
    start = (b'{"blocksSent":0,"id":"st-1","outcome":"unfinished","time":"2026-12-16T06:30:07.123Z",'
             b'"unitSerial":"0012ABCD"}\n')
    end = (b'{"blocksSent":26,"id":"st-1","message":"Update finished.\\nBye","outcome":"success",'
           b'"time":"2026-12-16T06:30:07.123Z","unitSerial":"0012ABCD"}\n')
    other = b'{"id":"st-2","outcome":"failed","statusCode":-11,"time":"2026-12-16T05:00:00.000Z"}\n'
    cases = {
        "start-and-end": start + end,
        "two-stations": start + other + b"\0" + end,
        "torn-end": start + end[: len(end) // 2],
        "crlf-blank-and-foreign": start.replace(b"\n", b"\r\n") + b"\n  \t\nnot json\n[1,2]\n" + other,
        "id-in-escape-and-twice": b'{"i\\u0064":"x","time":"2026"}\n{"id":"decoy","id":"y"}\n',
        "number-beyond-double": b'{"id":"z","n":1e999}\n' + other,
        "empty-station-between": start + b"\0\0" + end,
        # Lines of every encoding a shared folder may hold.
        "bom-first-line": b"\xef\xbb\xbf" + start + end,
        "utf16le": "\ufeff".encode("utf-16-le") + start.decode().encode("utf-16-le"),
        "latin1-and-broken-utf8": start.replace(b"0012ABCD", b"\xe9t\xe9\xc3(\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf") + end,
        "c1-and-bidi": end.replace(b"Bye", b"\xc2\x9b31m\xe2\x80\xae\xe2\x81\xa6"),
        "escaped-surrogates": b'{"id":"s","time":"2026-12-16T00:00:00Z","message":"\\ud83d\\ude00 \\udc00"}\n',
        "offsets-and-blank-time": b'{"id":"o","time":"2026-12-16T12:00:00+09:00"}\n{"id":"p","time":"2026-12-16 02:00:00"}\n'
                                  b'{"id":"g","time":"garbage"}\n',
        "chained": b'{"id":"c","previousLineSha256":"' + b"0" * 64 + b'","time":"2026-12-16T00:00:00Z"}\n',
        "same-id-two-stations": start + start.replace(b'"id"', b'"station":"b","id"') + b"\0" + start,
        # A line just past the longest a record may be, then a record.
        "long-line": b"x" * (64 * 1024 + 1) + b"\n" + other,
    }
    for name, data in cases.items():
        write("journal_lines", name, data)


def answer_fields():
    keys = {b"STATUS": 0, b"FWV": 1, b"BOOTV": 2, b"SER": 3, b"EXT": 4, b"BATT": 5}
    ruinf = frame(fields(b"RUINF", (b"STATUS", b"0-0"), (b"FWV", b"V 1.23"), (b"BOOTV", b"2.00"), (b"SER", b"0012ABCD")))
    for key, index in keys.items():
        if key in (b"EXT", b"BATT"):
            continue
        write("answer_fields", "ruinf-" + key.decode().lower(), bytes([index]) + ruinf)
    ebsts = frame(fields(b"EBSTS", (b"STATUS", b"0-0"), (b"EXT", b"0"), (b"BATT", b"5")))
    write("answer_fields", "ebsts-ext", bytes([4]) + ebsts)
    write("answer_fields", "ebsts-batt", bytes([5]) + ebsts)
    for name, status in {"refused": b"1-5", "accepted-any-first": b"7-0", "letters": b"ab-cd", "empty": b"",
                         "nul-inside": b"0-1\x000", "one-number": b"12"}.items():
        write("answer_fields", "efirm-" + name, bytes([0]) + frame(fields(b"EFIRM", (b"STATUS", status))))
    write("answer_fields", "prefix-names", bytes([0]) + frame(fields(b"EFIRM", (b"STATUSX", b"1-1"), (b"STATUS", b"0-0"))))
    write("answer_fields", "equals-in-value", bytes([1]) + frame(fields(b"RUINF", (b"SER", b"A=B"), (b"FWV", b"V 1"))))
    write("answer_fields", "four-bytes", bytes([0]) + b"T2\x00\x00")
    write("answer_fields", "no-colon", bytes([0]) + b"T2\x10\x00EFIRM STATUS=\x03\x000-0")
    write("answer_fields", "overrun", bytes([0]) + b"T2\x10\x00EFIRM:STATUS=\xff\x000-0")
    write("answer_fields", "negative-length", b"\xff" + frame(fields(b"EFIRM", (b"STATUS", b"0-0"))))


def answer_stream():
    ok = frame(fields(b"EFIRM", (b"STATUS", b"0000-0000")))
    refused = frame(fields(b"EFIRM", (b"STATUS", b"0001-0005")))
    write("answer_stream", "two-answers", b"\x07" + ok + refused)
    write("answer_stream", "noise-between", b"\x21" + b"\r\nBOOT OK\r\n" + ok + b"TT2T\x01" + refused)
    write("answer_stream", "stray-header", b"\x05" + b"T2\x40\x00" + ok)
    write("answer_stream", "leftover-and-types", b"\x09" + frame(fields(b"EWAIT", (b"STATUS", b"0-0"))) +
          frame(fields(b"EFIRM", (b"STATUS", b"0-0")), b"1") + frame(fields(b"EFIRM", (b"STATUS", b"0-0")), b"E") +
          frame(fields(b"EFIRM", (b"STATUS", b"0-0")), b"4"))
    write("answer_stream", "bad-checksum", b"\x03" + frame(fields(b"EFIRM", (b"STATUS", b"0-0")), b"2", 1) + ok)
    write("answer_stream", "cut-short", b"\x0b" + ok[:9] + refused)


def efirm_frame():
    def efirm(kind, index, size, fill, code=900, x=0x1A2B, y=0x3C4D):
        return bytes([kind]) + struct.pack("<hiii", index, code, x, y) + struct.pack("<I", size)[:3] + fill
    write("efirm_frame", "firmware-4096", efirm(0, 0, 4096, b"\x5a"))
    write("efirm_frame", "firmware-4097-last", efirm(0, 1, 4097, b"\x01\x02\x03"))
    write("efirm_frame", "firmware-middle", efirm(0, 1, 12298, b"QZN900XC firmware"))
    write("efirm_frame", "bootloader-first", efirm(2, 0, 5000, b"\xa5\x5a", code=77))
    write("efirm_frame", "negative-values", efirm(0, 0, 100, b"", code=-7, x=-16, y=0x7FFFFFFF))
    write("efirm_frame", "request-einit", b"\x01EINIT:MODE=\x07RESTART")
    write("efirm_frame", "request-ewait", b"\x01EWAIT:SEC=\x03120")
    write("efirm_frame", "request-ruinf", b"\x01RUINF:")
    write("efirm_frame", "request-abc", b"\x01ABC:K=\x03xyz")
    write("efirm_frame", "request-repeated-key", b"\x01ABC:K=\x01aK=\x02bc")


def tcmd_frame():
    ok = fields(b"RCURP", (b"STATUS", b"0002-0000"), (b"ENABLE", b"1"), (b"ROUTE", b"1"), (b"SBJ", b"CURRENT"))
    for kind in (b"1", b"2", b"4", b"E"):
        payload = ok if kind != b"1" else fields(b"RCURP", (b"STATUS", b"0002-0000"))
        write("tcmd_frame", "rcurp-type-" + kind.decode(), b"\x00" + frame(payload, kind))
    rnsrv = fields(b"RNSRV", (b"STATUS", b"0002-0000"), (b"FTPPW", b"secret"), (b"HTTPINT", b"10"))
    write("tcmd_frame", "rnsrv", b"\x01" + frame(rnsrv))
    cases = {
        "four-bytes": b"T2\x00\x00",
        "not-t": b"X2\x06\x00RCURP:\xc6\x01",
        "type-3": b"T3\x06\x00RCURP:\xc6\x01",
        "one-byte-too-many": frame(ok) + b"\x00",
        "checksum-1": frame(fields(b"RCURP", (b"STATUS", b"0002-0000")), b"1", 1),
        "checksum-2": frame(ok, b"2", 1),
        "checksum-4": frame(ok, b"4", 1),
        "length-ffffffff": b"T4\xff\xff\xff\xffRCURP:",
        "no-colon": frame(b"RCURP"),
        "empty-name": frame(b":STATUS=\x09\x000002-0000"),
        "key-without-equals": frame(b"RCURP:STATUS"),
        "empty-key": frame(b"RCURP:=\x01\x00x"),
        "equals-last": frame(b"RCURP:K="),
        "value-too-long": frame(b"RCURP:K=\x05\x00abc"),
        "no-status": frame(b"RCURP:"),
        "other-case": frame(fields(b"Rcurp", (b"STATUS", b"0002-0000"))),
        "status-nul": frame(fields(b"RCURP", (b"STATUS", b"0002-0000\x00xx"))),
        "status-short": frame(fields(b"RCURP", (b"STATUS", b"0002-000"))),
        "key-twice": frame(fields(b"RCURP", (b"STATUS", b"0002-0001"), (b"STATUS", b"0002-0000"))),
    }
    for name, data in cases.items():
        write("tcmd_frame", name, b"\x00" + data)
    # The payload split alone, on a range of its own (first byte 0xFF, then begin and end).
    whole = frame(ok)
    write("tcmd_frame", "split-range", b"\xff" + struct.pack("<ii", 4, len(whole) - 2) + whole)
    write("tcmd_frame", "split-negative-begin", b"\xff" + struct.pack("<ii", -3, len(whole) - 2) + whole)
    write("tcmd_frame", "split-end-beyond", b"\xff" + struct.pack("<ii", 4, len(whole) + 9) + whole)


def json_form():
    cases = {
        "to-json": '{"cmd": "RCURP", "sprms": {}, "rprms": {}}',
        "value-forms": '{"cmd": "RCURP", "sprms": {"A": "xyz", "B": 12, "C": -3, "D": [1, 2, 255]}}',
        "status": '{"rprms": {"STATUS": "0002-0000", "ENABLE": [49]}}',
        "bad-status": '{"rprms": {"STATUS": "0002-00"}}',
        "array-256": '{"sprms": {"A": [256]}}',
        "array-minus": '{"sprms": {"A": [-1]}}',
        "array-fraction": '{"sprms": {"A": [1.5]}}',
        "array-string": '{"sprms": {"A": ["x"]}}',
        "fraction": '{"sprms": {"A": 2.5}}',
        "bool-null-object": '{"sprms": {"A": true, "B": null, "C": {}}}',
        "array-top": '[]',
        "cmd-number": '{"cmd": 5}',
        "cmd-other": '{"cmd": "RNSRV"}',
        "no-cmd": '{"rprms": {"X": "1"}}',
        "sprms-string": '{"sprms": "str"}',
        "second-fails": '{"sprms": {"A": "ok", "B": true}, "rprms": {"C": "x"}}',
        "big-number": '{"sprms": {"A": 1e300, "B": -4294967296}}',
    }
    for name, text in cases.items():
        write("json_form", name, text.encode())


def settings_guidance():
    def answer(word, status=b"0002-0000", **params):
        payload = fields(word, (b"STATUS", status), *[(k.encode(), v.encode()) for k, v in params.items()])
        data = frame(payload)
        return b"\x00" + struct.pack("<H", len(data)) + data  # receive: flag, length, bytes

    def script(serial=0x0012ABCD, connect=1, listed=True, open_result=0, answers=()):
        out = struct.pack("<I", serial) + bytes([connect & 0xFF, 1, 0 if listed else 255, open_result & 0xFF])
        for a in answers:
            out += b"\x00" + a  # send: result 0 (success), then the receive
        return out

    healthy = [answer(b"RCURP", ENABLE="1", ROUTE="1"), answer(b"RWARP", ENABLE="0", ROUTE="1"),
               answer(b"RSUCP", ENABLE="0", ROUTE="1"), answer(b"RNSRV", HTTPINT="10", FTPPW="secret")]
    write("settings_guidance", "guidance", script(answers=healthy))
    write("settings_guidance", "http-off", script(answers=healthy[:3] + [answer(b"RNSRV", HTTPINT="0")]))
    write("settings_guidance", "rwarp-route-4", script(answers=[healthy[0], answer(b"RWARP", ENABLE="1", ROUTE="4")] + healthy[2:]))
    write("settings_guidance", "rwarp-refused", script(answers=[healthy[0], answer(b"RWARP", b"0002-0001")]))
    write("settings_guidance", "receive-timeout", script() + b"\x00\xe4")
    write("settings_guidance", "open-fails", script(open_result=-20))
    write("settings_guidance", "not-listed", script(listed=False))
    write("settings_guidance", "no-unit", script(connect=0))
    write("settings_guidance", "serial-zero", script(serial=0, answers=healthy))


def scenario():
    for name in ("success", "guidance", "error-12-block-status", "settings-check-timeout", "several-units",
                 "bootloader"):
        shutil.copy(os.path.join(ROOT, "examples", "scenarios", name + ".json"),
                    os.path.join(CORPUS, "scenario", "seed-" + name + ".json"))
    write("scenario", "faults.json", b"""{"faults": [
 {"target": "EFIRM", "block": 3, "attempt": 2, "action": "noAnswer"},
 {"target": "EFIRM", "image": "bootLoader", "block": 0, "times": 3, "action": "writeError", "result": -1},
 {"target": "Ov900UsbSerialEx_OpenComm", "nth": 4, "times": 0, "action": "fail", "result": -1},
 {"target": "RUINF", "nth": 2, "action": "delay", "delayMs": 1500},
 {"target": "RWARP", "action": "status", "text": "0002-0001"},
 {"target": "RCURP", "action": "command", "text": "RCURQ"},
 {"target": "RNSRV", "action": "frameType", "text": "4"},
 {"target": "RSUCP", "action": "fieldOverrun", "bytes": 100}]}""")
    write("scenario", "settings.json", b'{"units": [{"settings": {"RNSRV": {"type": "1", "params": {"HTTPINT": 10, "SNTP1": null}}}}]}')
    write("scenario", "out-of-range.json", b'{"units": [{"absentMs": 1e999}]}')


def main():
    for old in glob.glob(os.path.join(CORPUS, "*", "seed-*")):
        os.remove(old)
    os.makedirs(os.path.join(CORPUS, "scenario"), exist_ok=True)
    control_file()
    sums_file()
    journal_lines()
    answer_fields()
    answer_stream()
    efirm_frame()
    tcmd_frame()
    json_form()
    settings_guidance()
    scenario()


if __name__ == "__main__":
    main()
