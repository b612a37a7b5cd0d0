// The characters of host text that take no column: the combining marks
// (general categories Mn and Me) and U+200B-U+200F. Hosts count them as the
// C library's wcwidth does, as 0, and place the next text by that; the
// window library gives every character a cell of its own (uni_CharWidth),
// so that each such character would push the rest of the host's row one
// column on. The session joins them to the character before the cursor
// instead (ANSIInterp::JoinMark).
#pragma once

// From the character-property table; built once, on the first call.
bool ansi_NoColumnInTable(char16_t c);

// Inline: asked of every character of host text. The table has none below
// U+0300, from Myanmar (U+1000) to U+200A, from U+2010 to U+20CF, from the
// end of the combining marks for symbols (U+20E1) to the ideographic tone
// marks (U+302A), between those and the kana voicing marks, nor from these
// to U+FB1E: text of those ranges (box drawing, kana, the ideographs,
// Hangul) needs no lookup.
inline bool ansi_TakesNoColumn(char16_t c) {
    if (c < 0x300 || (c >= 0x1000 && c < 0x200B) || (c > 0x200F && c < 0x20D0) ||
        (c > 0x20E1 && c < 0x302A) || (c > 0x302F && c < 0x3099) || (c > 0x309A && c < 0xFB1E))
        return false;
    return ansi_NoColumnInTable(c);
}

// The precomposed character whose canonical decomposition is base and
// mark (U+00E9 for e and U+0301), 0 when there is none.
char16_t ansi_Compose(char16_t base, char16_t mark);
