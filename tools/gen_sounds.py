#!/usr/bin/env python3
"""Writes the sample wave files of the system's sounds.

    gen_sounds.py [--output DIR]      (default: data/sounds beside tools/)

Short sine tones, 8 kHz, 16-bit mono, one file per sound key under
"system.sound.wavefile" that has a row ("lowbattery" has none). The keys'
defaults stay as the properties table has them; point a key at one of these
files to hear it, e.g. "cfg put system.sound.wavefile.error
data/sounds/error.wav". The output depends only on this script: two runs
give the same bytes, and the files are committed.
"""

import argparse
import math
import os
import struct
import wave

RATE = 8000
AMPLITUDE = 12000
FADE = 0.004  # seconds of fade at each end of a tone, against clicks

# Each sound: a list of (frequency in Hz, seconds); 0 Hz is silence.
SOUNDS = {
    "normal": [(880, 0.12)],
    "error": [(440, 0.12), (0, 0.03), (330, 0.18)],
    "keyclick": [(2000, 0.015)],
    "scanaccept": [(1320, 0.08)],
    "scanreject": [(220, 0.25)],
}


def tone(frequency, seconds):
    n = int(RATE * seconds)
    fade = max(1, int(RATE * FADE))
    samples = []
    for i in range(n):
        gain = min(1.0, i / fade, (n - 1 - i) / fade)
        value = AMPLITUDE * gain * math.sin(2 * math.pi * frequency * i / RATE) if frequency else 0
        samples.append(int(round(value)))
    return struct.pack("<%dh" % n, *samples)


def write(path, parts):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(tone(f, s) for f, s in parts))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(here, "..", "data", "sounds"))
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    for name, parts in SOUNDS.items():
        write(os.path.join(args.output, name + ".wav"), parts)


if __name__ == "__main__":
    main()
