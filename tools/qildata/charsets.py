"""The character sets of the resource data file: id, names and source.

Sources: glibc's charmaps for the single-byte, EBCDIC and double-byte sets;
our own tables (dec_sets.py) for the DEC sets. Ids without a free source are
left out, so that selecting them fails cleanly:
    32 "National 5250"   no single table stands behind it
    84 "Korean-Fujitsu"  no free mapping
    85, 86, 89 IBM Korean and Chinese host sets (stateful double-byte
               EBCDIC; glibc has converters but no charmaps for them)
    88 "Thai-IBM"        no charmap for that code page
Id 90 ("IBM PC 936") is taken from glibc's GBK, the PC code page 936 of
Simplified Chinese.
"""

from . import charmap, cmap, dec_sets

ASCII_ID = 97


class FromCharmap:
    """A table set (class 1 or 2) or a double-byte set from a charmap."""

    def __init__(self, source, width):
        self.source = source
        self.width = width  # 7, 8, or "double"

    def payload(self, ids, names, loader):
        cm = loader(self.source)
        if self.width == "double":
            return cmap.ranges_payload(ids, names, cm.mapping)
        if any(len(s) != 1 for s in cm.mapping):
            raise ValueError("%s is not a single-byte set" % self.source)
        single = cm.single_bytes()
        size = 128 if self.width == 7 else 256
        if any(b >= size for b in single):
            raise ValueError("%s has bytes beyond %d" % (self.source, size))
        return cmap.table_payload(ids, names, [single.get(b, cmap.NO_CHAR) for b in range(size)])


class UpperHalf:
    """A 96-character supplemental set: 0x20-0x7F are a charmap's 0xA0-0xFF,
    the controls stand for themselves."""

    def __init__(self, source):
        self.source = source

    def payload(self, ids, names, loader):
        single = loader(self.source).single_bytes()
        chars = list(range(0x20)) + [single.get(b, cmap.NO_CHAR) for b in range(0xA0, 0x100)]
        return cmap.table_payload(ids, names, chars)


class OwnTable:
    def __init__(self, chars):
        self.chars = chars
        self.source = None

    def payload(self, ids, names, loader):
        return cmap.table_payload(ids, names, self.chars)


class AsciiDelta:
    """A seven-bit set given as its differences from ASCII (id 97)."""

    def __init__(self, changes):
        self.changes = changes
        self.source = None

    def payload(self, ids, names, loader):
        return cmap.delta_payload(ids, names, ASCII_ID, cmap.CLASS_7BIT, self.changes)


N = dec_sets.NATIONAL

