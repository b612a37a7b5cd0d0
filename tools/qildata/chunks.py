"""The chunk container of the resource data file.

A chunk is a 44-byte header and a payload padded with zero bytes to a
multiple of 4; the next chunk follows the padded payload. Numbers are
big-endian. Header fields:

    0   1  format byte (written as 1; the reader ignores it)
    1   1  header length: 44
    2   2  (zero)
    4   4  tag, four ASCII characters
    8   4  total length: 44 + padded payload length
    12  4  (zero)
    16  16 (zero)
    32  4  payload length before padding
    36  4  balance word: makes the header's words sum to 0 modulo 2^32
    40  4  payload checksum: sum of the padded payload's words modulo 2^32

Every chunk kind (CMAP today, GSET and FONT later) only builds its payload
bytes and hands them to ChunkFile.add.
"""

import struct

HEADER_LENGTH = 44
_MASK = 0xFFFFFFFF


def checksum(block):
    """Sum modulo 2^32 of the big-endian 32-bit words; len(block) % 4 == 0."""
    if len(block) % 4:
        raise ValueError("checksum needs whole words")
    total = 0
    for (word,) in struct.iter_unpack(">I", block):
        total += word
    return total & _MASK


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def chunk(tag, payload):
    """The bytes of one chunk: header, payload, padding."""
    if len(tag) != 4 or not tag.isascii():
        raise ValueError("a tag is four ASCII characters: %r" % tag)
    padded = pad4(bytes(payload))
    if HEADER_LENGTH + len(padded) > _MASK:
        raise ValueError("chunk too large")
    header = bytearray(HEADER_LENGTH)
    header[0] = 1
    header[1] = HEADER_LENGTH
    header[4:8] = tag.encode("ascii")
    struct.pack_into(">I", header, 8, HEADER_LENGTH + len(padded))
    struct.pack_into(">I", header, 32, len(payload))
    struct.pack_into(">I", header, 40, checksum(padded))
    balance = (-checksum(bytes(header))) & _MASK
    struct.pack_into(">I", header, 36, balance)
    assert checksum(bytes(header)) == 0
    return bytes(header) + padded


class ChunkFile:
    """Collects chunks in order and writes them as one file."""

    def __init__(self):
        self._chunks = []

    def add(self, tag, payload):
        self._chunks.append(chunk(tag, payload))

    def __len__(self):
        return len(self._chunks)

    def data(self):
        return b"".join(self._chunks)

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.data())
