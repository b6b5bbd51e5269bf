"""The game from its title screen to its end screen through the real window: the screens,
their buttons clicked where the layout puts them, and the sound events they raise (F3)."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, Session, gui_unit, menu_button  # noqa: E402
from test_frame import settled_shot  # noqa: E402
from test_sound import game_plays_sound, read_capture, windows_path  # noqa: E402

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


def wait_sound(game, name, after=0, timeout=30):
    return game.wait_log(r"^sound event '%s'$" % name, timeout=timeout, after=after)


def start_title(s, args=("-720",), env=None):
    game = s.start("game.exe", list(args), env=env)
    game.wait_log(r"^total start-up time: \d+ ms$", timeout=120)
    win = game.window(GAME_TITLE)
    return game, win


def click_menu(s, win, screen, text):
    _, _, w, h = s.geometry(win)
    s.click(win, *menu_button(w, h, screen, text))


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
            img = settled_shot(s, win, shot_path("title.png"))
            w, h = img.width, img.height
            u = gui_unit(w, h)
            left = (w - 40 * u) // 2
            self.assertGreater(img.count(is_menu_background), w * h // 2)
            # "VOXRISE!" in yellow at four times the scale, two units from the top
            title_box = (left, 2 * u, left + 40 * u, 2 * u + 4 * u)
            self.assertGreater(img.count(lambda p: near(p, TITLE_YELLOW), title_box), 100)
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
            game, win = start_title(s)
            s.key(win, "F3")
            game_started = len(game.log)
            click_menu(s, win, "title", "Play")
            wait_sound(game, "start_level", after=game_started)
            self.assertEqual(sound_events(game, game_started)[:2], ["new_game", "start_level"])
            s.key(win, "alt+F4")
            assert_whole_shutdown(self, game)

    @unittest.skipUnless(game_plays_sound(), "game.exe does not start the sound yet")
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


if __name__ == "__main__":
    unittest.main()