# (id, names, how). Names are recorded in the file; nothing looks them up.
SETS = [
    (0, ["IBM PC 437", "IBM437"], FromCharmap("IBM437", 8)),
    (1, ["DEC Supplemental"], OwnTable(dec_sets.supplemental_table())),
    (2, ["DEC Special Graphics"], AsciiDelta(dec_sets.SPECIAL_GRAPHICS)),
    (3, ["ISO Latin-1 Supplemental"], UpperHalf("ISO-8859-1")),
    (8, ["ISO 8859-1", "ISO-8859-1"], FromCharmap("ISO-8859-1", 8)),
    (9, ["Multin'l 5250", "IBM500"], FromCharmap("IBM500", 8)),
    (11, ["ISO 8859-2", "ISO-8859-2"], FromCharmap("ISO-8859-2", 8)),
    (12, ["ISO 8859-3", "ISO-8859-3"], FromCharmap("ISO-8859-3", 8)),
    (13, ["ISO 8859-4", "ISO-8859-4"], FromCharmap("ISO-8859-4", 8)),
    (14, ["ISO 8859-5", "ISO-8859-5"], FromCharmap("ISO-8859-5", 8)),
    (15, ["ISO 8859-6", "ISO-8859-6"], FromCharmap("ISO-8859-6", 8)),
    (16, ["ISO 8859-7", "ISO-8859-7"], FromCharmap("ISO-8859-7", 8)),
    (17, ["ISO 8859-8", "ISO-8859-8"], FromCharmap("ISO-8859-8", 8)),
    (18, ["ISO 8859-9", "ISO-8859-9"], FromCharmap("ISO-8859-9", 8)),
    (19, ["ISO 8859-10", "ISO-8859-10"], FromCharmap("ISO-8859-10", 8)),
    (20, ["KOI-8R", "KOI8-R"], FromCharmap("KOI8-R", 8)),
    (21, ["Microsoft 1251", "CP1251"], FromCharmap("CP1251", 8)),
    (24, ["IBM PC 855", "IBM855"], FromCharmap("IBM855", 8)),
    (26, ["IBM 875", "IBM875"], FromCharmap("IBM875", 8)),
    (33, ["VT220 British"], AsciiDelta(N["British"])),
    (34, ["VT220 German"], AsciiDelta(N["German"])),
    (35, ["VT220 French"], AsciiDelta(N["French"])),
    (36, ["VT220 Italian"], AsciiDelta(N["Italian"])),
    (37, ["VT220 Finnish"], AsciiDelta(N["Finnish"])),
    (38, ["Finnish/Swed.", "IBM278"], FromCharmap("IBM278", 8)),
    (39, ["VT220 Fr.Cdn."], AsciiDelta(N["French Canadian"])),
    (40, ["French Cdn.", "EBCDIC-CA-FR"], FromCharmap("EBCDIC-CA-FR", 8)),
    (41, ["VT330 Danish"], AsciiDelta(N["Norwegian/Danish"])),
    (42, ["Danish/Norway", "IBM277"], FromCharmap("IBM277", 8)),
    (43, ["VT330 Portuguese"], AsciiDelta(N["Portuguese"])),
    (44, ["Portugal", "EBCDIC-PT"], FromCharmap("EBCDIC-PT", 8)),
    (45, ["VT330 Spanish"], AsciiDelta(N["Spanish"])),
    (46, ["Spanish", "IBM284"], FromCharmap("IBM284", 8)),
    (47, ["VT220 Swedish"], AsciiDelta(N["Swedish"])),
    (48, ["VT220 Swiss"], AsciiDelta(N["Swiss"])),
    (49, ["Belgium", "IBM274"], FromCharmap("IBM274", 8)),
    (50, ["Brazil", "IBM275"], FromCharmap("IBM275", 8)),
    (71, ["Spain", "EBCDIC-ES"], FromCharmap("EBCDIC-ES", 8)),
    (72, ["IBM 256", "IBM256"], FromCharmap("IBM256", 8)),
    (73, ["IBM 037", "IBM037"], FromCharmap("IBM037", 8)),
    (74, ["VT220 Dutch"], AsciiDelta(N["Dutch"])),
    (75, ["Roman 8", "HP-ROMAN8"], FromCharmap("HP-ROMAN8", 8)),
    (80, ["IBM 273", "IBM273"], FromCharmap("IBM273", 8)),
    (81, ["IBM 871", "IBM871"], FromCharmap("IBM871", 8)),
    (82, ["Big5 Chinese", "BIG5"], FromCharmap("BIG5", "double")),
    (83, ["KSC5601-1987", "EUC-KR"], FromCharmap("EUC-KR", "double")),
    (87, ["Thai", "TIS-620"], FromCharmap("TIS-620", 8)),
    (90, ["IBM PC 936", "GBK"], FromCharmap("GBK", "double")),
    (97, ["ISO 646 USA", "ANSI_X3.4-1968"], FromCharmap("ANSI_X3.4-1968", 7)),
    (101, ["Microsoft 1250", "CP1250"], FromCharmap("CP1250", 8)),
    (102, ["MS-DOS 864", "IBM864"], FromCharmap("IBM864", 8)),
    (103, ["Microsoft 1256", "CP1256"], FromCharmap("CP1256", 8)),
    (104, ["IBM 420", "IBM420"], FromCharmap("IBM420", 8)),
]


def build(charmap_dir):
    """[(id, payload)] in id order, and the charmaps that were read."""
    cache = {}

    def loader(name):
        if name not in cache:
            cache[name] = charmap.read(charmap_dir, name)
        return cache[name]

    out = []
    for set_id, names, how in sorted(SETS, key=lambda s: s[0]):
        out.append((set_id, how.payload([set_id], names, loader)))
    return out, [cache[k] for k in sorted(cache)]
