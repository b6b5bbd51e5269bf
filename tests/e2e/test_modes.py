"""The game from its title screen to its end screen through the real window: the screens,
their buttons clicked where the layout puts them, and the sound events they raise (F3)."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BUILD, FONT_HEIGHT, GAME_TITLE, Session, gui_point, gui_unit, menu_button,  # noqa: E402
                     windows_path)
from test_sound import read_capture  # noqa: E402

SHOTS = os.environ.get("VOXRISE_SHOTS")  # a folder for the screenshots, when looking at them

MENU_A = (0x99, 0x72, 0x3F)  # the menu background's two colours
MENU_B = (0x4C, 0x30, 0x10)
TITLE_YELLOW = (0xFF, 0xF0, 0x00)


def shot_path(name):
    return os.path.join(SHOTS, name) if SHOTS else None


def is_menu_background(p):
    t = (p[0] - MENU_B[0]) / (MENU_A[0] - MENU_B[0])
    if not -0.02 <= t <= 1.02:
        return False
    return all(abs(p[i] - (MENU_B[i] + t * (MENU_A[i] - MENU_B[i]))) <= 2.5 for i in (1, 2))


def near(p, q, tol=8):
    return all(abs(a - b) <= tol for a, b in zip(p, q))


def sound_events(game, after=0):
    prefix = "sound event '"
    return [l[len(prefix):-1] for l in game.log[after:].splitlines() if l.startswith(prefix)]


def sound_events_from(game, after, first):
    """The sound events from the first one of that name on (the level's own sounds before it
    are whatever the generated level makes)."""
    events = sound_events(game, after)
    return events[events.index(first):] if first in events else events


def wait_sound(game, name, after=0, timeout=30):
    return game.wait_log(r"^sound event '%s'$" % name, timeout=timeout, after=after)


def start_title(s, args=("-720",), env=None):
    game = s.start("game.exe", list(args), env=env)
    game.wait_log(r"^total start-up time: \d+ ms$", timeout=120)
    win = game.window(GAME_TITLE)
    return game, win


def ctrl_f1(s, game, win, after):
    """Finishes the level: F1 while Ctrl is held, until the elevator starts."""
    s.keydown(win, "ctrl")
    try:
        s.key(win, "F1")
        wait_sound(game, "voxrise_elevator", after=after)
    finally:
        s.keyup(win, "ctrl")


def play_logging_sounds(s):
    """The title screen with sound-event logging on (F3), then "Play" until the level starts."""
    game, win = start_title(s)
    s.key(win, "F3")
    mark = len(game.log)
    click_menu(s, win, "title", "Play")
    wait_sound(game, "start_level", after=mark)
    return game, win, mark


def click_menu(s, win, screen, text):
    _, _, w, h = s.geometry(win)
    s.click(win, *menu_button(w, h, screen, text))


def shot_when(s, win, ready, what, save=None, timeout=20):
    """The first screenshot for which ready(image) holds (frames can come late under load)."""
    end = time.time() + timeout
    while True:
        img = s.screenshot(win, save)
        if ready(img):
            return img
        if time.time() > end:
            raise AssertionError("%s not on screen within %ss" % (what, timeout))
        time.sleep(0.2)


def yellow_in(box):
    return lambda img: img.count(lambda p: near(p, TITLE_YELLOW), box)


def menu_shown(img):
    return img.count(is_menu_background) > img.width * img.height // 2


def assert_whole_shutdown(test, game):
    test.assertEqual(game.wait(), 0)
    lines = game.log_lines()
    test.assertEqual(lines[-1], "closed all systems")
    test.assertLess(lines.index("closing..."), lines.index("closed all systems"))
    test.assertEqual(lines.count("closing..."), 1)


class TitleTest(unittest.TestCase):
    def test_title_screen_shows_and_quit_ends_the_game(self):
        with Session() as s:
            game, win = start_title(s)
            # park the pointer off the buttons, so their faces show their normal colour
            s.move(win, 20, 20)
            _, _, w, h = s.geometry(win)
            u = gui_unit(w, h)
            left = (w - 40 * u) // 2
            x, y = menu_button(w, h, "title", "Play")
            play_face = (x - 5 * u, y - 2 * u, x + 5 * u, y + 2 * u)
            img = shot_when(s, win, lambda i: menu_shown(i) and i.count(lambda p: p == (0x32, 0x32, 0x32), play_face)
                            > 20 * u * u, "the title screen", shot_path("title.png"))
            # "VOXRISE!" in yellow at four times the scale, two units from the top
            self.assertGreater(yellow_in((left, 2 * u, left + 40 * u, 2 * u + 4 * u))(img), 100)
            # the two buttons' dark faces with their light text
            for text in ("Play", "Quit"):
                x, y = menu_button(w, h, "title", text)
                face = (x - 5 * u, y - 2 * u, x + 5 * u, y + 2 * u)
                self.assertGreater(img.count(lambda p: p == (0x32, 0x32, 0x32), face), 20 * u * u, text)
                self.assertGreater(img.count(lambda p: near(p, (0xC8, 0xC8, 0xC8)), face), u, text)
            # no world is drawn, no fatal line
            self.assertFalse([l for l in game.log_lines() if l.startswith("ERROR:")])
            click_menu(s, win, "title", "Quit")
            assert_whole_shutdown(self, game)

    def test_play_starts_level_one(self):
        with Session() as s:
            game, win, game_started = play_logging_sounds(s)
            self.assertEqual(sound_events(game, game_started)[:2], ["new_game", "start_level"])
            s.key(win, "alt+F4")
            assert_whole_shutdown(self, game)

    def test_title_music_plays_while_the_title_screen_is_up(self):
        with Session() as s:
            capture = os.path.join(s.tmp, "capture.wav")
            game, win = start_title(s, ("-360",), env={"VOXRISE_AUDIO_CAPTURE": windows_path(capture)})
            time.sleep(4.0)
            left, _ = read_capture(capture)
            rate = 44100
            # the level start's jingle is over within a second; the music goes on under the title
            title = left[rate:]
            self.assertGreater(len(title), 2 * rate)
            blocks = [title[i:i + rate // 10] for i in range(0, len(title) - rate // 10, rate // 10)]
            sounding = sum(1 for b in blocks if max(abs(x) for x in b) > 0.02)
            self.assertGreater(sounding / len(blocks), 0.9, "title music missing")
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)


def upgrade_row_button(width, height, row, sign):
    """The middle of row i's "+" or "-" on the upgrade screen: s = 0.75 unit faces in a border
    of one font pixel, hung left of the 3 unit right column by -1.5 or -2.5 units."""
    u = gui_unit(width, height)
    b = u / FONT_HEIGHT
    s = u - 2 * b
    right = 4.5 * u if sign == "+" else 5.5 * u
    x, y = gui_point(width, height, 24, 9 + row)
    return int(x + right - s / 2 - b), int(y + s / 2 + b)


class JourneyTest(unittest.TestCase):
    def test_title_to_end_screen_and_quit(self):
        with Session() as s:
            game, win, _ = play_logging_sounds(s)
            _, _, w, h = s.geometry(win)
            # Ctrl+F1 finishes level 1: the elevator rides to the upgrade screen
            mark = len(game.log)
            ctrl_f1(s, game, win, mark)
            wait_sound(game, "upgrade_screen", after=mark)
            self.assertEqual(sound_events_from(game, mark, "voxrise_elevator"), ["voxrise_elevator", "upgrade_screen"])
            s.move(win, 10, 10)
            u = gui_unit(w, h)
            left = (w - 40 * u) // 2
            # "REACHED LEVEL 2" in yellow five units down, the three rows in grey
            reached = yellow_in((left, 5 * u, left + 40 * u, 6 * u))
            img = shot_when(s, win, lambda i: menu_shown(i) and reached(i) > 50, "the upgrade screen",
                            shot_path("upgrade.png"))
            rows = (left, 9 * u, left + 24 * u, 12 * u)
            self.assertGreater(img.count(lambda p: near(p, (0xC8, 0xC8, 0xC8)), rows), 100)
            # "+" on the fire rate (3 of the 5 points), then GO!
            mark = len(game.log)
            s.click(win, *upgrade_row_button(w, h, 1, "+"))
            wait_sound(game, "upgrade_plus", after=mark)
            # the rest turned red
            shot_when(s, win, lambda i: i.count(lambda p: near(p, (0xAA, 0, 0)), rows) > 50, "red rows",
                      shot_path("upgrade_plus.png"))
            mark = len(game.log)
            click_menu(s, win, "upgrade", "GO!")
            wait_sound(game, "start_level", after=mark)
            self.assertEqual(sound_events(game, mark)[:2], ["upgrade_accept", "start_level"])
            # level 2 finished: the end screen
            mark = len(game.log)
            ctrl_f1(s, game, win, mark)
            wait_sound(game, "end_demo_screen", after=mark)
            self.assertEqual(sound_events_from(game, mark, "voxrise_elevator"), ["voxrise_elevator", "end_demo_screen"])
            s.move(win, 10, 10)
            # "VOXRISE!" and "End of DEMO" in yellow
            titles = yellow_in((left, 1 * u, left + 40 * u, 7 * u))
            shot_when(s, win, lambda i: menu_shown(i) and titles(i) > 200, "the end screen", shot_path("end.png"))
            click_menu(s, win, "end", "Quit")
            assert_whole_shutdown(self, game)

    def test_restart_on_the_end_screen_starts_level_one(self):
        with Session() as s:
            game, win, _ = play_logging_sounds(s)
            for screen in ("upgrade_screen", "end_demo_screen"):
                mark = len(game.log)
                ctrl_f1(s, game, win, mark)
                wait_sound(game, screen, after=mark)
                if screen == "upgrade_screen":
                    mark = len(game.log)
                    click_menu(s, win, "upgrade", "GO!")
                    wait_sound(game, "start_level", after=mark)
            mark = len(game.log)
            click_menu(s, win, "end", "Restart")
            wait_sound(game, "start_level", after=mark)
            self.assertEqual(sound_events(game, mark)[:1], ["start_level"])  # no sound of its own
            # a new game: the next exit leads to the upgrade screen again
            mark = len(game.log)
            ctrl_f1(s, game, win, mark)
            wait_sound(game, "upgrade_screen", after=mark)
            s.key(win, "alt+F4")
            assert_whole_shutdown(self, game)


BEVEL_NORMAL = (0x50, 0x50, 0x50)  # the light left border of a button's normal face
BEVEL_LIT = (0x82, 0x82, 0x82)  # of its hovered and pressed faces


def face_left(img, colour, x0, x1, y):
    """The first x in [x0, x1) of row y with that colour, or None."""
    return next((x for x in range(x0, x1) if img.pixel(x, y) == colour), None)


def release_over_button(s, game, win, screen, text, press=None):
    """Drags the held left button onto a menu button and lets it go there. With `press` the
    button goes down there first; without it, it is already held. The pointer's own button is
    used (no --window), as a player's is. Returns once the button shows its hovered face
    (which only a handled release brings while the pointer stays on it): the pressed face
    sits one font pixel right of the other two, the hovered one where the normal one was."""
    _, _, w, h = s.geometry(win)
    u = gui_unit(w, h)
    x, y = menu_button(w, h, screen, text)
    row = (x - 7 * u, x, y - u)
    if press:
        s.move(win, *press)
    normal = face_left(shot_when(s, win, lambda i: face_left(i, BEVEL_NORMAL, *row) is not None,
                                 "%s normal" % text), BEVEL_NORMAL, *row)
    if press:
        s.x("xdotool", "mousedown", "1")
    s.move(win, x, y)
    shot_when(s, win, lambda i: face_left(i, BEVEL_LIT, *row) == normal + u // FONT_HEIGHT, "%s pressed" % text)
    s.x("xdotool", "mouseup", "1")
    shot_when(s, win, lambda i: menu_shown(i) and face_left(i, BEVEL_LIT, *row) == normal, "%s hovered" % text,
              shot_path("stray_release_%s.png" % screen))


class StrayReleaseTest(unittest.TestCase):
    """A button's command needs the press and the release on that button."""

    def test_a_drag_released_over_play_leaves_the_title_screen(self):
        with Session() as s:
            game, win = start_title(s)
            s.key(win, "F3")
            mark = len(game.log)
            release_over_button(s, game, win, "title", "Play", press=(10, 10))
            self.assertNotIn("new_game", sound_events(game, mark))
            self.assertNotIn("final path:", game.log[mark:].splitlines())  # no level was built
            # a whole click on the button still plays
            mark = len(game.log)
            click_menu(s, win, "title", "Play")
            wait_sound(game, "start_level", after=mark)
            self.assertEqual(sound_events(game, mark)[:2], ["new_game", "start_level"])
            s.key(win, "alt+F4")
            assert_whole_shutdown(self, game)

    def test_fire_held_through_the_elevator_and_released_over_go_keeps_the_upgrade_screen(self):
        with Session() as s:
            game, win, _ = play_logging_sounds(s)
            s.move(win, 10, 10)
            s.x("xdotool", "mousedown", "1")
            mark = len(game.log)
            try:
                ctrl_f1(s, game, win, mark)
                wait_sound(game, "upgrade_screen", after=mark)
            except Exception:
                s.x("xdotool", "mouseup", "1")
                raise
            release_over_button(s, game, win, "upgrade", "GO!")
            self.assertNotIn("upgrade_accept", sound_events(game, mark))
            self.assertNotIn("start_level", sound_events(game, mark))
            mark = len(game.log)
            click_menu(s, win, "upgrade", "GO!")
            wait_sound(game, "start_level", after=mark)
            self.assertEqual(sound_events(game, mark)[:2], ["upgrade_accept", "start_level"])
            s.key(win, "alt+F4")
            assert_whole_shutdown(self, game)


