"""A GUI screen through the real window: the gui_demo program (the engine's shell with one
screen of a label and a button drawn by the Direct3D GUI renderer), driven with xdotool."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

DEMO = os.path.join(BUILD, "win32", "tests", "gui_demo.exe")
LAYOUT = r"^gui %s scale=(\d+) button=(\d+),(\d+),(\d+),(\d+) label=(\d+),(\d+),(\d+),(\d+)$"

ROOT_BG = (0x20, 0x30, 0x40)
NORMAL = {"bg": (0x32, 0x32, 0x32), "light": (0x50, 0x50, 0x50), "dark": (0x1E, 0x1E, 0x1E)}
OVER = {"bg": (0x64, 0x64, 0x64), "light": (0x82, 0x82, 0x82), "dark": (0x46, 0x46, 0x46)}
YELLOW = (0xFF, 0xF0, 0x00)


class GuiDemoTest(unittest.TestCase):
    def start(self, s):
        prog = s.start(DEMO, ["-720"])
        m = prog.wait_log(LAYOUT % "ready")
        win = prog.window(GAME_TITLE)
        g = [int(v) for v in m.groups()]
        prog.wait_log(r"^total start-up time: \d+ ms$")
        return prog, win, g[0], g[1:5], g[5:9]

    def shot_when(self, s, win, ready, tries=50):
        """A screenshot once ready(image) holds (frames come a little after start-up)."""
        for _ in range(tries):
            img = s.screenshot(win)
            if ready(img):
                return img
            time.sleep(0.1)
        return img

    def assertFace(self, img, box, scale, look):
        left, top, right, bottom = box
        # the bevel is one font pixel (scale screen pixels) around the face's inside
        self.assertEqual(img.pixel(left - 1, top - 1), look["light"])
        self.assertEqual(img.pixel(left - scale, top + 3), look["light"])
        self.assertEqual(img.pixel(right, bottom - 3), look["dark"])
        self.assertEqual(img.pixel(right + scale - 1, bottom + scale - 1), look["dark"])
        self.assertEqual(img.pixel(left + 2, top + 2), look["bg"])
        self.assertEqual(img.pixel(right - 3, bottom - 3), look["bg"])

    def test_screen_is_drawn_top_down_and_the_button_clicks(self):
        with Session() as s:
            prog, win, scale, button, label = self.start(s)
            self.assertEqual(scale, 3)
            s.move(win, 5, 5)
            img = self.shot_when(s, win, lambda i: i.pixel(640, 300) == ROOT_BG)
            self.assertEqual((img.width, img.height), (1280, 720))
            # the 960 x 720 root centred across the window
            self.assertEqual(img.pixel(160, 2), ROOT_BG)
            self.assertEqual(img.pixel(1119, 717), ROOT_BG)
            self.assertEqual(img.pixel(158, 300), (0, 0, 0))
            self.assertEqual(img.pixel(1121, 300), (0, 0, 0))
            self.assertFace(img, button, scale, NORMAL)
            # the label's text lies in the upper part of the window, where the GUI put it
            self.assertGreater(img.count(lambda p: p == YELLOW, tuple(label)), 100)
            self.assertEqual(img.count(lambda p: p == YELLOW, (0, 360, 1280, 720)), 0)

            cx, cy = (button[0] + button[2]) // 2, (button[1] + button[3]) // 2
            s.move(win, cx, button[1] + 4)
            img = self.shot_when(s, win, lambda i: i.pixel(button[0] + 2, button[1] + 2) == OVER["bg"])
            self.assertFace(img, button, scale, OVER)

            mark = len(prog.log)
            s.click(win, cx, cy)
            prog.wait_log(r"^gui command id=5 param=1$", after=mark)
            mark = len(prog.log)
            s.click(win, cx, cy, button=3)
            prog.wait_log(r"^gui command id=5 param=2$", after=mark)
            # pressed on the button, released beside it: no command
            mark = len(prog.log)
            s.mousedown(win, cx, cy)
            # the pressed face: the hovered one, one font pixel to the bottom right
            left, top, right, bottom = button
            img = self.shot_when(s, win, lambda i: i.pixel(left - 1, top - 1) == ROOT_BG)
            self.assertEqual(img.pixel(left - 1, top - 1), ROOT_BG)
            self.assertEqual(img.pixel(left + 1, top + 1), OVER["light"])
            self.assertEqual(img.pixel(right + scale + 1, bottom + scale + 1), OVER["dark"])
            self.assertEqual(img.pixel(left + scale + 2, top + scale + 2), OVER["bg"])
            s.move(win, 5, 5)
            s.mouseup(win)
            s.click(win, 5, 5)
            s.key(win, "alt+F4")
            self.assertEqual(prog.wait(), 0)
            self.assertNotIn("gui command", prog.log[mark:])

    def test_resized_window_rescales_the_screen(self):
        with Session() as s:
            prog, win, scale, button, _ = self.start(s)
            mark = len(prog.log)
            s.resize(win, 640, 480)
            m = prog.wait_log(r"^gui resized scale=2 button=(\d+),(\d+),(\d+),(\d+)", after=mark)
            small = [int(v) for v in m.groups()]
            # 16 pixels a unit: the 12 x 5 unit face, 6 units above the bottom
            self.assertEqual((small[2] - small[0], small[3] - small[1]), (192, 80))
            self.assertEqual(small[3], 480 - 6 * 16 - 2)
            img = self.shot_when(s, win, lambda i: (i.width, i.height) == (640, 480)
                                 and i.pixel(small[0] + 2, small[1] + 2) == NORMAL["bg"])
            self.assertFace(img, small, 2, NORMAL)
            mark = len(prog.log)
            s.click(win, (small[0] + small[2]) // 2, (small[1] + small[3]) // 2)
            prog.wait_log(r"^gui command id=5 param=1$", after=mark)
            s.key(win, "alt+F4")
            self.assertEqual(prog.wait(), 0)


if __name__ == "__main__":
    unittest.main()
