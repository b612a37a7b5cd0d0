"""The glyph sets and fonts of the resource data file ("GSET", "FONT").

Every font is made from layers of a free bitmap font (bitmapfonts.py): a
layer takes the characters of a repertoire from its source, places each
glyph in the font's cell (shifted, or scaled as a whole cell) and the first
layer that has a character wins. Each glyph is then cut to its ink, so that
the layout centres combining marks on what a base really covers, and
stored in the strike of its height (glyphs of one height share a bitmap,
each starting on a byte).

The font set and its cell sizes follow the standard font numbers: every
font has the cell of a number (or the special numbers of the 16x16 Chinese
and Korean fonts, the 20x29 Arabic one), so that each gets a number and the
font list can offer it. General fonts carry Latin, Greek, Cyrillic, the
symbols, box drawing and U+FFFD, but none of the test characters by which
the font list names a script (U+0E02, U+4F1D, U+6570, U+AC00, U+0622):
each script has fonts of its own. The order below also makes reference
size 0 of an 800 x 400 display the 8 x 16 general font: the fonts sorted by
area (halved for the double-width fonts) have it in the middle.

Double-width fonts (Chinese, Korean) have the cell of a wide glyph; their
narrow glyphs, the space among them, are half as wide, since the space is
the column of a view and a wide character takes two columns.

FONT payload (big-endian; offsets from the payload start):
    0  "qil-font"           8  16 header words (zero)
    40 version 1, 0, cell width, cell height, 0, underline row,
       underline height, mark gap
    48 glyph-set id         50 metrics   54 per-glyph table (index format 2)
    58 runs (0)  62 page index (0)  66 nibble index (0)
    70 glyph commands       74 strike records
GSET payload: "qil-gset", version 1, set count, then per set its id, one
range list (count, offset) and a count of 0 that ends the set.
"""

import os
import struct

from . import bitmapfonts, charmap

MISC = "/usr/share/fonts/X11/misc"
UNIFONT = "/usr/share/unifont"
UCD = "/usr/share/unicode"
CHARMAPS = "/usr/share/i18n/charmaps"

# The test characters of the font list, by script.
THAI, TRAD, SIMP, KOREAN, ARABIC = 0x0E02, 0x4F1D, 0x6570, 0xAC00, 0x0622
TEST_CHARACTERS = (THAI, TRAD, SIMP, KOREAN, ARABIC)

# The scan lines 1, 3, 7 and 9 of the DEC special graphics set, by the
# scan line each stands for (U+2500 is scan line 5).
SCAN_LINES = {0x23BA: 1, 0x23BB: 3, 0x23BC: 7, 0x23BD: 9}

# What the system itself draws: text, window borders, menus and the
# split-screen pictures (box drawing), VT line drawing, the game's block,
# the replacement.
REQUIRED = (
    list(range(0x20, 0x7F))
    + [0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C]
    + sorted(SCAN_LINES)
    + [0x2588, 0xFFFD]
)


def _ranges(*spans):
    out = set()
    for a, b in spans:
        out.update(range(a, b + 1))
    return out


# Characters two columns wide (as the text library counts them).
WIDE = _ranges(
    (0x3000, 0x9FFF), (0xAC00, 0xD7FF), (0xF000, 0xFAFF), (0xFE30, 0xFE6F),
    (0xFF00, 0xFF5F), (0xFFE0, 0xFFE7))

# Blocks that belong to the script fonts, never to the general ones.
SCRIPT_BLOCKS = WIDE | _ranges(
    (0x0600, 0x06FF), (0x0750, 0x077F), (0x08A0, 0x08FF), (0x0E00, 0x0E7F), (0x1100, 0x11FF),
    (0xFB50, 0xFDFF), (0xFE70, 0xFEFF))

# Characters that take no room and show nothing (the layout's transparent
# and joining controls among them).
ZERO_WIDTH = _ranges((0x200B, 0x200F), (0x202A, 0x202E), (0x2060, 0x2064), (0x206A, 0x206F))

