// The character-set tree that every "Character Set" row opens: groups of
// sets (read-only Y/N rows that open their list) and in them one radio
// button per character set. The row itself is a TopBitmenuInfo over the
// set's key; what is shown and stored is the character-set links'
// (CharsetTree.h). Both trees are built once and live until the end.
#pragma once

class Menu;

enum PeditCharsetTree : int {
    PEDIT_CHARSETS_FULL = 0,    // the serial ports and the KOVA session
    PEDIT_CHARSETS_REDUCED = 1, // the ANSI session: no EBCDIC, no Korean-Fujitsu
};

// Variant 0 the full tree; any other value the reduced one.
Menu* pedit_charSetMenu(int variant);
