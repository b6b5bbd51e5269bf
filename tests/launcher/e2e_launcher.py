"""preflight.exe through its real window: the option buttons, the registry value "flags"
written by Play and Quit, the game started by Play, the page opened by Visit site, resizing,
and the fatal path."""
import hashlib
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

TITLE = "VOXRISE! Launcher"
NO_WINDOW = os.path.join(BUILD, "win32", "tests", "launcher_nowindow.exe")
KEY = r"HKCU\Software\Quillmoss Games\VOXRISE"
ROOT_BG = (0x10, 0x10, 0x10)


def yellow(p):
    # the blend's rounding over the dark background leaves blue at 1
    return p[0] == 0xFF and p[1] == 0xF0 and p[2] <= 1
NORMAL_FACE = (0x32, 0x32, 0x32)
OVER_FACE = (0x64, 0x64, 0x64)

# at 640 x 480 a unit is 16 pixels: the option faces are 400 x 48 from y = 104 + 64 i
OPTIONS = [(320, 128 + 64 * i) for i in range(4)]
OPTION_BOXES = [(120, 104 + 64 * i, 520, 152 + 64 * i) for i in range(4)]
PLAY, QUIT, VISIT = (536, 408), (104, 408), (320, 408)
SITE = "http://www.quillmoss-games.com/"  # the page "Visit site" opens
BUTTON_BOXES = OPTION_BOXES + [(448, 368, 624, 448), (16, 368, 192, 448), (216, 368, 424, 448)]


def read_flags(s):
    r = s.wine("reg", "query", KEY, "/v", "flags")
    if r.returncode != 0:
        return None
    m = re.search(r"flags\s+REG_DWORD\s+0x([0-9a-fA-F]+)", r.stdout)
    return int(m.group(1), 16) if m else None


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def picture(img, box):
    """A short fingerprint of a region's pixels (keeps failure messages small)."""
    return hashlib.sha1(bytes(c for p in img.region(*box) for c in p)).hexdigest()[:12]


