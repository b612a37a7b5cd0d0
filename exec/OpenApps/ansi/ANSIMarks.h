// The characters of host text that take no column: the combining marks
// (general categories Mn and Me) and U+200B-U+200F. Hosts count them as the
// C library's wcwidth does, as 0, and place the next text by that; the
// window library gives every character a cell of its own (uni_CharWidth),
// so that each such character would push the rest of the host's row one
// column on. The session joins them to the character before the cursor
// instead (ANSIInterp::JoinMark).
#pragma once

#include <cstdint>

// From the character-property table; built once, on the first call.
bool ansi_NoColumnInTable(char16_t c);

// Inline: asked of every character of host text. Only 16 of the 256
// blocks of 256 characters hold any (U+0300 to U+07FF, U+0900 to U+0FFF,
// U+20xx, U+30xx, U+FBxx, U+FExx): text of any other block (Latin-1, box
// drawing, the ideographs, Hangul) needs no lookup.
inline bool ansi_TakesNoColumn(char16_t c) {
    // Bit b of byte k: block 8k + b.
    static constexpr uint8_t kBlocks[32] = {0xF8, 0xFE, 0, 0, 0x01, 0, 0x01, 0, 0, 0,   0,
                                            0,    0,    0, 0, 0,    0, 0,    0, 0, 0,   0,
                                            0,    0,    0, 0, 0,    0, 0,    0, 0, 0x48};
    if (((kBlocks[c >> 11] >> ((c >> 8) & 7)) & 1) == 0) return false;
    return ansi_NoColumnInTable(c);
}

// The precomposed character whose canonical decomposition is base and
// mark (U+00E9 for e and U+0301), 0 when there is none.
char16_t ansi_Compose(char16_t base, char16_t mark);
