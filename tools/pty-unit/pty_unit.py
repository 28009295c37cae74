#!/usr/bin/env python3
"""A data-recording unit behind a pseudo-terminal, for trying the updater against a real tty.

It speaks the unit's side of the USB-serial update protocol on its own (nothing of the updater is
imported): it takes EWAIT, EBSTS, EFIRM, EINIT and RUINF requests, keeps the image blocks it receives,
and after a restart request leaves the bus for a while and comes back under a new pseudo-terminal,
reachable through a symbolic link in --dir (the updater finds it with a --serial-ports glob).

Answers leave in the order of the requests, one request at a time: each EFIRM answer takes the
unit's own time (--answer-ms), or, for a share of them (--late-share), a late time (--late-ms), drawn
from --seed; --late-block gives the first answer to one block a fixed time instead. An answer is never sent before the
answer to the request before it.

The line can be made untidy: the wait request answered after --ewait-ms (later than the updater reads it,
so that its answer reaches the transfer), noise of any byte value before a share of the EFIRM answers
(--noise-share), and a share of them sent in two pieces split at any byte (--split-share).

The unit can print a line of its own (--line, or any bytes with --line-hex): before a share of the EFIRM
answers (--line-before-share) and at times of its own (--line-every-ms), whatever the updater is doing.
It can answer one block twice (--duplicate-block), the copy --duplicate-ms after the first; the answers
to later requests do not wait for the copy. It can be pulled from its cable mid-transfer
(--unplug-at-block): its device goes away when that firmware block arrives and does not come back, or is
plugged in again --back-after-ms later. Nothing is sent inside an answer that has begun to leave.
It can be plugged in and pulled out at given times (--plugs): its device appears at each plug-in time and
goes away at each pull (a restart under way is cut short); what it has received stays, as in a unit that
runs on its battery.

On exit (SIGTERM, SIGINT, or --lifetime seconds) it writes a JSON report to --report: the images
received (hex SHA-256 and size), the requests seen, the restarts taken and the EFIRM answer times.
"""
import argparse
import hashlib
import json
import os
import random
import select
import signal
import struct
import sys
import time
import tty


def _crc16_table():
    table = []
    for value in range(256):
        crc = value << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
        table.append(crc)
    return table


CRC16_TABLE = _crc16_table()


def crc16_xmodem(data):
    # A table look-up per byte, so that a block's check costs the unit well under a millisecond.
    crc = 0
    for byte in data:
        crc = ((crc << 8) & 0xFFFF) ^ CRC16_TABLE[(crc >> 8) ^ byte]
    return crc


def frame(command, fields):
    payload = command.encode() + b":"
    for key, value in fields:
        if isinstance(value, str):
            value = value.encode()
        payload += key.encode() + b"=" + struct.pack("<H", len(value)) + value
    return b"T2" + struct.pack("<H", len(payload)) + payload + struct.pack("<H", sum(payload) & 0xFFFF)


def parse_payload(payload):
    """Command word and the list of (key, value) of one request payload."""
    colon = payload.find(b":")
    if colon < 0:
        return None, []
    command = payload[:colon].decode("ascii", "replace")
    fields = []
    at = colon + 1
    while at < len(payload):
        eq = payload.find(b"=", at)
        if eq < 0 or eq + 3 > len(payload):
            break
        (length,) = struct.unpack_from("<H", payload, eq + 1)
        fields.append((payload[at:eq].decode("ascii", "replace"), payload[eq + 3:eq + 3 + length]))
        at = eq + 3 + length
    return command, fields


class Image:
    def __init__(self):
        self.blocks = {}
        self.size = 0

    def add(self, index, size, block):
        self.blocks[index] = block
        self.size = size

    def data(self):
        count = (self.size + 4095) // 4096
        if any(i not in self.blocks for i in range(count)):
            return None
        return b"".join(self.blocks[i] for i in range(count))[: self.size]


