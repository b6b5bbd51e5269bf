"""The game's sound: BASS and the sound script at start-up, what it plays (through the audio
library's capture file), the once-a-second reload of the script, a game without a device, and
the real output device (waveOut, through Wine's ALSA driver into a file sink)."""
import cmath
import math
import os
import re
import struct
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import GAME_TITLE, Session, menu_button, windows_path  # noqa: E402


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


# An ALSA default device that writes what it plays into a WAV file and discards it (the null
# device takes every frame at once). The file plugin's WAV header calls float samples PCM, so
# the plug device hands it 16-bit stereo at the mixer's rate.
ALSA_FILE_SINK = """pcm.!default {
  type plug
  slave { pcm "voxrise_sink" format S16_LE rate 44100 channels 2 }
}
pcm.voxrise_sink {
  type file
  slave.pcm "null"
  file "%s"
  format "wav"
}
"""


def sink_env(s):
    """A sound device for the game alone: a HOME of its own whose .asoundrc makes the default
    ALSA device a file sink (winealsa reads the ALSA configuration in the game's process), and
    Wine's ALSA driver in the session's prefix (a PulseAudio server would come first).
    Returns (environment for the game, path of the sink's file)."""
    home = os.path.join(s.tmp, "home")
    os.makedirs(home)
    sink = os.path.join(s.tmp, "sink.wav")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(ALSA_FILE_SINK % sink)
    r = s.wine("reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "alsa", "/f")
    if r.returncode != 0:
        raise AssertionError("wine reg add failed: " + r.stderr)
    return {"HOME": home}, sink


def sink_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def read_sink(path, start=0):
    """The sink's 16-bit stereo frames from byte `start` of its data on, as (left, right) lists
    of floats, and the header's (RIFF size, data size)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF" or data[8:16] != b"WAVEfmt " or data[36:40] != b"data":
        raise AssertionError("not a WAV file: %r" % data[:44])
    tag, channels, rate = struct.unpack_from("<HHI", data, 20)
    bits = struct.unpack_from("<H", data, 34)[0]
    if (tag, channels, rate, bits) != (1, 2, 44100, 16):
        raise AssertionError("sink format %r" % ((tag, channels, rate, bits),))
    body = data[44 + start:]
    count = len(body) // 4 * 2
    samples = [v / 32768.0 for v in struct.unpack_from("<%dh" % count, body)]
    return samples[0::2], samples[1::2], struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 40)[0]


def without_gaps(left, right, gap=8):
    """The mono sum of the frames, without the runs of `gap` or more silent frames. Wine pads
    the device with silence whenever it holds less than a period, and a device that takes every
    frame at once always starves: what the game played comes in pieces."""
    mono, run = [], 0
    for l, r in zip(left, right):
        if l == 0 and r == 0:
            run += 1
            continue
        if run < gap:
            mono.extend([0.0] * run)
        run = 0
        mono.append(l + r)
    return mono


def fft(a, invert=False):
    """The discrete Fourier transform (or its inverse) of a list whose length is a power of 2."""
    n = len(a)
    a = list(a)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        half = size // 2
        step = cmath.exp((2j if invert else -2j) * math.pi / size)
        ws = [step ** k for k in range(half)]
        for i in range(0, n, size):
            for k in range(half):
                u, v = a[i + k], a[i + k + half] * ws[k]
                a[i + k], a[i + k + half] = u + v, u - v
        size *= 2
    return [v / n for v in a] if invert else a


def sample_at_mix_rate(path):
    """A mono 16-bit sample file as the mixer plays it at 44100 Hz (linear interpolation)."""
    with wave.open(path) as w:
        src = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
        step = w.getframerate() / 44100.0
    out, pos = [], 0.0
    while pos <= len(src) - 1:
        k = int(pos)
        nxt = src[k + 1] if k + 1 < len(src) else src[k]
        out.append((src[k] + (nxt - src[k]) * (pos - k)) / 32768.0)
        pos += step
    return out


def best_match(signal, ref):
    """(offset, correlation, gain) of the place in `signal` most like `ref`: the normalised
    correlation there and the factor that scales ref to it."""
    if len(signal) < len(ref):
        return None
    n = 1
    while n < len(signal) + len(ref):
        n *= 2
    xs = fft([complex(v) for v in signal] + [0j] * (n - len(signal)))
    rs = fft([complex(v) for v in ref] + [0j] * (n - len(ref)))
    cross = fft([x * r.conjugate() for x, r in zip(xs, rs)], invert=True)
    energy = [0.0]
    for v in signal:
        energy.append(energy[-1] + v * v)
    ref_energy = sum(v * v for v in ref)
    best = None
    for k in range(len(signal) - len(ref) + 1):
        e = energy[k + len(ref)] - energy[k]
        if e > 0:
            rho = cross[k].real / math.sqrt(e * ref_energy)
            if best is None or rho > best[1]:
                best = (k, rho, cross[k].real / ref_energy)
    return best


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



class DeviceTest(unittest.TestCase):
    """The audio library's waveOut output, under Wine's ALSA driver with a file sink as the
    device: the sink's file is what the device was given."""

    def start(self, s):
        env, sink = sink_env(s)
        game = s.start("game.exe", ["-720"], env=env)
        game.wait_log(r"^total start-up time: \d+ ms$", timeout=120)
        win = game.window(GAME_TITLE)
        lines = game.log_lines()
        self.assertIn("BASS init OK, 2d mode", lines)
        self.assertFalse([l for l in lines if l.startswith(("error loading sample", "error creating stream"))],
                         game.log)
        self.wait_sink(sink, lambda n: n > 44, "no output")
        return game, win, sink

    def wait_sink(self, sink, ready, what, timeout=60):
        """Waits until ready(size) holds for the sink's size; returns the size."""
        end = time.time() + timeout
        while True:
            size = sink_size(sink)
            if ready(size):
                return size
            if time.time() > end:
                raise AssertionError("%s: the sink holds %d bytes after %ss" % (what, size, timeout))
            time.sleep(0.1)

    def test_the_title_music_reaches_the_device_and_quit_closes_it(self):
        with Session() as s:
            game, win, sink = self.start(s)
            # the file grows while the title music plays, and holds sound, not silence
            first = sink_size(sink)
            self.wait_sink(sink, lambda n: n > first, "the output stopped")
            end = time.time() + 60
            while True:
                left, right, _, _ = read_sink(sink)
                heard = min(sounding_seconds(left), sounding_seconds(right))
                if heard > 3.0:
                    break
                if time.time() > end:
                    self.fail("%.2f s of sound in %.2f s of output" % (heard, len(left) / 44100.0))
                time.sleep(0.5)
            self.assertGreater(max(abs(x) for x in left), 0.1)
            self.assertGreater(max(abs(x) for x in right), 0.1)
            _, _, w, h = s.geometry(win)
            s.click(win, *menu_button(w, h, "title", "Quit"))
            self.assertEqual(game.wait(), 0)
            lines = game.log_lines()
            self.assertEqual(lines[-1], "closed all systems")
            self.assertLess(lines.index("closing..."), lines.index("closing BASS"))
            # the sink writes its header's sizes when the device is closed
            size = os.path.getsize(sink)
            _, _, riff, data = read_sink(sink)
            self.assertEqual((riff, data), (size - 8, size - 44))

    def test_a_shot_in_play_reaches_the_device(self):
        with Session() as s:
            game, win, sink = self.start(s)
            s.key(win, "F3")
            _, _, w, h = s.geometry(win)
            mark = len(game.log)
            s.click(win, *menu_button(w, h, "title", "Play"))
            game.wait_log(r"^sound event 'start_level'$", timeout=60, after=mark)
            ref = sample_at_mix_rate(os.path.join(s.folder, "sound", "shoot.wav"))
            # the sink's frames before this hold nothing that was mixed after it
            before = (sink_size(sink) - 44) // 4 * 4
            time.sleep(1.5)  # the level's start sound, mostly
            found, tried = None, []
            # a louder sound at the same moment can drown a shot: fire again, aiming elsewhere
            for dx, dy in ((300, -200), (-300, -200), (300, 150), (-300, 150), (0, -300)):
                s.move(win, w // 2 + dx, h // 2 + dy)
                self.fire(s, game, 3)
                # the device has its shots by the time it has played a second past them
                last = sink_size(sink)
                while found is None:
                    time.sleep(0.3)
                    grown = sink_size(sink) >= last + 44100 * 4
                    left, right, _, _ = read_sink(sink, before)
                    m = best_match(without_gaps(left, right), ref)
                    # the game's other sounds and its music come to 0.16 at most, a shot
                    # alone to 1, one under a sound as loud to about 0.7
                    if m and m[1] > 0.4:
                        found = m
                    elif grown:
                        tried.append(m and (round(m[1], 2), round(m[2], 2)))
                        break
                if found:
                    break
            self.assertIsNotNone(found, "no shot in the sink after the button went down: %r" % tried)
            self.close(s, game, win)

    def fire(self, s, game, shots):
        """Holds the left button (at the pointer) until the hero has fired `shots` times."""
        mark = len(game.log)
        s.x("xdotool", "mousedown", "1")
        try:
            end = time.time() + 30
            while game.log[mark:].splitlines().count("sound event 'hero_shoot'") < shots:
                if time.time() > end or not game.running():
                    self.fail("the hero did not shoot; log:\n" + game.log[-3000:])
                time.sleep(0.02)
        finally:
            s.x("xdotool", "mouseup", "1")

    def close(self, s, game, win):
        s.key(win, "alt+F4")
        self.assertEqual(game.wait(), 0)
        self.assertEqual(game.log_lines()[-1], "closed all systems")


if __name__ == "__main__":
    unittest.main()
