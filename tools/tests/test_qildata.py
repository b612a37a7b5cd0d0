"""Checks of the resource data file generator that the C++ tests cannot
see: the chunk container and our hand-written DEC tables."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from qildata import bitmapfonts, charmap, chunks, cmap, dec_sets, fonts  # noqa: E402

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


class FontData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.props = fonts.Properties()

    def test_glyph_sets_list_runs_and_end_with_a_zero_count(self):
        p = fonts.gset_payload([(7, [0x20, 0x21, 0x41])])
        self.assertEqual(p[:8], b"qil-gset")
        self.assertEqual(struct.unpack_from(">HHHHI", p, 8), (1, 1, 7, 2, 22))
        self.assertEqual(struct.unpack_from(">H", p, 20), (0,))
        self.assertEqual(struct.unpack_from(">4H", p, 22), (0x20, 0x21, 0x41, 0x41))

    def _font(self, glyphs, cell=(8, 16), **layer):
        source = bitmapfonts.SourceFont("test", 8, 16, 14, glyphs, lambda g: g)
        spec = fonts.FontSpec("test", cell, [fonts.Layer(source, lambda c: True, **layer)],
                              required=())
        return spec, {b.cp: b for b in fonts.build_font(spec, self.props)}

    def test_glyphs_are_cut_to_their_ink_and_blanks_keep_the_column(self):
        ring = [0] * 16
        ring[5], ring[6], ring[7] = 0b00111000, 0b00101000, 0b00111000
        glyphs = {0x41: bitmapfonts.Glyph(0, 0, 8, ring, 8),
                  0x78: bitmapfonts.Glyph(0, 0, 8, ring, 8),
                  0x20: bitmapfonts.Glyph(0, 0, 8, [0] * 16, 8)}
        spec, built = self._font(glyphs, cell=(10, 21), dx=1, dy=3)
        a = built[0x41]
        self.assertEqual((a.x, a.y, a.width, a.height, a.advance), (3, 8, 3, 3, 10))
        self.assertEqual(a.rows, [0b111, 0b101, 0b111])
        space = built[0x20]
        self.assertEqual((space.width, space.y, space.height), (10, 8, 3))  # the box of "x"

        payload = fonts.font_payload(spec, 1, [built[c] for c in sorted(built)])
        metrics, per_glyph, _r, _p, _n, _c, strikes = struct.unpack_from(">7I", payload, 50)
        bit_offset, metric = struct.unpack_from(">IH", payload, per_glyph + 6 * 1)  # "A"
        width, strike, x, y = payload[metrics + 10 * metric:metrics + 10 * metric + 4]
        self.assertEqual((width, x, y), (3, 3, 8))
        at, row_bytes, height = struct.unpack_from(">IIB", payload, strikes + 10 * strike)
        rows = [payload[at + r * row_bytes + bit_offset // 8] >> 5 for r in range(height)]
        self.assertEqual(rows, [0b111, 0b101, 0b111])

    def test_scaled_cells_and_stretched_lines(self):
        line = [0] * 16
        line[7] = 0xFF
        spec, built = self._font({0x2500: bitmapfonts.Glyph(0, 0, 8, line, 8)}, cell=(20, 29),
                                 scale=True)
        g = built[0x2500]
        self.assertEqual((g.x, g.width), (0, 20))
        self.assertEqual((g.y, g.height), (13, 2))  # row 7 of 16 is rows 13-14 of 29

    def test_missing_scan_lines_are_drawn_like_the_horizontal_line(self):
        line = [0] * 16
        line[7] = 0xFF
        own = [0] * 16
        own[2] = 0xF0
        spec, built = self._font({0x2500: bitmapfonts.Glyph(0, 0, 8, line, 8),
                                  0x23BB: bitmapfonts.Glyph(0, 0, 8, own, 8)})
        rows = {cp: (built[cp].y, built[cp].width, built[cp].rows) for cp in fonts.SCAN_LINES}
        self.assertEqual(rows[0x23BA], (0, 8, [0xFF]))   # scan line 1: the top row
        self.assertEqual(rows[0x23BB], (2, 4, [0xF]))    # the source's own is kept
        self.assertEqual(rows[0x23BC], (11, 8, [0xFF]))  # halfway from row 7 to the bottom
        self.assertEqual(rows[0x23BD], (15, 8, [0xFF]))  # scan line 9: the last row

    def test_arabic_forms_and_the_lam_alef_ligatures(self):
        beh = fonts.glyph_commands(0x0628, self.props, lambda c: True)
        self.assertEqual(beh, struct.pack(">B4H", 3, 0xFE8F, 0xFE91, 0xFE90, 0xFE92))
        alef = fonts.glyph_commands(0x0627, self.props, lambda c: True)
        self.assertEqual(alef, struct.pack(">B4H", 3, 0xFE8D, 0xFE8D, 0xFE8E, 0xFE8E))
        lam = fonts.glyph_commands(0x0644, self.props, lambda c: True)
        self.assertEqual(lam[:11], struct.pack(">BH4H", 4, 0x0622, 0xFEF5, 0xFEF5, 0xFEF6, 0xFEF6))
        self.assertEqual(lam.count(b"\x04\x06"), 4)
        self.assertEqual(fonts.glyph_commands(0x0628, self.props, lambda c: c < 0xFE00), b"")

    def test_mark_placement_follows_the_combining_class(self):
        self.assertEqual([fonts.placement(c) for c in (230, 220, 107, 103, 0, 9)],
                         ["above", "below", "above-right", "below-right", "pen", "pen"])


if __name__ == "__main__":
    unittest.main()
