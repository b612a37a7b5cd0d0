"""Checks of the resource data file generator that the C++ tests cannot
see: the chunk container and our hand-written DEC tables."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from qildata import charmap, chunks, cmap, dec_sets  # noqa: E402

CHARMAPS = "/usr/share/i18n/charmaps"


class ChunkFormat(unittest.TestCase):
    def test_header_sums_to_zero_and_payload_is_padded(self):
        c = chunks.chunk("CMAP", b"\x01\x02\x03\x04\x05")
        self.assertEqual(len(c), 44 + 8)
        self.assertEqual(chunks.checksum(c[:44]), 0)
        total, = struct.unpack_from(">I", c, 8)
        length, = struct.unpack_from(">I", c, 32)
        check, = struct.unpack_from(">I", c, 40)
        self.assertEqual((c[1], c[4:8], total, length), (44, b"CMAP", 52, 5))
        self.assertEqual(check, chunks.checksum(c[44:]))
        self.assertEqual(c[49:], b"\0\0\0")


class DecTables(unittest.TestCase):
    def test_supplemental_matches_the_multinational_set(self):
        mcs = charmap.read(CHARMAPS, "DEC-MCS").single_bytes()
        ours = dec_sets.supplemental_table()
        for b in range(0xA1, 0xFF):
            self.assertEqual(ours[b - 0x80], mcs.get(b, cmap.NO_CHAR), hex(b))

    def test_national_sets_change_only_the_national_positions(self):
        positions = {0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E}
        for name, changes in dec_sets.NATIONAL.items():
            self.assertLessEqual(set(changes), positions, name)

    def test_ranges_decode_what_they_were_made_from(self):
        mapping = {b"\x80": 0x20AC, b"\x81\x40": 0x4E00, b"\x81\xA1": 0x4E01, b"\x82\x40": 0x4E02}
        table = cmap.ranges_table(mapping)
        for seq, cp in mapping.items():
            self.assertEqual(cmap.decode_ranges(table, seq), [cp])
        self.assertEqual(cmap.decode_ranges(table, b"A"), [0x41])
        self.assertIsNone(cmap.decode_ranges(table, b"\x81\x41"))


if __name__ == "__main__":
    unittest.main()
