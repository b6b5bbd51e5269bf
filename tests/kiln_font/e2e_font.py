"""The loading screen, the on-screen log and the on-screen error message in a real window."""
import os
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

PROBE = os.path.join(BUILD, "win32", "tests", "font_probe.exe")
LOADING_BACKGROUND = (0, 10, 40)


def white(p):
    return p[0] > 200 and p[1] > 200 and p[2] > 200


def set_time(path, t):
    os.utime(path, (t, t))


class FontTest(unittest.TestCase):
    def test_loading_screen_log_and_error_message(self):
        with Session(copy_program_folder=True) as s:
            shutil.copy(PROBE, s.folder)
            probe = s.start(os.path.join(s.folder, "font_probe.exe"), ["-360"])
            probe.wait_log(r"^probe: loading shown$")
            win = probe.window(GAME_TITLE)
            time.sleep(0.5)
            img = s.screenshot(win)
            w, h = img.width, img.height
            self.assertEqual(img.pixel(5, 5), LOADING_BACKGROUND)
            # "Loading..." centred on (W / 2, H / 4) above the bottom edge, at font scale 1
            box = (w // 2 - 40, h - h // 4 - 8, w // 2 + 40, h - h // 4 + 8)
            self.assertGreater(img.count(white, box), 20)
            self.assertEqual(img.count(white, (0, 0, w, h // 2)), 0)

            probe.wait_log(r"^probe: ready$")
            time.sleep(0.5)
            img = s.screenshot(win)
            # two log lines at scale 2 in the lower left corner, nothing at the top
            self.assertGreater(img.count(white, (16, h - 48, 200, h - 8)), 60)
            self.assertEqual(img.count(lambda p: p != (0, 0, 0), (0, 0, w, 90)), 0)

            # a broken font shader: the reload fails, the message box appears over the top
            font = os.path.join(s.folder, "font.sh")
            good = open(font).read()
            mark = len(probe.log)
            with open(font, "a") as f:
                f.write("\nthis is not HLSL\n")
            set_time(font, time.time() + 5)
            probe.wait_log(r"^FAILED to compile HLSL shader 'font\.sh', func 'vsh'$", after=mark)
            time.sleep(1.0)
            img = s.screenshot(win)
            red = img.pixel(w - 5, 5)
            self.assertGreater(red[0], 60)
            self.assertLess(red[1], 10)
            yellow = img.count(lambda p: p[0] > 200 and p[1] > 200 and p[2] < 60, (0, 0, w, 40))
            self.assertGreater(yellow, 20)
            # the old font shader still draws the log
            self.assertGreater(img.count(white, (16, h - 48, 200, h - 8)), 60)

            mark = len(probe.log)
            with open(font, "w") as f:
                f.write(good)
            set_time(font, time.time() + 10)
            probe.wait_log(r"^reloaded shader 'font\.sh'$", after=mark)
            time.sleep(1.0)
            img = s.screenshot(win)
            self.assertEqual(img.count(lambda p: p != (0, 0, 0), (0, 0, w, 90)), 0)

            s.key(win, "alt+F4")
            self.assertEqual(probe.wait(), 0)


if __name__ == "__main__":
    unittest.main()
