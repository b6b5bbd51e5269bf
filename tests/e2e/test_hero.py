"""The hero through the real window, on whatever level the game generates: walking right
scrolls the view, Space jumps, and holding the mouse button at a wall carves it."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session  # noqa: E402
from test_frame import is_background, settled_shot  # noqa: E402

SHOTS = os.environ.get("VOXRISE_SHOTS")  # a folder for the screenshots, when looking at them


def shot_path(name):
    return os.path.join(SHOTS, name) if SHOTS else None


def start(s):
    game, win = s.start_play(("-720",))
    time.sleep(1.5)
    return game, win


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
        with Session() as s:
            game, win = start(s)
            s.move(win, 640, 330)
            before = settled_shot(s, win, shot_path("walk_before.png"))
            s.keydown(win, "d")
            time.sleep(0.35)
            s.keyup(win, "d")
            after = settled_shot(s, win, shot_path("walk_after.png"))
            self.assertGreater(before.difference(after), 0.05)
            moved = scroll(before, after)
            self.assertIsNotNone(moved, "the frames are no scroll of each other")
            self.assertGreater(moved[0], 0, "the view did not follow to the right: %r" % (moved,))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_space_jumps_and_lands(self):
        with Session() as s:
            game, win = start(s)
            s.move(win, 640, 330)
            before = settled_shot(s, win, shot_path("jump_before.png"))
            s.key(win, "space")
            # the highest view of the jump: at a high frame rate the first risen shot may be
            # only a pixel up, which the snap to whole pixels at the landing can undo
            mid, moved, rise = None, None, 0
            for i in range(16):
                time.sleep(0.05)
                shot = s.screenshot(win, shot_path("jump_mid.png"))
                moved = scroll(before, shot)
                if moved and moved[1] < rise:
                    mid, rise = shot, moved[1]
                elif mid is not None and moved and moved[1] > rise:
                    break
            # (sideways the view may move too: a woken enemy can push the hero during the jump)
            self.assertIsNotNone(mid, "the view did not rise: %r" % (moved,))
            landed = settled_shot(s, win, shot_path("jump_landed.png"))
            down = scroll(mid, landed)
            self.assertIsNotNone(down, "no fall after the jump")
            self.assertGreater(down[1], 0, "the view did not come down again: %r" % (down,))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_holding_the_mouse_button_at_a_wall_carves_it(self):
        with Session() as s:
            game, win = start(s)
            tried = []
            # around the hero: some of these cells are destructible wall in every level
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
                tried.append(((dx, dy), round(changed, 2)))
                if changed > 0.3:
                    s.screenshot(win, shot_path("carve_after.png"))
                    break
            self.assertTrue(tried, "no wall near the hero")
            self.assertGreater(tried[-1][1], 0.3, "no wall changed: %r" % (tried,))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

if __name__ == "__main__":
    unittest.main()
