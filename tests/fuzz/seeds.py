#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets: seeds.py OUTPUT_DIR.

One folder per target, a few small inputs each that reach the main paths
of its parser; the fuzzer works from them. Binary seeds are made here
rather than kept as files, so that each says how it is built.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from qildata import chunks, cmap, fonts  # noqa: E402

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


# The option table of a telnet link, two bits (will, do) per option.
LINK_OPTIONS = bytes([0b11001011, 0, 0, 0, 0, 0, 0b11, 0b01000000, 0, 0])


def telnet():
    # The option table, the receive block size, then the host's bytes.
    yield LINK_OPTIONS + bytes([5, IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, DO, 31]) + b"login: "
    yield bytes(10) + bytes([1, IAC, WILL, 1, IAC, DO, 3, IAC, DONT, 3, IAC, IAC, IAC, 246,
                             IAC, SB, 36, 1, 0x41, IAC, SE]) + b"data"
    yield b"\xff" * 10 + bytes([63, IAC, DO, 40, IAC, WILL, 0x90, IAC, 241, IAC, 249])
    yield b"\xaa" * 10 + bytes([2]) + bytes(range(256))


def tcpdirect():
    yield bytes([7, 0]) + b"7H" + b"hello\xff\xff" + b"\xff\xef" + b"\xff\xef"
    yield bytes([1, 2]) + b"B" + b"broadcast\xff\xef" + b"7T\xff\xef" + b"12I\xff\xef"
    yield bytes([200, 1]) + b"7A" + b"x" * 1500 + b"\xff\xef" + b"99999999R\xff\xef"


def _crc(data):
    table = []
    for i in range(256):
        v = i << 8
        for _ in range(8):
            out = v & 0x8000
            v = (v << 1) & 0xFFFF
            if out:
                v ^= 0xA001
        table.append(v)
    crc = 0
    for b in data:
        crc = table[((crc >> 8) ^ b) & 0xFF] ^ ((crc << 8) & 0xFFFF)
    return crc


def _word(w):
    v = ((w << 1) | (w >> 31)) & 0xFFFFFFFF
    out = bytearray()
    while v >= 0x80:
        out.append((v | 0x80) & 0xFF)
        v >>= 7
    out.append(v)
    return bytes(out)


def _entry(words, value):
    body = bytes([len(words)]) + b"".join(_word(w) for w in words) + value
    return bytes([0x9F]) + struct.pack(">H", 3 + len(body)) + body


def _block(entries, status=0xFE):
    """A block that checks: header, entries, the CRC record over the whole
    erased-padded image."""
    head = bytes([status, 1]) + b"".join(entries)
    image = head + b"\xff" * (65536 - len(head) - 5)
    crc = _crc(image)  # the record's own 5 bytes are left out
    return head + bytes([0xBF, 0, 5]) + struct.pack(">H", crc)


def flash():
    a = _block([_entry([1, 2], b"\x00\x00\x00\x07"), _entry([3], b"text\x00")])
    yield bytes([3]) + a + b"\xff" * len(a)
    obsolete = _entry([1, 2], b"\x00\x00\x00\x01")
    b = _block([bytes([obsolete[0] & 0x7F]) + obsolete[1:], _entry([1, 2], b"\x00\x00\x00\x02")])
    yield bytes([3]) + a + b[:len(a)].ljust(len(a), b"\xff")
    yield bytes([0]) + a[:40] + a[:40]


def _small_font():
    """A font of a few characters, built by the generator's own code."""
    glyphs = {c: fonts.bitmapfonts.Glyph(0, 2, 6, [0b101101] * 8, 6)
              for c in list(range(0x20, 0x7F)) + [0xFFFD, 0x4F1D]}
    source = fonts.bitmapfonts.SourceFont("seed", 6, 12, 10, glyphs, lambda g: g)
    spec = fonts.FontSpec("seed", (6, 12), [fonts.Layer(source, lambda c: True)], required=())

    class NoProperties:
        marks, combining, forms, ligatures = set(), {}, {}, {}

    built = fonts.build_font(spec, NoProperties())
    return fonts.gset_payload([(1, [g.cp for g in built])]), fonts.font_payload(spec, 1, built)


