#!/usr/bin/env python3
"""Builds background.dds: an uncompressed A8R8G8B8 texture with its full mip chain, made from a
grid of cell shades with a bevel on every cell. Every channel holds the blend factor."""
import struct
import sys


def read_source(path):
    size, bevel, rows = 8, 0.0, []
    for line in open(path):
        line = line.split("#")[0].strip()
        if not line:
            continue
        key, *rest = line.split()
        if key == "size":
            size = int(rest[0])
        elif key == "bevel":
            bevel = float(rest[0])
        else:
            rows.append([int(c) for c in line.split()])
    if not rows or any(len(r) != len(rows[0]) for r in rows):
        sys.exit("background: the cell grid must be rectangular")
    return size, bevel, rows


def texels(size, bevel, rows):
    h, w = len(rows) * size, len(rows[0]) * size
    img = []
    for y in range(h):
        line = []
        for x in range(w):
            shade = rows[y // size][x // size]
            cx, cy = x % size, y % size
            if cx == 0 or cy == 0:
                shade += bevel
            elif cx == size - 1 or cy == size - 1:
                shade -= bevel
            line.append(max(0, min(255, round(shade / 9 * 255))))
        img.append(line)
    return img


def halve(img):
    h, w = len(img), len(img[0])
    if w == 1 and h == 1:
        return None
    nw, nh = max(1, w // 2), max(1, h // 2)
    out = []
    for y in range(nh):
        line = []
        for x in range(nw):
            ys = [min(h - 1, 2 * y), min(h - 1, 2 * y + 1)]
            xs = [min(w - 1, 2 * x), min(w - 1, 2 * x + 1)]
            line.append(round(sum(img[a][b] for a in ys for b in xs) / 4))
        out.append(line)
    return out


def main(src, dst):
    size, bevel, rows = read_source(src)
    levels = [texels(size, bevel, rows)]
    while True:
        nxt = halve(levels[-1])
        if nxt is None:
            break
        levels.append(nxt)
    h, w = len(levels[0]), len(levels[0][0])
    flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000  # caps, height, width, pitch, pixel format, mips
    header = struct.pack("<7I", 124, flags, h, w, w * 4, 0, len(levels)) + bytes(44)
    pixel_format = struct.pack("<8I", 32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    caps = struct.pack("<5I", 0x1000 | 0x400000 | 0x8, 0, 0, 0, 0)
    data = bytearray()
    for img in levels:
        for line in img:
            for v in line:
                data += bytes((v, v, v, 255))
    with open(dst, "wb") as f:
        f.write(b"DDS " + header + pixel_format + caps + bytes(data))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
