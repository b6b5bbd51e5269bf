"""The game's Direct3D device: start-up size, anti-aliasing setting, frames on screen."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, Session  # noqa: E402


def close(test, s, game, win):
    s.key(win, "alt+F4")
    test.assertEqual(game.wait(), 0)
    test.assertEqual(game.log_lines()[-2:], ["close d3d", "closed all systems"])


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

    def test_frames_show_the_cleared_scene(self):
        with Session() as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time")
            win = game.window(GAME_TITLE)
            img = s.screenshot(win)
            self.assertEqual(img.colours(), {(0, 0, 0)})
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
            img = s.screenshot(win)
            self.assertEqual(img.colours(), {(0, 0, 0)})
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
            self.assertEqual(s.screenshot(win).colours(), {(0, 0, 0)})
            mark = len(game.log)
            s.key(win, "alt+Return")
            game.wait_log(r"^resized d3d to 640x360 windowed$", after=mark)
            self.assertIn("=== resizing d3d to 640x360 windowed\n", game.log[mark:])
            win = game.window(GAME_TITLE)
            close(self, s, game, win)


if __name__ == "__main__":
    unittest.main()
