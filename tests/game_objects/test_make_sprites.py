"""The sprite tool: the PNG layout of a small source, and its refusals."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "make_sprites.py")


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    i, out = 8, []
    while i < len(data):
        n, = struct.unpack(">I", data[i:i + 4])
        out.append((data[i + 4:i + 8], data[i + 8:i + 8 + n]))
        i += 12 + n
    return out


class MakeSpritesTest(unittest.TestCase):
    def run_tool(self, source, name="s.txt"):
        d = tempfile.mkdtemp()
        os.makedirs(os.path.dirname(os.path.join(d, "src", name)), exist_ok=True)
        with open(os.path.join(d, "src", name), "w") as f:
            f.write(source)
        r = subprocess.run([sys.executable, TOOL, os.path.join(d, "src"), os.path.join(d, "out")],
                           capture_output=True, text=True)
        return r, os.path.join(d, "out", name[:-4] + ".png")

    def test_slices_side_by_side_top_row_first(self):
        r, png = self.run_tool("size 2 2 3\nkey A ff0000\nkey B 00ff00 80\n"
                               "layer 0\nA.\n..\nlayers 1-2\n..\n.B\n", "sub/s.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        cs = chunks(open(png, "rb").read())
        ihdr = dict(cs)[b"IHDR"]
        self.assertEqual(struct.unpack(">IIBBBBB", ihdr), (6, 2, 8, 6, 0, 0, 0))
        texts = [c[1] for c in cs if c[0] == b"tEXt"]
        self.assertEqual(texts, [b"VoxelGridDimX\x002", b"VoxelGridDimY\x002", b"VoxelGridDimZ\x003"])
        raw = zlib.decompress(b"".join(c[1] for c in cs if c[0] == b"IDAT"))
        rows = [raw[i * 25 + 1:(i + 1) * 25] for i in range(2)]
        px = lambda r, c: tuple(rows[r][4 * c:4 * c + 4])
        self.assertEqual(px(0, 0), (255, 0, 0, 255))   # slice 0, x 0, top row (y = 1)
        self.assertEqual(px(0, 1), (0, 0, 0, 0))
        self.assertEqual(px(1, 3), (0, 255, 0, 0x80))  # slice 1, x 1, y 0
        self.assertEqual(px(1, 5), (0, 255, 0, 0x80))  # slice 2
        self.assertEqual(px(1, 2), (0, 0, 0, 0))

    def test_palette_sprite_keeps_its_indices(self):
        r, png = self.run_tool("palette\nsize 2 1 2\nkey A 70 ff8000\nkey B 140 102030\nentry 181 ffffff\n"
                               "layer 0\nA.\nlayer 1\n.B\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        cs = chunks(open(png, "rb").read())
        d = dict(cs)
        self.assertEqual(struct.unpack(">IIBBBBB", d[b"IHDR"]), (4, 1, 8, 3, 0, 0, 0))
        plte = d[b"PLTE"]
        self.assertEqual(len(plte), 768)
        entry = lambda i: tuple(plte[3 * i:3 * i + 3])
        self.assertEqual(entry(70), (255, 128, 0))
        self.assertEqual(entry(140), (16, 32, 48))
        self.assertEqual(entry(181), (255, 255, 255))
        self.assertEqual(entry(5), (0, 0, 0))
        raw = zlib.decompress(b"".join(c[1] for c in cs if c[0] == b"IDAT"))
        self.assertEqual(raw, bytes([0, 70, 0, 0, 140]))

    def test_refusals(self):
        for source, message in [
            ("size 2 1 1\nlayer 0\nA.\n", "no key for 'A'"),
            ("size 2 1 1\nlayer 0\n...\n", "row of 3 characters"),
            ("size 2 2 1\nlayer 0\n..\n", "short"),
            ("size 2 1 1\nlayer 1\n..\n", "slice out of range"),
            ("size 2 1 2\nlayers 0-1\n..\nlayer 1\n..\n", "slice 1 given twice"),
            ("layer 0\n", "slice before size"),
            ("size 2 1 1\nbogus\n", "unknown line"),
            ("size 2 1 1\nentry 5 ffffff\n", "entry outside a palette sprite"),
            ("palette\nsize 2 1 1\nkey A 0 ffffff\n", "bad palette key"),
            ("size 2 1 1\nkey A ffffff\npalette\n", "palette after keys"),
        ]:
            r, png = self.run_tool(source)
            self.assertEqual(r.returncode, 1, source)
            self.assertIn(message, r.stderr, source)
            self.assertFalse(os.path.exists(png))


if __name__ == "__main__":
    unittest.main()