# The narrow characters a script font carries besides its script.
NARROW_COMMON = _ranges(
    (0x0020, 0x007E), (0x00A0, 0x00FF), (0x2010, 0x2027), (0x2030, 0x205E), (0x2190, 0x21FF),
    (0x2500, 0x25FF), (0xFFFD, 0xFFFD)) | ZERO_WIDTH


# Box drawing and block elements span the cell, so that lines join across
# cells: in a font whose cell is larger than its source's they are
# stretched to the cell instead of set into it.
LINES = _ranges((0x2500, 0x259F))


def lines(take):
    return lambda c: c in LINES and take(c)


def general(c):
    return c not in SCRIPT_BLOCKS and not 0xD800 <= c <= 0xF8FF and c != 0xFEFF


class Layer:
    """Characters `take` accepts from a source, placed at (dx, dy) of the
    font's cell, or, with `scale`, the source's cell scaled to the font's."""

    def __init__(self, source, take, dx=0, dy=0, scale=None):
        self.source = source
        self.take = take
        self.dx = dx
        self.dy = dy
        self.scale = scale


class FontSpec:
    def __init__(self, name, cell, layers, column=None, exclude=(), gap=1, required=REQUIRED):
        self.name = name
        self.required = required
        self.cell = cell
        self.layers = layers
        self.column = column or cell[0]  # advance of a narrow glyph
        self.exclude = set(exclude)
        self.gap = gap


class Sources:
    """Reads each source font once."""

    def __init__(self, misc=MISC, unifont=UNIFONT, charmaps=CHARMAPS):
        self.misc = misc
        self.unifont = unifont
        self.charmaps = charmaps
        self._fonts = {}
        self.used = []

    def pcf(self, name, encoding=None):
        key = (name, encoding)
        if key not in self._fonts:
            table = None
            if encoding:
                table = {int.from_bytes(seq, "big"): cp for seq, cp in self.mapping(encoding).items()
                         if len(seq) == 2}
            path = os.path.join(self.misc, name)
            self._fonts[key] = bitmapfonts.read_pcf(path, table)
            self.used.append(path)
        return self._fonts[key]

    def unifont_hex(self):
        if "unifont" not in self._fonts:
            path = os.path.join(self.unifont, "unifont.hex")
            self._fonts["unifont"] = bitmapfonts.read_hex(path)
            self.used.append(path)
        return self._fonts["unifont"]

    def mapping(self, name):
        key = ("charmap", name)
        if key not in self._fonts:
            self._fonts[key] = charmap.read(self.charmaps, name).mapping
        return self._fonts[key]

    def repertoire(self, name):
        return set(self.mapping(name).values())


