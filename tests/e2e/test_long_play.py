"""Long play through the real window, with the game's memory figures (play_probe.exe logs them
once a second: the engine heap in use, the process's private bytes, the free video memory).

- Alt+Enter 100 times in a row: the game keeps running and drawing, and its memory comes back
  to where it started.
- Random play (keys, both mouse buttons, function keys, Alt+Enter, resizes) for
  VOXRISE_LONG_PLAY seconds (600 for the ten-minute run); skipped unless that is set: no fatal
  error, no crash, memory flat.
"""
import os
import random
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD, GAME_TITLE, Session, menu_button  # noqa: E402

PROBE = os.path.join(BUILD, "win32", "tests", "play_probe.exe")
FIGURES = re.compile(r"^probe: heap (\d+) KB, process (\d+) KB, video (\d+) MB, \d+ fps$")
MODE = re.compile(r"(?m)^probe: mode (\w+), level")


def start_probe(s, args=("-360",)):
    """The game in play, with its figures in the log; the session has its own program folder."""
    shutil.copy(PROBE, s.folder)
    game, win = s.start_play(args, exe=os.path.join(s.folder, "play_probe.exe"))
    game.wait_log(r"^probe: heap", timeout=120)
    return game, win


def samples(game):
    """(heap KB, process KB, video MB, windowed) of every figures line, in order."""
    out, windowed = [], True
    for line in game.log_lines():
        if line.startswith("resized d3d to "):
            windowed = line.endswith(" windowed")
        m = FIGURES.match(line)
        if m:
            out.append(tuple(int(v) for v in m.groups()) + (windowed,))
    return out


def settled(game, count=4, timeout=60):
    """The mean figures of the next `count` lines, taken in a window."""
    have = len(samples(game))
    end = time.time() + timeout
    while len(samples(game)) < have + count:
        if time.time() > end:
            raise AssertionError("no memory figures in the log:\n" + game.log[-2000:])
        time.sleep(0.2)
    taken = [x for x in samples(game)[have:have + count] if x[3]]
    return tuple(sum(x[i] for x in taken) / len(taken) for i in range(3))


def drawing(img):
    """A frame of the game: many colours, no flat or black screen."""
    return len(img.colours()) > 20 and img.count(lambda p: p == (0, 0, 0)) < img.width * img.height // 2


def wait_shown(s, size, timeout=30):
    """The game's window once it is shown at that client size."""
    end = time.time() + timeout
    while True:
        win = s.find_window(GAME_TITLE, timeout)
        info = s.x("xwininfo", "-id", str(win), check=False)
        if "IsViewable" in info and tuple(s.geometry(win)[2:]) == tuple(size):
            time.sleep(0.1)
            return win
        if time.time() > end:
            raise AssertionError("the window is not shown at %r:\n%s" % (size, info))
        time.sleep(0.05)


def fullscreen_now(game):
    resets = re.findall(r"(?m)^resized d3d to \d+x\d+ (\w+)$", game.log)
    return bool(resets) and resets[-1] == "fullscreen"


def toggles(game):
    return game.log.count("\nresized d3d to ")