def resource():
    gset, font = _small_font()
    ascii_set = cmap.table_payload([97], ["ASCII"], list(range(128)))
    delta = cmap.delta_payload([2], ["Graphics"], 97, cmap.CLASS_7BIT, {0x71: 0x2500})
    double = cmap.ranges_payload([6], ["Double"], {b"\x81\x40": 0x4E00, b"\x81\x41": 0x4E01,
                                                   b"\x82\x40": 0x4E02})
    yield b"".join(chunks.chunk(t, p) for t, p in
                   [("CMAP", ascii_set), ("CMAP", delta), ("CMAP", double), ("GSET", gset),
                    ("FONT", font)])
    yield chunks.chunk("CMAP", ascii_set) + chunks.chunk("GSET", gset)


def charset():
    # from set, to set, mode, room, mixing (indexes into the sets the file
    # registers; 0 is UCS-2), then the text.
    yield bytes([5, 0, 1, 64, 0]) + "Grüße".encode("latin-1")
    yield bytes([0, 9, 2, 7, 0]) + "€ab".encode("utf-16-le")
    yield bytes([20, 30, 1, 200, 1, 3, 20]) + b"\xa4\xa1\x81\x40abc"


def keymap():
    with open(os.path.join(HERE, "..", "..", "data", "OpenOVMap.txt"), "rb") as f:
        yield f.read()
    yield b"65 66 # a to b\n0xE001 0x1E041\nOnIndicator \\u2192Map\nToggleOn\n08 13\n"


def values():
    # key index, radix index, width, then the text.
    yield bytes([0, 1, 1]) + b"-2147483648"
    yield bytes([7, 2, 4]) + b"192.168.0.1"
    yield bytes([8, 0, 2]) + b"00:1a:2B:3c:4d:5e"
    yield bytes([3, 1, 0]) + b"caf\\u00e9 &amp; &#7;"
    yield bytes([6, 2, 8]) + b"1,2,0x30"


def console():
    yield b"\x05cfg get app.1.name\rcfg put app.1.name x\r\x1b[A\r"
    yield b"\x01cfgf d 3\rcfg debugLevel 1\rhelp\r\x1b[D\x1b[2~y\x08\x7f\r"
    yield b"\x10cfg list app\rcfg deltree app.97\rcfg rollback\rcfgf c\r"


def settings():
    yield b"[Window]\nx=dword:00000010\ny=hex:01,02\n[Serial Ports]\nCOM1=/dev/null\n"
    yield b"[Window\\Position]\nLeft=dword:zz\n# comment\n[Window]\nx=hex:01,02,03,04,05\n"


def _kova_message(data, broadcast=False):
    return bytes([len(data) | (0x80 if broadcast else 0)]) + data


def kova_host():
    # The settings byte, then host messages: a length byte (top bit:
    # broadcast data) and the bytes.
    yield bytes([0]) + _kova_message(b"K1QK2BK1B") + _kova_message(b"lK1lK2")
    yield bytes([0x20]) + _kova_message(b"I2K") + _kova_message(b"K9", True) + _kova_message(b"1N1EK3")
    yield bytes([0x08]) + _kova_message(b"$3L1F%3l2a$2c1P/K1BzA2hi#o")
    yield bytes([0x05]) + _kova_message(b"I" + bytes([0x30 + 100]) + b"K" * 100) * 3
    # pages, fields and the keyboard: keys are broadcast messages here
    yield bytes([0x40]) + _kova_message(b"f0555HELLOi05:30:o0S15F1s1d0") + \
        _kova_message(b"AB\r\x09X\xe0\x73Y\x7f\xe0\x7b", True) + _kova_message(b"") + \
        _kova_message(b"o0!r0Rm")
    yield bytes([0xC0]) + _kova_message(b"i0203;6w02##y1D2##+03:b01k01O3BADh24Qty?") + \
        _kova_message(b"12\r\x15\xe0\x76\xe0\x01\xe0\x88", True) + _kova_message(b"") + \
        _kova_message(b"a04Hi!E")
    yield bytes([0x44]) + _kova_message(b"A5HELLOD26Dec190705i000205i110B03W0M2XYo0") + \
        _kova_message(b"\r\x03\x03", True)
    # the enhanced edit mode (settings 0x44)
    yield bytes([0x44]) + _kova_message(b"i020304i12:304o0G21") + \
        _kova_message(b"X\x09Y\xe0\x97Z\x7f\xe0\x98\xe0\x9d\xe0\x99\xe0\x9b\r\xe0\x01", True)
    # right-justified fields in the enhanced mode, and scans in both modes
    yield bytes([0x44]) + _kova_message(b"i020C04u02ABi12:304y1@3##;o0G23") + \
        _kova_message(b"\x09X\x7f\xe0\x99\xe0\x98Z\r\xe0\x8312345", True)
    yield bytes([0x40]) + _kova_message(b"i020306y0D2##i130306o0") + \
        _kova_message(b"\xe0\x8312\r\n", True) + _kova_message(b"") + _kova_message(b"o1") + \
        _kova_message(b"\xe0\x83AB\x0bC", True)
    # local procedures and the local menu (Ctrl-L, Ctrl-H)
    yield bytes([0x40]) + _kova_message(b"P1f0003ONEi110705o1BL116OrdersP/f0004HOSTo0B") + \
        _kova_message(b"\x0c", True) + _kova_message(b"\xe0\x01", True) + \
        _kova_message(b"AB\r", True) + _kova_message(b"") + _kova_message(b"\xe0\x00", True) + \
        _kova_message(b"\xe0\x09", True) + _kova_message(b"\xe0\x00", True) + \
        _kova_message(b"\x08", True) + _kova_message(b"\xe0\x05", True)
    yield bytes([0]) + _kova_message(b"P1f0003ONEX1BX1P2X2BX2L/10P3BL31:X")
    # printing, print jobs and pass-through
    yield bytes([0]) + _kova_message(b"s1f0002P1i1103:5u12ABj9111p22>013ABC>123AB") + \
        _kova_message(b"jH0jR211j00f0003ABCb01")


