"""Input through the real window: the engine's shell with the input_echo hooks, which log the
settings, the window's state when it changes and every event popped in each step, driven with
xdotool."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

ECHO = os.path.join(BUILD, "win32", "tests", "input_echo.exe")

EVENT = re.compile(r"^event kind=(\d+) key=(\d+) x=(-?\d+) y=(-?\d+) flags=(\d+) char=(\d+) wheel=(-?\d+)$")
FIELDS = ("kind", "key", "x", "y", "flags", "char", "wheel")
WINDOW = re.compile(r"^(window) client=(\d+)x(\d+) window=(-?\d+),(-?\d+),(-?\d+),(-?\d+) "
                    r"style=0x([0-9A-F]+) zoomed=(\d) fullscreen=(\d) backbuffer=(\d+)x(\d+)$")

WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000
WS_OVERLAPPEDWINDOW = 0x00CF0000


def events(log):
    out = []
    for line in log.splitlines():
        m = EVENT.match(line)
        if m:
            out.append(dict(zip(FIELDS, (int(v) for v in m.groups()))))
    return out


def window_state(match):
    g = match.groups()
    return {"client": (int(g[1]), int(g[2])), "rect": tuple(int(v) for v in g[3:7]), "style": int(g[7], 16),
            "zoomed": int(g[8]), "fullscreen": int(g[9]), "backbuffer": (int(g[10]), int(g[11]))}


class InputEchoTest(unittest.TestCase):
    def start(self, s, args):
        prog = s.start(ECHO, args)
        prog.wait_log(r"^echo ready$")
        return prog, prog.window(GAME_TITLE)

    def close(self, s, prog, win):
        s.key(win, "alt+F4")
        self.assertEqual(prog.wait(), 0)
        self.assertEqual(prog.log_lines()[-1], "closed all systems")

    def assertEventsInOrder(self, got, wanted):
        """Each wanted event (a partial dict) appears in `got`, in this order; others may lie between."""
        i = 0
        for w in wanted:
            while i < len(got) and any(got[i].get(k) != v for k, v in w.items()):
                i += 1
            self.assertLess(i, len(got), "no event %s in order; events:\n%s" % (w, "\n".join(map(str, got))))
            i += 1

    def test_keys_arrive_with_codes_characters_and_modifiers(self):
        with Session() as s:
            prog, win = self.start(s, ["-720"])
            mark = len(prog.log)
            s.key(win, "a")
            s.key(win, "shift+b")
            s.key(win, "ctrl+c")
            s.key(win, "alt+x")
            s.key(win, "F4")
            s.key(win, "Return")
            # the full-screen toggle, not an event; held as a player holds it (Alt a moment
            # before Enter: with xdotool's 12 ms between the two, Wine under load once took
            # the Enter as a plain key)
            s.chord(win, "alt", "Return")
            s.key(win, "z")
            prog.wait_log(r"^released 90 Z$", after=mark)
            log = prog.log[mark:]
            got = events(log)
            self.assertEventsInOrder(got, [
                {"kind": 1, "key": 65, "flags": 0, "char": ord("a")},
                {"kind": 2, "key": 65, "flags": 0},
                {"kind": 1, "key": 16, "flags": 1},
                {"kind": 1, "key": 66, "flags": 1, "char": ord("B")},
                {"kind": 2, "key": 16},
                {"kind": 1, "key": 17, "flags": 2},
                {"kind": 1, "key": 67, "flags": 2, "char": 3},
                {"kind": 1, "key": 18, "flags": 4},
                {"kind": 1, "key": 88, "flags": 4},
                {"kind": 2, "key": 18},
                {"kind": 1, "key": 115, "flags": 0},
                {"kind": 2, "key": 115},
                {"kind": 1, "key": 13, "flags": 0, "char": 13},
                {"kind": 2, "key": 13},
                {"kind": 1, "key": 18, "flags": 4},
                {"kind": 2, "key": 18},
                {"kind": 1, "key": 90, "char": ord("z")},
            ])
            # Alt+Enter queues no key-down for Enter
            downs = [e["key"] for e in got if e["kind"] == 1]
            self.assertEqual(downs.count(13), 1, got)
            # the step's pressed and released flags
            for name in ("A", "B", "C", "X", "Z", "F4", "Enter", "Shift", "Ctrl", "Alt"):
                self.assertRegex(log, r"(?m)^pressed \d+ %s$" % name)
                self.assertRegex(log, r"(?m)^released \d+ %s$" % name)
            self.close(s, prog, win)

    def test_clicks_and_wheel_arrive_at_their_positions(self):
        with Session() as s:
            prog, win = self.start(s, ["-720"])
            self.assertEqual(s.geometry(win)[2:], (1280, 720))
            mark = len(prog.log)

            def move(x, y):
                # the system merges moves that wait in the queue: one at a time
                at = len(prog.log)
                s.move(win, x, y)
                prog.wait_log(r"^event kind=5 key=0 x=%d y=%d " % (x, y), after=at)

            def click(button, done):
                at = len(prog.log)
                s.x("xdotool", "click", "--window", str(win), str(button))
                prog.wait_log(done, after=at)

            move(100, 200)
            move(300, 400)
            click(1, r"^event kind=4 key=1 ")
            move(310, 410)
            click(3, r"^event kind=4 key=2 ")
            move(320, 420)
            click(2, r"^event kind=4 key=4 ")
            move(330, 430)
            click(4, r"^event kind=6 ")  # away from the user
            click(5, r"^event kind=6 ")
            click(5, r"^event kind=6 ")
            got = events(prog.log[mark:])
            self.assertEventsInOrder(got, [
                {"kind": 5, "key": 0, "x": 100, "y": 200},
                {"kind": 5, "x": 300, "y": 400},
                {"kind": 3, "key": 1, "x": 300, "y": 400, "flags": 0x80},
                {"kind": 4, "key": 1, "x": 300, "y": 400, "flags": 0},
                {"kind": 3, "key": 2, "x": 310, "y": 410, "flags": 0x100},
                {"kind": 4, "key": 2, "x": 310, "y": 410, "flags": 0},
                {"kind": 3, "key": 4, "x": 320, "y": 420, "flags": 0x200},
                {"kind": 4, "key": 4, "x": 320, "y": 420, "flags": 0},
                {"kind": 6, "key": 0, "x": 330, "y": 430, "wheel": 1},
                {"kind": 6, "key": 0, "x": 330, "y": 430, "wheel": -1},
                {"kind": 6, "key": 0, "x": 330, "y": 430, "wheel": -1},
            ])
            log = prog.log[mark:]
            for name in ("Left Mouse Button", "Right Mouse Button", "Middle Mouse Button"):
                self.assertRegex(log, r"(?m)^pressed \d %s$" % name)
                self.assertRegex(log, r"(?m)^released \d %s$" % name)
            self.close(s, prog, win)

    def test_size_switches(self):
        with Session() as s:
            prog, win = self.start(s, ["-720", "-360"])
            self.assertIn("settings fullscreen=0 aa=0 vsync=1 fast=0 width=640 height=360", prog.log_lines())
            self.assertEqual(s.geometry(win)[2:], (640, 360))
            w = window_state(prog.wait_log(WINDOW.pattern))
            self.assertEqual(w["client"], (640, 360))
            self.assertEqual(w["backbuffer"], (640, 360))
            self.close(s, prog, win)

            # no size switch: the default size, shown maximised; the device starts at its client size
            prog, win = self.start(s, [])
            w = window_state(prog.wait_log(WINDOW.pattern))
            self.assertEqual(w["zoomed"], 1)
            self.assertGreater(w["client"][0], 640)
            self.assertEqual(w["backbuffer"], w["client"])
            m = prog.wait_log(r"^settings .* width=(\d+) height=(\d+)$")
            self.assertEqual((int(m.group(1)), int(m.group(2))), w["client"])
            self.close(s, prog, win)

    def test_registry_flags_reach_the_settings(self):
        with Session() as s:
            s.set_flags(9)
            # the switches win over the registry: a window, but fast voxels and no vertical sync
            prog, win = self.start(s, ["-720", "-win"])
            self.assertIn("settings fullscreen=0 aa=0 vsync=0 fast=1 width=1280 height=720", prog.log_lines())
            self.close(s, prog, win)

            prog = s.start(ECHO, ["-720"])
            prog.wait_log(r"^echo ready$")
            self.assertIn("settings fullscreen=1 aa=0 vsync=0 fast=1 width=1280 height=720", prog.log_lines())
            w = window_state(prog.wait_log(WINDOW.pattern))
            self.assertEqual(w["style"] & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE)
            self.assertEqual(w["fullscreen"], 1)
            self.close(s, prog, prog.window(GAME_TITLE))

    def test_alt_f4_closes(self):
        with Session() as s:
            prog, win = self.start(s, ["-360"])
            mark = len(prog.log)
            s.key(win, "alt+F4")
            self.assertEqual(prog.wait(), 0)
            lines = prog.log[mark:].splitlines()
            self.assertEqual(lines[-1], "closed all systems")
            self.assertLess(lines.index("closing..."), lines.index("echo done"))
            # F4 with Alt goes to the system, not the queue
            self.assertNotIn(115, [e["key"] for e in events(prog.log[mark:]) if e["kind"] == 1])


class FullScreenToggleTest(unittest.TestCase):
    """Alt+Enter resets the device into the other mode, then the window follows."""

    def start(self, s, args):
        prog = s.start(ECHO, args)
        prog.wait_log(r"^echo ready$")
        self.assertIn("init d3d ok", prog.log)
        return prog, prog.window(GAME_TITLE)

    def wait_mode(self, prog, fullscreen, after):
        """The first logged window state after `after` in the given mode."""
        pattern = WINDOW.pattern.replace(r"fullscreen=(\d)", "fullscreen=(%d)" % fullscreen)
        return window_state(prog.wait_log(pattern, after=after))

    def test_round_trip_restores_the_window(self):
        with Session(width=1920, height=1080) as s:
            prog, win = self.start(s, ["-720"])
            before = window_state(prog.wait_log(WINDOW.pattern))
            geometry = s.geometry(win)
            self.assertEqual(geometry[2:], (1280, 720))

            # full screen takes the display mode's size
            mark = len(prog.log)
            s.key(win, "alt+Return")
            full = self.wait_mode(prog, 1, mark)
            self.assertEqual(full["backbuffer"], (1920, 1080))
            self.assertEqual(full["rect"], (0, 0, 1920, 1080))
            # the system keeps WS_CLIPSIBLINGS on every top-level window
            self.assertEqual(full["style"] & ~WS_CLIPSIBLINGS, WS_POPUP | WS_VISIBLE)

            mark = len(prog.log)
            s.key(win, "alt+Return")
            back = self.wait_mode(prog, 0, mark)
            self.assertEqual(back["rect"], before["rect"])
            self.assertEqual(back["style"], before["style"])
            self.assertEqual(back["client"], (1280, 720))
            self.assertEqual(back["backbuffer"], (1280, 720))
            self.assertEqual(s.geometry(win), geometry)
            self.close(s, prog, win)

    def test_full_screen_start_switches_to_half_size_at_top_left(self):
        with Session(width=1920, height=1080) as s:
            s.set_flags(1 | 4)
            prog, win = self.start(s, ["-720"])
            mark = len(prog.log)
            s.key(win, "alt+Return")
            w = self.wait_mode(prog, 0, mark)
            # half the full-screen back buffer, as the outer size, with the initial saved style
            self.assertEqual(w["rect"], (0, 0, 960, 540))
            self.assertEqual(w["style"], WS_VISIBLE | WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW)
            self.assertEqual(w["backbuffer"], w["client"])
            self.close(s, prog, win)

    def test_every_enter_toggles_while_alt_is_held(self):
        with Session(width=1920, height=1080) as s:
            prog, win = self.start(s, ["-720"])
            before = window_state(prog.wait_log(WINDOW.pattern))
            s.keydown(win, "Alt_L")
            mark = len(prog.log)
            s.key(win, "Return")
            self.wait_mode(prog, 1, mark)
            mark = len(prog.log)
            s.key(win, "Return")
            back = self.wait_mode(prog, 0, mark)
            s.keyup(win, "Alt_L")
            self.assertEqual(back["rect"], before["rect"])
            self.close(s, prog, win)

    def close(self, s, prog, win):
        s.key(win, "alt+F4")
        self.assertEqual(prog.wait(), 0)


if __name__ == "__main__":
    unittest.main()