def font_specs(src):
    """The fonts, in file order (which decides between fonts of one area)."""
    uni = src.unifont_hex()
    ter = lambda n: src.pcf("ter-u%dn_unicode.pcf.gz" % n)  # noqa: E731
    # The Chinese and Korean fonts hold every character of the double-byte
    # sets of their script (ids 82 Big5, 90 GBK, 83 KS X 1001): wide ones
    # in the cell, the narrow ones of a set in half of it (squeezed there
    # when the source draws them wide).
    big5, gbk, ks = (double_byte_repertoire(src, name) for name in ("BIG5", "GBK", "EUC-KR"))
    narrow = lambda c: c in NARROW_COMMON  # noqa: E731
    wide_of = lambda rep: (lambda c: c in WIDE and c in rep)  # noqa: E731
    narrow_of = lambda rep: (lambda c: c not in WIDE and (c in rep or narrow(c)))  # noqa: E731

    def double_width(name, cell, wide_layers, rep, narrow_source, exclude, dy=0):
        """A Chinese or Korean font: its wide layers, then the narrow
        characters of its set and the common ones from a source of half
        its cell (set dy rows down), and what that lacks from Unifont,
        scaled."""
        narrow_layers = [Layer(narrow_source, lines(narrow_of(rep)), scale=True),
                         Layer(narrow_source, narrow_of(rep), dy=dy),
                         Layer(uni, narrow_of(rep), scale=True)]
        return FontSpec(name, cell, wide_layers + narrow_layers, column=cell[0] // 2,
                        exclude=exclude)

    return [
        FontSpec("5x8", (5, 8), [Layer(src.pcf("5x8.pcf.gz"), general)], gap=0),
        FontSpec("6x14", (6, 14), [Layer(src.pcf("6x13.pcf.gz"), lines(general), scale=True),
                                   Layer(src.pcf("6x13.pcf.gz"), general, dy=1)]),
        FontSpec("8x14", (8, 14), [Layer(ter(14), general)]),
        double_width("16x16 Traditional Chinese", (16, 16), [Layer(uni, wide_of(big5))], big5,
                     uni, exclude=(SIMP, KOREAN)),
        double_width("16x16 Simplified Chinese", (16, 16), [Layer(uni, wide_of(gbk))], gbk, uni,
                     exclude=(TRAD, KOREAN)),
        double_width("16x16 Korean", (16, 16), [Layer(uni, wide_of(ks))], ks, uni,
                     exclude=(TRAD, SIMP)),
        FontSpec("8x16", (8, 16), [Layer(ter(16), general)]),
        FontSpec("10x21 Thai", (10, 21),
                 [Layer(uni, lines(narrow), scale=True),
                  Layer(uni, lambda c: 0x0E00 <= c <= 0x0E7F or narrow(c), dx=1, dy=3)]),
        FontSpec("12x20", (12, 20), [Layer(ter(20), lines(general), scale=True),
                                     Layer(ter(20), general, dx=1)]),
        double_width("24x24 Korean", (24, 24), [Layer(uni, wide_of(ks), scale=True)], ks,
                     ter(24), exclude=(TRAD, SIMP)),
        double_width("26x26 Traditional Chinese", (26, 26),
                     [Layer(src.pcf("taipei24.pcf.gz", "BIG5"), wide_of(big5), dx=1, dy=1),
                      Layer(uni, wide_of(big5), scale=True)],
                     big5, ter(24), exclude=(SIMP, KOREAN), dy=1),
        FontSpec("16x30", (16, 30), [Layer(ter(32), general, dy=-1)]),
        FontSpec("20x29 Arabic", (20, 29),
                 [Layer(uni, lambda c: 0x0600 <= c <= 0x06FF or 0xFE70 <= c <= 0xFEFC or narrow(c),
                        scale=(20, 29))]),
    ]


def double_byte_repertoire(src, name):
    """The characters a double-byte set's two-byte sequences decode to,
    without the private-use ones, which no font can draw."""
    return {c for seq, c in src.mapping(name).items()
            if len(seq) == 2 and not 0xE000 <= c <= 0xF8FF}


# --- Character properties the layout works with ---------------------------


class Properties:
    """Combining classes, marks and the Arabic presentation forms, from the
    Unicode Character Database, limited to the repertoire the system's
    character table holds (ages 1.1 and 2.0), so that the generator and the
    layout agree on what is a mark."""

    def __init__(self, ucd=UCD):
        old = set()
        with open(os.path.join(ucd, "DerivedAge.txt"), encoding="utf-8") as f:
            for line in f:
                line = line.split("#")[0].strip()
                if not line:
                    continue
                codes, age = [p.strip() for p in line.split(";")]
                if age not in ("1.1", "2.0"):
                    continue
                a, _, b = codes.partition("..")
                old.update(range(int(a, 16), int(b or a, 16) + 1))
        self.combining = {}
        self.marks = set()
        self.forms = {}  # base -> {form tag: presentation character}
        self.ligatures = {}  # (first, second) -> {form tag: character}
        with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
            for line in f:
                fields = line.split(";")
                cp = int(fields[0], 16)
                if cp > 0xFFFF:
                    break
                if cp in old:
                    if fields[2] in ("Mn", "Mc", "Me"):
                        self.marks.add(cp)
                    if int(fields[3]):
                        self.combining[cp] = int(fields[3])
                decomposition = fields[5].split()
                if decomposition and decomposition[0] in FORM_TAGS and 0xFE70 <= cp <= 0xFEFC:
                    parts = tuple(int(x, 16) for x in decomposition[1:])
                    if len(parts) == 1:
                        self.forms.setdefault(parts[0], {})[decomposition[0]] = cp
                    elif len(parts) == 2 and all(0x0620 <= p <= 0x064A for p in parts):
                        self.ligatures.setdefault(parts, {})[decomposition[0]] = cp


