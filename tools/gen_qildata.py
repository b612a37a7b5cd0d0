#!/usr/bin/env python3
"""Writes the resource data file "QilData.bin" and its notices.

    gen_qildata.py --output DIR/QilData.bin [--charmaps /usr/share/i18n/charmaps]
                   [--bitmap-fonts /usr/share/fonts/X11/misc] [--unifont /usr/share/unifont]
                   [--ucd /usr/share/unicode]

The file is a sequence of chunks (qildata/chunks.py). Each producer below
gives its chunks, in file order, and its section of the notices, which go
to a text file next to the output (QilData-NOTICES.txt): the character-set
maps ("CMAP", qildata/charsets.py), then the glyph sets and fonts ("GSET",
"FONT", qildata/fonts.py). To add a kind of chunk, write a module under
qildata/ that builds the payloads, add a producer here and, when it needs
sources, an option. The output depends only on the sources: two runs give
the same bytes.
"""

import argparse
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qildata import charsets, chunks, fonts, notices  # noqa: E402


def character_sets(args):
    """One "CMAP" chunk per character set, in id order."""
    sets, used = charsets.build(args.charmaps)
    return [("CMAP", payload) for _, payload in sets], notices.charmap_section(used)


def glyph_sets_and_fonts(args):
    """One "GSET" chunk with every glyph set, then one "FONT" chunk per font."""
    sources = fonts.Sources(misc=args.bitmap_fonts, unifont=args.unifont, charmaps=args.charmaps)
    gset, payloads, _specs, used = fonts.build(sources, ucd=args.ucd)
    made = [("GSET", gset)] + [("FONT", p) for p in payloads]
    return made, notices.font_section(used)


PRODUCERS = [character_sets, glyph_sets_and_fonts]


def _run(produce, args):
    return produce(args)


def main():
    parser = argparse.ArgumentParser(description="Writes QilData.bin")
    parser.add_argument("--output", required=True)
    parser.add_argument("--charmaps", default="/usr/share/i18n/charmaps")
    parser.add_argument("--bitmap-fonts", default=fonts.MISC)
    parser.add_argument("--unifont", default=fonts.UNIFONT)
    parser.add_argument("--ucd", default=fonts.UCD)
    args = parser.parse_args()

    out = chunks.ChunkFile()
    sections = []
    # The producers are independent: each runs in a process of its own and
    # their results are joined in list order, so the file does not depend
    # on which finishes first.
    with concurrent.futures.ProcessPoolExecutor(max_workers=len(PRODUCERS)) as pool:
        results = list(pool.map(_run, PRODUCERS, [args] * len(PRODUCERS)))
    for made, notice in results:
        for tag, payload in made:
            out.add(tag, payload)
        sections.append(notice)

    tmp = args.output + ".tmp"
    out.write(tmp)
    os.replace(tmp, args.output)
    notice_path = os.path.join(os.path.dirname(args.output) or ".", notices.FILE_NAME)
    with open(notice_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(notices.text(sections))


if __name__ == "__main__":
    main()