class Unit:
    def __init__(self, args):
        self.args = args
        self.fwv = args.fwv
        self.bootv = args.bootv
        self.firmware = Image()
        self.boot_loader = Image()
        self.firmware_complete = False
        self.boot_loader_complete = False
        self.requests = {}
        self.restarts = 0
        self.refusals_left = args.refuse_block_times
        self.master = None
        self.slave = None
        self.link = None
        self.buffer = b""
        self.back_at = None
        self.generation = 0
        self.random = random.Random(args.seed)
        self.outgoing = []  # [due time, bytes, continued], in the order of the requests
        self.extras = []  # [due time, bytes, False] of lines and copies, by due time
        self.mid_answer = False  # an answer has begun to leave and its rest has not

        self.busy_until = 0.0
        self.answer_times = []  # [block index, ms] of every EFIRM answer
        self.noise_sent = 0
        self.splits_sent = 0
        self.lines_sent = 0
        self.duplicates_sent = 0
        self.duplicated = False
        self.next_line_at = None
        self.unplugged = False
        self.pulls = 0

    # ---- presence on the "bus" ----
    def appear(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        name = self.args.name if not self.args.move else "%s%d" % (self.args.name, self.generation)
        self.link = os.path.join(self.args.dir, name)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)
        self.buffer = b""
        if self.args.line_every_ms > 0:
            self.next_line_at = time.monotonic() + self.args.line_every_ms / 1000.0

    def pull(self):
        """Pulled from its cable: gone until the next plug-in, under a new name with --move."""
        self.vanish()
        self.back_at = None
        self.generation += 1
        self.pulls += 1

    def vanish(self):
        if self.link and os.path.lexists(self.link):
            os.unlink(self.link)
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = self.link = None
        self.outgoing = []
        self.extras = []
        self.mid_answer = False
        self.next_line_at = None

    # ---- requests ----
    def answer(self, command, fields, delay_ms=0.0, duplicate=False):
        self.send(command, frame(command, [("STATUS", "0000-0000")] + fields), delay_ms, duplicate)

    def refuse(self, command, status, delay_ms=0.0, duplicate=False):
        self.send(command, frame(command, [("STATUS", status)]), delay_ms, duplicate)

    def send(self, command, data, delay_ms, duplicate=False):
        if command == "EFIRM":
            self.send_untidy(data, delay_ms, duplicate)
        else:
            self.master_write(data, delay_ms)

    def master_write(self, data, delay_ms=0.0):
        # One request at a time: this answer's time starts when the one before it has left.
        due = max(time.monotonic(), self.busy_until) + delay_ms / 1000.0
        self.busy_until = due
        self.outgoing.append([due, data, False])
        self.send_due()

    def schedule(self, due, data):
        """Bytes that leave at a time of their own (a line, a copy): they hold no answer up."""
        at = len(self.extras)
        while at > 0 and self.extras[at - 1][0] > due:
            at -= 1
        self.extras.insert(at, [due, data, False])

    def send_untidy(self, data, delay_ms, duplicate=False):
        """An EFIRM answer with what --noise-share and --split-share draw around it."""
        due = max(time.monotonic(), self.busy_until) + delay_ms / 1000.0
        pieces = []
        if self.args.line_before_share > 0 and self.random.random() < self.args.line_before_share:
            pieces.append([max(due - 0.001, self.busy_until), self.args.line, False])
            self.lines_sent += 1
        if self.random.random() < self.args.noise_share:
            count = self.random.randint(*self.args.noise_bytes)
            noise = bytes(self.random.choice(b"T2\r\n") if self.random.random() < 0.3 else self.random.randrange(256)
                          for _ in range(count))
            lead = self.random.uniform(*self.args.noise_lead_ms) / 1000.0
            pieces.append([max(due - lead, self.busy_until), noise, False])
            self.noise_sent += 1
        if self.random.random() < self.args.split_share:
            at = self.random.randint(1, len(data) - 1)
            gap = self.random.uniform(*self.args.split_gap_ms) / 1000.0
            pieces += [[due, data[:at], True], [due + gap, data[at:], False]]
            self.splits_sent += 1
        else:
            pieces.append([due, data, False])
        self.busy_until = pieces[-1][0]
        self.outgoing += pieces
        if duplicate:
            self.schedule(self.busy_until + self.args.duplicate_ms / 1000.0, data)
            self.duplicates_sent += 1
        self.send_due()

    def next_queue(self):
        """Where the next piece comes from: the rest of an answer that has begun to leave, else whichever
        is due first."""
        if self.outgoing and (self.mid_answer or not self.extras or self.outgoing[0][0] <= self.extras[0][0]):
            return self.outgoing
        return self.extras or None

    def send_due(self):
        while self.master is not None:
            queue = self.next_queue()
            if queue is None or queue[0][0] > time.monotonic():
                return
            _, data, continued = queue.pop(0)
            if queue is self.outgoing:
                self.mid_answer = continued
            os.write(self.master, data)

    def efirm_time(self, index):
        if index == self.args.late_block and not any(block == index for block, _ in self.answer_times):
            ms = self.args.late_block_ms
        elif self.random.random() < self.args.late_share:
            ms = self.random.uniform(*self.args.late_ms)
        else:
            ms = self.random.uniform(*self.args.answer_ms)
        self.answer_times.append([index, round(ms)])
        return ms

    def handle(self, command, fields):
        self.requests[command] = self.requests.get(command, 0) + 1
        values = dict(fields)
        if command == "EWAIT":
            self.answer(command, [], self.args.ewait_ms)
        elif command == "EBSTS":
            self.answer(command, [("EXT", self.args.ext), ("BATT", self.args.batt)])
        elif command == "RUINF":
            info = [("BOOTV", self.bootv), ("SER", self.args.serial)]
            if self.fwv is not None:
                info.insert(0, ("FWV", self.fwv))
            self.answer(command, info)
        elif command == "EINIT":
            self.answer(command, [])
            if values.get("MODE") == b"RESTART":
                self.restart()
        elif command == "EFIRM":
            self.take_block(values.get("DATA", b""))
        else:
            self.refuse(command, "0009-0001")

    def take_block(self, data):
        if len(data) != 32 + 4096:
            self.refuse("EFIRM", "0001-0002")
            return
        kind, _one, number, length, crc, _position, code, y, x, size, _reserved = struct.unpack_from(
            "<HHHHHHIIIII", data, 0)
        block = data[32:]
        delay_ms = self.efirm_time(number - 16 if kind == 1 else number)
        # The first answer to the chosen firmware block goes out twice.
        twice = kind == 1 and number - 16 == self.args.duplicate_block and not self.duplicated
        self.duplicated = self.duplicated or twice
        if crc16_xmodem(block) != crc or length != 4096:
            self.refuse("EFIRM", "0001-0003", delay_ms)
            return
        if kind == 1:
            index = number - 16
            if (code, x, y) != (self.args.firmware_code, self.args.firmware_x, self.args.firmware_y):
                self.refuse("EFIRM", "0001-0004", delay_ms)
                return
            image = self.firmware
        elif kind == 9:
            index = number
            if (code, x, y) != (self.args.boot_loader_code, 0, 0x00100000):
                self.refuse("EFIRM", "0001-0004", delay_ms)
                return
            image = self.boot_loader
        else:
            self.refuse("EFIRM", "0001-0005", delay_ms)
            return
        if kind == 1 and index == self.args.unplug_at_block and not self.unplugged:
            # Pulled from the cable: the device goes away with the block unanswered, and comes back only
            # when plugged in again.
            self.unplugged = True
            self.pull()
            if self.args.back_after_ms >= 0:
                self.back_at = time.monotonic() + self.args.back_after_ms / 1000.0
            return
        if index == self.args.refuse_block and self.refusals_left > 0:
            self.refusals_left -= 1
            self.refuse("EFIRM", "0001-0006", delay_ms, twice)
            return
        image.add(index, size, block)
        if kind == 9 and image.data() is not None:
            # The boot loader is written to flash as soon as its last block is in.
            self.boot_loader_complete = True
            self.bootv = self.args.bootv_after_boot_loader
        self.answer("EFIRM", [], delay_ms, twice)

    def restart(self):
        self.restarts += 1
        if self.firmware.data() is not None and not self.firmware_complete:
            self.firmware_complete = True
            self.fwv = self.args.fwv_after
            if self.args.bootv_after_firmware is not None:
                self.bootv = self.args.bootv_after_firmware
        # The answers still pending, the one to EINIT last, go out before the device disappears (at
        # once: a backlog of late answers must not hold up the restart of a test run). Copies and lines
        # not yet sent are lost with the restart.
        for _, data, _ in self.outgoing:
            os.write(self.master, data)
        self.outgoing = []
        time.sleep(0.05)
        self.vanish()
        self.generation += 1
        self.back_at = time.monotonic() + self.args.absent_ms / 1000.0

    # ---- main loop ----
    def print_line_due(self):
        """The line at times of its own; a unit away after a restart prints nothing."""
        if self.next_line_at is None or time.monotonic() < self.next_line_at:
            return
        self.schedule(self.next_line_at, self.args.line)
        self.lines_sent += 1
        self.next_line_at += self.args.line_every_ms / 1000.0

    def poll(self, timeout):
        if self.master is None:
            if self.back_at is not None and time.monotonic() >= self.back_at:
                self.back_at = None
                self.appear()
            else:
                time.sleep(min(timeout, 0.02))
            return
        self.print_line_due()
        self.send_due()
        for queue in (self.outgoing, self.extras):
            if queue:
                timeout = max(0.0, min(timeout, queue[0][0] - time.monotonic()))
        if self.next_line_at is not None:
            timeout = max(0.0, min(timeout, self.next_line_at - time.monotonic()))
        ready, _, _ = select.select([self.master], [], [], timeout)
        self.send_due()
        if not ready:
            return
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return
        self.buffer += chunk
        while len(self.buffer) >= 4:
            if self.buffer[0:2] != b"T2":
                # Not at a frame start: drop one byte and look again.
                self.buffer = self.buffer[1:]
                continue
            (length,) = struct.unpack_from("<H", self.buffer, 2)
            total = 4 + length + 2
            if len(self.buffer) < total:
                break
            payload = self.buffer[4:4 + length]
            (checksum,) = struct.unpack_from("<H", self.buffer, 4 + length)
            self.buffer = self.buffer[total:]
            command, fields = parse_payload(payload)
            if checksum != (sum(payload) & 0xFFFF) or command is None:
                self.refuse(command or "ERROR", "0001-0007")
                continue
            self.handle(command, fields)
            if self.master is None:
                break

    def report(self):
        def image_report(image, complete):
            data = image.data()
            return {"size": image.size, "complete": data is not None,
                    "sha256": hashlib.sha256(data).hexdigest() if data is not None else "", "installed": complete}
        return {"firmware": image_report(self.firmware, self.firmware_complete),
                "bootLoader": image_report(self.boot_loader, self.boot_loader_complete),
                "requests": self.requests, "restarts": self.restarts, "fwv": self.fwv, "bootv": self.bootv,
                "efirmAnswerMs": self.answer_times, "noiseSent": self.noise_sent, "splitsSent": self.splits_sent,
                "linesSent": self.lines_sent, "duplicatesSent": self.duplicates_sent, "pulls": self.pulls}


