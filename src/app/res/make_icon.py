#!/usr/bin/env python3
"""Writes the application icon: a blue tile with a white down arrow onto a chip, in 16 and 32 pixels.

Generated at build time so that no binary image lives in the source tree. Usage: make_icon.py OUT.ico
"""
import struct
import sys


def pixel(size, x, y):
    """BGRA of one pixel; coordinates are scaled to a 32-pixel design."""
    u = (x + 0.5) * 32.0 / size
    v = (y + 0.5) * 32.0 / size
    white = (255, 255, 255, 255)
    inside_tile = 1 <= u < 31 and 1 <= v < 31
    corner = min(u - 1, 31 - u) < 3 and min(v - 1, 31 - v) < 3 and \
        (min(u - 1, 31 - u) - 3) ** 2 + (min(v - 1, 31 - v) - 3) ** 2 > 9
    if not inside_tile or corner:
        return (0, 0, 0, 0)
    # Arrow: a shaft from the top and a head above the chip.
    shaft = 13 <= u < 19 and 5 <= v < 14
    head = 14 <= v < 20 and abs(u - 16) < (20 - v) * 1.4
    # Chip: a bar with pins along the bottom.
    chip = 8 <= u < 24 and 22 <= v < 26
    pins = 26 <= v < 28 and 8 <= u < 24 and int(u) % 4 in (1, 2)
    if shaft or head or chip or pins:
        return white
    shade = int(150 + 60 * (1 - v / 32.0))
    return (shade, 90, 20, 255)  # blue, lighter towards the top


def image(size):
    rows = []
    for y in reversed(range(size)):  # bitmaps are stored bottom-up
        rows.append(b"".join(struct.pack("4B", *pixel(size, x, y)) for x in range(size)))
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)  # alpha carries the transparency
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main():
    sizes = [32, 16]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
