"""The level viewer through the real window, on whatever level the game generates: F5 shows
the position text and the map of the level with the visible area on it, the mouse pans the
view while the level stands still, Escape and F5 return to play, Space drops the hero where
the view is, a wall carved in play shows on the map at the next visit, and while another
window has the focus the viewer leaves the cursor and the view alone."""
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session  # noqa: E402
from test_frame import close, settled_shot  # noqa: E402
from test_hero import scroll  # noqa: E402

SHOTS = os.environ.get("VOXRISE_SHOTS")  # a folder for the screenshots, when looking at them

W, H = 1280, 720  # "-720": a pixel scale of 6
CX, CY = W // 2, H // 2
MAP_W, MAP_H = 1024, 64
MAP_BOX = (0, H - MAP_H, MAP_W, H)
TEXT_BOX = (0, H - MAP_H - 40, 400, H - MAP_H)
TEXT_GREEN = (0x64, 0xFF, 0x64)
TINT, TINT_ALPHA = (0x66, 0xFF, 0x66), 0x44 / 255.0  # the visible area over the map


def shot_path(name):
    return os.path.join(SHOTS, name) if SHOTS else None


def start(s):
    game, win = s.start_play(["-720"])
    s.move(win, CX, CY)
    # the bombs of a new level go off two seconds into play: let them, so that only the test
    # changes the world
    time.sleep(3.5)
    return game, win


def text_pixels(img):
    return img.count(lambda p: all(abs(p[i] - TEXT_GREEN[i]) <= 6 for i in range(3)), TEXT_BOX)


def tinted(p, q):
    """p is q under the translucent green of the visible area."""
    want = [q[i] * (1 - TINT_ALPHA) + TINT[i] * TINT_ALPHA for i in range(3)]
    return all(abs(p[i] - want[i]) <= 3 for i in range(3)) and any(abs(p[i] - q[i]) > 3 for i in range(3))


def map_pixels(img):
    """The map's pixels by texel (tx, ty), texel row 0 at the bottom of the window."""
    return {(x, H - 1 - y): img.pixel(x, y) for y in range(MAP_BOX[1], MAP_BOX[3]) for x in range(MAP_W)}


def area_texels(img, ref):
    """Texels where img shows the visible area and ref does not."""
    a, b = map_pixels(img), map_pixels(ref)
    return [t for t, p in a.items() if tinted(p, b[t])]


def area_columns(img, ref):
    """Map columns where img shows the visible area and ref does not, on 8 rows or more."""
    cols = {}
    for t in area_texels(img, ref):
        cols[t[0]] = cols.get(t[0], 0) + 1
    return sorted(c for c, n in cols.items() if n >= 8)


def map_changes(a, b):
    """Texels that differ between two map pictures other than by the visible area's tint."""
    pa, pb = map_pixels(a), map_pixels(b)
    return [t for t in pa if pa[t] != pb[t] and not tinted(pa[t], pb[t]) and not tinted(pb[t], pa[t])]


def pointer(s):
    """The pointer's place on the screen."""
    out = s.x("xdotool", "getmouselocation", "--shell")
    return tuple(int(re.search(r"(?m)^%s=(-?\d+)$" % k, out).group(1)) for k in ("X", "Y"))


def unpanned_changes(img, ref):
    """Pixels that differ between two pictures of the viewer in the world above the crosshairs
    of the test that uses it, in the position text and in the map: 0 when the view has not
    moved."""
    boxes = ((0, 0, W, CY - 180), (0, TEXT_BOX[1], W, H))
    return sum(a != b for box in boxes for a, b in zip(img.region(*box), ref.region(*box)))


def wait_shot(s, win, test, what, timeout=30.0):
    """The first screenshot for which test(img) holds; fails after timeout seconds."""
    end = time.time() + timeout
    while True:
        img = s.screenshot(win)
        if test(img):
            return img
        if time.time() > end:
            raise AssertionError("no %s within %ss" % (what, timeout))
        time.sleep(0.1)


