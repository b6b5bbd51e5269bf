"""The performance display and Print Screen screenshots in a real window."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

PROBE = os.path.join(BUILD, "win32", "tests", "perf_probe.exe")
RED = (255, 0, 0)
PANEL = (191, 0, 0)   # 0x40000000 over red
BAND = (167, 16, 0)   # 0x20008000 over that


def near(p, q, tol=3):
    return all(abs(a - b) <= tol for a, b in zip(p, q))


def png_rgba(path):
    """(width, height, RGBA bytes) of a PNG file, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), data


class PerfTest(unittest.TestCase):
    def start(self, s):
        shutil.copy(PROBE, s.folder)
        probe = s.start(os.path.join(s.folder, "perf_probe.exe"), ["-720"])
        probe.wait_log(r"^probe: ready$")
        win = probe.window(GAME_TITLE)
        time.sleep(1.0)
        return probe, win

    def screenshot_file(self, s, probe, win):
        """Turns the display off, presses Print Screen; the file's path and the screen then."""
        s.key(win, "F1")
        probe.wait_log(r"^probe: display off$")
        time.sleep(0.5)
        mark = len(probe.log)
        s.key(win, "Print")
        m = probe.wait_log(r"^screenshot captured to '(shots/shot\d{4}(_\d\d){5}\.png)' in \d+ ms$", after=mark)
        self.assertIn("screenshot...", probe.log[mark:])
        return os.path.join(s.folder, m.group(1)), s.screenshot(win)

    def test_display_screenshot_file_and_missing_folder(self):
        with Session(copy_program_folder=True) as s:
            probe, win = self.start(s)
            img = s.screenshot(win)
            w, h = img.width, img.height
            self.assertEqual((w, h), (1280, 720))
            L, G = 16, 180   # font scale 720 / 320 = 2; graphs a quarter of the height
            # the panel in the top-right corner, 12 lines wide and 14 high
            self.assertTrue(near(img.pixel(w - 12 * L + 4, 14 * L - 4), PANEL), img.pixel(w - 12 * L + 4, 14 * L - 4))
            self.assertEqual(img.pixel(w - 12 * L - 4, 14 * L - 4), RED)
            self.assertEqual(img.pixel(w - 12 * L + 4, 14 * L + 4), RED)
            self.assertGreater(img.count(lambda p: p[1] > 200, (w - 12 * L, 0, w, 14 * L)), 100)
            # Each graph: 200 bars of 3 pixels, 2 wide, over the panel; the one-pixel gaps between
            # them show the panel (and the band), except where the largest bar's figure is
            # written, so most gaps are looked at, never one pixel.
            def gaps(x0, y, want):
                return sum(1 for i in range(200) if near(img.pixel(x0 + 1 + 3 * i, y), want))
            # the update graph at the left: no band (its full height is 2000 us, the step 50 ms)
            for y, want in ((h - 1, PANEL), (h - G + 2, PANEL)):
                self.assertGreater(gaps(0, y, want), 150, (y, want))
            # the frame graph at the right, the band up to half height
            for y, want in ((h - 1, BAND), (h - G // 2 + 2, BAND), (h - G // 2 - 2, PANEL), (h - G + 2, PANEL)):
                self.assertGreater(gaps(w - 600, y, want), 150, (y, want))
            self.assertEqual(img.pixel(w - 601, h - 1), RED)
            self.assertEqual(img.pixel(w // 2, h - G - 40), RED)

            path, _ = self.screenshot_file(s, probe, win)
            pw, ph, data = png_rgba(path)
            self.assertEqual((pw, ph), (1280, 720))
            self.assertTrue(all(b == 255 for b in data[3::4]))

            # no shots/ folder: the save fails, the program goes on
            shutil.rmtree(os.path.join(s.folder, "shots"))
            mark = len(probe.log)
            s.key(win, "Print")
            probe.wait_log(r"^failed to save screenshot to 'shots/shot\d{4}(_\d\d){5}\.png'$", after=mark)
            time.sleep(0.5)
            self.assertTrue(probe.running())
            s.key(win, "alt+F4")
            self.assertEqual(probe.wait(), 0)

    # Wine 8 under Xvfb reads the front buffer back black: the shot then comes from the back
    # buffer of the next presented frame, which is what the window shows.
    def test_screenshot_pixels_match_the_window(self):
        with Session(copy_program_folder=True) as s:
            probe, win = self.start(s)
            path, screen = self.screenshot_file(s, probe, win)
            _, _, data = png_rgba(path)
            rgb = bytes(b for i, b in enumerate(data) if i % 4 != 3)
            self.assertEqual(rgb[:3], bytes(RED))   # red byte first
            self.assertEqual(rgb, screen.data)
            s.key(win, "alt+F4")
            self.assertEqual(probe.wait(), 0)

if __name__ == "__main__":
    unittest.main()
