#!/usr/bin/env python3
"""Writes exec/text/uniTableData.cpp, the packed character-property table.

The table holds the Unicode 2.0 repertoire: every code point of the Basic
Multilingual Plane whose age (DerivedAge.txt) is 1.1 or 2.0 and that
UnicodeData.txt lists, except the CJK unified and compatibility ideographs,
the Hangul syllables, the surrogates and the private-use area. The
properties are those of the installed Unicode Character Database, limited
to that repertoire: a simple case mapping whose target is not itself part
of the repertoire (a capital added in a later version) is dropped.

A record is one flags word and at most one data word, followed by the
canonical decomposition:
  bits 11-15  general category index
  bit 1       a canonical decomposition follows the data word
  bits 3-5    what the data word holds: 0x08 combining class, 0x10 digit
              value, 0x18 upper-case delta, 0x20 lower-case delta, 0x28 both
              deltas as signed bytes (low byte upper, high byte lower)
A character with a combining class and a case mapping (only U+0345) keeps
its combining class, which canonical ordering needs.

Packed form: a segment list of {first record number, record size in bytes}
pairs ending with 0xFFFF places the numbered records of each size one after
another in the pool; a stream of words walked with a running character
counter assigns them: 0x0000-0x0FFF one character, record of that number;
0x8nnn r the next nnn characters record r; 0xAnnn r the next nnn characters
records r, r+1, ...; 0xCnnn/0xDnnn (13-bit count) skip characters; 0xF000
ends the stream.

The output is committed; run this script again only to change the table:
    tools/gen_unitable.py [--ucd /usr/share/unicode] [--output exec/text/uniTableData.cpp]
"""

import argparse
import os
import sys

CATEGORY_INDEX = {
    "Cc": 1, "Cf": 2, "Mn": 5, "Mc": 6, "Me": 7, "Pd": 8, "Ps": 9, "Pi": 9,
    "Pe": 10, "Pf": 10, "Po": 11, "Pc": 12, "Nd": 13, "Nl": 14, "No": 15,
    "Zl": 16, "Zp": 17, "Zs": 18, "Lu": 19, "Ll": 20, "Lt": 21, "Lm": 22,
    "Lo": 23, "Sm": 24, "Sc": 25, "So": 26, "Sk": 27,
}

KIND_COMBINING = 0x08
KIND_DIGIT = 0x10
KIND_UPPER = 0x18
KIND_LOWER = 0x20
KIND_BOTH = 0x28
FLAG_DECOMPOSITION = 0x0002

REPERTOIRE_AGES = ("1.1", "2.0")


def excluded(c):
    return (
        0x3400 <= c <= 0x4DBF  # CJK extension A (not in 2.0, for safety)
        or 0x4E00 <= c <= 0x9FFF  # CJK unified ideographs
        or 0xF900 <= c <= 0xFAFF  # CJK compatibility ideographs
        or 0xAC00 <= c <= 0xD7A3  # Hangul syllables
        or 0xD800 <= c <= 0xDFFF  # surrogates
        or 0xE000 <= c <= 0xF8FF  # private use
        or c == 0x20AC  # the euro sign came with 2.1
    )


def read_ages(path):
    ages = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            span, age = (x.strip() for x in line.split(";"))
            if ".." in span:
                lo, hi = (int(x, 16) for x in span.split(".."))
            else:
                lo = hi = int(span, 16)
            for c in range(lo, min(hi, 0xFFFF) + 1):
                ages[c] = age
    return ages


