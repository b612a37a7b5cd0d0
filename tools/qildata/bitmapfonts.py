"""Readers of the free bitmap fonts the glyphs come from.

    read_pcf(path)  X11 portable compiled fonts (.pcf, .pcf.gz): the misc-fixed
                    fonts of xfonts-base and Terminus of xfonts-terminus
    read_hex(path)  GNU Unifont's .hex files: "XXXX:" and 32 or 64 hex digits,
                    an 8x16 or 16x16 glyph

Both give a SourceFont: its cell (the advance of a character-cell font and
ascent + descent), its ascent, and per code point of the Basic Multilingual
Plane a Glyph placed in that cell. Only what the generator uses is read:
metrics, bitmaps, encodings and the ascent and descent.
"""

import gzip
import struct


class Glyph:
    """A glyph placed in its font's cell: `rows` are integers of `width` bits,
    the most significant bit leftmost, and the top left pixel lies at (x, y)
    of the cell; advance is the pen step in pixels."""

    __slots__ = ("x", "y", "width", "rows", "advance")

    def __init__(self, x, y, width, rows, advance):
        self.x = x
        self.y = y
        self.width = width
        self.rows = rows
        self.advance = advance

    @property
    def height(self):
        return len(self.rows)

    def pixel(self, col, row):
        return (self.rows[row] >> (self.width - 1 - col)) & 1


class SourceFont:
    """Glyphs are decoded when first asked for: a font takes only part of a
    large source."""

    def __init__(self, path, width, height, ascent, codes, decode):
        self.path = path
        self.width = width
        self.height = height
        self.ascent = ascent
        self._codes = codes  # code point -> what decode turns into a Glyph
        self._decode = decode
        self._glyphs = {}

    def codes(self):
        return self._codes.keys()

    def get(self, cp):
        glyph = self._glyphs.get(cp)
        if glyph is None and cp in self._codes:
            glyph = self._glyphs[cp] = self._decode(self._codes[cp])
        return glyph


# --- PCF -------------------------------------------------------------------

_PROPERTIES = 1 << 0
_ACCELERATORS = 1 << 1
_METRICS = 1 << 2
_BITMAPS = 1 << 3
_BDF_ENCODINGS = 1 << 5
_BDF_ACCELERATORS = 1 << 8

_COMPRESSED_METRICS = 0x100


class _Table:
    """One table of a PCF file, read in the byte order its format gives."""

    def __init__(self, data, offset, size):
        # The last table's size may count padding the file does not hold.
        self.data = data[offset:offset + size]
        if len(self.data) < 4:
            raise ValueError("PCF table past the end of the file")
        (self.format,) = struct.unpack_from("<I", self.data, 0)
        self.big = bool(self.format & 4)
        self.pos = 4

    def _take(self, fmt, n):
        fmt = (">" if self.big else "<") + fmt
        if self.pos + n > len(self.data):
            raise ValueError("PCF table too short")
        (value,) = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += n
        return value

    def u8(self):
        return self._take("B", 1)

    def i16(self):
        return self._take("h", 2)

    def u16(self):
        return self._take("H", 2)

    def i32(self):
        return self._take("i", 4)

    def array(self, code, count):
        """`count` values of one struct code at once."""
        size = struct.calcsize(code) * count
        fmt = (">" if self.big else "<") + code * count
        if self.pos + size > len(self.data):
            raise ValueError("PCF table too short")
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values


def _pcf_tables(data):
    if data[:4] != b"\x01fcp":
        raise ValueError("not a PCF file")
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = (offset, size)
    return tables


def _pcf_metrics(table):
    compressed = table.format & _COMPRESSED_METRICS
    count = table.u16() if compressed else table.i32()
    if compressed:
        raw = table.array("B", 5 * count)
        return [tuple(v - 0x80 for v in raw[5 * i:5 * i + 5]) for i in range(count)]
    raw = table.array("hhhhhH", count)
    return [raw[6 * i:6 * i + 5] for i in range(count)]


