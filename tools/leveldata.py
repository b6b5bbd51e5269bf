#!/usr/bin/env python3
"""Builds the level data files from their text sources.

    leveldata.py palette.txt tiles.txt OUTDIR

writes OUTDIR/level.pal and OUTDIR/tiles.bin in the formats the game reads: little-endian
headers and one zlib stream each. See the comments at the top of the two sources.
"""
import re
import struct
import sys
import zlib

PALETTE_TAG = 0x12020900
TILES_TAG = 0x12021200


class SourceError(Exception):
    pass


def fail(path, line, text):
    raise SourceError("%s:%d: %s" % (path, line, text))


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if line:
                yield number, line


def parse_palette(path):
    colours = {}
    default = None
    for number, line in read_lines(path):
        words = line.split()
        if words[0] == "default":
            default = int(words[1], 16)
            continue
        index = int(words[0])
        if not 0 <= index <= 255:
            fail(path, number, "index %d outside 0..255" % index)
        if index in colours:
            fail(path, number, "index %d given twice" % index)
        if not re.fullmatch(r"[0-9a-fA-F]{6}", words[1]):
            fail(path, number, "colour must be RRGGBB")
        colours[index] = int(words[1], 16)
    if default is None:
        fail(path, 0, "no default colour")
    return [0xFF000000 | colours.get(i, default) for i in range(256)]


def parse_tiles(path):
    key = {".": 0}
    tiles = []
    tile = None
    grid_rows = None

    def finish(number):
        if tile is None:
            return
        if grid_rows is not None and grid_rows[2]:
            fail(path, number, "tile '%s': layers %s need %d rows" % (tile["name"], grid_rows[0], tile["h"]))
        missing = [k for k in range(tile["d"]) if tile["layers"][k] is None]
        if missing:
            fail(path, number, "tile '%s': layers %s have no rows" % (tile["name"], missing))

    lines = list(read_lines(path))
    for number, line in lines:
        words = line.split()
        if grid_rows is not None and grid_rows[2]:
            # a row of the current layer block
            row = line
            if len(row) != tile["w"]:
                fail(path, number, "row of %d symbols, tile is %d wide" % (len(row), tile["w"]))
            values = []
            for ch in row:
                if ch not in key:
                    fail(path, number, "symbol '%s' not in the key" % ch)
                values.append(key[ch])
            grid_rows[1].append(values)
            grid_rows[2] -= 1
            if grid_rows[2] == 0:
                first, last = grid_rows[0]
                for k in range(first, last + 1):
                    tile["layers"][k] = grid_rows[1]
            continue
        if words[0] == "key":
            if len(words) != 3 or len(words[1]) != 1:
                fail(path, number, "key takes a symbol and an index")
            value = int(words[2])
            if value & 63 == 0:
                fail(path, number, "index %d erases; it cannot be a colour" % value)
            key[words[1]] = value
        elif words[0] == "tile":
            finish(number)
            if any(t["name"] == words[1] for t in tiles):
                fail(path, number, "tile '%s' given twice" % words[1])
            tile = {"name": words[1], "x": 0, "y": 0, "z": 0, "w": 0, "h": 0, "d": 0, "layers": []}
            tiles.append(tile)
            grid_rows = None
        elif words[0] == "offset":
            tile["x"], tile["y"], tile["z"] = (int(v) for v in words[1:4])
        elif words[0] == "size":
            tile["w"], tile["h"], tile["d"] = (int(v) for v in words[1:4])
            tile["layers"] = [None] * tile["d"]
        elif words[0] == "layers":
            m = re.fullmatch(r"(\d+)-(\d+)", words[1])
            if not m:
                fail(path, number, "layers take a range A-B")
            first, last = int(m.group(1)), int(m.group(2))
            if not 0 <= first <= last < tile["d"]:
                fail(path, number, "layers %d-%d outside the tile's depth" % (first, last))
            if any(tile["layers"][k] is not None for k in range(first, last + 1)):
                fail(path, number, "layers %d-%d given twice" % (first, last))
            grid_rows = [(first, last), [], tile["h"]]
        else:
            fail(path, number, "unknown line '%s'" % line)
    finish(lines[-1][0] if lines else 0)
    return tiles


def tile_voxels(tile):
    """w x h x d bytes, x fastest, then y from the bottom row up, then z."""
    out = bytearray()
    for k in range(tile["d"]):
        rows = tile["layers"][k]
        for j in range(tile["h"]):
            out.extend(rows[tile["h"] - 1 - j])
    return bytes(out)


def pack_tiles(tiles):
    count = len(tiles)
    voxels = bytearray()
    names = bytearray()
    base = 20 * count
    data_offsets = []
    for t in tiles:
        data_offsets.append(base + len(voxels))
        voxels.extend(tile_voxels(t))
    name_offsets = []
    for t in tiles:
        name_offsets.append(base + len(voxels) + len(names))
        names.extend(t["name"].encode("ascii") + b"\0")
    block = bytearray()
    for t, do, no in zip(tiles, data_offsets, name_offsets):
        block.extend(struct.pack("<HHHhhhII", t["w"], t["h"], t["d"], t["x"], t["y"], t["z"], do, no))
    block.extend(voxels)
    block.extend(names)
    packed = zlib.compress(bytes(block), 9)
    return struct.pack("<IIII", TILES_TAG, count, len(block), len(packed)) + packed


def pack_palette(colours):
    raw = struct.pack("<%dI" % len(colours), *colours)
    packed = zlib.compress(raw, 9)
    return struct.pack("<III", PALETTE_TAG, len(colours), len(packed)) + packed


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    try:
        colours = parse_palette(argv[1])
        tiles = parse_tiles(argv[2])
    except SourceError as e:
        sys.stderr.write("leveldata: %s\n" % e)
        return 1
    with open(argv[3] + "/level.pal", "wb") as f:
        f.write(pack_palette(colours))
    with open(argv[3] + "/tiles.bin", "wb") as f:
        f.write(pack_tiles(tiles))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
