#!/usr/bin/env python3
"""The level data tool: the files it writes and how it reports mistakes in its sources."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "leveldata.py")

PALETTE = "default 808080\n1 ff0000 red\n2 00ff00 green\n"
TILE = """key r 1
key g 2
tile t
offset 2 -3 4
size 2 2 2
layers 0-0
rg
gg
layers 1-1
r.
.r
"""


def run(palette, tiles):
    with tempfile.TemporaryDirectory() as d:
        p, t = os.path.join(d, "p.txt"), os.path.join(d, "t.txt")
        for path, text in ((p, palette), (t, tiles)):
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, TOOL, p, t, d], capture_output=True, text=True)
        files = {}
        if r.returncode == 0:
            for name in ("tiles.bin", "level.pal"):
                with open(os.path.join(d, name), "rb") as f:
                    files[name] = f.read()
        return r, files


class LevelDataTool(unittest.TestCase):
    def test_writes_both_formats(self):
        r, files = run(PALETTE, TILE)
        self.assertEqual(0, r.returncode, r.stderr)
        tag, count, size, packed = struct.unpack("<IIII", files["tiles.bin"][:16])
        self.assertEqual((0x12021200, 1), (tag, count))
        block = zlib.decompress(files["tiles.bin"][16:16 + packed])
        self.assertEqual(size, len(block))
        w, h, d, x, y, z, data, name = struct.unpack("<HHHhhhII", block[:20])
        self.assertEqual((2, 2, 2, 2, -3, 4), (w, h, d, x, y, z))
        # x fastest, the lowest row first, then the next layer
        self.assertEqual(bytes([2, 2, 1, 2, 0, 1, 1, 0]), block[data:data + 8])
        self.assertEqual(b"t\0", block[name:name + 2])

        tag, n, packed = struct.unpack("<III", files["level.pal"][:12])
        colours = struct.unpack("<256I", zlib.decompress(files["level.pal"][12:]))
        self.assertEqual((0x12020900, 256), (tag, n))
        self.assertEqual(0xFFFF0000, colours[1])
        self.assertEqual(0xFF808080, colours[200])

    def test_mistakes_name_their_line(self):
        cases = [
            (TILE.replace("rg\n", "rgg\n"), "t.txt:7: row of 3 symbols"),
            (TILE.replace("rg\n", "rx\n"), "t.txt:7: symbol 'x' not in the key"),
            (TILE.replace("key g 2", "key g 64"), "t.txt:2: index 64 erases"),
            (TILE.replace("layers 1-1\nr.\n.r\n", ""), "layers [1] have no rows"),
            (TILE + TILE.split("\n", 2)[2], "tile 't' given twice"),
        ]
        for source, message in cases:
            r, _ = run(PALETTE, source)
            self.assertEqual(1, r.returncode, message)
            self.assertIn(message, r.stderr)
        r, _ = run(PALETTE + "1 123456 again\n", TILE)
        self.assertIn("index 1 given twice", r.stderr)


if __name__ == "__main__":
    unittest.main()
