"""Payloads of "CMAP" chunks: one character-set description each.

Payload: 96 bytes of preamble ("qil-cmap", a version word and the set's
first name; the program does not read them), then the record:

    0  1  id count n          3  1  class
    1  1  name count          4  1  (zero)
    2  1  type                5  1  offset of the table from the record start
    6  2n the ids, then the names (NUL-terminated), then the table

Types and their tables (numbers big-endian, characters UCS-2, 0xFFFF none):
    0  128 (class 1, seven-bit) or 256 (class 2, eight-bit) characters
    1  delta on a parent set: parent id, pair count m, m {byte, character}
    2  double-byte ranges: range count r, then r records of 6 bytes
       {sub-range count, first byte, last byte, level, table offset}, the
       offset counted from the first record. A record with no sub-ranges
       maps each byte first..last through its table of characters; one with
       k sub-ranges is a lead-byte range whose table gives, per lead byte,
       the distance in bytes from that record to the k records (one level
       deeper) that decode the next byte.
Bytes that the reader takes as standing for themselves (0x00-0x7F when the
first range starts at 0x80 or above; 0x00-0x1F and 0x7F-0x9F unless a range
starts below 0x20, or below 0xA0 and reaches above 0x7E) get no range.
"""

import struct

PREAMBLE = 96
NO_CHAR = 0xFFFF

TYPE_TABLE, TYPE_DELTA, TYPE_RANGES = 0, 1, 2
CLASS_7BIT, CLASS_8BIT, CLASS_DOUBLE = 1, 2, 3

# A gap of more than this many unused trail bytes splits a trail range.
_TRAIL_GAP = 16


def _record(ids, names, kind, klass, table):
    head = bytearray([len(ids), len(names), kind, klass, 0, 0])
    for i in ids:
        head += struct.pack(">H", i)
    for n in names:
        head += n.encode("ascii") + b"\0"
    if len(head) % 2:
        head += b"\0"
    if len(head) > 255:
        raise ValueError("ids and names of %s do not fit before the table" % names)
    head[5] = len(head)
    return bytes(head) + table


def _preamble(names):
    p = bytearray(PREAMBLE)
    p[0:8] = b"qil-cmap"
    struct.pack_into(">H", p, 8, 1)
    label = names[0].encode("ascii")[:PREAMBLE - 11]
    p[10:10 + len(label)] = label
    return bytes(p)


def payload(ids, names, kind, klass, table):
    return _preamble(names) + _record(ids, names, kind, klass, table)


def table_payload(ids, names, chars):
    """Type 0: chars is a list of 128 or 256 code points (NO_CHAR for none)."""
    if len(chars) not in (128, 256):
        raise ValueError("a table has 128 or 256 entries")
    klass = CLASS_7BIT if len(chars) == 128 else CLASS_8BIT
    table = b"".join(struct.pack(">H", c) for c in chars)
    return payload(ids, names, TYPE_TABLE, klass, table)


def delta_payload(ids, names, parent, klass, changes):
    """Type 1: changes is {byte: code point} applied to the parent's table."""
    table = struct.pack(">HH", parent, len(changes))
    for b in sorted(changes):
        table += struct.pack(">HH", b, changes[b])
    return payload(ids, names, TYPE_DELTA, klass, table)


def _runs(values, gap):
    """Sorted values grouped into [first, last] runs, joining small gaps."""
    runs = []
    for v in sorted(values):
        if runs and v - runs[-1][1] <= gap + 1:
            runs[-1][1] = v
        else:
            runs.append([v, v])
    return runs


def self_standing(ranges):
    """The bytes a reader takes as themselves, from the top-level ranges
    [(first, last)] in ascending order."""
    own = set()
    if ranges and ranges[0][0] >= 0x80:
        own |= set(range(0x80))
    if not any(f < 0x20 or (f < 0xA0 and l > 0x7E) for f, l in ranges):
        own |= set(range(0x20)) | set(range(0x7F, 0xA0))
    return own


