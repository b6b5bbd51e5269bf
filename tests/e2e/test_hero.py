"""The hero through the real window, on a known level (play_probe.exe builds it from a fixed
random state; see test_frame): walking right scrolls the view, Space jumps straight up and
lands, and holding the mouse button at a wall carves it."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session  # noqa: E402
from test_frame import frames_drawn, is_background, settled_shot, start_known  # noqa: E402

SHOTS = os.environ.get("VOXRISE_SHOTS")  # a folder for the screenshots, when looking at them


def shot_path(name):
    return os.path.join(SHOTS, name) if SHOTS else None


def row(img, y, x0, x1):
    return img.data[(y * img.width + x0) * 3:(y * img.width + x1) * 3]


def scroll(before, after, max_dx=700, max_dy=90):
    """The (dx, dy) for which after(x, y) == before(x + dx, y + dy) on most sampled rows
    with world content, or None. Segments of after's rows are looked up in before's rows."""
    votes = {}
    w = before.width
    for y in range(200, before.height - 120, 24):
        for x0 in (200, 540, 880):
            seg = row(after, y, x0, x0 + 160)
            world = sum(1 for i in range(0, len(seg), 3) if not is_background(tuple(seg[i:i + 3])))
            if world < 60:
                continue
            for dy in range(-max_dy, max_dy + 1):
                yy = y + dy
                if not 0 <= yy < before.height:
                    continue
                hay = row(before, yy, 0, w)
                at = hay.find(seg)
                while at >= 0 and at % 3:
                    at = hay.find(seg, at + 1)
                if at >= 0:
                    dx = at // 3 - x0
                    if -max_dx <= dx <= max_dx:
                        votes[(dx, dy)] = votes.get((dx, dy), 0) + 1
    if not votes:
        return None
    best = max(votes, key=votes.get)
    return best if votes[best] >= 3 else None


def world_share(img, cx, cy, r):
    box = (cx - r, cy - r, cx + r, cy + r)
    return img.count(lambda p: not is_background(p), box) / float((2 * r) ** 2)


def region_difference(a, b, cx, cy, r):
    ra, rb = a.region(cx - r, cy - r, cx + r, cy + r), b.region(cx - r, cy - r, cx + r, cy + r)
    return sum(1 for p, q in zip(ra, rb) if p != q) / float(len(ra))


class HeroTest(unittest.TestCase):
    def test_walking_right_scrolls_the_view(self):
        with Session(copy_program_folder=True) as s:
            game, win = start_known(s)
            s.move(win, 640, 330)
            frames_drawn(game, len(game.log))
            before = settled_shot(s, win, shot_path("walk_before.png"))
            # a press of a third of a second; again when the view stayed (a loaded machine may
            # take the press and the release in one step, which walks nowhere), up to 3 times
            for _ in range(3):
                s.keydown(win, "d")
                time.sleep(0.35)
                s.keyup(win, "d")
                after = settled_shot(s, win, shot_path("walk_after.png"))
                if after.difference(before) > 0:
                    break
            self.assertGreater(before.difference(after), 0.05)
            moved = scroll(before, after)
            self.assertIsNotNone(moved, "the frames are no scroll of each other")
            self.assertGreater(moved[0], 0, "the view did not follow to the right: %r" % (moved,))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_space_jumps_and_lands(self):
        with Session(copy_program_folder=True) as s:
            game, win = start_known(s)
            s.move(win, 640, 330)
            # the view follows the aim too: let it come to rest at the new pointer first
            frames_drawn(game, len(game.log))
            before = settled_shot(s, win, shot_path("jump_before.png"))
            s.key(win, "space")
            # the frames of the second and a half after the picture first changes, looked at
            # afterwards (a jump lasts about 0.8 s: shots taken one after another catch it in the
            # air even when slow; under load the key can take a second to show)
            shots, end, last = [], None, time.time() + 8.0
            while time.time() < (end or last):
                shots.append(s.screenshot(win))
                if end is None and shots[-1].difference(before) > 0.01:
                    end = min(time.time() + 1.5, last)
            moves = [scroll(before, shot, max_dy=300) for shot in shots]  # a jump is ~230 pixels
            risen = [m for m in moves if m and m[1] <= -6]
            self.assertTrue(risen, "the view did not rise: %r" % (moves,))
            self.assertFalse([m for m in risen if m[0] != 0], "the view moved sideways: %r" % (moves,))
            # and down again, by more than a voxel (6 pixels) from its highest
            landed = settled_shot(s, win, shot_path("jump_landed.png"))
            rest = scroll(before, landed, max_dy=300)
            self.assertIsNotNone(rest, "no view after the jump")
            self.assertEqual(rest[0], 0, "the view moved sideways: %r" % (rest,))
            self.assertGreater(rest[1], min(m[1] for m in risen) + 6, "the view did not come down: %r %r"
                               % (rest, moves))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_holding_the_mouse_button_at_a_wall_carves_it(self):
        with Session(copy_program_folder=True) as s:
            game, win = start_known(s)
            tried = []
            # around the hero: on the known level the first of these on a wall is destructible
            for dx, dy in ((200, 10), (-200, 10), (0, 90), (140, 70), (-140, 70), (250, -60)):
                x, y = 640 + dx, 360 + dy
                s.move(win, x, y)
                time.sleep(0.6)
                before = s.screenshot(win)
                if world_share(before, x, y, 12) < 0.9:
                    continue
                # real button events (XTEST) at the pointer, as a player's
                s.x("xdotool", "mousedown", "1")
                time.sleep(0.5)
                s.x("xdotool", "mouseup", "1")
                time.sleep(0.8)
                after = s.screenshot(win)
                # the hole stays where it was cut in the world, wherever the view went
                sx, sy = scroll(before, after) or (0, 0)
                r = 18
                wx, wy = x - sx, y - sy
                changed = sum(1 for yy in range(wy - r, wy + r) for xx in range(wx - r, wx + r)
                              if after.pixel(xx, yy) != before.pixel(xx + sx, yy + sy)) / float((2 * r) ** 2)
                tried.append(((dx, dy), changed))
                if changed > 0.2:
                    s.screenshot(win, shot_path("carve_after.png"))
                    break
            self.assertTrue(tried, "no wall near the hero")
            self.assertGreater(tried[-1][1], 0.2, "no wall changed: %r" % ([(d, round(c, 2)) for d, c in tried],))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

if __name__ == "__main__":
    unittest.main()
