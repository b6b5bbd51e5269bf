"""End-to-end harness: runs the real Windows programs under Wine as a player would.

Each Session is isolated: its own Xvfb display, its own Wine prefix (a quick clone of the
build's prefix, so registry changes and the Wine server stay private), and, when asked,
its own copy of the program folder (for tests that rename, delete or break files).

    with Session() as s:
        game, win = s.start_play(["-360"])  # "Play" clicked on the title screen
        img = s.screenshot(win)            # Image with .pixel(x, y) -> (r, g, b)
        s.key(win, "alt+F4")
        assert game.wait() == 0

Programs start through exit_relay.exe, which writes the exit code Windows reports to a file:
Wine ends a process whose Unix side is slow to exit (a loaded machine) with SIGKILL, and -9 is
all that its Unix parent would see.

Only the standard library, Xvfb, xdotool, xwininfo and ImageMagick's import are used.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VOXRISE_BUILD", os.path.join(ROOT, "build"))
PROGRAM_FOLDER = os.path.join(BUILD, "bin")
# the prefix that sessions clone; no program runs in it (the unit tests run in build/wineprefix,
# and a copy taken while Wine writes a prefix can fail)
TEMPLATE_PREFIX = os.path.join(BUILD, "e2e-wineprefix")
# every program starts through it: it writes the program's Windows exit code to a file
EXIT_RELAY = os.path.join(BUILD, "win32", "tests", "exit_relay.exe")
GAME_TITLE = "VOXRISE! 0.05 DEMO"


class HarnessError(AssertionError):
    pass


# The game's menu screens: a 40 x 30 unit design centred in the window, one unit being the
# font's cell height (font.tga) times the largest whole scale at which the design fits.
FONT_HEIGHT = 8
MENU_BUTTONS = {  # the centres of the 12 x 5 unit buttons, in units of the design area
    ("title", "Play"): (20, 15.5),
    ("title", "Quit"): (20, 21.5),
    ("upgrade", "GO!"): (29, 26.5),
    ("end", "Quit"): (11, 26.5),
    ("end", "Restart"): (29, 26.5),
}


def gui_unit(width, height):
    scale = min(width // (FONT_HEIGHT * 40), height // (FONT_HEIGHT * 30))
    return FONT_HEIGHT * max(scale, 1)


def gui_point(width, height, ux, uy):
    """The client pixel of the point (ux, uy) of a menu screen's design area."""
    u = gui_unit(width, height)
    left = (width - 40 * u) / 2 if width > 40 * u else 0
    top = (height - 30 * u) / 2 if height > 30 * u else 0
    return int(left + ux * u), int(top + uy * u)


def menu_button(width, height, screen, text):
    """Where to click a menu screen's big button ("title", "Play"), for a window of that size."""
    return gui_point(width, height, *MENU_BUTTONS[(screen, text)])


def _ensure_template_prefix():
    if not os.path.exists(os.path.join(TEMPLATE_PREFIX, "system.reg")):
        subprocess.run(["bash", "-c", ". '%s/cmake/wine-env.sh'" % ROOT], check=True,
                       env=dict(os.environ, VOXRISE_BUILD=BUILD, WINEPREFIX=TEMPLATE_PREFIX))


