#!/usr/bin/env python3
"""Builds font.tga: a 16 x 16 grid of 8 x 8 glyph cells (128 x 128, 32-bit, bottom-up rows),
white pixels whose alpha is the glyph's shape. Cell n holds the glyph of byte value n, counted
from the picture's top-left corner."""
import struct
import sys

CELL = 8


def read_glyphs(path):
    glyphs = {}
    code, rows = None, []
    for line in open(path):
        line = line.rstrip("\n")
        if not line or line.startswith("#") and code is None:
            continue
        if line.startswith("glyph "):
            code, rows = int(line.split()[1]), []
            glyphs[code] = rows
            continue
        if code is None:
            continue
        rows.append(line.strip())
    for code, rows in glyphs.items():
        if len(rows) != CELL or any(len(r) > CELL or set(r) - set("#.") for r in rows):
            sys.exit("glyph %d: expected %d rows of at most %d '#' or '.'" % (code, CELL, CELL))
    return glyphs


def main(src, dst):
    glyphs = read_glyphs(src)
    size = 16 * CELL
    picture = [[0] * size for _ in range(size)]  # alpha, top row first
    for code, rows in glyphs.items():
        cx, cy = (code % 16) * CELL, (code // 16) * CELL
        for y, row in enumerate(rows):
            for x, c in enumerate(row):
                if c == "#":
                    picture[cy + y][cx + x] = 255
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 32, 8)
    body = bytearray()
    for y in range(size - 1, -1, -1):
        for a in picture[y]:
            body += bytes((255, 255, 255, a))
    with open(dst, "wb") as f:
        f.write(header + bytes(body))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