def open_viewer(s, win, save=None):
    s.key(win, "F5")
    wait_shot(s, win, lambda img: text_pixels(img) > 100, "viewer")
    return settled_shot(s, win, save)


def wait_play(s, win):
    """Waits until the viewer's overlay has gone."""
    return wait_shot(s, win, lambda img: text_pixels(img) < 20, "play")


def pan(s, win, dx, dy, before):
    """Moves the mouse (dx, dy) away from the window centre, where the viewer puts it back,
    and returns the picture once the view has moved and stopped."""
    s.move(win, CX + dx, CY + dy)
    wait_shot(s, win, lambda img: img.difference(before) > 0, "pan")
    return settled_shot(s, win)


class ViewerTest(unittest.TestCase):
    def test_f5_shows_the_map_and_the_text_and_escape_returns(self):
        with Session() as s:
            game, win = start(s)
            play = settled_shot(s, win, shot_path("viewer_play.png"))
            self.assertLess(text_pixels(play), 20)
            view = open_viewer(s, win, shot_path("viewer_open.png"))
            # "VIEW MODE x y" in green just above the map
            self.assertGreater(text_pixels(view), 100)
            # the map along the bottom: the level in many colours
            self.assertGreater(len(view.colours(MAP_BOX)), 30)
            self.assertGreater(len(map_changes(view, play)), MAP_W * MAP_H // 2)
            # the level stands still: nothing moves while the viewer is open
            time.sleep(1.0)
            self.assertEqual(s.screenshot(win).difference(view), 0.0)
            # Escape: play again, the camera back on the hero, no map and no text
            s.key(win, "Escape")
            wait_play(s, win)
            back = settled_shot(s, win, shot_path("viewer_escaped.png"))
            self.assertGreater(len(map_changes(back, view)), MAP_W * MAP_H // 2)
            moved = scroll(play, back)
            self.assertIsNotNone(moved, "play does not show the hero's place again")
            self.assertLessEqual(abs(moved[0]) + abs(moved[1]), 24, moved)
            # an unchanged level gives the same map at the next visit
            again = open_viewer(s, win)
            self.assertEqual(map_changes(again, view), [])
            close(self, s, game, win)

    def test_the_mouse_pans_the_view_and_f5_returns(self):
        with Session() as s:
            game, win = start(s)
            first = open_viewer(s, win, shot_path("viewer_pan0.png"))
            # 40 pixels right of the centre: 20 units, 120 screen pixels; once
            right = pan(s, win, 40, 0, first)
            moved = scroll(first, right)
            self.assertIsNotNone(moved)
            # (the view snaps to whole pixels: a camera between two may round either way)
            self.assertLessEqual(abs(moved[0] - 120), 1, moved)
            self.assertEqual(moved[1], 0)
            # the visible area moved 5 texels right on the map
            self.assertEqual(len(area_columns(right, first)), 5, area_columns(right, first))
            # 30 pixels up: 15 units up, the picture 90 pixels down
            up = pan(s, win, 0, -30, right)
            moved = scroll(right, up, max_dy=100)
            self.assertIsNotNone(moved)
            self.assertEqual(moved[0], 0)
            self.assertLessEqual(abs(moved[1] + 90), 1, moved)
            # nothing moves while the mouse rests
            time.sleep(1.0)
            self.assertEqual(s.screenshot(win).difference(up), 0.0)
            s.key(win, "F5")
            wait_play(s, win)
            close(self, s, game, win)

    def test_an_inactive_window_neither_pans_nor_takes_the_cursor(self):
        with Session() as s:
            game, win = start(s)
            open_viewer(s, win)
            # another X window takes the focus, as after Alt+Tab, and the game's goes inactive
            other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "elsewhere"], env=s.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                found = s.x("xdotool", "search", "--sync", "--name", "^xmessage$").split()
                s.x("xdotool", "windowfocus", "--sync", found[0])
                # the pointer over the game's window, off its centre, stays where it was put
                # (while the window was still active, the viewer took it back)
                x0, y0, _, _ = s.geometry(win)
                spot = (x0 + CX + 200, y0 + CY - 150)
                end = time.time() + 15
                while True:
                    s.x("xdotool", "mousemove", *map(str, spot))
                    time.sleep(0.5)
                    if pointer(s) == spot:
                        break
                    self.assertLess(time.time(), end, "the viewer keeps taking the cursor back")
                still = settled_shot(s, win, shot_path("viewer_inactive.png"))
                # and moving it on neither pans the view nor brings it back
                spot = (spot[0] + 100, spot[1] + 80)
                s.x("xdotool", "mousemove", *map(str, spot))
                time.sleep(1.0)
                self.assertEqual(pointer(s), spot)
                self.assertEqual(unpanned_changes(s.screenshot(win), still), 0)
            finally:
                other.kill()
                other.wait()
            # a click there makes the window active again: the cursor goes back to the centre,
            # and the view does not pan by where the click was
            s.click(win, spot[0] - x0, spot[1] - y0)
            centre = (x0 + CX, y0 + CY)
            end = time.time() + 15
            while pointer(s) != centre:
                self.assertLess(time.time(), end, "the window did not take the cursor back")
                time.sleep(0.1)
            self.assertEqual(unpanned_changes(settled_shot(s, win), still), 0)
            close(self, s, game, win)

    def test_space_drops_the_hero_where_the_view_is(self):
        with Session() as s:
            game, win = start(s)
            at_hero = open_viewer(s, win)
            # 200 units right (the level runs on well beyond its start room)
            there = at_hero
            for _ in range(5):
                there = pan(s, win, 80, 0, there)
            s.screenshot(win, shot_path("viewer_drop_view.png"))
            # the visible area went 50 texels right on the map
            moved_to = area_columns(there, at_hero)
            self.assertEqual(len(moved_to), 50, moved_to)
            s.key(win, "space")
            dropped = time.time()
            wait_play(s, win)
            s.screenshot(win, shot_path("viewer_dropped.png"))
            # play goes on around the dropped hero, who may fall, or ride off on a walking
            # enemy's back (30 units a second) where one passes below; the viewer opened again
            # shows the visible area where the view was, not where the hero came from
            time.sleep(0.5)
            ridden = 30 * (time.time() - dropped + 0.5) / 4  # texels, with the keys' delay
            later = open_viewer(s, win, shot_path("viewer_drop_again.png"))
            moved_later = area_columns(later, at_hero)
            self.assertTrue(moved_later, "the view went back to the hero's old place")
            self.assertLessEqual(abs(moved_later[-1] - moved_to[-1]), 2 + ridden, (moved_to, moved_later))
            s.key(win, "Escape")
            wait_play(s, win)
            close(self, s, game, win)

    def test_a_wall_carved_in_play_shows_on_the_map_at_the_next_visit(self):
        with Session() as s:
            game, win = start(s)
            before = open_viewer(s, win, shot_path("viewer_map_before.png"))
            s.key(win, "Escape")
            wait_play(s, win)
            # fire at the floor beside the hero's feet, then at the walls around; a bullet
            # that finds no wall where it was aimed carves where it lands, maybe off screen
            tried = []
            for dx, dy in ((60, 80), (-60, 80), (120, 70), (-120, 70), (200, 10), (-200, 10), (0, -90)):
                s.move(win, CX + dx, CY + dy)
                time.sleep(0.6)
                # real button events (XTEST) at the pointer, as a player's
                s.x("xdotool", "mousedown", "1")
                time.sleep(0.5)
                s.x("xdotool", "mouseup", "1")
                time.sleep(0.5)
                s.move(win, CX, CY)
                after = open_viewer(s, win, shot_path("viewer_map_after.png"))
                changes = map_changes(after, before)
                tried.append(((dx, dy), len(changes)))
                if changes:
                    break
                s.key(win, "Escape")
                wait_play(s, win)
            self.assertTrue(changes, "no carved wall on the map: %r" % (tried,))
            # a few texels: the holes, not a map drawn anew elsewhere
            self.assertLess(len(changes), 100, tried)
            s.key(win, "F5")
            wait_play(s, win)
            close(self, s, game, win)


if __name__ == "__main__":
    unittest.main()