class LongPlayTest(unittest.TestCase):
    def check_flat(self, before, after, what, slack=1.0):
        """Within a few percent (times slack, for play that builds other levels)."""
        heap0, process0, video0 = before
        heap1, process1, video1 = after
        print("%s: heap %d -> %d KB, process %d -> %d KB, free video %d -> %d MB"
              % (what, heap0, heap1, process0, process1, video0, video1))
        self.assertLessEqual(heap1, heap0 * (1 + 0.05 * slack) + 64 * slack, "engine heap grew")
        self.assertLessEqual(process1, process0 * (1 + 0.05 * slack) + 8192 * slack, "process memory grew")
        self.assertGreaterEqual(video1, video0 - 8 * slack, "free video memory shrank")

    def test_alt_enter_100_times_keeps_drawing_and_gives_the_memory_back(self):
        with Session(copy_program_folder=True, width=1280, height=720) as s:
            game, win = start_probe(s)
            time.sleep(2)
            self.assertTrue(drawing(s.screenshot(win)))
            sizes = [s.geometry(win)[2:], (1280, 720)]  # windowed, full screen
            # the first readings come after a few toggles: Wine and the voxel cache allocate
            # what each mode needs once
            warmup = 10
            for i in range(warmup + 100):
                if i == warmup:
                    time.sleep(2)
                    before = settled(game)
                n = toggles(game)
                s.key(win, "alt+Return")
                end = time.time() + 30
                while toggles(game) <= n:
                    self.assertTrue(game.running(), "the game ended at toggle %d:\n%s" % (i, game.log[-2000:]))
                    self.assertLess(time.time(), end, "toggle %d: no reset in the log:\n%s" % (i, game.log[-1500:]))
                    time.sleep(0.05)
                # the window follows the reset: a key sent before it is shown again is lost
                win = wait_shown(s, sizes[(i + 1) % 2])
            time.sleep(2)
            after = settled(game)
            self.assertTrue(game.running())
            self.assertTrue(drawing(s.screenshot(win)), "not drawing after the toggles")
            self.assertEqual(game.log.count("\nresized d3d to "), warmup + 100)
            self.assertFalse([l for l in game.log_lines() if "FAILED" in l or l.startswith("ERROR")])
            self.check_flat(before, after, "after 100 Alt+Enter")
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    @unittest.skipUnless(os.environ.get("VOXRISE_LONG_PLAY"), "set VOXRISE_LONG_PLAY to the seconds to play")
    def test_random_play(self):
        """Random play after a warm-up. The menus are answered as a player would (never "Quit"),
        and every level is built from one state, so that the figures at each start of a level
        compare like with like."""
        seconds = float(os.environ["VOXRISE_LONG_PLAY"])
        warmup = min(60.0, seconds / 10)
        seed = int(os.environ.get("VOXRISE_LONG_PLAY_SEED", time.time()))
        print("random play for %d s after %d s of warm-up, seed %d" % (seconds, warmup, seed))
        rng = random.Random(seed)
        keys = ["a", "d", "w", "space", "Left", "Right", "Up", "Down", "F1", "F3", "F4", "F5", "ctrl+F4",
                "Return", "Escape", "p"]
        env = {"VOXRISE_PROBE_STATE": str(rng.randrange(1, 2 ** 63))}
        with Session(copy_program_folder=True, width=1280, height=720) as s:
            shutil.copy(PROBE, s.folder)
            game, win = s.start_play(("-360",), env=env, exe=os.path.join(s.folder, "play_probe.exe"))
            game.wait_log(r"^probe: heap", timeout=120)
            _, _, w0, h0 = s.geometry(win)
            state = {"held": set(), "actions": 0, "menu_actions": 0}

            def play(until):
                while time.time() < until:
                    self.assertTrue(game.running(), "the game ended (code %s):\n%s"
                                    % (game.proc.poll(), game.log[-3000:]))
                    self.assertFalse(s.window_exists(GAME_TITLE + " - FATAL ERROR"), game.log[-3000:])
                    self.random_action(s, game, win, rng, keys, state)
                    state["actions"] += 1
                    time.sleep(rng.random() * 0.15)

            def restore():
                """Windowed at the first size: the figures depend on the back buffer's size."""
                for k in state["held"]:
                    s.keyup(win, k)
                state["held"].clear()
                modes = MODE.findall(game.log)
                if modes and modes[-1] == "view":
                    s.key(win, "Escape")
                # a toggle sent while the window was being shown again may have been lost: the
                # log says which mode the game is in
                for _ in range(10):
                    if not fullscreen_now(game):
                        break
                    n = toggles(game)
                    s.key(win, "alt+Return")
                    end = time.time() + 10
                    while toggles(game) <= n and time.time() < end:
                        time.sleep(0.1)
                    time.sleep(1)
                self.assertFalse(fullscreen_now(game), "the game stays in full screen")
                s.resize(win, w0, h0)
                time.sleep(2)

            play(time.time() + warmup)
            restore()
            before = settled(game)
            mark = len(game.log_lines())
            start = time.time()
            play(start + seconds)
            restore()
            after = settled(game)
            print("%d actions in %d s" % (state["actions"], time.time() - start + warmup))
            self.print_level_starts(game.log_lines()[mark:])
            self.assertTrue(game.running())
            self.assertFalse([l for l in game.log_lines() if l.startswith("ERROR")])
            self.check_flat(before, after, "after %d s of random play" % seconds, slack=4)
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)

    @staticmethod
    def random_action(s, game, win, rng, keys, state):
        modes = MODE.findall(game.log)
        mode = modes[-1] if modes else "play"
        _, _, w, h = s.geometry(win)
        if mode in ("over", "elevator"):
            # no click: one now could land on the next screen's "Quit"
            if mode == "over":
                s.key(win, "Return")
            time.sleep(0.3)
            return
        if mode in ("title", "end"):
            s.click(win, *menu_button(w, h, mode, "Play" if mode == "title" else "Restart"))
            time.sleep(0.5)
            return
        if mode == "upgrade":
            state["menu_actions"] += 1
            if state["menu_actions"] % 20 == 0:
                s.click(win, *menu_button(w, h, "upgrade", "GO!"))
                time.sleep(0.5)
                return
        r = rng.random()
        if r < 0.35:
            k = rng.choice(["a", "d", "Left", "Right", "w", "space"])
            if k in state["held"]:
                s.keyup(win, k)
                state["held"].discard(k)
            else:
                s.keydown(win, k)
                state["held"].add(k)
        elif r < 0.55:
            s.move(win, rng.randrange(w), rng.randrange(h))
        elif r < 0.75:
            button = rng.choice(["1", "3"])
            s.x("xdotool", "mousedown", button)
            time.sleep(rng.random() * 0.6)
            s.x("xdotool", "mouseup", button)
        elif r < 0.9:
            k = rng.choice(keys)
            if k == "ctrl+F4":
                # a new level; Ctrl is held over a step so that the game sees it with F4
                s.chord(win, "ctrl", "F4", 0.1)
            else:
                s.key(win, k)
        elif r < 0.95:
            s.key(win, "alt+Return")
        elif not fullscreen_now(game):
            s.resize(win, rng.randrange(320, 1200), rng.randrange(200, 700))

    @staticmethod
    def print_level_starts(lines):
        """The heap at each new level (every level is built from one state), less the room the
        debris list grew to: equal levels, equal points."""
        for line in lines:
            m = re.match(r"^probe: level (\d+) built, heap (\d+) KB, debris room (\d+) KB, (.*)$", line)
            if m:
                level, heap, room = (int(v) for v in m.groups()[:3])
                print("level %d built: heap %d KB less debris room %d KB = %d KB, %s"
                      % (level, heap, room, heap - room, m.group(4)))


if __name__ == "__main__":
    unittest.main()
