#!/usr/bin/env python3
"""Builds the window icon (.ico, one 32 x 32 32-bit image) from a character grid."""
import struct
import sys

COLOURS = {
    ".": (0, 0, 0, 0),
    "k": (24, 32, 24, 255),
    "g": (60, 170, 70, 255),
    "l": (130, 220, 120, 255),
    "y": (250, 220, 60, 255),
    "o": (240, 130, 30, 255),
    "w": (255, 255, 255, 255),
}


def main(src, dst):
    rows = []
    for line in open(src):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        rows.append(line.split())
    if len(rows) != 16 or any(len(r) != 16 for r in rows):
        sys.exit("icon grid must be 16 x 16")
    size = 32
    pixels = bytearray()
    for y in range(size - 1, -1, -1):  # bitmap rows run bottom-up
        for x in range(size):
            r, g, b, a = COLOURS[rows[y // 2][x // 2]]
            pixels += bytes((b, g, r, a))
    mask = bytes(size * size // 8)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + bytes(pixels) + mask
    ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22)
    with open(dst, "wb") as f:
        f.write(ico + image)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
