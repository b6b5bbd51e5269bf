"""The first boss in the real window, through the boss arena (tests/boss_arena): the game on a
known level 4, the hero in the boss room.

The hero walks into the boss's reach and the boss wakes, stands assembled and fires pairs of
bullets; a scripted kill shoots its subparts and then the core, after which the boss dies, the
level's exit opens and the hero leaves through it in the elevator. A missing part sprite stops
the game."""
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

ARENA = os.path.join(BUILD, "win32", "tests", "boss_arena.exe")
SHOTS = os.environ.get("VOXRISE_BOSS_SHOTS")  # a folder to keep the screenshots in


# Colours of the boss as the cube shader lights them (the palette's 48e8ff, ff5a24; the boss's
# bullets are ff1414): nothing else in the level has them.
def subpart_cyan(p):
    return p[1] > 150 and p[2] > 160 and p[0] < 100


def core_orange(p):
    return p[0] > 170 and 40 < p[1] < 110 and p[2] < 60


def bullet_red(p):
    return p[0] > 100 and p[1] < 30 and p[2] < 30


def below_hud(img):
    return (0, 60, img.width, img.height)


class BossTest(unittest.TestCase):
    def start_arena(self, s):
        shutil.copy(ARENA, s.folder)
        arena = s.start(os.path.join(s.folder, "boss_arena.exe"), ["-720"])
        return arena

    def shot(self, s, win, name):
        path = os.path.join(SHOTS, name) if SHOTS else None
        return s.screenshot(win, path)

    def test_the_boss_wakes_fights_and_dies_by_shots_at_the_core(self):
        with Session(copy_program_folder=True) as s:
            arena = self.start_arena(s)
            m = arena.wait_log(r"^arena: boss at \((\S+), (\S+)\), hero at \((\S+), \S+\), .* (\d+) exit cells$", 120)
            self.assertEqual(int(m.group(4)), 0)  # the exit stays shut while the boss lives
            win = arena.window(GAME_TITLE)
            s.key(win, "F3")  # sound events into the log
            # the hero walks right until the boss, 208 units away, wakes
            s.move(win, 1000, 200)
            s.keydown(win, "d")
            try:
                awake = arena.wait_log(r"^arena: boss awake, hero at \((\S+), \S+\)$", 30)
                # on, until the whole boss is in view: the subparts' cyan and the core's orange
                end = time.time() + 20
                while True:
                    still = self.shot(s, win, "boss_assembled.png")
                    cyan, orange = still.count(subpart_cyan, below_hud(still)), still.count(core_orange, below_hud(still))
                    if (cyan > 800 and orange > 2000) or time.time() > end:
                        break
                    time.sleep(0.2)
            finally:
                s.keyup(win, "d")
            boss_x, hero_x = float(m.group(1)), float(awake.group(1))
            self.assertLessEqual(boss_x - hero_x, 200)
            self.assertGreater(boss_x - hero_x, 190)
            self.assertIn("sound event 'boss1_activated'", arena.log_lines())
            self.assertGreater(cyan, 800)
            self.assertGreater(orange, 2000)

            # then its bullets fly, a pair every half second (the picture may trail the log)
            arena.wait_log(r"^sound event 'boss1_shoot'$", 30)
            end = time.time() + 20
            while True:
                firing = self.shot(s, win, "boss_bullets.png")
                red = firing.count(bullet_red, below_hud(firing))
                if red > 300 or time.time() > end:
                    break
                time.sleep(0.3)
            self.assertGreater(red, 300)
            shots = [l for l in arena.log_lines() if l == "sound event 'boss1_shoot'"]
            self.assertGreaterEqual(len(shots), 2)

            # the kill: subparts 1 and 2, subpart 3 by itself, then the core
            s.key(win, "k")
            stages = ["kill started", "subpart 1 hit", "subpart 1 gone", "subpart 2 hit", "subpart 2 gone",
                      "subpart 3 gone, the core is open", "core hit"]
            for stage in stages:
                arena.wait_log("^arena: %s$" % re.escape(stage), 60)
            dead = arena.wait_log(r"^arena: boss dead, exit open with (\d+) exit cells$", 60)
            self.assertGreater(int(dead.group(1)), 0)
            self.shot(s, win, "boss_dead.png")
            lines = arena.log_lines()
            arena_lines = [l[len("arena: "):] for l in lines if l.startswith("arena: ")]
            self.assertEqual([l for l in arena_lines if l in stages], stages)
            events = [l for l in lines if l.startswith("sound event 'boss")]
            for e in ("boss_part_damaged", "boss_part_explode", "boss1_dying", "boss_dead"):
                self.assertIn("sound event '%s'" % e, events)
            # three subparts blow out before the core, which goes last with the boss
            explodes = [i for i, l in enumerate(events) if l == "sound event 'boss_part_explode'"]
            self.assertEqual(len(explodes), 4)
            self.assertLess(events.index("sound event 'boss1_dying'"), explodes[3])
            self.assertEqual(events[-1], "sound event 'boss_dead'")
            # dying and dead, it fires no more
            after = lines.index("sound event 'boss1_dying'")
            self.assertNotIn("sound event 'boss1_shoot'", lines[after:])
            # the hero on the opened exit: the level is complete and the elevator starts
            mark = len(arena.log)
            s.key(win, "e")
            arena.wait_log(r"^arena: hero on the exit$", 30, after=mark)
            arena.wait_log(r"^sound event 'voxrise_elevator'$", 30, after=mark)
            s.key(win, "alt+F4")
            self.assertEqual(arena.wait(), 0)

    def test_a_missing_part_sprite_is_fatal(self):
        with Session(copy_program_folder=True) as s:
            os.remove(os.path.join(s.folder, "boss1", "tgun.png"))
            arena = self.start_arena(s)
            s.close_fatal_box(GAME_TITLE + " - FATAL ERROR", 120, arena)
            self.assertEqual(arena.wait(), 100)
            self.assertIn("ERROR: can't load boss part sprite from 'boss1/tgun.png'", arena.log_lines())


if __name__ == "__main__":
    unittest.main()
