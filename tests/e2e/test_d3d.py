"""The game's Direct3D device: start-up size, anti-aliasing setting, frames on screen."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, Session  # noqa: E402


def close(test, s, game, win):
    s.key(win, "alt+F4")
    test.assertEqual(game.wait(), 0)
    test.assertEqual(game.log_lines()[-2:], ["close d3d", "closed all systems"])


def assert_whole_frame(test, s, win):
    """Within a few seconds the game's frame covers the window: no black (unpresented) row or
    column at an edge."""
    for _ in range(20):
        img = s.screenshot(win)
        w, h = img.width, img.height
        boxes = ((0, 0, w, 2), (0, h - 2, w, h), (0, 0, 2, h), (w - 2, 0, w, h))
        black = [img.count(lambda p: p == (0, 0, 0), box) for box in boxes]
        if not any(black):
            return img
        time.sleep(0.25)
    test.fail("black edges %s in a %d x %d frame" % (black, w, h))


def wait_crosshair(test, s, win, x, y):
    """Within a few seconds the game's crosshair (white bars outlined in black) is drawn
    around the client point (x, y) of the window."""
    box = (x - 20, y - 20, x + 21, y + 21)
    for _ in range(40):
        img = s.screenshot(win)
        white = img.count(lambda p: p == (255, 255, 255), box)
        black = img.count(lambda p: p == (0, 0, 0), box)
        if white >= 6 and black >= 12:
            return
        time.sleep(0.25)
    test.fail("no crosshair around (%d, %d): %d white, %d black pixels" % (x, y, white, black))


class D3DTest(unittest.TestCase):
    def test_device_takes_the_client_size(self):
        with Session() as s:
            for args in (["-360"], ["-720"]):
                game = s.start("game.exe", args)
                m = game.wait_log(r"^init d3d ok \((\d+)x(\d+)\)$")
                game.wait_log(r"^total start-up time")
                win = game.window(GAME_TITLE)
                _, _, w, h = s.geometry(win)
                self.assertEqual((int(m.group(1)), int(m.group(2))), (w, h), args)
                self.assertEqual((w, h), (640, 360) if args == ["-360"] else (1280, 720))
                lines = game.log_lines()
                self.assertLess(lines.index(m.group(0)), lines.index(next(l for l in lines if l.startswith("total"))))
                self.assertRegex(game.log, r"free video memory: [1-9]\d* MB")
                close(self, s, game, win)

    def test_frames_cover_the_window(self):
        with Session() as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time")
            win = game.window(GAME_TITLE)
            assert_whole_frame(self, s, win)
            close(self, s, game, win)

    def test_anti_aliasing_flag_logs_the_quality_levels(self):
        with Session() as s:
            s.set_flags(2 | 4)
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^init d3d ok \(640x360\)$")
            lines = game.log_lines()
            aa = [l for l in lines if l.startswith("AA quality")]
            self.assertEqual(len(aa), 1, lines)
            self.assertRegex(aa[0], r"^AA quality [1-9]\d*$")
            self.assertLess(lines.index(aa[0]), lines.index("init d3d ok (640x360)"))
            close(self, s, game, game.window(GAME_TITLE))

            s.set_flags(4)
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^init d3d ok \(640x360\)$")
            self.assertNotIn("AA quality", game.log)
            close(self, s, game, game.window(GAME_TITLE))

            # the command line wins over the registry
            game = s.start("game.exe", ["-360", "-aa"])
            game.wait_log(r"^init d3d ok \(640x360\)$")
            self.assertRegex(game.log, r"(?m)^AA quality \d+$")
            close(self, s, game, game.window(GAME_TITLE))

    def test_resizing_the_window_resets_the_device(self):
        with Session() as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time")
            win = game.window(GAME_TITLE)
            mark = len(game.log)
            s.resize(win, 500, 300)
            game.wait_log(r"^resized d3d to 500x300 windowed$", after=mark)
            log = game.log[mark:]
            self.assertLess(log.index("=== resizing d3d to 500x300 windowed\n"),
                            log.index("resized d3d to 500x300 windowed\n"))
            self.assertEqual(s.geometry(win)[2:], (500, 300))
            assert_whole_frame(self, s, win)
            # the same size again resets nothing
            mark = len(game.log)
            s.resize(win, 500, 300)
            s.resize(win, 420, 240)
            game.wait_log(r"^resized d3d to 420x240 windowed$", after=mark)
            self.assertNotIn("500x300", game.log[mark:])
            close(self, s, game, win)


    def test_alt_enter_switches_the_device_mode(self):
        with Session(width=1600, height=900) as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time")
            win = game.window(GAME_TITLE)
            mark = len(game.log)
            s.key(win, "alt+Return")
            game.wait_log(r"^resized d3d to 1600x900 fullscreen$", after=mark)
            self.assertIn("=== resizing d3d to 640x360 fullscreen\n", game.log[mark:])
            win = game.window(GAME_TITLE)
            self.assertEqual(s.geometry(win)[2:], (1600, 900))
            assert_whole_frame(self, s, win)
            mark = len(game.log)
            s.key(win, "alt+Return")
            game.wait_log(r"^resized d3d to 640x360 windowed$", after=mark)
            self.assertIn("=== resizing d3d to 640x360 windowed\n", game.log[mark:])
            win = game.window(GAME_TITLE)
            close(self, s, game, win)

    def test_back_in_a_window_the_crosshair_is_at_the_unmoved_cursor(self):
        # the cursor is put, in full screen, where the window's client point (100, 100) will
        # be; back in the window the game draws its crosshair there without a mouse move
        with Session(width=1600, height=900) as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time")
            win = game.window(GAME_TITLE)
            left, top, w, h = s.geometry(win)
            mark = len(game.log)
            s.key(win, "alt+Return")
            game.wait_log(r"^resized d3d to 1600x900 fullscreen$", after=mark)
            win = game.window(GAME_TITLE)
            target = (left + 100, top + 100)
            s.x("xdotool", "mousemove", str(target[0]), str(target[1]))
            wait_crosshair(self, s, win, *target)
            mark = len(game.log)
            s.key(win, "alt+Return")
            game.wait_log(r"^resized d3d to 640x360 windowed$", after=mark)
            win = game.window(GAME_TITLE)
            self.assertEqual(s.geometry(win), (left, top, w, h))
            wait_crosshair(self, s, win, 100, 100)
            close(self, s, game, win)


if __name__ == "__main__":
    unittest.main()