class LauncherTest(unittest.TestCase):
    def start(self, s):
        prog = s.start("preflight.exe")
        prog.wait_log(r"^total start-up time: \d+ ms$")
        win = prog.window(TITLE)
        prog.wait_log(r"^resized screen buffer to 640x480$")
        return prog, win

    def settled(self, s, win, predicate, tries=60):
        """A screenshot for which predicate holds (the window repaints 30 times a second)."""
        img = None
        for _ in range(tries):
            img = s.screenshot(win)
            if predicate(img):
                return img
            time.sleep(0.05)
        self.fail("the window never showed the expected picture")

    def option_images(self, s, win):
        s.move(win, 5, 5)
        img = self.settled(s, win, lambda i: all(i.pixel(b[0] + 3, b[1] + 3) == NORMAL_FACE for b in OPTION_BOXES))
        return [picture(img, b) for b in OPTION_BOXES]

    def click_and_wait(self, s, win, prog, pos):
        s.click(win, *pos)
        time.sleep(0.2)

    def test_screen_toggles_and_quit_saves(self):
        with Session() as s:
            self.assertIsNone(read_flags(s))
            prog, win = self.start(s)
            self.assertEqual(s.geometry(win)[2:], (640, 480))
            s.move(win, 5, 5)
            # the pointer may have been over a button before the move: wait until no face is lit
            img = self.settled(s, win, lambda i: i.pixel(3, 3) == ROOT_BG and all(
                i.pixel(b[0] + 3, b[1] + 3) == NORMAL_FACE for b in BUTTON_BOXES))
            s.screenshot(win, save=os.path.join(s.tmp, "launcher.png"))
            # the root fills the window; the title is yellow in the top part
            self.assertEqual(img.pixel(0, 0), ROOT_BG)
            self.assertEqual(img.pixel(639, 479), ROOT_BG)
            self.assertGreater(img.count(yellow, (0, 0, 640, 100)), 500)
            self.assertEqual(img.count(yellow, (0, 100, 640, 480)), 0)
            for b in BUTTON_BOXES:
                self.assertEqual(img.pixel(b[0] + 3, b[1] + 3), NORMAL_FACE, b)
                self.assertEqual(img.pixel(b[2] - 4, b[3] - 4), NORMAL_FACE, b)
            before = [picture(img, b) for b in OPTION_BOXES]

            # hovering lights the face up
            s.move(win, *OPTIONS[1])
            self.settled(s, win, lambda i: i.pixel(OPTION_BOXES[1][0] + 3, OPTION_BOXES[1][1] + 3) == OVER_FACE)

            # full screen on, vertical sync off: only those two labels change
            self.click_and_wait(s, win, prog, OPTIONS[0])
            self.click_and_wait(s, win, prog, OPTIONS[2])
            after = self.option_images(s, win)
            self.assertNotEqual(after[0], before[0])
            self.assertEqual(after[1], before[1])
            self.assertNotEqual(after[2], before[2])
            self.assertEqual(after[3], before[3])
            self.assertIsNone(read_flags(s), "toggles do not touch the registry")

            s.click(win, *QUIT)
            self.assertEqual(prog.wait(), 0)
            self.assertEqual(read_flags(s), 1)
            log = prog.log_lines()
            self.assertIn("closing...", log)
            self.assertEqual(log[-1], "closed all systems")

    def test_stored_flags_give_the_labels_and_only_four_bits_are_written_back(self):
        with Session() as s:
            prog, win = self.start(s)
            defaults = self.option_images(s, win)
            s.key(win, "alt+F4")
            self.assertEqual(prog.wait(), 0)

            s.set_flags(0x19)  # full screen, fast voxels and an unknown bit
            prog, win = self.start(s)
            stored = self.option_images(s, win)
            self.assertNotEqual(stored[0], defaults[0])
            self.assertEqual(stored[1], defaults[1])
            self.assertNotEqual(stored[2], defaults[2])
            self.assertNotEqual(stored[3], defaults[3])
            # back to the defaults by hand: the same pictures
            for i in (0, 2, 3):
                self.click_and_wait(s, win, prog, OPTIONS[i])
            self.assertEqual(self.option_images(s, win), defaults)
            for i in (0, 2, 3):
                self.click_and_wait(s, win, prog, OPTIONS[i])
            # vertical sync twice: unchanged
            self.click_and_wait(s, win, prog, OPTIONS[2])
            self.click_and_wait(s, win, prog, OPTIONS[2])
            self.assertEqual(self.option_images(s, win), stored)
            # keys do nothing here
            s.key(win, "Return")
            s.key(win, "space")
            time.sleep(0.3)
            self.assertTrue(prog.running())
            s.click(win, *QUIT)
            self.assertEqual(prog.wait(), 0)
            self.assertEqual(read_flags(s), 0x9)

    def test_closing_the_window_discards_the_changes(self):
        with Session() as s:
            s.set_flags(4)
            prog, win = self.start(s)
            self.click_and_wait(s, win, prog, OPTIONS[1])
            s.key(win, "alt+F4")
            self.assertEqual(prog.wait(), 0)
            self.assertEqual(read_flags(s), 4)

    def test_play_writes_the_flags_and_starts_the_game(self):
        with Session() as s:
            prog, win = self.start(s)
            # a click released outside the button starts nothing
            s.mousedown(win, *PLAY)
            time.sleep(0.2)
            s.move(win, 320, 40)
            time.sleep(0.2)
            s.mouseup(win)
            time.sleep(1.0)
            self.assertTrue(prog.running())
            self.assertFalse(s.window_exists(GAME_TITLE))
            self.assertIsNone(read_flags(s))

            self.click_and_wait(s, win, prog, OPTIONS[1])  # anti-aliasing on
            s.click(win, *PLAY)
            self.assertEqual(prog.wait(), 0)
            self.assertEqual(read_flags(s), 6)
            game = s.find_window(GAME_TITLE, timeout=120)
            # the game inherits the launcher's standard output: Alt+F4 once its main loop runs
            for _ in range(1200):
                if re.search(r"(?m)^free video memory: \d+ MB$", prog.log):
                    break
                time.sleep(0.1)
            s.screenshot(game, save=os.path.join(s.tmp, "game.png"))
            s.key(game, "alt+F4")
            for _ in range(600):
                if not s.window_exists(GAME_TITLE):
                    break
                time.sleep(0.1)
            self.assertFalse(s.window_exists(GAME_TITLE))

    def test_visit_site_opens_the_page_and_the_launcher_stays(self):
        with Session() as s:
            # Wine's shell opens http addresses with winebrowser, which starts the first of the
            # "Browsers" it finds: here a script that appends its arguments to a file
            opened = os.path.join(s.tmp, "opened.txt")
            browser = os.path.join(s.tmp, "browser.sh")
            with open(browser, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % opened)
            os.chmod(browser, 0o755)
            s.wine("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", browser, "/f")
            prog, win = self.start(s)
            s.click(win, *VISIT)
            for _ in range(600):
                if read_text(opened).endswith("\n"):
                    break
                time.sleep(0.05)
            else:
                self.fail("Visit site started no browser")
            self.assertTrue(prog.running())
            s.move(win, *OPTIONS[0])
            self.settled(s, win, lambda i: i.pixel(OPTION_BOXES[0][0] + 3, OPTION_BOXES[0][1] + 3) == OVER_FACE)
            s.click(win, *QUIT)
            self.assertEqual(prog.wait(), 0)
            self.assertEqual(read_flags(s), 4)
            # the maker's page, once, and nothing else on the browser's command line
            self.assertEqual(read_text(opened), SITE + "\n")

    def test_resizing_keeps_the_design_centred(self):
        with Session() as s:
            prog, win = self.start(s)
            s.resize(win, 800, 600)
            prog.wait_log(r"^resized screen buffer to 800x600$")
            s.move(win, 5, 5)
            img = self.settled(s, win, lambda i: i.width == 800 and i.pixel(80, 60) == ROOT_BG)
            self.assertEqual(img.pixel(79, 300), (0, 0, 0))
            self.assertEqual(img.pixel(719, 539), ROOT_BG)
            self.assertEqual(img.pixel(720, 300), (0, 0, 0))
            self.assertEqual(img.pixel(400, 59), (0, 0, 0))
            # the buttons moved with it
            s.click(win, QUIT[0] + 80, QUIT[1] + 60)
            self.assertEqual(prog.wait(), 0)

    def test_play_without_the_game_says_why_and_the_launcher_stays(self):
        with Session(copy_program_folder=True) as s:
            os.unlink(os.path.join(s.folder, "game.exe"))
            prog, win = self.start(s)
            self.click_and_wait(s, win, prog, OPTIONS[1])  # anti-aliasing on
            s.click(win, *PLAY)
            box = s.find_window(TITLE + " - ERROR", timeout=30)
            m = prog.wait_log(r"^can't start '(.*)' \(code 2\)$")
            self.assertTrue(m.group(1).lower().endswith("\\bin\\game.exe"), m.group(1))
            self.assertEqual(read_flags(s), 6, "the options are stored before the start")
            time.sleep(0.3)
            s.key(box, "Return")
            for _ in range(50):
                if not s.window_exists(TITLE + " - ERROR"):
                    break
                time.sleep(0.1)
            self.assertFalse(s.window_exists(TITLE + " - ERROR"))
            # the launcher goes on: it still repaints, toggles and quits as usual
            self.assertTrue(prog.running())
            s.move(win, *OPTIONS[3])
            self.settled(s, win, lambda i: i.pixel(OPTION_BOXES[3][0] + 3, OPTION_BOXES[3][1] + 3) == OVER_FACE)
            self.click_and_wait(s, win, prog, OPTIONS[3])  # fast voxels on
            s.click(win, *QUIT)
            self.assertEqual(prog.wait(), 0)
            self.assertEqual(read_flags(s), 14)
            self.assertFalse(s.window_exists(GAME_TITLE))

    def test_a_window_that_cannot_be_created_is_fatal(self):
        with Session() as s:
            prog = s.start(NO_WINDOW)
            s.close_fatal_box(TITLE + " - FATAL ERROR")
            self.assertEqual(prog.wait(), 100)
            self.assertIn("ERROR: can't create the launcher window (code 8)", prog.log_lines())
            self.assertEqual(prog.log_lines()[-1], "closed all systems")

    def test_missing_font_is_fatal(self):
        with Session(copy_program_folder=True) as s:
            os.unlink(os.path.join(s.folder, "font.tga"))
            prog = s.start("preflight.exe")
            s.close_fatal_box(TITLE + " - FATAL ERROR")
            self.assertEqual(prog.wait(), 100)
            self.assertIn("ERROR: can't load font from font.tga", prog.log)
            self.assertIn("closed all systems", prog.log)


if __name__ == "__main__":
    unittest.main()
