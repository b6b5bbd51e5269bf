"""Game objects at start-up: every voxel sprite loads, and a missing one stops the game."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, Session  # noqa: E402

SPRITES = ["hero_body.png", "hero_arm.png", "hero_legs0.png", "hero_legs2.png", "heart.png",
           "robot1.png", "barrel.png", "boss1/bomb.png", "up_point.png", "heart_bonus.png"]


class ObjectsTest(unittest.TestCase):
    def test_every_sprite_loads_at_start_up(self):
        with Session() as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time: \d+ ms$")
            win = game.window(GAME_TITLE)
            lines = game.log_lines()
            loaded = [l for l in lines if l.startswith("voxel PNG from ")]
            self.assertEqual(loaded, ["voxel PNG from '%s' ok" % n for n in SPRITES])
            # the sprites load with the level system, before the first level is built
            tiles = next(i for i, l in enumerate(lines) if l.startswith("loaded ") and "level tiles" in l)
            self.assertLess(tiles, lines.index(loaded[0]))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_missing_sprite_is_fatal(self):
        with Session(copy_program_folder=True) as s:
            os.remove(os.path.join(s.folder, "boss1", "bomb.png"))
            game = s.start("game.exe", ["-360"])
            s.close_fatal_box(GAME_TITLE + " - FATAL ERROR")
            self.assertEqual(game.wait(), 100)
            self.assertIn("ERROR: can't load enemy voxel sprites", game.log_lines())


if __name__ == "__main__":
    unittest.main()
