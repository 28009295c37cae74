#!/usr/bin/env python3
"""Writes a sample update package: the control file and the two images it names.

The images are pseudo-random bytes from a fixed seed, so every run writes the same files.

    make_sample_package.py --control examples/package/UpDateMng.txt --out build/native/examples/package
"""
import argparse
import hashlib
import os
import sys

FIRMWARE_SIZE = 102_777    # about 100 KiB, deliberately not a multiple of 4096
BOOT_LOADER_SIZE = 5_000   # a few KiB: one full block and a short last one


def pseudo_random_bytes(seed: str, size: int) -> bytes:
    """SHA-256 in counter mode: reproducible on every host and Python version."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}:{counter}".encode("ascii")).digest()
        counter += 1
    return bytes(out[:size])


def image_names(control_text: str):
    """The #F# and #B# values, by the control file's own rules (value from the fifth character)."""
    names = {}
    for line in control_text.split("\n"):
        line = line[:-1] if line.endswith("\r") else line
        for tag in ("#T#", "#N#", "#V#", "#X#", "#Y#", "#F#", "#B#", "#G#", "#H#", "#C#"):
            if tag in line:
                if tag in ("#F#", "#B#"):
                    names[tag] = line[4:]
                break
    return names.get("#F#"), names.get("#B#")


def write(path: str, data: bytes) -> None:
    with open(path, "wb") as f:
        f.write(data)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--control", required=True, help="the control file to copy")
    parser.add_argument("--out", required=True, help="the package folder to write")
    args = parser.parse_args()

    with open(args.control, "rb") as f:
        control = f.read()
    firmware, boot_loader = image_names(control.decode("ascii"))
    if not firmware or not boot_loader:
        print(f"{args.control}: names no firmware or no boot-loader image", file=sys.stderr)
        return 1

    os.makedirs(args.out, exist_ok=True)
    write(os.path.join(args.out, "UpDateMng.txt"), control)
    write(os.path.join(args.out, firmware), pseudo_random_bytes("firmware", FIRMWARE_SIZE))
    write(os.path.join(args.out, boot_loader), pseudo_random_bytes("boot-loader", BOOT_LOADER_SIZE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
