"""Reader for glibc's charmap files (/usr/share/i18n/charmaps/*.gz).

Only the forms the character sets we take need are accepted: lines of
<Uxxxx> and a byte sequence, and <Uxxxx>..<Uyyyy> ranges whose last byte
counts up. Anything else inside CHARMAP ... END CHARMAP raises an error, so
that a source we misread cannot slip into the data file. Mappings outside
the Basic Multilingual Plane or to several code points are left out (the
sets are UCS-2 only). Lines that begin with the comment character are
comments, including glibc's "%IRREVERSIBLE%" marks, as for localedef.
"""

import gzip
import os
import re


class Charmap:
    def __init__(self, name, path, comments, mapping):
        self.name = name
        self.path = path
        self.comments = comments  # header comment lines, for the notices
        self.mapping = mapping  # bytes -> code point (first listing wins)

    def single_bytes(self):
        """{byte value: code point} of the one-byte sequences."""
        return {seq[0]: cp for seq, cp in self.mapping.items() if len(seq) == 1}


def _parse_bytes(text, escape):
    out = bytearray()
    pos = 0
    while pos < len(text):
        if text[pos] != escape:
            raise ValueError("bad byte sequence %r" % text)
        kind = text[pos + 1:pos + 2]
        if kind == "x":
            digits = text[pos + 2:pos + 4]
            value, pos = int(digits, 16), pos + 4
        elif kind == "d":
            m = re.match(r"\d{1,3}", text[pos + 2:])
            value, pos = int(m.group(0)), pos + 2 + len(m.group(0))
        else:
            m = re.match(r"[0-7]{1,3}", text[pos + 1:])
            if not m:
                raise ValueError("bad byte sequence %r" % text)
            value, pos = int(m.group(0), 8), pos + 1 + len(m.group(0))
        if value > 255:
            raise ValueError("byte out of range in %r" % text)
        out.append(value)
    return bytes(out)


_LINE = re.compile(r"^((?:<U[0-9A-Fa-f]+>)+)(?:\.\.(<U[0-9A-Fa-f]+>))?\s+(\S+)")
_CODE = re.compile(r"<U([0-9A-Fa-f]+)>")


def read(directory, name):
    path = os.path.join(directory, name + ".gz")
    with gzip.open(path, "rt", encoding="utf-8", errors="strict") as f:
        lines = f.read().splitlines()
    comment, escape = "%", "/"
    comments = []
    mapping = {}
    in_map = False
    for raw in lines:
        line = raw.strip()
        if not in_map and _LINE.match(line):
            in_map = True  # a charmap without header (EBCDIC-PT)
        if not in_map:
            if line.startswith("<comment_char>"):
                comment = line.split()[1]
            elif line.startswith("<escape_char>"):
                escape = line.split()[1]
            elif line == "CHARMAP":
                in_map = True
            elif line.startswith(comment):
                comments.append(line[len(comment):].strip())
            continue
        if not line or line.startswith(comment):
            continue
        if line == "END CHARMAP":
            in_map = False
            break
        m = _LINE.match(line)
        if not m:
            raise ValueError("%s: cannot read line %r" % (path, raw))
        codes = [int(x, 16) for x in _CODE.findall(m.group(1))]
        seq = _parse_bytes(m.group(3), escape)
        if m.group(2):
            if len(codes) != 1:
                raise ValueError("%s: bad range %r" % (path, raw))
            last = int(_CODE.match(m.group(2)).group(1), 16)
            for i in range(last - codes[0] + 1):
                tail = seq[-1] + i
                if tail > 255:
                    raise ValueError("%s: range runs past a byte: %r" % (path, raw))
                _add(mapping, seq[:-1] + bytes([tail]), [codes[0] + i])
        else:
            _add(mapping, seq, codes)
    if in_map or not mapping:
        raise ValueError("%s: no complete CHARMAP section" % path)
    return Charmap(name, path, comments, mapping)


def _add(mapping, seq, codes):
    if len(codes) != 1 or codes[0] > 0xFFFF or 0xD800 <= codes[0] <= 0xDFFF:
        return
    mapping.setdefault(seq, codes[0])