def _clone_prefix(dst):
    """Hard-links the template prefix's files and copies the registry files it rewrites."""
    subprocess.run(["cp", "-al", TEMPLATE_PREFIX, dst], check=True)
    for name in ("system.reg", "user.reg", "userdef.reg"):
        p = os.path.join(dst, name)
        if os.path.exists(p):
            os.unlink(p)
            shutil.copy2(os.path.join(TEMPLATE_PREFIX, name), p)


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x0, y0, x1, y1):
        """Pixels of the rectangle [x0, x1) x [y0, y1), row by row."""
        return [self.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def count(self, predicate, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return sum(1 for p in self.region(x0, y0, x1, y1) if predicate(p))

    def colours(self, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return set(self.region(x0, y0, x1, y1))

    def difference(self, other):
        """Fraction of pixels that differ from another image of the same size."""
        if (self.width, self.height) != (other.width, other.height):
            return 1.0
        if self.data == other.data:
            return 0.0
        row = self.width * 3
        diff = 0
        for y in range(0, len(self.data), row):
            a, b = self.data[y:y + row], other.data[y:y + row]
            if a != b:
                diff += sum(1 for i in range(0, row, 3) if a[i:i + 3] != b[i:i + 3])
        return diff / (self.width * self.height)


def windows_path(path):
    """The Z: drive form of a Unix path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Program:
    """A running Windows program; its standard output is the log."""

    def __init__(self, session, proc, log_path, code_path=None):
        self.session, self.proc, self.log_path, self.code_path = session, proc, log_path, code_path

    @property
    def log(self):
        with open(self.log_path, "r", errors="replace") as f:
            return f.read()

    @property
    def stderr(self):
        """Standard error (Wine's own messages included)."""
        with open(self.log_path + ".stderr", "r", errors="replace") as f:
            return f.read()

    def log_lines(self):
        return self.log.splitlines()

    def wait_log(self, pattern, timeout=60, after=0):
        """Waits for a log line matching the regex; returns the match. Fails when the program
        ends first or the time runs out."""
        rx = re.compile(pattern)
        end = time.time() + timeout
        while True:
            text = self.log[after:]
            for line in text.splitlines():
                m = rx.search(line)
                if m:
                    return m
            if self.proc.poll() is not None:
                text = self.log[after:]
                for line in text.splitlines():
                    m = rx.search(line)
                    if m:
                        return m
                raise HarnessError("program ended (code %s) before log line /%s/; log:\n%s"
                                   % (self.proc.returncode, pattern, self.log[-4000:]))
            if time.time() > end:
                raise HarnessError("no log line /%s/ within %ss; log:\n%s" % (pattern, timeout, self.log[-4000:]))
            time.sleep(0.05)

    def window(self, title=GAME_TITLE, timeout=60):
        return self.session.find_window(title, timeout, program=self)

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=60):
        """Waits for the program to end; returns its exit code: the one Windows reports, which
        the relay wrote (Wine ends a process whose Unix side is slow to exit with SIGKILL)."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("program still running after %ss; log:\n%s" % (timeout, self.log[-4000:]))
        if self.code_path:
            try:
                with open(self.code_path) as f:
                    return int(f.read())
            except (OSError, ValueError):
                pass
        return code

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()


class Session:
    def __init__(self, copy_program_folder=False, width=1920, height=1080):
        _ensure_template_prefix()
        self.tmp = tempfile.mkdtemp(prefix="voxrise-e2e-")
        self.prefix = os.path.join(self.tmp, "prefix")
        _clone_prefix(self.prefix)
        if copy_program_folder:
            self.folder = os.path.join(self.tmp, "bin")
            shutil.copytree(PROGRAM_FOLDER, self.folder, symlinks=True)
        else:
            self.folder = PROGRAM_FOLDER
        self.programs = []
        self._start_xvfb(width, height)
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win32",
            "WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
            "WINEDLLOVERRIDES": "d3dcompiler_43=n,b;mscoree=;mshtml=",
            "WINEPATH": self.folder,
        })

    def _start_xvfb(self, width, height):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        num = b""
        while not num.endswith(b"\n"):
            c = os.read(r, 1)
            if not c:
                raise HarnessError("Xvfb did not start")
            num += c
        os.close(r)
        self.display = ":" + num.decode().strip()

    # ---- programs ----

    def start(self, exe="game.exe", args=(), env=None, folder=None):
        """Starts a program of the program folder (or a path) with its log to a file."""
        folder = folder or self.folder
        path = exe if os.path.isabs(exe) else os.path.join(folder, exe)
        log_path = os.path.join(self.tmp, "log-%d.txt" % len(self.programs))
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        out = open(log_path, "w")
        err = open(log_path + ".stderr", "w")
        command, code_path = ["wine", path], None
        if os.path.exists(EXIT_RELAY):
            code_path = log_path + ".code"
            command = ["wine", EXIT_RELAY, windows_path(code_path), windows_path(path)]
        proc = subprocess.Popen(command + list(args), cwd=os.path.dirname(path), env=full_env,
                                stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        out.close()
        err.close()
        p = Program(self, proc, log_path, code_path)
        self.programs.append(p)
        return p

    def start_play(self, args=("-360",), env=None, folder=None, exe="game.exe"):
        """Starts game.exe (or another program of the game's), clicks "Play" on its title screen
        and waits until the new level is in play (its room grid in the log after the click);
        returns (program, window id)."""
        game = self.start(exe, list(args), env=env, folder=folder)
        game.wait_log(r"^total start-up time: \d+ ms$", timeout=120)
        win = game.window(GAME_TITLE)
        _, _, w, h = self.geometry(win)
        pointer = re.findall(r"(?m)^[XY]=(\d+)$", self.x("xdotool", "getmouselocation", "--shell"))
        mark = len(game.log)
        self.click(win, *menu_button(w, h, "title", "Play"))
        # "Play" builds the level and switches to play in the same step
        game.wait_log(r"^final path:$", timeout=60, after=mark)
        # the pointer goes back where it was, so that play begins with the aim it had
        self.x("xdotool", "mousemove", *pointer)
        return game, win

    def wine(self, *args):
        """Runs a Wine command (for example 'reg', 'add', ...) in this session's prefix."""
        return subprocess.run(["wine"] + list(args), env=self.env, capture_output=True, text=True, timeout=120)

    def set_flags(self, value):
        r = self.wine("reg", "add", r"HKCU\Software\Quillmoss Games\VOXRISE", "/v", "flags", "/t", "REG_DWORD",
                      "/d", str(value), "/f")
        if r.returncode != 0:
            raise HarnessError("wine reg add failed: " + r.stderr)

    # ---- X ----

    def x(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=60)
        if check and r.returncode != 0:
            raise HarnessError("%s failed: %s" % (" ".join(args), r.stderr))
        return r.stdout

    def find_window(self, title, timeout=60, program=None):
        """Id of the visible window whose whole title is `title`."""
        end = time.time() + timeout
        while True:
            out = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title), check=False)
            ids = [int(s) for s in out.split()]
            if ids:
                return ids[-1]
            if program is not None and not program.running():
                raise HarnessError("program ended (code %s) before window '%s'; log:\n%s"
                                   % (program.proc.returncode, title, program.log[-4000:]))
            if time.time() > end:
                raise HarnessError("no window '%s' within %ss" % (title, timeout))
            time.sleep(0.1)

    def window_exists(self, title):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title), check=False)
        return bool(out.split())

    def geometry(self, win):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.x("xwininfo", "-id", str(win))
        get = lambda k: int(re.search(k + r":\s+(-?\d+)", out).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def focus(self, win):
        """Gives the window the X focus. There is no window manager, so the focus otherwise stays
        at PointerRoot: xdotool then sends synthetic key events, and Wine, which resyncs its key
        state from the server's real keymap, can lose a modifier held in them. To the focused
        window xdotool sends real (XTEST) events."""
        if self.x("xdotool", "getwindowfocus", check=False).strip() == str(win):
            return
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", str(win)], env=self.env,
                           capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            pass  # a window going away: the send below reports it

    def window_alive(self, win):
        return subprocess.run(["xwininfo", "-id", str(win)], env=self.env, capture_output=True,
                              timeout=60).returncode == 0

    def send_keys(self, verb, win, keys):
        self.focus(win)
        # With the X focus at PointerRoot (no window manager) xdotool now and then aims its
        # event at window 1 and fails with BadWindow before sending anything: send again.
        # A window that a key closes (Alt+F4) can be gone before the key's release is sent,
        # which fails the same way: the keys have then done their work.
        for attempt in range(5):
            try:
                return self.x("xdotool", verb, "--window", str(win), *keys)
            except HarnessError as e:
                if "BadWindow" not in str(e):
                    raise
                if not self.window_alive(win):
                    return ""
                if attempt == 4:
                    raise
                time.sleep(0.1)

    def key(self, win, *keys):
        self.send_keys("key", win, keys)

    def keydown(self, win, *keys):
        self.send_keys("keydown", win, keys)

    def keyup(self, win, *keys):
        self.send_keys("keyup", win, keys)

    def chord(self, win, modifier, key, hold=0.2):
        """Presses `key` with `modifier` held a moment before and after, across update steps, as
        a player holds it (the game reads the modifier's state, not an event)."""
        self.keydown(win, modifier)
        time.sleep(hold)
        self.key(win, key)
        time.sleep(hold)
        self.keyup(win, modifier)

    def move(self, win, x, y):
        """Moves the mouse to (x, y) of the window's client area."""
        self.x("xdotool", "mousemove", "--window", str(win), str(x), str(y))

    def click(self, win, x, y, button=1):
        self.move(win, x, y)
        self.x("xdotool", "click", "--window", str(win), str(button))

    def mousedown(self, win, x, y, button=1):
        self.move(win, x, y)
        self.x("xdotool", "mousedown", "--window", str(win), str(button))

    def mouseup(self, win, button=1):
        self.x("xdotool", "mouseup", "--window", str(win), str(button))

    def resize(self, win, width, height):
        self.x("xdotool", "windowsize", str(win), str(width), str(height))

    def screenshot(self, win, save=None):
        """The window's pixels as an Image; also written as PNG to `save` when given."""
        _, _, w, h = self.geometry(win)
        data = subprocess.run(["import", "-window", str(win), "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=60).stdout
        if len(data) < w * h * 3:
            raise HarnessError("screenshot of %d x %d gave %d bytes" % (w, h, len(data)))
        if save:
            subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgb:-", save], input=data,
                           check=True, timeout=60)
        return Image(w, h, data[:w * h * 3])

    def close_fatal_box(self, title=GAME_TITLE + " - FATAL ERROR", timeout=60, program=None):
        """Finds the fatal-error message box by its title and closes it with Return (with the
        program given, says so at once if it ends without the box)."""
        win = self.find_window(title, timeout, program)
        time.sleep(0.3)
        self.key(win, "Return")
        return win

    # ---- end ----

    def close(self):
        for p in self.programs:
            if p.running():
                try:
                    p.proc.wait(1)
                except subprocess.TimeoutExpired:
                    p.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)
        self.xvfb.terminate()
        try:
            self.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        if os.environ.get("VOXRISE_KEEP_E2E"):
            print("kept", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