def kova_serial():
    # settings (bit 0 CRC, bit 1 to the host, bit 2 locked), the key after
    # input, then frames cut at CR.
    yield bytes([0, 0]) + b"123\r456\r789"
    yield bytes([1, 192]) + b"ABC\x21\x45\r\x10\xef\x10\r\x10"
    yield bytes([3, 35]) + b"12345\x3a\x3b\r" + bytes(range(1, 13))
    yield bytes([4, 130]) + b"XY\r"


def ansi_interp():
    # shape (bit 0: 132 columns unless the run fixes the columns, bit 1:
    # autowrap), where the bytes split, then the host bytes.
    yield bytes([0, 5]) + b"\x1b[2J\x1b[3;5HHello\x1b[7m there\x1b[0m\r\n\x1b[5;20r\x1bM\x1b[4h"
    yield bytes([3, 2]) + b"\x1b[?3h\x1b[1;130Habcdef\x1b[2;1H\x1b[0Q\x1b[5P\x1b[3@\x1b[>5;7m"
    yield bytes([2, 9]) + b"\x1bP?row;col\x1b\\\x1bP!\x9c\x1b[6n\x1b[c\x1b G\x9b5n\x1b[62;2\"p"
    yield bytes([0, 1]) + b"\x1b[1o\x1b[5;9H\x1b[>20;6o\x1bF\x1bG\x1bV\x1bW\x1b[2O\x1b[2N\x1bI"
    yield bytes([1, 4]) + b"\x1b[U\x1b[U\x1b[V\x1b[>1s\x1b[>1s\x1b[>2s\x1b[>0s\x1b[>2c\x1bc"
    yield bytes([2, 3]) + b"\x1b(0lqk\x1b(B\x0e\x0f\x8eA\x1b%G\xc3\xa9\x1b%@\x1b[?42h\x1b(K"
    # A column switch, then each way a session is made again from the
    # settings, then writes at the page's right edge.
    edge = b"\x1b[1\"q\x1b[1;80HAB\x1b[mC\x1b[mD\x1b[1;75HABCDEFGHIJKL\x1b[>9;7m\x1b[J"
    for shape, switch in ((0, b"\x1b[?3h"), (1, b"\x1b[?3l"), (2, b"\x1b[?3h")):
        for reset in (b"\x1bc", b"\x1b[!p", b"\x1b[62\"p", b"\x1b[62;1\"p", b"\x1b[>0s",
                      b"\x1b[>1s", b"\x1b[>2s"):
            yield bytes([shape, 3]) + switch + reset + edge
    yield bytes([0, 7]) + b"\x1b[?3h\x1bc\x1b[1;75HABCDEFGHIJKL"
    # Selected and guarded areas started and ended over and over, at one
    # cell and across the page, with erases among them.
    yield bytes([0, 2]) + b"\x1bG" * 2000 + b"\x1b[2J"
    yield bytes([1, 2]) + (b"\x1bF\x1bG\x1bV\x1bW\x1bW\x1bV") * 300 + b"\x1b[2J\x1b[K\x1b[5X"
    yield bytes([2, 4]) + b"".join(b"\x1b[%d;%dH\x1bV\x1bF\x1b[%d;%dH\x1bW\x1bG\x1b[1o" % (
        r, c, r + 1, c + 7, ) for r in range(1, 24, 3) for c in range(1, 80, 9)) + b"\x1b[2J"
    # Control strings ended by BEL, CAN, SUB or a new escape sequence.
    yield bytes([2, 6]) + b"\x1b]0;title\x07user@host:~$ ls\r\n\x1bP?row;col\x18after\x1b]2;t\x1b[1mX" \
        b"\x9d0;t\x07\x1bP!\x1a\x1b_apc\x1b\x1b\\\x1b^pm\x07\x9c\x90?row\x1b[5nY\x1bP" + b"z" * 300
    # Control sequences, private ones among them, and ESC SP cut off by an
    # ESC or CSI that begins the next sequence.
    yield bytes([2, 4]) + b"ab\x1b[>\x1b[?1l\x1b[?25\x1bDc\x1b[>1;2\x1b[3;3HX\x1b[5\x1b[6n" \
        b"\x9b?\x9b2;2H\x1b[1\"\x1b[m\x1b[?\x1b\x1b[4@Y\x1b \x1b[2;2HZ\x1b \x9bK\x1b[>\x1b[5i"
    # Designations cut short by a control, and more than 32 parameters.
    yield bytes([0, 3]) + b"\x1b(\x1b[7m\x1b)\r\x1b$(\x1b[2;2H\x1b% \b\x1b(%\x1b[" + b"0;" * 40 + b"5;6n"