FORM_TAGS = ("<isolated>", "<initial>", "<final>", "<medial>")


def placement(cls):
    """Where the layout puts a mark of this combining class."""
    if cls in (27, 28, 30, 31, 33, 34, 35, 230):
        return "above"
    if cls in (29, 32, 220):
        return "below"
    if 98 <= cls <= 102 or 106 <= cls <= 112 or cls == 128:
        return "above-right"
    if 103 <= cls <= 105:
        return "below-right"
    return "pen"


def _four_forms(table):
    """Isolated, initial, final, medial; a letter that cannot join on one
    side uses the form that leaves that side open."""
    iso = table.get("<isolated>", 0)
    fin = table.get("<final>", 0)
    ini = table.get("<initial>", iso)
    med = table.get("<medial>", fin)
    return iso, ini, fin, med


def glyph_commands(cp, props, has):
    """Command bytes of a glyph: its Arabic forms (3) and its ligatures with
    the letter that follows (4), for the forms the font holds."""
    out = b""
    for (first, second), table in sorted(props.ligatures.items()):
        if first == cp:
            forms = _four_forms(table)
            if all(f == 0 or has(f) for f in forms) and any(forms):
                out += struct.pack(">BH4H", 4, second, *forms)
    table = props.forms.get(cp)
    if table:
        forms = _four_forms(table)
        if all(f == 0 or has(f) for f in forms) and any(forms):
            out += struct.pack(">B4H", 3, *forms)
    return out


# --- Building glyphs --------------------------------------------------------


