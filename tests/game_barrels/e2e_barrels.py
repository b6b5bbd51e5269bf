"""Barrels, bombs and bonuses through the real window.

The generated levels place barrels and bonuses anywhere, so the tests run barrel_probe.exe, the
game itself with a known arena built next to the hero at every level start (see
barrel_probe.cpp), whatever level the generator made; before it builds the arena the probe
counts the level's objects."""
import os
import re
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402
from test_frame import is_background, settled_shot  # noqa: E402

PROBE = os.path.join(BUILD, "win32", "tests", "barrel_probe.exe")
SHOTS = os.environ.get("VOXRISE_SHOTS")  # a folder for the screenshots, when looking at them
DEBUG_BOX = (255, 255, 0)  # F4's wire box of barrels and bombs
PLACED = ("ExplBarrel", "Bomb", "HeartBonus", "UpBonus")
# the probe's count of a level's objects, as the generator asked for them and as made
REPORT = (r"^probe: asked 10 x(\d+), 11 x(\d+), 13 x(\d+), 14 x(\d+); "
          r"made ExplBarrel (\d+), Bomb (\d+), HeartBonus (\d+), UpBonus (\d+)$")


def shot_path(name):
    return os.path.join(SHOTS, name) if SHOTS else None


def start_play(s, env=None, exe="game.exe"):
    """The game in play on a new level, through its title screen."""
    return s.start_play(["-720"], env=env, exe=exe)


def start_probe(s, scene):
    """The probe in play; returns (program, window, side of the wall: 1 right, -1 left)."""
    shutil.copy(PROBE, s.folder)  # beside the data it reads
    game, win = start_play(s, env={"VOXRISE_PROBE_SCENE": scene}, exe="barrel_probe.exe")
    # every level built (its room grid in the log) gets its arena: wait for the last one
    end = time.time() + 30
    while True:
        log = game.log
        found = re.findall(r"^probe: arena at .* facing (-?1)$", log, re.M)
        built = len(re.findall(r"^final path:$", log, re.M))
        if (found and len(found) >= built) or time.time() > end:
            break
        time.sleep(0.05)
    if not found:
        raise AssertionError("no arena in the log:\n" + log[-2000:])
    time.sleep(1.0)  # the camera settles on the placed hero
    return game, win, int(found[-1])


def press_until(test, s, win, key, done, what):
    """Presses a toggle key until a screenshot shows its effect; returns that screenshot. A key
    sent before the window is active is lost, so it is pressed again, but only after a press
    had time to show (a second press too early would toggle it back off)."""
    for _ in range(4):
        s.key(win, key)
        end = time.time() + 6
        while time.time() < end:
            time.sleep(0.3)
            img = s.screenshot(win)
            if done(img):
                return settled_shot(s, win)
    test.fail("%s: %s never showed" % (key, what))


