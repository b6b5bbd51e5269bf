"""The harness itself: a program's exit code is the one Windows reports, also when Wine ends the
Unix process with SIGKILL because its Unix side was slow to exit (as on a loaded machine); and
CTest's wrapper for the Windows test programs keeps a GoogleTest verdict in that case."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, ROOT, Session  # noqa: E402

TEST_WRAPPER = os.path.join(ROOT, "cmake", "wine-test.sh")

# a library whose destructor sleeps two seconds: the Unix side of the process ends late
SLOW_EXIT = r"""
struct ts { long s, ns; };
__attribute__((destructor)) static void slow(void) {
  struct ts t = {2, 0};
  long r;
  __asm__ volatile("int $0x80" : "=a"(r) : "a"(162), "b"(&t), "c"(0) : "memory");
}
"""


def build_slow_exit(folder):
    src, lib = os.path.join(folder, "slow_exit.c"), os.path.join(folder, "slow_exit.so")
    with open(src, "w") as f:
        f.write(SLOW_EXIT)
    cc = shutil.which("gcc") or shutil.which("cc")
    if not cc:
        return None
    r = subprocess.run([cc, "-m32", "-shared", "-fPIC", "-nostdlib", "-O1", src, "-o", lib], capture_output=True)
    return lib if r.returncode == 0 else None


class HarnessTest(unittest.TestCase):
    def slow_exit_library(self):
        """The slow-exit library, built for this test (skipped where it cannot be built)."""
        tmp = tempfile.mkdtemp(prefix="voxrise-slow-exit-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        lib = build_slow_exit(tmp)
        if not lib:
            self.skipTest("no 32-bit shared library can be built here")
        return lib

    def test_a_slow_unix_exit_keeps_the_windows_exit_code(self):
        lib = self.slow_exit_library()
        with Session() as s:
            game = s.start("game.exe", ["-360"], env={"LD_PRELOAD": lib})
            game.wait_log(r"^total start-up time: \d+ ms$", timeout=120)
            win = game.window(GAME_TITLE)
            s.key(win, "alt+F4")
            self.assertEqual(game.wait(), 0)
            # Wine did end it with SIGKILL: the Unix status alone would have been -9
            self.assertEqual(game.proc.returncode, -9)

    def test_a_key_whose_press_closed_the_window_is_sent(self):
        # Alt+F4 closes the window on its press; its release then meets a window that is gone
        with Session() as s:
            game = s.start("game.exe", ["-360"])
            game.wait_log(r"^total start-up time: \d+ ms$", timeout=120)
            win = game.window(GAME_TITLE)
            s.keydown(win, "alt+F4")
            self.assertEqual(game.wait(), 0)
            s.keyup(win, "alt+F4")

    def test_a_slow_unix_exit_keeps_a_test_programs_verdict(self):
        lib = self.slow_exit_library()
        passed = "echo [  PASSED  ] 1 test."
        failed = passed + "& echo [  FAILED  ] 1 test, listed below:"
        with Session() as s:
            env = dict(s.env, LD_PRELOAD=lib)
            for wrapper, summary, want in [
                    (TEST_WRAPPER, passed, 0),
                    (TEST_WRAPPER, failed, 137),
                    # Wine did end it with SIGKILL: the Unix status alone says no more
                    (os.path.join(ROOT, "cmake", "wine-run.sh"), passed, -9)]:
                r = subprocess.run(["bash", wrapper, "cmd", "/c", summary], env=env,
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, want, (wrapper, summary, r.stdout))


if __name__ == "__main__":
    unittest.main()
