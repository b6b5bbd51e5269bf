#!/usr/bin/env python3
"""Synthesises the game's sound effects and its music loop as WAV files.

    make_sounds.py OUTDIR

Every file is mono 16-bit PCM at 22050 Hz, made from sine, square and noise voices with
simple envelopes; the noise comes from a seeded generator, so the output is the same on
every run. The sound script (data/sound/sound.nut) names the files.
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 22050


def render(seconds, voice):
    """voice(t, i) -> sample in -1..1 for the time t in seconds."""
    n = int(seconds * RATE)
    return [voice(i / RATE, i) for i in range(n)]


def envelope(t, length, attack=0.005, power=1.0):
    """Fast attack, then a decay to 0 at `length`."""
    if t < attack:
        return t / attack
    if t >= length:
        return 0.0
    return (1.0 - (t - attack) / (length - attack)) ** power


def sweep(f0, f1, length, shape="sine", power=1.0, volume=0.8):
    """A tone gliding from f0 to f1 Hz (exponentially) over its length."""
    phase = [0.0]

    def voice(t, i):
        f = f0 * (f1 / f0) ** min(t / length, 1.0)
        phase[0] += f / RATE
        p = phase[0] % 1.0
        if shape == "square":
            s = 1.0 if p < 0.5 else -1.0
            s *= 0.6
        elif shape == "saw":
            s = 2.0 * p - 1.0
        else:
            s = math.sin(2 * math.pi * p)
        return volume * envelope(t, length, power=power) * s
    return render(length, voice)


def noise(length, seed, lowpass=0.5, power=2.0, volume=0.9, rumble=0.0):
    """Decaying noise through a one-pole low-pass (lowpass 1 = none); rumble adds a low sine."""
    rng = random.Random(seed)
    state = [0.0]

    def voice(t, i):
        state[0] += lowpass * (rng.uniform(-1.0, 1.0) - state[0])
        s = state[0] * (1.0 / max(lowpass, 0.05)) ** 0.5
        if rumble:
            s += rumble * math.sin(2 * math.pi * 45 * t)
        return max(-1.0, min(1.0, volume * envelope(t, length, power=power) * s))
    return render(length, voice)


def notes(seq, shape="square", gap=0.0, volume=0.6):
    """Short notes one after another: (hz, seconds) pairs; hz 0 is a rest."""
    out = []
    for hz, length in seq:
        if hz:
            out += sweep(hz, hz, length, shape, power=0.7, volume=volume)
        else:
            out += [0.0] * int(length * RATE)
        out += [0.0] * int(gap * RATE)
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [max(-1.0, min(1.0, sum(p[i] for p in parts if i < len(p)))) for i in range(n)]


def music():
    """An eight-second loop: bass, chords and a lead in A minor at 120 beats a minute."""
    beat = 0.25
    bass_line = [110, 110, 131, 131, 87, 87, 98, 98] * 2
    lead = [440, 523, 659, 523, 440, 392, 349, 392, 440, 523, 587, 659, 587, 523, 494, 523,
            440, 523, 659, 784, 659, 523, 440, 392, 349, 392, 440, 392, 349, 330, 294, 330]
    n = int(8.0 * RATE)
    out = [0.0] * n
    for k, hz in enumerate(bass_line):
        for j, s in enumerate(sweep(hz, hz, 2 * beat, "saw", power=0.5, volume=0.25)):
            if k * 2 * beat * RATE + j < n:
                out[int(k * 2 * beat * RATE) + j] += s
    for k, hz in enumerate(lead):
        for j, s in enumerate(sweep(hz, hz, beat, "square", power=1.5, volume=0.18)):
            at = int(k * beat * RATE) + j
            if at < n:
                out[at] += s
    return [max(-1.0, min(1.0, s)) for s in out]


EFFECTS = {
    "shoot.wav": lambda: sweep(1800, 300, 0.09, "square", power=1.5, volume=0.5),
    "jump.wav": lambda: sweep(220, 660, 0.16, "square", volume=0.45),
    "hurt.wav": lambda: mix(noise(0.2, 1, lowpass=0.3), sweep(300, 120, 0.2, "saw", volume=0.4)),
    "dead.wav": lambda: sweep(600, 60, 0.9, "saw", power=0.8, volume=0.6),
    "game_over.wav": lambda: notes([(392, 0.3), (370, 0.3), (349, 0.3), (330, 0.7)], "saw", 0.05, 0.5),
    "spot.wav": lambda: notes([(880, 0.06), (0, 0.04), (1175, 0.08)], "square", 0, 0.4),
    "enemy_hurt.wav": lambda: mix(noise(0.1, 2, lowpass=0.4, volume=0.7), sweep(400, 200, 0.1, volume=0.4)),
    "enemy_dead.wav": lambda: mix(noise(0.45, 3, lowpass=0.25), sweep(500, 80, 0.4, "square", volume=0.3)),
    "wall.wav": lambda: noise(0.12, 4, lowpass=0.6, power=3.0, volume=0.7),
    "ping.wav": lambda: mix(sweep(2400, 2300, 0.18, power=3.0, volume=0.4), sweep(3600, 3500, 0.12, power=3.0, volume=0.2)),
    "elevator.wav": lambda: mix(sweep(80, 240, 2.0, "saw", power=0.3, volume=0.35), noise(2.0, 5, lowpass=0.05, power=0.3, volume=0.3)),
    "upgrade_screen.wav": lambda: notes([(523, 0.08), (659, 0.08), (784, 0.08), (1047, 0.25)], "sine", 0, 0.5),
    "plus.wav": lambda: sweep(880, 1320, 0.07, "square", volume=0.4),
    "minus.wav": lambda: sweep(660, 330, 0.07, "square", volume=0.4),
    "accept.wav": lambda: notes([(523, 0.07), (784, 0.07), (1047, 0.07), (1568, 0.2)], "square", 0, 0.4),
    "start_level.wav": lambda: notes([(392, 0.1), (523, 0.1), (659, 0.1), (784, 0.35)], "square", 0.02, 0.45),
    "end.wav": lambda: notes([(523, 0.15), (659, 0.15), (784, 0.15), (1047, 0.15), (784, 0.15), (1047, 0.6)], "square", 0.02, 0.45),
    "new_game.wav": lambda: notes([(659, 0.08), (988, 0.2)], "square", 0, 0.45),
    "explode.wav": lambda: noise(0.9, 6, lowpass=0.15, power=1.5, volume=1.0, rumble=0.3),
    "heart.wav": lambda: notes([(784, 0.08), (1175, 0.18)], "sine", 0, 0.6),
    "bonus_up.wav": lambda: notes([(988, 0.06), (1319, 0.06), (1760, 0.15)], "square", 0, 0.35),
    "clank.wav": lambda: mix(noise(0.15, 7, lowpass=0.7, power=3.0, volume=0.5), sweep(700, 650, 0.2, "square", power=2.0, volume=0.3)),
    "part_explode.wav": lambda: noise(0.6, 8, lowpass=0.2, power=1.5, volume=0.9, rumble=0.2),
    "boss_dead.wav": lambda: noise(1.8, 9, lowpass=0.1, power=1.2, volume=1.0, rumble=0.4),
    "alarm.wav": lambda: notes([(660, 0.25), (880, 0.25)] * 3, "square", 0, 0.35),
    "boss_shoot.wav": lambda: mix(sweep(900, 150, 0.2, "saw", power=1.2, volume=0.5), noise(0.15, 10, lowpass=0.5, volume=0.3)),
    "bomb_drop.wav": lambda: sweep(1500, 400, 0.6, "sine", power=0.5, volume=0.4),
    "boss_dying.wav": lambda: mix(noise(2.5, 11, lowpass=0.08, power=0.7, volume=0.8, rumble=0.4), sweep(300, 40, 2.5, "saw", power=0.5, volume=0.3)),
    "music.wav": music,
}


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sounds.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in EFFECTS.items():
        write_wav(os.path.join(out, name), make())


if __name__ == "__main__":
    main()
