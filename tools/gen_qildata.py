#!/usr/bin/env python3
"""Writes the resource data file "QilData.bin" and its notices.

    gen_qildata.py --output DIR/QilData.bin [--charmaps /usr/share/i18n/charmaps]

The file is a sequence of chunks (qildata/chunks.py); today it holds one
"CMAP" chunk per character set (qildata/charsets.py). The notices go to a
text file next to it (QilData.bin -> QilData-NOTICES.txt). The output
depends only on the sources, so two runs give the same bytes.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qildata import charsets, chunks, notices  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description="Writes QilData.bin")
    parser.add_argument("--output", required=True)
    parser.add_argument("--charmaps", default="/usr/share/i18n/charmaps")
    args = parser.parse_args()

    out = chunks.ChunkFile()
    sets, used = charsets.build(args.charmaps)
    for _, payload in sets:
        out.add("CMAP", payload)

    tmp = args.output + ".tmp"
    out.write(tmp)
    os.replace(tmp, args.output)
    notice_path = os.path.join(os.path.dirname(args.output) or ".", notices.FILE_NAME)
    with open(notice_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(notices.text(used))


if __name__ == "__main__":
    main()
