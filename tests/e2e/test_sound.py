"""The game's sound: BASS and the sound script at start-up, what it plays (through the audio
library's capture file), the once-a-second reload of the script, and a game without a device."""
import os
import re
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, Session, windows_path  # noqa: E402


def read_capture(path):
    """The capture's stereo float frames as (left, right) lists."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or struct.unpack_from("<H", data, 20)[0] != 3:
        raise AssertionError("not a float WAV: %r" % data[:44])
    size = struct.unpack_from("<I", data, 40)[0]
    count = min(size, len(data) - 44) // 4
    samples = struct.unpack_from("<%df" % count, data, 44)
    return samples[0::2], samples[1::2]


def sounding_seconds(channel, rate=44100, threshold=1e-3):
    return sum(1 for s in channel if abs(s) > threshold) / rate


class SoundTest(unittest.TestCase):
    def start(self, s, capture=None):
        env = {"VOXRISE_AUDIO_CAPTURE": windows_path(capture)} if capture else {}
        game = s.start("game.exe", ["-360"], env=env)
        game.wait_log(r"^total start-up time: \d+ ms$")
        return game, game.window(GAME_TITLE)

    def close(self, s, game, win):
        s.key(win, "alt+F4")
        self.assertEqual(game.wait(), 0)
        lines = game.log_lines()
        # the script and BASS close in the game's shutdown, before the engine's last line
        self.assertLess(lines.index("closing..."), lines.index("closing BASS"))
        self.assertLess(lines.index("closing BASS"), lines.index("closed all systems"))
        return lines

    def test_start_up_plays_the_level_start_and_the_title_music(self):
        with Session() as s:
            capture = os.path.join(s.tmp, "capture.wav")
            game, win = self.start(s, capture)
            lines = game.log_lines()
            self.assertIn("BASS init OK, 2d mode", lines)
            self.assertLess(lines.index("BASS init OK, 2d mode"),
                            [i for i, l in enumerate(lines) if l.startswith("total start-up time")][0])
            self.assertFalse([l for l in lines if l.startswith("warning: no sound for event")], game.log)
            self.assertFalse([l for l in lines if "error" in l.lower() and "sound" in l.lower()], game.log)
            # "start_level" sounds during start-up and the title music follows it
            time.sleep(2.0)
            self.close(s, game, win)
            left, right = read_capture(capture)
            self.assertGreater(len(left), 44100, "less than a second captured")
            self.assertGreater(sounding_seconds(left), 0.5)
            self.assertGreater(max(abs(x) for x in left), 0.1)
            self.assertGreater(max(abs(x) for x in right), 0.1)

    def test_without_a_device_the_game_runs_silently(self):
        with Session() as s:
            game, win = self.start(s)
            lines = game.log_lines()
            self.assertNotIn("BASS init OK, 2d mode", lines)
            failed = [l for l in lines if re.match(r"^error loading sample from '.*\\sound\\.*\.wav'$", l)]
            self.assertGreater(len(failed), 0, game.log)
            self.assertTrue([l for l in lines if re.match(r"^error creating stream from '.*\\sound\\music\.wav'$", l)],
                            game.log)
            self.close(s, game, win)

    def test_editing_the_script_reloads_it(self):
        with Session(copy_program_folder=True) as s:
            capture = os.path.join(s.tmp, "capture.wav")
            game, win = self.start(s, capture)
            script = os.path.join(s.folder, "sound", "sound.nut")
            with open(script) as f:
                text = f.read()
            stamp = os.stat(script).st_mtime
            mark = len(game.log)
            with open(script, "w") as f:
                f.write(text + '\nprint("sound script run again\\n");\n')
            os.utime(script, (stamp + 10, stamp + 10))
            game.wait_log(r"^sound script run again$", timeout=30, after=mark)
            # a compile error goes to the log with its place, and the game goes on
            mark = len(game.log)
            with open(script, "w") as f:
                f.write(text + "\nevents <- {\n")
            os.utime(script, (stamp + 20, stamp + 20))
            m = game.wait_log(r"^bin/.*sound\.nut\((\d+),(\d+)\): error: ", timeout=30, after=mark)
            self.assertGreater(int(m.group(1)), text.count("\n"))
            self.assertTrue(game.running())
            self.close(s, game, win)


if __name__ == "__main__":
    unittest.main()