def _pcf_bitmaps(table, metrics):
    """A decoder of glyph i's rows: (width, [row bits])."""
    count = table.i32()
    if count != len(metrics):
        raise ValueError("PCF bitmaps and metrics disagree")
    offsets = [table.i32() for _ in range(count)]
    sizes = [table.i32() for _ in range(4)]
    pad = 1 << (table.format & 3)
    lsbit_first = not (table.format & 8)
    data = table.data[table.pos:table.pos + sizes[table.format & 3]]
    unit = 1 << ((table.format >> 4) & 3)
    swap = unit > 1 and (bool(table.format & 4) != bool(table.format & 8))

    def decode(index):
        lsb, rsb, _w, ascent, descent = metrics[index]
        width, height = max(rsb - lsb, 0), max(ascent + descent, 0)
        stride = ((width + 8 * pad - 1) // (8 * pad)) * pad
        off = offsets[index]
        block = data[off:off + stride * height]
        if len(block) < stride * height:
            raise ValueError("PCF bitmap past its table")
        if swap:
            block = b"".join(block[u:u + unit][::-1] for u in range(0, len(block), unit))
        if lsbit_first:
            block = block.translate(_REVERSED)
        rows = []
        for r in range(height):
            row = int.from_bytes(block[r * stride:(r + 1) * stride], "big")
            rows.append(row >> (8 * stride - width) if width else 0)
        return width, rows

    return decode


_REVERSED = bytes(int("{:08b}".format(b)[::-1], 2) for b in range(256))


def _pcf_encodings(table):
    min2, max2, min1, max1 = table.i16(), table.i16(), table.i16(), table.i16()
    table.i16()  # default character
    span = max2 - min2 + 1
    rows = max1 - min1 + 1
    if span <= 0 or rows <= 0:
        return {}
    indexes = table.array("H", span * rows)
    out = {}
    for k, index in enumerate(indexes):
        if index != 0xFFFF:
            out[((min1 + k // span) << 8) | (min2 + k % span)] = index
    return out


def _pcf_accelerators(table):
    for _ in range(8):  # the flags
        table.u8()
    ascent = table.i32()
    descent = table.i32()
    return ascent, descent


def read_pcf(path, encoding=None):
    """A PCF font. `encoding` maps the font's codes to code points (for the
    national double-byte fonts); without it the codes are the code points
    (ISO 10646 fonts)."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    tables = _pcf_tables(data)
    for needed in (_METRICS, _BITMAPS, _BDF_ENCODINGS):
        if needed not in tables:
            raise ValueError("%s lacks a PCF table" % path)
    metrics = _pcf_metrics(_Table(data, *tables[_METRICS]))
    bitmaps = _pcf_bitmaps(_Table(data, *tables[_BITMAPS]), metrics)
    codes = _pcf_encodings(_Table(data, *tables[_BDF_ENCODINGS]))
    accel = tables.get(_BDF_ACCELERATORS) or tables.get(_ACCELERATORS)
    if not accel:
        raise ValueError("%s has no accelerator table" % path)
    ascent, descent = _pcf_accelerators(_Table(data, *accel))
    cell_width = max(m[2] for m in metrics)
    chosen = {}
    for code, index in sorted(codes.items()):
        cp = encoding.get(code) if encoding is not None else code
        if cp is None or cp > 0xFFFF or index >= len(metrics):
            continue
        chosen.setdefault(cp, index)

    def decode(index):
        lsb, _rsb, advance, g_ascent, _d = metrics[index]
        width, rows = bitmaps(index)
        return Glyph(lsb, ascent - g_ascent, width, rows, advance)

    return SourceFont(path, cell_width, ascent + descent, ascent, chosen, decode)


# --- Unifont .hex ----------------------------------------------------------


def read_hex(path):
    """Unifont's glyphs of the Basic Multilingual Plane."""
    codes = {}
    with open(path, "r", encoding="ascii") as f:
        for line in f:
            code, _, digits = line.partition(":")
            if len(code) == 4:
                codes[int(code, 16)] = digits.strip()

    def decode(digits):
        if len(digits) not in (32, 64):
            raise ValueError("%s: bad glyph %s" % (path, digits))
        width = len(digits) // 4
        step = width // 4
        rows = [int(digits[r * step:(r + 1) * step], 16) for r in range(16)]
        return Glyph(0, 0, width, rows, width)

    return SourceFont(path, 8, 16, 14, codes, decode)


def read_combining_offsets(path):
    """Unifont's plane00-combining.txt: code point -> x offset (negative: the
    mark is drawn over the cell before)."""
    out = {}
    with open(path, "r", encoding="ascii") as f:
        for line in f:
            code, _, offset = line.strip().partition(":")
            if code:
                out[int(code, 16)] = int(offset)
    return out