def read_unicode_data(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                raise SystemExit("UnicodeData.txt: unexpected line: " + line)
            c = int(fields[0], 16)
            if c <= 0xFFFF:
                rows[c] = fields
    return rows


def signed16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def make_record(c, fields, repertoire):
    category = CATEGORY_INDEX[fields[2]]
    combining = int(fields[3])
    digit = fields[7]
    upper = int(fields[12], 16) if fields[12] else None
    lower = int(fields[13], 16) if fields[13] else None
    if upper is not None and upper not in repertoire:
        upper = None
    if lower is not None and lower not in repertoire:
        lower = None
    decomposition = []
    if fields[5] and not fields[5].startswith("<"):
        decomposition = [int(x, 16) for x in fields[5].split()]

    flags = category << 11
    data = []
    if upper is not None and lower is not None:
        du, dl = upper - c, lower - c
        if not (-128 <= du <= 127 and -128 <= dl <= 127):
            raise SystemExit("U+%04X: both case deltas do not fit in bytes" % c)
        flags |= KIND_BOTH
        data.append(((dl & 0xFF) << 8) | (du & 0xFF))
    elif combining:
        flags |= KIND_COMBINING
        data.append(combining)
    elif digit:
        flags |= KIND_DIGIT
        data.append(int(digit))
    elif upper is not None:
        flags |= KIND_UPPER
        data.append((upper - c) & 0xFFFF)
    elif lower is not None:
        flags |= KIND_LOWER
        data.append((lower - c) & 0xFFFF)
    if decomposition:
        flags |= FLAG_DECOMPOSITION
    return tuple([flags] + data + decomposition)


def build(ucd):
    ages = read_ages(os.path.join(ucd, "DerivedAge.txt"))
    rows = read_unicode_data(os.path.join(ucd, "UnicodeData.txt"))
    repertoire = sorted(
        c for c in rows if ages.get(c) in REPERTOIRE_AGES and not excluded(c)
    )
    members = set(repertoire)
    records = {c: make_record(c, rows[c], members) for c in repertoire}

    # Number the distinct records grouped by size, in order of first use
    # within a size, so that runs of characters get consecutive numbers.
    first_use = {}
    for c in repertoire:
        first_use.setdefault(records[c], c)
    distinct = sorted(first_use, key=lambda r: (len(r), first_use[r]))
    if len(distinct) > 0x0FFF:
        raise SystemExit("too many distinct records for the packed form")
    number = {r: i for i, r in enumerate(distinct)}

    segments = []
    pool = []
    for i, r in enumerate(distinct):
        if i == 0 or len(r) != len(distinct[i - 1]):
            segments += [i, 2 * len(r)]
        pool += r
    segments.append(0xFFFF)

    stream = []
    counter = 0
    i = 0
    while i < len(repertoire):
        c = repertoire[i]
        while counter < c:
            n = min(c - counter, 0x1FFF)
            stream.append(0xC000 | n)
            counter += n
        r = number[records[c]]
        # The longest run of one record, and of consecutive records.
        same = 1
        while (i + same < len(repertoire) and repertoire[i + same] == c + same
               and number[records[repertoire[i + same]]] == r and same < 0xFFF):
            same += 1
        step = 1
        while (i + step < len(repertoire) and repertoire[i + step] == c + step
               and number[records[repertoire[i + step]]] == r + step and step < 0xFFF):
            step += 1
        if same >= 2 and same >= step:
            stream += [0x8000 | same, r]
            n = same
        elif step >= 3:
            stream += [0xA000 | step, r]
            n = step
        else:
            stream.append(r)
            n = 1
        counter += n
        i += n
    stream.append(0xF000)
    return len(repertoire), len(distinct), segments, pool, stream


def words(values, per_line=12):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%04X" % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def render(count, nrecords, segments, pool, stream):
    return """\
// Generated by tools/gen_unitable.py from the Unicode Character Database
// (UnicodeData.txt, DerivedAge.txt); do not edit. The data is a modified
// extract of those files (the Unicode 2.0 repertoire, repacked), used under
// the Unicode terms of use: see tools/LICENSES.md.
//
// %d characters, %d distinct records.
// clang-format off
#include "text/uniTableData.h"

const uint16_t uni_TableSegments[] = {
%s
};

const uint16_t uni_TablePool[] = {
%s
};
const size_t uni_TablePoolWords = sizeof uni_TablePool / sizeof uni_TablePool[0];

const uint16_t uni_TableStream[] = {
%s
};
const size_t uni_TableStreamWords = sizeof uni_TableStream / sizeof uni_TableStream[0];
""" % (count, nrecords, words(segments), words(pool), words(stream))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    parser.add_argument("--output",
                        default=os.path.join(here, "..", "exec", "text", "uniTableData.cpp"))
    args = parser.parse_args()
    count, nrecords, segments, pool, stream = build(args.ucd)
    text = render(count, nrecords, segments, pool, stream)
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("%s: %d characters, %d pool words, %d stream words"
          % (args.output, count, len(pool), len(stream)), file=sys.stderr)


if __name__ == "__main__":
    main()