def sound_logging_on(test, s, win):
    """F3, seen by the on-screen log's first line at the bottom left."""
    def shown(img):
        return img.count(lambda p: p == (255, 255, 255), (0, img.height * 3 // 4, img.width // 3, img.height)) > 50
    press_until(test, s, win, "F3", shown, "the on-screen log line")


def debug_drawing_on(test, s, win):
    """F4, seen by a barrel's or bomb's wire box."""
    return press_until(test, s, win, "F4", lambda img: box_of(img, DEBUG_BOX) is not None, "a wire box")


def box_of(img, colour):
    """Bounding box (x0, y0, x1, y1) of the pixels of exactly that colour, or None."""
    xs, ys = [], []
    for y in range(img.height):
        row = img.data[y * img.width * 3:(y + 1) * img.width * 3]
        at = row.find(bytes(colour))
        while at >= 0:
            if at % 3 == 0:
                xs.append(at // 3)
                ys.append(y)
            at = row.find(bytes(colour), at + 1)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def aim_ahead(s, win, side):
    """Points the mouse ahead of the hero at about its gun's height, past the barrel or bomb
    (the view follows the aim: it settles once the mouse stays put)."""
    _, _, w, h = s.geometry(win)
    s.move(win, w // 2 + side * w // 4, h // 2)


def steady_debug_box(test, s, win):
    """With F4's debug drawing on, the barrel's (or bomb's) wire box once the view has settled:
    the same in two screenshots a second apart. F4 is left on."""
    img = debug_drawing_on(test, s, win)
    box = box_of(img, DEBUG_BOX)
    for _ in range(20):
        time.sleep(1.0)
        found = box_of(s.screenshot(win), DEBUG_BOX)
        test.assertIsNotNone(found, "no wire box of a barrel or bomb in view")
        if found == box:
            return box
        box = found
    test.fail("the view never settled: %r" % (box,))


def shot_when(s, win, cond, save=None, timeout=40):
    """The first steady screenshot (two in a row agree) for which cond holds, or the last one
    when none does in time. Under load the window may show frames seconds old, so the test
    waits for what it expects rather than for a quiet moment."""
    end = time.time() + timeout
    last = s.screenshot(win)
    while True:
        time.sleep(0.3)
        img = s.screenshot(win, save)
        if img.difference(last) == 0 and cond(img):
            return img
        if time.time() > end:
            return img
        last = img


class HealthDisplay:
    """The hearts at the top left, counted by the exact colour of their lit front face."""

    def __init__(self, test, img):
        self.area = (0, 0, img.width // 3, img.height // 8)
        reds = [p for p in img.region(*self.area) if p[0] > 180 and p[1] < 90 and p[2] < 110]
        test.assertTrue(reds, "no health display")
        self.face = max(set(reds), key=reds.count)

    def count(self, img):
        return img.count(lambda p: p == self.face, self.area)


def background_share(img, box):
    x0, y0, x1, y1 = box
    return img.count(is_background, box) / float((x1 - x0) * (y1 - y0))


class BarrelsTest(unittest.TestCase):
    def test_levels_make_every_placed_object(self):
        """On every level built, each barrel, bomb and bonus that the generator asks the factory
        for is made, of its class (the probe counts both before it builds its arena), and no
        line names a class missing; over a few levels of the clock-seeded generator. No room
        template asks for a bomb: only the boss drops them."""
        with Session(copy_program_folder=True) as s:
            game, win, _ = start_probe(s, "barrel")
            for _ in range(3):
                mark = len(game.log)
                for attempt in range(5):  # keys sent before the window is active are lost
                    # held across update steps: the game reads Control's state, not an event
                    s.chord(win, "ctrl", "F4")
                    try:
                        game.wait_log(REPORT, timeout=3, after=mark)
                        break
                    except AssertionError:
                        if attempt == 4:
                            raise
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)
            # the whole log, no level build under way: the start-up level, the one "Play" built
            # and the rebuilt ones
            log = game.log
            reports = re.findall(REPORT, log, re.M)
            self.assertEqual(len(reports), len(re.findall(r"^final path:$", log, re.M)))
            self.assertGreaterEqual(len(reports), 5)
            for r in reports:
                barrels, bombs, hearts, ups, made_barrels, made_bombs, made_hearts, made_ups = map(int, r)
                self.assertEqual((made_barrels, made_bombs, made_hearts, made_ups), (barrels, bombs, hearts, ups))
                self.assertEqual(bombs, 0)
            skipped = [l for l in log.splitlines() if l.startswith("no class ")]
            self.assertFalse([l for l in skipped if any(("no class %s:" % c) in l for c in PLACED)])

    def test_shooting_a_barrel_blows_a_hole_into_the_wall(self):
        with Session(copy_program_folder=True) as s:
            game, win, side = start_probe(s, "barrel")
            aim_ahead(s, win, side)  # a shot there meets the barrel on its way
            sound_logging_on(self, s, win)
            box = steady_debug_box(self, s, win)
            s.key(win, "F4")
            x0, y0, x1, y1 = box
            cell = (y1 - y0) / 11.0  # the box is 11 cells high (more in front, by perspective)
            # the wall's first two columns beside the barrel, over its middle rows
            if side > 0:
                wall = (int(x1 + 0.5 * cell), int(y0 + 2 * cell), int(x1 + 2 * cell), int(y1 - 2 * cell))
            else:
                wall = (int(x0 - 2 * cell), int(y0 + 2 * cell), int(x0 - 0.5 * cell), int(y1 - 2 * cell))
            # the barrel before the wall, with the wire boxes off again
            before = shot_when(s, win, lambda img: box_of(img, DEBUG_BOX) is None, shot_path("barrel_before.png"))
            self.assertIsNone(box_of(before, DEBUG_BOX))
            self.assertLess(background_share(before, wall), 0.1, "no wall beside the barrel")
            self.assertLess(background_share(before, box), 0.6, "no barrel in its box")

            mark = len(game.log)
            s.x("xdotool", "mousedown", "1")  # real button events at the pointer
            try:
                game.wait_log(r"^sound event 'barrel_explode'$", timeout=10, after=mark)
            finally:
                s.x("xdotool", "mouseup", "1")
            # the barrel is gone and the blast went through the wall beside it
            gone = lambda img: background_share(img, box) > 0.8 and background_share(img, wall) > 0.5
            after = shot_when(s, win, gone, shot_path("barrel_after.png"))
            self.assertGreater(background_share(after, box), 0.8)
            self.assertGreater(background_share(after, wall), 0.5)
            events = [l for l in game.log[mark:].splitlines() if l == "sound event 'barrel_explode'"]
            self.assertEqual(len(events), 1)
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_a_bomb_goes_off_when_the_hero_comes_near_and_hurts_it(self):
        with Session(copy_program_folder=True) as s:
            game, win, side = start_probe(s, "bomb")
            aim_ahead(s, win, side)
            sound_logging_on(self, s, win)
            before = debug_drawing_on(self, s, win)
            s.screenshot(win, shot_path("bomb_before.png"))
            box = box_of(before, DEBUG_BOX)
            hearts = HealthDisplay(self, before)
            mark = len(game.log)
            key = "d" if side > 0 else "a"  # towards the bomb, which stops the hero
            s.keydown(win, key)
            try:
                game.wait_log(r"^sound event 'barrel_explode'$", timeout=10, after=mark)
            finally:
                s.keyup(win, key)
            game.wait_log(r"^sound event 'hero_hurt'$", timeout=5, after=mark)
            # four hearts became three
            count = hearts.count(before)
            after = shot_when(s, win, lambda img: hearts.count(img) < count * 0.85, shot_path("bomb_after.png"))
            self.assertIsNone(box_of(after, DEBUG_BOX))
            self.assertLess(hearts.count(after), hearts.count(before) * 0.85)
            self.assertGreater(hearts.count(after), hearts.count(before) * 0.6)
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_walking_into_the_bonuses_takes_them(self):
        with Session(copy_program_folder=True) as s:
            game, win, side = start_probe(s, "bonus")
            aim_ahead(s, win, side)  # the hero faces the wall
            sound_logging_on(self, s, win)
            before = settled_shot(s, win, shot_path("bonus_before.png"))
            hearts = HealthDisplay(self, before)
            count = hearts.count(before)
            mark = len(game.log)
            key = "a" if side > 0 else "d"  # back, over both bonuses, to the stop behind
            s.keydown(win, key)
            try:
                game.wait_log(r"^sound event 'bonus_heart'$", timeout=10, after=mark)
                game.wait_log(r"^sound event 'bonus_up'$", timeout=10, after=mark)
            finally:
                s.keyup(win, key)
            # four hearts became five
            after = shot_when(s, win, lambda img: hearts.count(img) > count * 1.15, shot_path("bonus_after.png"))
            self.assertGreater(hearts.count(after), count * 1.15)
            self.assertLess(hearts.count(after), count * 1.4)
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)


if __name__ == "__main__":
    unittest.main()