def ms_range(text):
    low, _, high = text.partition(":")
    low = float(low)
    high = float(high) if high else low
    if not 0 <= low <= high:
        raise argparse.ArgumentTypeError("expected LOW:HIGH milliseconds")
    return low, high


def plug_times(text):
    """"IN[:OUT],..." seconds from the start: plugged in at IN, pulled at OUT (never, without OUT)."""
    plugs = []
    for part in text.split(","):
        start, _, end = part.partition(":")
        try:
            plug = (float(start), float(end) if end else None)
        except ValueError:
            raise argparse.ArgumentTypeError("expected IN[:OUT],... seconds")
        earliest = plugs[-1][1] if plugs else 0.0
        if earliest is None or plug[0] < earliest or (plug[1] is not None and plug[1] <= plug[0]):
            raise argparse.ArgumentTypeError("plug times must follow each other: " + part)
        plugs.append(plug)
    return plugs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder for the device link")
    parser.add_argument("--name", default="qzn-unit", help="name of the device link")
    parser.add_argument("--move", action="store_true", help="come back under another link name after a restart")
    parser.add_argument("--report", required=True)
    parser.add_argument("--lifetime", type=float, default=300.0)
    parser.add_argument("--absent-ms", type=int, default=300)
    parser.add_argument("--serial", default="00C0FFEE")
    parser.add_argument("--fwv", default="V 1.00", help="FWV before the update; 'none' leaves the field out")
    parser.add_argument("--fwv-after", default="V 1.23")
    parser.add_argument("--bootv", default="2.00")
    parser.add_argument("--bootv-after-firmware", default=None)
    parser.add_argument("--bootv-after-boot-loader", default="2.00")
    parser.add_argument("--ext", default="1")
    parser.add_argument("--batt", default="5")
    parser.add_argument("--firmware-code", type=int, default=900)
    parser.add_argument("--firmware-x", type=lambda v: int(v, 16), default=0x1A2B)
    parser.add_argument("--firmware-y", type=lambda v: int(v, 16), default=0x3C4D)
    parser.add_argument("--boot-loader-code", type=int, default=77)
    parser.add_argument("--refuse-block", type=int, default=-1, help="refuse this firmware block ...")
    parser.add_argument("--refuse-block-times", type=int, default=0, help="... this many times")
    parser.add_argument("--seed", type=int, default=1, help="seed of the drawn EFIRM answer times")
    parser.add_argument("--answer-ms", type=ms_range, default=(0.0, 0.0), help="LOW:HIGH, the unit's own time")
    parser.add_argument("--late-ms", type=ms_range, default=(0.0, 0.0), help="LOW:HIGH of a late answer")
    parser.add_argument("--late-share", type=float, default=0.0, help="share of EFIRM answers that are late")
    parser.add_argument("--late-block", type=int, default=-1, help="the first answer to this block takes --late-block-ms")
    parser.add_argument("--late-block-ms", type=float, default=0.0)
    parser.add_argument("--ewait-ms", type=float, default=0.0, help="the wait request's answer time")
    parser.add_argument("--noise-share", type=float, default=0.0, help="share of EFIRM answers with noise first")
    parser.add_argument("--noise-bytes", type=lambda v: tuple(int(x) for x in v.split(":")), default=(1, 24),
                        help="LOW:HIGH noise bytes")
    parser.add_argument("--noise-lead-ms", type=ms_range, default=(0.0, 300.0), help="LOW:HIGH noise before the answer")
    parser.add_argument("--split-share", type=float, default=0.0, help="share of EFIRM answers in two pieces")
    parser.add_argument("--split-gap-ms", type=ms_range, default=(0.0, 300.0), help="LOW:HIGH between the pieces")
    parser.add_argument("--line", default="UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n",
                        help="a line the unit prints of its own (\\r and \\n as escapes)")
    parser.add_argument("--line-hex", default=None, help="the line as hexadecimal bytes instead")
    parser.add_argument("--line-before-share", type=float, default=0.0, help="share of EFIRM answers with the line first")
    parser.add_argument("--line-every-ms", type=float, default=0.0, help="the line at times of its own, this far apart")
    parser.add_argument("--duplicate-block", type=int, default=-1, help="answer the first arrival of this block twice")
    parser.add_argument("--duplicate-ms", type=float, default=0.0, help="the copy this long after the first answer")
    parser.add_argument("--unplug-at-block", type=int, default=-1,
                        help="go away for good when this firmware block arrives, as a unit pulled from its cable")
    parser.add_argument("--back-after-ms", type=float, default=-1.0,
                        help="with --unplug-at-block: plugged in again this long after the pull")
    parser.add_argument("--plugs", type=plug_times, default=[(0.0, None)],
                        help="IN[:OUT],... seconds from the start: plugged in at IN, pulled at OUT")
    args = parser.parse_args()
    if args.line_hex is not None:
        args.line = bytes.fromhex(args.line_hex)
    else:
        args.line = args.line.replace("\\r", "\r").replace("\\n", "\n").encode("latin-1")
    if args.fwv == "none":
        args.fwv = None

    unit = Unit(args)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    began = time.monotonic()
    end = began + args.lifetime
    plugs = list(args.plugs)
    plugged = False  # the current plug's device was made
    while not stop and time.monotonic() < end:
        now = time.monotonic() - began
        if plugs and plugs[0][1] is not None and now >= plugs[0][1]:
            if plugged:
                unit.pull()
            plugged = False
            plugs.pop(0)
            continue
        if plugs and not plugged and now >= plugs[0][0]:
            plugged = True
            unit.appear()
        timeout = 0.02
        if plugs:
            due = plugs[0][0] if not plugged else plugs[0][1]
            if due is not None:
                timeout = max(0.0, min(timeout, due - now))
        unit.poll(timeout)
    unit.vanish()
    with open(args.report, "w") as out:
        json.dump(unit.report(), out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
