"""Shaders end to end: shader_probe.exe (the engine's shell drawing probe_a.sh red in the left
third, probe_b.sh green in the middle, probe_c.sh blue on the right; a and b include
probe_common.inc) in a copy of the program folder: the cache written by the first run, runs
without compiler, hot reload of an include, a broken edit and its fix.

The compiler is whichever d3dcompiler_43 the session takes (ours from the program folder
when it is there, else Wine's); the probe's shaders suit both.
"""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD, GAME_TITLE, Session  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(BUILD, "win32", "tests", "shader_probe.exe")
SHADERS = ("probe_a.sh", "probe_b.sh", "probe_c.sh")
NO_COMPILER = {"WINEDLLOVERRIDES": "d3dcompiler_43=;mscoree=;mshtml="}
RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)

BROKEN_A = """#include "probe_common.inc"
#ifdef VSH
float4 vsh(float3 pos : POSITION) : POSITION { return PLACE(pos, -1); }
#endif
#ifdef PSH
float4 psh() : COLOR { return no_such_colour; }
#endif
"""
YELLOW_A = BROKEN_A.replace("no_such_colour", "float4(1, 1, 0, 1)")


def prepare(s):
    """The probe and its shaders in the session's program folder, without cache files (the font's too)."""
    shutil.copy(PROBE, s.folder)
    for name in SHADERS + ("probe_common.inc",):
        shutil.copy(os.path.join(HERE, "probe", name), s.folder)
    for name in SHADERS + ("font.sh",):
        cache = cache_path(s, name)
        if os.path.exists(cache):
            os.unlink(cache)


def cache_path(s, name):
    return os.path.join(s.folder, "cache", name + ".cache")


def bump_time(s, name, seconds):
    """Moves a file's modification time on by whole seconds (file times have one-second
    resolution: an explicit time instead of waiting)."""
    p = os.path.join(s.folder, name)
    t = int(os.stat(p).st_mtime) + seconds
    os.utime(p, (t, t))


def write(s, name, text, seconds):
    p = os.path.join(s.folder, name)
    t = int(os.stat(p).st_mtime)
    with open(p, "w") as f:
        f.write(text)
    os.utime(p, (t + seconds, t + seconds))


def thirds(s, win):
    """The colour at the middle of each third of the window."""
    img = s.screenshot(win)
    y = img.height // 2
    return [img.pixel(img.width * k // 6, y) for k in (1, 3, 5)]


def next_tick(probe, after):
    """Waits for the end of the first reload pass logged after log offset `after`; returns the
    offset after its line."""
    probe.wait_log(r"^probe second tick$", after=after)
    return probe.log.index("probe second tick", after) + len("probe second tick")


def after_line(probe, line, after):
    """Waits for a whole log line after offset `after`; returns the offset after it."""
    probe.wait_log("^%s$" % re.escape(line), after=after)
    return probe.log.index(line + "\n", after) + len(line)


def close(test, s, probe):
    s.key(probe.window(GAME_TITLE), "alt+F4")
    test.assertEqual(probe.wait(), 0)


class ShaderCacheTest(unittest.TestCase):
    def test_cache_written_then_used_without_compiler(self):
        with Session(copy_program_folder=True) as s:
            prepare(s)
            probe = s.start(s.folder + "/shader_probe.exe", ["-360"])
            probe.wait_log(r"^probe shaders ready$")
            self.assertIn("shader compiler available", probe.log_lines())
            self.assertNotIn("from cache", probe.log)  # the engine's font shader too
            for name in SHADERS:
                self.assertGreater(os.path.getsize(cache_path(s, name)), 16, name)
            win = probe.window(GAME_TITLE)
            next_tick(probe, 0)
            self.assertEqual(thirds(s, win), [RED, GREEN, BLUE])
            close(self, s, probe)

            probe = s.start(s.folder + "/shader_probe.exe", ["-360"], env=NO_COMPILER)
            probe.wait_log(r"^probe shaders ready$")
            lines = probe.log_lines()
            self.assertIn("no shader compiler", lines)
            for name in SHADERS:
                self.assertIn("loaded shader '%s' from cache" % name, lines)
            win = probe.window(GAME_TITLE)
            next_tick(probe, 0)
            self.assertEqual(thirds(s, win), [RED, GREEN, BLUE])
            close(self, s, probe)

    def test_neither_cache_nor_compiler_is_fatal(self):
        with Session(copy_program_folder=True) as s:
            prepare(s)
            probe = s.start(s.folder + "/shader_probe.exe", ["-360"], env=NO_COMPILER)
            s.close_fatal_box()
            self.assertEqual(probe.wait(), 100)
            # the font, which starts before the probe's shaders, is the first without a cache
            self.assertIn("can't create shader from cache for 'font.sh'", probe.stderr)
            self.assertIn("ERROR: can't create shader from cache for 'font.sh'", probe.log_lines())
            self.assertNotIn("probe shaders ready", probe.log)


class HotReloadTest(unittest.TestCase):
    def test_include_change_broken_edit_and_fix(self):
        with Session(copy_program_folder=True) as s:
            prepare(s)
            probe = s.start(s.folder + "/shader_probe.exe", ["-360"])
            probe.wait_log(r"^probe shaders ready$")
            win = probe.window(GAME_TITLE)
            at = next_tick(probe, 0)
            self.assertNotIn("reloaded shader", probe.log)

            # the include: every shader that includes it, and no other
            bump_time(s, "probe_common.inc", 5)
            end = next_tick(probe, after_line(probe, "reloaded shader 'probe_b.sh'", at))
            reloads = [l for l in probe.log[at:end].splitlines() if l.startswith("reloaded shader")]
            self.assertEqual(reloads, ["reloaded shader 'probe_a.sh'", "reloaded shader 'probe_b.sh'"])
            at = next_tick(probe, end)
            self.assertEqual(thirds(s, win), [RED, GREEN, BLUE])

            # a broken edit: the compiler's lines, the failure, and the old shader still drawn
            write(s, "probe_a.sh", BROKEN_A, 10)
            end = next_tick(probe, after_line(probe, "FAILED to compile HLSL shader 'probe_a.sh', func 'psh'", at))
            lines = probe.log[at:end].splitlines()
            head = lines.index("HLSL 'probe_a.sh', func 'psh':")
            failed = lines.index("FAILED to compile HLSL shader 'probe_a.sh', func 'psh'")
            errors = lines[head + 1:failed]
            self.assertTrue(any(re.search(r"no_such_colour|error", l, re.I) for l in errors), lines)
            self.assertNotIn("reloaded shader 'probe_a.sh'", lines)
            at = next_tick(probe, end)
            self.assertEqual(thirds(s, win), [RED, GREEN, BLUE])
            self.assertNotIn("reloaded shader", probe.log[end:at])  # tried again only after a change

            # fixed: the new shader at the next pass
            write(s, "probe_a.sh", YELLOW_A, 15)
            at = next_tick(probe, after_line(probe, "reloaded shader 'probe_a.sh'", at))
            at = next_tick(probe, at)
            self.assertEqual(thirds(s, win), [YELLOW, GREEN, BLUE])
            close(self, s, probe)


if __name__ == "__main__":
    unittest.main()