def _place(glyph, layer, plan, width):
    """The glyph's pixels in the font's cell as {row: bits} over `width`
    columns."""
    cw, ch = plan.cell
    rows = {}
    if layer.scale:
        # The source's cell (doubled for a wide glyph) is scaled to the
        # glyph's columns by the font's cell height.
        sw = layer.source.width * (2 if glyph.width > layer.source.width else 1)
        sh = layer.source.height
        columns = tuple((tx * sw) // width - glyph.x for tx in range(width))
        for ty in range(ch):
            sy = (ty * sh) // ch - glyph.y
            if not 0 <= sy < glyph.height or not glyph.rows[sy]:
                continue
            bits = _scaled_row(glyph.rows[sy], glyph.width, columns)
            if bits:
                rows[ty] = bits
        return rows
    for r, src in enumerate(glyph.rows):
        y = glyph.y + layer.dy + r
        if not 0 <= y < ch or not src:
            continue
        x = glyph.x + layer.dx
        # Shift the source row to its place; pixels outside the cell drop.
        shift = width - x - glyph.width
        bits = src << shift if shift >= 0 else src >> -shift
        bits &= (1 << width) - 1
        if bits:
            rows[y] = bits
    return rows


_SCALED = {}


def _scaled_row(src, src_width, columns):
    key = (src, src_width, columns)
    bits = _SCALED.get(key)
    if bits is None:
        text = format(src, "0%db" % src_width)
        bits = int("".join(text[c] if 0 <= c < src_width else "0" for c in columns), 2)
        _SCALED[key] = bits
    return bits


class Built:
    __slots__ = ("cp", "x", "y", "width", "height", "rows", "advance", "commands")


def _ink(rows, width):
    if not rows:
        return None
    top, bottom = min(rows), max(rows) + 1
    combined = 0
    for bits in rows.values():
        combined |= bits
    left = width - combined.bit_length()
    right = width - ((combined & -combined).bit_length() - 1)
    return left, top, right, bottom


def _scan_lines(chosen, plan):
    """The scan lines the sources lack, drawn like the font's own U+2500
    (scan line 5): spread evenly from the top of the cell down to it and
    from it down to the bottom."""
    if 0x2500 not in chosen:
        return {}
    glyph, layer = chosen[0x2500]
    rows = _place(glyph, layer, plan, plan.column)
    if not rows:
        return {}
    middle = min(rows)
    thickness = max(rows) - middle + 1
    line = [rows.get(middle + i, 0) for i in range(thickness)]
    bottom = plan.cell[1] - thickness
    out = {}
    for cp, k in SCAN_LINES.items():
        if cp in chosen:
            continue
        if k < 5:
            y = (middle * (k - 1) + 2) // 4
        else:
            y = middle + ((bottom - middle) * (k - 5) + 2) // 4
        out[cp] = bitmapfonts.Glyph(0, y, plan.column, list(line), plan.column)
    return out


def build_font(plan, props):
    cw, ch = plan.cell
    chosen = {}
    for layer in plan.layers:
        for cp in layer.source.codes():
            if cp in chosen or cp in plan.exclude or not layer.take(cp):
                continue
            glyph = layer.source.get(cp)
            if cp not in WIDE and glyph.width > layer.source.width and not layer.scale:
                continue  # a wide drawing of a narrow character would be cut
            chosen[cp] = (glyph, layer)
    for cp, glyph in _scan_lines(chosen, plan).items():
        chosen[cp] = (glyph, Layer(None, None))
    has = lambda c: c in chosen  # noqa: E731
    missing = [c for c in plan.required if c not in chosen]
    if missing:
        raise ValueError("font %s lacks %s" % (plan.name, ", ".join("U+%04X" % c for c in missing)))

    # Blank glyphs get the box of "x", so that a mark set on a space sits
    # where it would on a letter.
    x_box = (0, ch // 2, 1, ch)
    if ord("x") in chosen:
        g, layer = chosen[ord("x")]
        box = _ink(_place(g, layer, plan, cw), cw)
        if box:
            x_box = box

    out = []
    for cp in sorted(chosen):
        glyph, layer = chosen[cp]
        wide = cp in WIDE
        advance = cw if wide or plan.column == cw else plan.column
        width = cw if wide else plan.column
        rows = _place(glyph, layer, plan, width)
        b = Built()
        b.cp = cp
        b.commands = glyph_commands(cp, props, has)
        is_mark = cp in props.marks
        if cp in ZERO_WIDTH:
            rows = {}
            advance = 0
        ink = _ink(rows, width)
        if ink is None:
            # Nothing to draw: the space and its kin keep their full width,
            # which is the column width a view takes from the space.
            b.x, b.y, b.width, b.height = 0, x_box[1], advance, x_box[3] - x_box[1]
            b.rows = [0] * b.height
        else:
            left, top, right, bottom = ink
            b.width, b.height = right - left, bottom - top
            b.rows = [(rows.get(y, 0) >> (width - right)) & ((1 << b.width) - 1)
                      for y in range(top, bottom)]
            b.x, b.y = left, top
            if is_mark:
                where = placement(props.combining.get(cp, 0))
                if where == "above-right":
                    b.x, b.y = -b.width, 1 - b.height
                elif where == "below-right":
                    b.x, b.y = -b.width, -1
                elif where == "pen":
                    # Drawn over the character before, as the source does.
                    b.x = left - plan.column
        b.advance = 0 if is_mark else advance
        out.append(b)
    return out


# --- Payloads ---------------------------------------------------------------


def _runs(codes):
    runs = []
    for c in codes:
        if runs and runs[-1][1] == c - 1:
            runs[-1][1] = c
        else:
            runs.append([c, c])
    return runs


def gset_payload(sets):
    """sets: [(id, sorted code points)]; glyph g of a set is its g-th code."""
    head = bytearray(b"qil-gset")
    head += struct.pack(">HH", 1, len(sets))
    body_at = len(head) + sum(2 + 6 + 2 for _ in sets)
    records = bytearray()
    lists = bytearray()
    for set_id, codes in sets:
        runs = _runs(codes)
        records += struct.pack(">HHI", set_id, len(runs), body_at + len(lists))
        records += struct.pack(">H", 0)
        for first, last in runs:
            lists += struct.pack(">HH", first, last)
    return bytes(head + records + lists)


def _s8(v):
    if not -128 <= v <= 127:
        raise ValueError("offset %d out of range" % v)
    return v & 0xFF


def font_payload(plan, set_id, glyphs):
    cw, ch = plan.cell
    ascent = ch - 3 if ch > 8 else ch - 1
    for g in glyphs:
        if g.cp == ord("M"):
            ascent = g.y + g.height
    underline_row = min(ascent + 1, ch - 1)

    strikes = {}  # height -> [row pieces]
    strike_bytes = {}  # height -> bytes per row so far
    metrics = []
    metric_index = {}
    commands = bytearray()
    per_glyph = bytearray()
    for g in glyphs:
        rows = strikes.setdefault(g.height, [[] for _ in range(g.height)])
        nbytes = (g.width + 7) // 8
        bit_offset = 8 * strike_bytes.get(g.height, 0)
        strike_bytes[g.height] = strike_bytes.get(g.height, 0) + nbytes
        for r in range(g.height):
            value = g.rows[r] << (8 * nbytes - g.width) if g.width else 0
            rows[r].append(value.to_bytes(nbytes, "big"))
        command_at = 0
        if g.commands:
            command_at = len(commands)
            commands += g.commands
        key = (g.width, g.height, g.x, g.y, g.advance, len(g.commands), command_at)
        if key not in metric_index:
            metric_index[key] = len(metrics)
            metrics.append(key)
        per_glyph += struct.pack(">IH", bit_offset, metric_index[key])
    heights = sorted(strikes)
    if len(heights) > 255 or len(commands) > 0xFFFF or len(metrics) > 0xFFFF:
        raise ValueError("font %s is too large" % plan.name)

    header_end = 78
    metrics_at = header_end
    per_glyph_at = metrics_at + 10 * len(metrics)
    commands_at = per_glyph_at + len(per_glyph)
    strikes_at = commands_at + len(commands)
    bitmaps_at = strikes_at + 10 * len(heights)

    out = bytearray(b"qil-font")
    out += bytes(32)
    out += bytes([1, 0, cw, ch, 0, underline_row, 1, plan.gap])
    out += struct.pack(">H", set_id)
    out += struct.pack(">7I", metrics_at, per_glyph_at, 0, 0, 0, commands_at, strikes_at)
    assert len(out) == header_end
    for width, height, x, y, advance, clen, cat in metrics:
        out += bytes([width, heights.index(height), _s8(x), _s8(y), advance, 0])
        out += struct.pack(">HH", clen, cat)
    out += per_glyph
    out += commands
    bitmaps = bytearray()
    records = bytearray()
    for h in heights:
        rows = [b"".join(pieces) for pieces in strikes[h]]
        stride = len(rows[0]) if rows else 0
        records += struct.pack(">IIBB", bitmaps_at + len(bitmaps), stride, h, 0)
        for row in rows:
            bitmaps += row
    out += records
    out += bitmaps
    return bytes(out)


def build(sources=None, ucd=UCD):
    """The "GSET" payload and the "FONT" payloads, in file order, with the
    list of source files used."""
    src = sources or Sources()
    props = Properties(ucd)
    plans = font_specs(src)
    sets = []
    fonts = []
    for number, plan in enumerate(plans, start=1):
        glyphs = build_font(plan, props)
        sets.append((number, [g.cp for g in glyphs]))
        fonts.append(font_payload(plan, number, glyphs))
    return gset_payload(sets), fonts, plans, src.used
