"""The committed sample wave files are what the generator writes, and are
wave files the players read."""

import os
import subprocess
import sys
import tempfile
import unittest
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..")
COMMITTED = os.path.join(TOOLS, "..", "data", "sounds")


class SampleSounds(unittest.TestCase):
    def test_committed_files_match_the_generator(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "gen_sounds.py"),
                            "--output", out], check=True)
            made = sorted(os.listdir(out))
            self.assertEqual(made, sorted(os.listdir(COMMITTED)))
            for name in made:
                with open(os.path.join(out, name), "rb") as a, \
                        open(os.path.join(COMMITTED, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)

    def test_files_are_short_mono_tones(self):
        for name in os.listdir(COMMITTED):
            with wave.open(os.path.join(COMMITTED, name), "rb") as w:
                self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()),
                                 (1, 2, 8000), name)
                self.assertGreater(w.getnframes(), 0, name)
                self.assertLess(w.getnframes(), 8000, name)


if __name__ == "__main__":
    unittest.main()
