"""The game's shell: window, start-up and shutdown log, the folder watcher, the fatal path."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

TESTS = os.path.join(BUILD, "win32", "tests")


class ShellTest(unittest.TestCase):
    def test_window_startup_and_close(self):
        with Session() as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time: \d+ ms$")
            path = game.wait_log(r"^app path: '(.*)'$").group(1)
            self.assertTrue(path.endswith("\\bin\\"), path)
            self.assertTrue(path.startswith("Z:\\"), path)
            win = game.window(GAME_TITLE)
            _, _, w, h = s.geometry(win)
            self.assertEqual((w, h), (640, 360))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)
            lines = game.log_lines()
            self.assertIn("closing...", lines)
            self.assertEqual(lines[-1], "closed all systems")
            self.assertLess(lines.index("closing..."), lines.index("closed all systems"))

    def test_renaming_a_file_is_logged(self):
        with Session(copy_program_folder=True) as s:
            with open(os.path.join(s.folder, "probe.txt"), "w") as f:
                f.write("x")
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time")
            win = game.window(GAME_TITLE)
            mark = len(game.log)
            os.rename(os.path.join(s.folder, "probe.txt"), os.path.join(s.folder, "renamed.txt"))
            game.wait_log(r"^file removed 'probe\.txt'$", after=mark)
            game.wait_log(r"^file added 'renamed\.txt'$", after=mark)
            log = game.log[mark:]
            self.assertLess(log.index("file removed 'probe.txt'"), log.index("file added 'renamed.txt'"))
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    def test_failed_assertion_is_fatal(self):
        with Session() as s:
            prog = s.start(os.path.join(TESTS, "assert_probe.exe"))
            s.close_fatal_box(GAME_TITLE + " - FATAL ERROR")
            self.assertEqual(prog.wait(), 100)
            m = re.search(r"(\S*assert_probe\.cpp)\((\d+)\): failed ASSERT\(1 \+ 1 == 3\)", prog.stderr)
            self.assertIsNotNone(m, prog.stderr)
            self.assertIn("ERROR: %s(%s): failed ASSERT(1 + 1 == 3)" % (m.group(1), m.group(2)), prog.log)
            # the shutdown sequence runs after the box is closed
            self.assertIn("closed all systems", prog.log)


if __name__ == "__main__":
    unittest.main()