def ranges_table(mapping):
    """Type 2 table for a mapping {bytes: code point} of 1- and 2-byte
    sequences."""
    single = {s[0]: c for s, c in mapping.items() if len(s) == 1}
    double = {}
    for s, c in mapping.items():
        if len(s) == 2:
            double.setdefault(s[0], {})[s[1]] = c
        elif len(s) != 1:
            raise ValueError("only one- and two-byte sequences are supported")
    if set(single) & set(double):
        raise ValueError("a byte is both a character and a lead byte")

    # Top-level ranges: runs of lead bytes and runs of single bytes that do
    # not stand for themselves. Which bytes stand for themselves depends on
    # the ranges, so try the smallest layout first.
    def layout(drop):
        kinds = {}
        for b in double:
            kinds[b] = "lead"
        for b, c in single.items():
            if b not in drop:
                kinds[b] = "single"
        top = []
        for b in sorted(kinds):
            if top and top[-1][2] == kinds[b] and top[-1][1] == b - 1:
                top[-1][1] = b
            else:
                top.append([b, b, kinds[b]])
        return top

    identity = {b for b, c in single.items() if b == c}
    top = None
    for drop in (identity, {b for b in identity if b < 0x80}, set()):
        candidate = layout(drop)
        own = self_standing([(f, l) for f, l, _ in candidate])
        if drop <= own:
            top = candidate
            break
    trails = _runs({t for lead in double.values() for t in lead}, _TRAIL_GAP)
    k = len(trails)

    records = []  # [sub count, first, last, level, table bytes]
    tables = []  # per record: list of 16-bit words
    for first, last, kind in top:
        records.append([k if kind == "lead" else 0, first, last, 0])
        if kind == "single":
            tables.append([single[b] for b in range(first, last + 1)])
        else:
            tables.append(None)  # distances, filled in below
    sub_base = {}
    for first, last, kind in top:
        if kind != "lead":
            continue
        for lead in range(first, last + 1):
            sub_base[lead] = len(records)
            for tf, tl in trails:
                records.append([0, tf, tl, 1])
                tables.append([double[lead].get(t, NO_CHAR) for t in range(tf, tl + 1)])
    for i, (first, last, kind) in enumerate(top):
        if kind == "lead":
            tables[i] = [6 * (sub_base[b] - i) for b in range(first, last + 1)]

    offset = 6 * len(records)
    body = bytearray()
    for rec, words in zip(records, tables):
        if offset > 0xFFFF:
            raise ValueError("double-byte table too large for 16-bit offsets")
        body += struct.pack(">BBBBH", rec[0], rec[1], rec[2], rec[3], offset)
        offset += 2 * len(words)
    for words in tables:
        for w in words:
            if w > 0xFFFF:
                raise ValueError("distance does not fit 16 bits")
            body += struct.pack(">H", w)
    return struct.pack(">H", len(top)) + bytes(body)


def ranges_payload(ids, names, mapping):
    table = ranges_table(mapping)
    _check_ranges(table, mapping)
    return payload(ids, names, TYPE_RANGES, CLASS_DOUBLE, table)


def decode_ranges(table, data):
    """Decodes bytes as the program does; None at an unmapped byte."""
    (count,) = struct.unpack_from(">H", table, 0)
    base = 2

    def rec(pos):
        return struct.unpack_from(">BBBBH", table, base + pos)

    top = [rec(6 * i) for i in range(count)]
    own = self_standing([(r[1], r[2]) for r in top])
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if b in own:
            out.append(b)
            i += 1
            continue
        level, recs = 0, [6 * j for j in range(count)]
        while True:
            hit = next((p for p in recs if rec(p)[1] <= b <= rec(p)[2]), None)
            if hit is None:
                return None
            sub, first, _, lev, off = rec(hit)
            if lev != level:
                return None
            (word,) = struct.unpack_from(">H", table, base + off + 2 * (b - first))
            i += 1
            if sub == 0:
                if word == NO_CHAR:
                    return None
                out.append(word)
                break
            recs = [hit + word + 6 * j for j in range(sub)]
            level += 1
            if i >= len(data):
                return None
            b = data[i]
    return out


def _check_ranges(table, mapping):
    for seq, cp in mapping.items():
        got = decode_ranges(table, seq)
        if got != [cp]:
            raise ValueError("range table decodes %s as %r, not U+%04X" % (seq.hex(), got, cp))
