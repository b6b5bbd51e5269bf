"""The game's frame: background, voxel world, debug-drawing key and window resizes.

What holds on every level is checked on the level the game generates (its generator is
seeded from the clock); what needs a known view is checked on a known level, which
play_probe.exe (the game with its levels built from a fixed random state) builds.
"""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD, Session  # noqa: E402

PROBE = os.path.join(BUILD, "win32", "tests", "play_probe.exe")
KNOWN_STATE = "12345"  # its start room: the world's left side and floor in view, no enemy near

COLOUR_A = (0x72, 0x50, 0x20)  # the world's background colours
COLOUR_B = (0x99, 0x72, 0x3F)


def is_background(p):
    """A blend of the two background colours (the texture's value between them)."""
    t = (p[0] - COLOUR_A[0]) / (COLOUR_B[0] - COLOUR_A[0])
    if not -0.02 <= t <= 1.02:
        return False
    return all(abs(p[i] - (COLOUR_A[i] + t * (COLOUR_B[i] - COLOUR_A[i]))) <= 2.5 for i in (1, 2))


def world_pixels(img):
    return img.count(lambda p: not is_background(p))


def start(s, args=("-720",)):
    game, win = s.start_play(args)
    time.sleep(1.5)
    return game, win


def frames_drawn(game, after, timeout=60):
    """Waits until the game has presented frames for a whole second after a log position
    (play_probe.exe logs the frames of each second)."""
    game.wait_log(r"^probe: .*, [1-9]\d* fps$", timeout=timeout, after=after)
    mark = len(game.log)
    game.wait_log(r"^probe: .*, [1-9]\d* fps$", timeout=timeout, after=mark)


def start_known(s, args=("-720",)):
    """The game in play on the known level; the session must have its own program folder."""
    shutil.copy(PROBE, s.folder)
    game, win = s.start_play(args, env={"VOXRISE_PROBE_STATE": KNOWN_STATE},
                             exe=os.path.join(s.folder, "play_probe.exe"))
    frames_drawn(game, len(game.log))
    return game, win


def close(test, s, game, win):
    s.key(win, "alt+F4")
    test.assertEqual(game.wait(), 0)
    test.assertEqual(game.log_lines()[-1], "closed all systems")


def settled_shot(s, win, save=None, steady=1.0, timeout=6.0):
    """A screenshot taken once the picture has not changed for `steady` seconds (under load a
    frame can take a few tenths of a second, so two equal shots close together prove little)."""
    last = s.screenshot(win)
    since = time.time()
    end = since + timeout
    while True:
        time.sleep(0.25)
        img = s.screenshot(win, save)
        now = time.time()
        if img.difference(last) != 0:
            last, since = img, now
        elif now - since >= steady:
            return img
        if now > end:
            return img


class FrameTest(unittest.TestCase):
    def test_every_level_starts_with_the_world_drawn(self):
        with Session() as s:
            game, win = start(s)
            lines = game.log_lines()
            self.assertIn("3d pixel scale: 6", lines)
            # the level is built anew from the shipped tiles, and its room grid is dumped
            self.assertIn("loaded 42 level tiles from tiles.bin", lines)
            grid = lines.index("final path:")
            self.assertEqual(len(lines[grid + 1]), 96)  # 32 rooms of 3 characters
            img = settled_shot(s, win)
            # the hero stands inside the world: it fills at least the quarter of the view
            # beside him, in shaded faces of several colours
            total = img.width * img.height
            self.assertGreater(world_pixels(img), total // 4)
            self.assertGreater(len({p for p in img.colours() if not is_background(p)}), 5)
            # the post effect covers the whole back buffer: no black band at an edge
            w, h = img.width, img.height
            for box in ((0, 0, w, 4), (0, h - 4, w, h), (0, 0, 4, h), (w - 4, 0, w, h)):
                self.assertEqual(img.count(lambda p: p == (0, 0, 0), box), 0, box)
            # no fatal line and no shader that failed to compile
            self.assertFalse([l for l in game.log_lines() if l.startswith("ERROR:") or "FAILED" in l])
            close(self, s, game, win)

    def test_screenshot_shows_the_background_and_the_world(self):
        with Session(copy_program_folder=True) as s:
            game, win = start_known(s)
            img = settled_shot(s, win, os.environ.get("VOXRISE_SHOT"))
            total = img.width * img.height
            # beside the world's left side the background shows with both ends of its blend
            self.assertGreater(img.count(is_background), total // 20)
            self.assertGreater(img.count(lambda p: is_background(p) and p[0] < 0x7E), 0)
            self.assertGreater(img.count(lambda p: is_background(p) and p[0] > 0x8A), 0)
            # and the world's cubes, shaded faces of many tile colours
            self.assertGreater(world_pixels(img), total // 4)
            self.assertGreater(len({p for p in img.colours() if not is_background(p)}), 40)
            close(self, s, game, win)

    def test_f4_toggles_the_debug_drawing(self):
        # the hero's debug box is pure green (or dark green in the air)
        def debug_green(p):
            return p[0] < 16 and p[2] < 16 and p[1] in range(0x80, 0x90) or p == (0, 255, 0)

        def shown(s, win, test, timeout=20.0):
            """A settled shot once test holds (under load a key can take seconds to show)."""
            end = time.time() + timeout
            while True:
                img = settled_shot(s, win)
                if test(img) or time.time() > end:
                    return img

        with Session(copy_program_folder=True) as s:
            game, win = start_known(s)
            before = settled_shot(s, win)
            self.assertEqual(before.count(debug_green), 0)
            s.key(win, "F4")
            on = shown(s, win, lambda img: img.count(debug_green) > 10)
            self.assertGreater(on.count(debug_green), 10)
            # the debug pass runs over the finished world (its boxes come with the objects)
            self.assertGreater(world_pixels(on), img_fraction(on, 4))
            self.assertGreater(on.count(is_background), img_fraction(on, 20))
            s.key(win, "F4")
            off = shown(s, win, lambda img: img.count(debug_green) == 0)
            # the box goes with F4, and the frame is the one before
            self.assertEqual(off.count(debug_green), 0)
            self.assertLess(off.difference(before), 0.01)
            self.assertTrue(game.running())
            close(self, s, game, win)

    def test_resized_window_keeps_drawing(self):
        with Session(copy_program_folder=True) as s:
            game, win = start_known(s, ["-720"])
            for w, h, scale in ((800, 480, 4), (1000, 600, 5), (1280, 720, 6)):
                mark = len(game.log)
                s.resize(win, w, h)
                game.wait_log(r"^3d pixel scale: %d$" % scale, timeout=30, after=mark)
                frames_drawn(game, len(game.log))
                img = settled_shot(s, win)
                self.assertEqual((img.width, img.height), (w, h))
                # the post effect covers the whole new back buffer: no black band at an edge
                for box in ((0, 0, w, 4), (0, h - 4, w, h), (0, 0, 4, h), (w - 4, 0, w, h)):
                    self.assertEqual(img.count(lambda p: p == (0, 0, 0), box), 0, (w, h, box))
                self.assertGreater(img.count(is_background), w * h // 20)
                self.assertGreater(world_pixels(img), w * h // 4)
            close(self, s, game, win)


def img_fraction(img, n):
    return img.width * img.height // n


if __name__ == "__main__":
    unittest.main()