GAMEOVER_PROBE = os.path.join(BUILD, "win32", "tests", "gameover_probe.exe")


class GameOverTest(unittest.TestCase):
    def test_a_dead_hero_shows_game_over_and_a_click_returns_to_the_title(self):
        # the game with F12 taking the hero's health (gameover_probe.exe as game.exe)
        with Session(copy_program_folder=True) as s:
            shutil.copy(GAMEOVER_PROBE, os.path.join(s.folder, "game.exe"))
            game, win = s.start_play(("-720",), folder=s.folder)
            s.key(win, "F3")
            mark = len(game.log)
            s.key(win, "F12")
            wait_sound(game, "hero_dead", after=mark)
            wait_sound(game, "game_over", after=mark)
            s.move(win, 10, 10)
            _, _, w, h = s.geometry(win)
            # "GAME OVER" in white at five times the font scale in the middle, a black copy
            # 2 pixels right and below
            box = (w // 2 - 500, h // 2 - 80, w // 2 + 500, h // 2 + 80)
            img = shot_when(s, win, lambda i: i.count(lambda p: p == (255, 255, 255), box) > 2000, "GAME OVER",
                            shot_path("game_over.png"))
            white = [(x, y) for x in range(box[0], box[2]) for y in range(box[1], box[3])
                     if img.pixel(x, y) == (255, 255, 255)]
            shadow = sum(1 for x, y in white if img.pixel(x + 2, y + 2) in ((0, 0, 0), (255, 255, 255)))
            self.assertGreater(shadow / len(white), 0.95)
            mark = len(game.log)
            s.click(win, w // 2, h // 2)
            wait_sound(game, "title_screen", after=mark)
            shot_when(s, win, menu_shown, "the title screen")
            s.key(win, "alt+F4")
            assert_whole_shutdown(self, game)


if __name__ == "__main__":
    unittest.main()