def _wide_and_inserted(utf8=False):
    """Wide characters at the right margin, and text inserted across row
    ends, in the page, line and field extents: with KS C 5601 designated
    into G1 and invoked into GR, or with the UTF-8 host set."""
    designate = b"" if utf8 else b"\x1b$)C\x1b~"
    eo, han = ("어".encode(), "한".encode()) if utf8 else (b"\xbe\xee", b"\xc7\xd1")
    cases = [
        b"\x1b[9;79H" + eo + b"sz",
        b"\x1b[9;1H" + han * 40 + b"X",
        b"\x1b[9;78Hab" + eo + b"cd",
        b"\x1b[9;75HvwxyzQ\x1b[9;80H" + eo + b"sz",
        b"\x1b[9;79H" + eo + b"\rz\x1b[6n",
        b"\x1b[9;77Habc" + eo + b"d" + eo * 3 + b"\x1b[6n",
        b"\x1b[4;1HuhTt\x1b[4h\x1b[3;78Hp#t}",
        b"\x1b[5;1Hxyz\x1b[4h\x1b[5;2H" + eo + b"\x1b[3;78Ha" + eo + b"b" + han * 42,
        b"\x1b[23;1Hrest\x1b[4h\x1b[0Q\x1b[24;75H" + b"p" * 10 + eo + b"q",
        b"\x1b[1;1Hfield\x1b[4h\x1b[2Q\x1b[1;5Habcdefgh" + eo * 5 + b"ij",
    ]
    for shape in (2, 0):  # with autowrap, without
        for case in cases:
            body = designate + case
            # Cut inside the text: in its middle and before its last byte.
            for split in (len(designate) + (len(case) + 1) // 2, len(body) - 1):
                yield bytes([shape | (8 if utf8 else 0), min(split, 255)]) + body


# What dialog wrote for a message box on a UTF-8 host with TERM=vt220
# (tests/ansi/linedraw_test.cpp says how it was recorded).
DIALOG_BOX = os.path.join(HERE, "..", "ansi", "data", "dialog-msgbox-utf8.vt220")


def _utf8_host():
    """The UTF-8 host set (shape bit 3): text with accents, CJK and box
    drawing characters, broken and cut sequences, and the special graphics
    designated into G0 to G3 around pieces of boxes."""
    with open(DIALOG_BOX, "rb") as f:
        box = f.read()
    for split in (0, 37, 101, 160, 255):
        yield bytes([10, split]) + box
    # The same in batches of 1, 3 and 16 bytes: characters cut by their ends.
    for top in (0, 2, 15):
        yield bytes([14 | top << 4, 37]) + box
    text = "Größe: café naïve — 東京 ┌─┬─┐ │ ├─┼─┤ └─┴─┘ 😀 ".encode()
    yield bytes([10, 9]) + (text + b"\r\n") * 30
    yield bytes([10, 45]) + b"\x1b[5;70H" + text * 3 + b"\x1b[6n"
    yield bytes([2 | 8, 3]) + b"\x1b(0lqqk\x1b(Blqqk\x1b)0\x0elqk\x0flqk\x1b*0\x1bNqq\x1b+0\x1bOjj" \
        b"\x1bnx\x1b(B\x0f\x1b(0q\x1b%Gq\x1b%@q\x1b(B\x1b[?42h\x1b(K[\\]\x1b[?42l"
    yield bytes([8, 7]) + b"\x1b(0q\xc3\xa9q\xe6\x9d\xb1q\xc3q\xe2\x94q\x80\x9b5n\xc2\x9b6n" \
        b"\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98\x80\xc0\xaf\xff\xfeq\x1b(B"
    # A single shift ended by a UTF-8 character, with the host's set ASCII:
    # the shift's end leaves UTF-8 for what follows.
    yield bytes([2, 5]) + b"\x1bN\x1b%Gq\xed\x95\x9c\x1b%@\x1bO\x1b%G\xc3\xa9x\x0f\x1b%Gy\x0ez"
    # UTF-8 text across row ends and the bottom of a scroll region, in
    # renditions and with the DECSCA mark, that a selective erase then
    # shows; over the halves of wide characters already there.
    yield bytes([10, 60]) + b"\x1b[3;6r\x1b[6;70H\x1b[1;4m\x1b[1\"q" + ("é東─ab国" * 12).encode() + \
        b"\x1b[0\"q\x1b[m\x1b[r\x1b[4;2H" + "어".encode() * 3 + b"\x1b[4;3Hx\xc3\xa9" + \
        b"\x1b[?J\x1b[2;1H\x1b[?K\x1b[6n"
    # The first byte of a double-byte character, then UTF-8 switched on: the
    # byte is drawn before the UTF-8 text, whole and cut.
    for split in (5, 20):
        yield bytes([2, split]) + b"\x1b$(CA\x1b%G\xc3\xa9\xe6\x9d\xb1x\x1b%@A"
    # Line drawing switched around each piece, as menu programs send it.
    yield bytes([10, 20]) + b"".join(
        b"\x1b[%d;%dH\x1b(0lqqqk\x1b(B%s\x1b(0x\x1b(B" % (r, c, "é東".encode())
        for r in range(1, 24, 2) for c in (1, 30, 60))


# What bash's readline wrote while a line holding wide characters was
# edited (tests/ansi/columns_test.cpp says how it was recorded).
BASH_READLINE = os.path.join(HERE, "..", "ansi", "data", "bash-readline-cjk.vt220")


def _second_cells(utf8=False):
    """The host's cursor on the second cells of wide characters: moved
    there by BS, CUF, CUP, HPA, written, erased, inserted and deleted
    there, in the line and the page extents; wide characters pushed over
    the row's end; with KS C 5601 in G1 and GR, or the UTF-8 host set."""
    designate = b"" if utf8 else b"\x1b$)C\x1b~"
    eo, han = ("어".encode(), "한".encode()) if utf8 else (b"\xbe\xee", b"\xc7\xd1")
    cases = [
        b"\x1b[9;1H" + han * 3 + b"abc\b\b\b\b\bY\b\bZ\x1b[6n",
        b"\x1b[9;1H" + eo + b"abc\r\x1b[C\x1b[CX\x1b[2;1H" + eo * 2 + b"\x1b[2;2HX\x1b[4`Y",
        b"\x1b[1;1H" + eo + b"\x1b[1;10HZ\x1b[1;2H\x1b[9X\x1b[9;79H" + eo + b"\x1b[CQ\x1b[6n",
        b"\x1b[3;1H" + eo * 4 + b"\x1b[3;2H\x1b[P\x1b[3;1H\x1b[P\x1b[3;4H\x1b[2@\x1b[3;6H\x1b[K",
        han * 40 + b"\x1b[1;1H\x1b[4hX\x1b[4l\x1b[1;1H\x1b[@\x1b[1;3H\x1b[2P" + eo,
        han * 40 + b"ab\x1b[0Q\x1b[1;1H\x1b[@\x1b[1;2H\x1b[3P\x1b[1;79H\x1b[P\x1b[1Q",
        b"\x1b[?7l\x1b[9;79H" + eo + b"d" + eo + b"\x1b[9;80H" + eo + b"xy\x1b[?7h\x1b[6n",
    ]
    for shape in (2, 0):  # with autowrap, without
        for case in cases:
            body = designate + case
            for split in (len(designate) + (len(case) + 1) // 2, len(body) - 1):
                yield bytes([shape | (8 if utf8 else 0), min(split, 255)]) + body
    if utf8:
        with open(BASH_READLINE, "rb") as f:
            line = f.read()
        for split in (0, 30, 61):
            yield bytes([10, split]) + line
        yield bytes([14 | 2 << 4, 30]) + line  # in batches of 3 bytes


def _marks():
    """Combining marks and U+200B-U+200F, which take no column: after
    letters they join, after wide characters, at column 1, at the last
    column with pending wrap, in insert mode, under a single shift; with
    the UTF-8 host set."""
    text = "e\u0301x a\u0308 \u2014 \u250c\u2500\u2510 x\u0301y a\u0323\u0302 a\u20dd " \
           "\u304b\u3099 a\u200bb\u200dc\u200fd \u0e01\u0e31\u0e19 \u05d0\u05b7 ".encode()
    yield bytes([10, 17]) + text * 2 + b"\x1b[6n"
    yield bytes([10, 40]) + b"\x1b[5;70H" + text * 3 + b"\x1b[1;1H\xcc\x81\x1b[2;80He\xcc\x81z"
    yield bytes([8, 23]) + b"\x1b[9;79H\xe3\x81\x8b\xe3\x82\x99\xcc\x81q\x1b[9;80H\xcc\x81" \
        b"\x1b[3;1Habc\x1b[3;2H\x1b[4he\xcc\x81\xe3\x81\x8b\xe3\x82\x99\x1b[4l\x1bNe\xcc\x81"
    yield bytes([14 | 2 << 4, 9]) + text * 4  # in batches of 3 bytes


def ansi_text():
    yield from ansi_interp()
    yield from _wide_and_inserted()
    yield from _wide_and_inserted(utf8=True)
    yield from _second_cells()
    yield from _second_cells(utf8=True)
    yield from _utf8_host()
    yield from _marks()
    # Drawing sequences among text and the sequences that stop a stretch:
    # inside a string, longer than the lookahead, with a marker, cut at
    # the split.
    yield bytes([2, 11]) + b"ab\x1b[3;5Hcd\x1b[1;7mef\x1b[Kgh\x1b[2;20r\x1b[20;1H\n\n\x1b[r" \
        b"\x9d0;\x1b[1mt\x07ij\x1b[" + b"1" * 90 + b"m\x1b[?7lkl\x1b[5;75Hmnopqrstu\x1b[1K\x1b"
    yield bytes([1, 40]) + b"".join(b"\x1b[%d;%dH\x1b[%dmxyz%d" % (r % 24 + 1, r % 60 + 1, r % 8, r)
                                    for r in range(60)) + b"\x1b[J"
    # What the stretch performs besides drawing: designations (of the set
    # already there, as after every rendition, and real switches around
    # box pieces), DECSC/DECRC, IL/DL/ICH/DCH/ECH, RI/IND/NEL, SO/SI with
    # G1, single and locking shifts, modes; then sequences that end it
    # (display controls, UTF-8, a column switch).
    yield bytes([2, 17]) + b"\x1b[5;5H\x1b[m\x1b(Bab\x1b[1m\x1b(Bcd\x1b7\x1b[24;1H\x1b[7mstatus" \
        b"\x1b[m\x1b(B\x1b8ef\x1b[3;1H\x1b[2L\x1b[4;1H\x1b[M\x1b[2;3H\x1b[3@gh\x1b[2P\x1b[4X" \
        b"\x1b[1;9H\x1bMij\x1b[24;9H\x1bDkl\x1bEmn\x1b)0\x0elqqk\x0fop\x0ex\x0f\x1bNq\x1bOr" \
        b"\x1bnst\x1b~u\x1b}v\x1b|w\x1bo\x1b(%5\x1b(%6\x1b(<\x1b+A\x1b.A\x1b=\x1b>\x1bHx\tz"
    yield bytes([1, 29]) + b"".join(
        b"\x1b[%d;%dH\x1b(0l%sk\x1b(B\x1b[%d;%dH\x1b(0x\x1b(Btext\x1b(0x\x1b(B\x1b[%d;%dH\x1b(0m%sj\x1b(B" % (
            r, c, b"q" * w, r + 1, c, r + 2, c, b"q" * w)
        for r, c, w in ((1, 1, 4), (5, 70, 9), (22, 30, 12), (10, 75, 3))) + b"\x1b[m"
    yield bytes([3, 5]) + b"\x1b[4hins\x1b[4l\x1b[?7lno wrap past the end of this row " * 3 + \
        b"\x1b[?7h\x1b[?1h\x1b[?1l\x1b[20h\r\nlnm\n\x1b[20l\x1b[?42h\x1b(Kabc[]\x1b[?42l\x1b(K" \
        b"xyz\x1b[3hshown\x1b[3lx\x1b[?3hwide\x1b%Gutf\xc3\xa9\x1b%@back"
    # The modes and cursor moves the stretch performs by itself: one mode
    # or more, the echo mode and display controls among them, DECCKM with
    # DECTCEM, renditions of one to three numbers, counts of 0 and past the
    # page, and the keypad modes.
    yield bytes([2, 23]) + b"\x1b[?25l\x1b[?1;25h\x1b[?25;1l\x1b[?1h\x1b=\x1b[?1l\x1b>\x1b[4;20h" \
        b"\x1b[4hab\x1b[12h\x1b[12l\x1b[4;12l\x1b[2h\x1b[2l\x1b[0;1;4mx\x1b[7my\x1b[mz\x1b[A\x1b[5B" \
        b"\x1b[0C\x1b[99D\x1b[0G\x1b[99G\x1b[0d\x1b[99dq\x1b[3;9r\x1b[2;5H\x1b[9A\x1b[12;5H\x1b[9B" \
        b"\x1b7\x1b[1;7m\x1b[24;80H\x1b8w\x1b[3h\x1b[4lshown\x1b[3l"
    # UTF-8 Greek read as 8-bit text with Latin-1 in GR (ESC - A, LS1R):
    # runs of one or two characters of the upper half between C1 controls
    # (IND, NEL, SSA, ESA, SPA, EPA, HTS, VTS, RI), across the row's end,
    # in insert mode, protected and after a single shift; whole and in
    # batches of 3 bytes.
    greek = "και το φύλλο ψυχή ΖΗΤΗΜΑ ευτυχία ΧΑΡΤΗΣ ϊ ϋ ".encode()
    latin1 = b"\x1b-A\x1b~\x1b[2;60H" + greek * 2 + b"\x1b[4h" + greek + b"\x1b[4l\x1b[1\"q" + \
        greek + b"\x1b[0\"q\x1bN\xe9\x1b.A\x1bN\xe9" + greek + b"\x1b[6n"
    yield bytes([2, 23]) + latin1
    yield bytes([6 | 2 << 4, 50]) + latin1
    # ICH and DCH at column 1 and past the row (the line and the page
    # extents), over cells marked protected, and a designation or a
    # sequence cut by the split.
    yield bytes([0, 50]) + b"\x1b[1\"q" + b"".join(
        b"\x1b[%d;1H%s\x1b[%d@%s\x1b[%d;1H\x1b[%dP" % (r, b"w" * (r * 3), r % 5 + 1, b"i" * (r % 5 + 1),
                                                   r, r % 7 + 1) for r in range(1, 24, 2)) + \
        b"\x1b[0\"q\x1b[0Q\x1b[3;78Hpage\x1b[3;2H\x1b[9P\x1b[5;79H\x1b[6@\x1b[2Q\x1b(" + b"0lqk"
    # Text runs and the sequences the stretch performs, taken in batches of
    # 1, 7 and 16 bytes (shape bit 2 and the top bits).
    mix = b"\x1b[5;1H\x1b[3@abc\x1b[7;1H\x1b[2Pxy\x1b(0lq\x1b(Bz\x1b7\x1b[4Lrow\x1b8\x1bMend" * 4
    for top in (0, 6, 15):
        yield bytes([6 | top << 4, 9]) + mix
    # 8-bit C1 controls with media copies and the pre-scan's other finals.
    yield bytes([2, 13]) + b"\x9b5;5Habc\x84def\x85ghi\x8djkl\x9b2@\x9b1P\x9b4hm\x9b4l\x9b?7l" \
        b"\x9b0i\x9bi\x9b2i\x9b3bn\x9b1;1H\x9bK\x8eo\x8fp\x9b17h\x9bo\x9b4;4Hq\x9b0i\x9b?7h"


def _form(definition, keys=()):
    out = struct.pack(">H", len(definition)) + definition + bytes([len(keys)])
    for k in keys:
        out += struct.pack(">H", k)
    return out


def ansi_form():
    # shape (bit 0: 4 rows, bit 1: 132 columns), then records of a
    # definition and keys.
    yield bytes([0]) + _form(b"LOGIN::{USER:2:5:8:E}", [ord("a"), ord("b"), 13])
    yield bytes([1]) + _form(b"F:L:{A:0:0:3:EJZM}:{B:1:0:4:EN:\\x41\\102}") + \
        _form(b"F:U:{A::::D}:{C:30:100:9:EVX::ab/cd}", [0xE041, 0x31, 10, 0x32, 0xE042, 0xE076, 0x7F]) + \
        _form(b"F:R", [9, 0x78, 0xE077, 0x79, 0xE07B, 0xE003]) + _form(b"F:D") + _form(b"F:R")
    yield bytes([2]) + _form(b"W:V:{T:0:0:5:T:text}:{E:1:1:2:AC}", [0x41, 0xE01E]) + \
        _form(b"N::{A:1:1}") + _form(b"::{x}")


def slide_file():
    yield (b"; a comment\nSCREEN_BEGIN First\nline one\r\nline two\nSCREEN_END\n"
           b"SCREEN_BEGIN \xc3\xa9t\xc3\xa9\n" + b"x" * 90 + b"\n\x00\x7f\x1b[2J\nSCREEN_END\n")
    yield b"".join(b"SCREEN_BEGIN %d\n" % i + b"row\n" * 35 + b"SCREEN_END\n" for i in range(22))
    yield b"SCREEN_BEGIN " + b"T" * 80 + b"\nSCREEN_BEGIN inner\nSCREEN_END\nSCREEN_BEGIN open\nno end"


def _units(text):
    return bytes([len(text)]) + text.encode("utf-16-le")


def _rule(slot, pattern, replacement):
    return bytes([slot + 2]) + _units(pattern) + _units(replacement)


def scan_rules():
    # the way in (bit 7: the configuration) and the number of rules, the
    # rules (slot, in-text, out-text), then the scan.
    rules = _rule(0, "b]C1", "") + _rule(1, "e\r", "") + _rule(2, "aAB", "xyz") + \
        _rule(3, "x123", "whole")
    yield bytes([4]) + rules + "]C1AB12AB\r".encode("utf-16-le")
    yield bytes([0x84]) + rules + "123".encode("utf-16-le")
    yield bytes([3]) + _rule(-2, "aQ", "q") + _rule(9, "aR", "r") + _rule(7, "a", "") + \
        "\ud800QR\u20ac".encode("utf-16-le", "surrogatepass")


def peekpad():
    # the model and the arrows (model + 3 * arrows; bit 7: scanner off),
    # the size of the pieces, then the bytes.
    yield bytes([2, 3]) + b"\x02a123\x17\x0245\x02b6\x17FxF2UDEC9"
    yield bytes([0, 64]) + b"\x02j12C\x02" + b"9" * 1100 + b"C" + b"ab"
    yield bytes([4, 1]) + b"UUDDF1F3\x02\x02\x02z\x17"
    yield bytes([0x88, 7]) + b"\x02skip\x17typed"


TARGETS = {
    "telnet": telnet, "tcpdirect": tcpdirect, "flash": flash, "resource": resource,
    "charset": charset, "keymap": keymap, "values": values, "console": console,
    "settings": settings, "kova_host": kova_host, "ansi_interp": ansi_interp, "ansi_text": ansi_text,
    "kova_serial": kova_serial,
    "ansi_form": ansi_form,
    "slide_file": slide_file, "scan_rules": scan_rules, "peekpad": peekpad,
}


def main():
    out = sys.argv[1]
    for name, make in TARGETS.items():
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        for i, seed in enumerate(make()):
            with open(os.path.join(folder, "seed-%d" % i), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
