// Host bytes to UCS-2 while UTF-8 is the active set, a byte at a time as
// they come: a character split across batches comes whole, and a byte that
// breaks a sequence gives U+FFFD and, when it may begin the next one,
// begins it. The host input and the interpreter's stretches of host text
// decode alike through it, without the character-set library's lock.
#pragma once

#include "OpenApps/ansi/ANSIMarks.h"
#include "text/csUtf8.h"

#include <cstddef>
#include <cstdint>

class ANSIUtf8Decoder {
public:
    // One byte: the units it completes into out (0 to 2; a character
    // beyond U+FFFF is a surrogate pair).
    int Take(uint8_t byte, char16_t out[2]);
    // Whether bytes of a character wait for the rest of it.
    bool Holding() const { return count != 0; }
    void Clear() { count = 0; }

private:
    uint8_t held[4] = {};
    int count = 0;
};

// The character that a stretch of UTF-8 host text draws from p (n > 0
// bytes): a whole, sound character of U+00A0 to U+FFFF, or printable ASCII
// (through gl[c - 0x20], the set in GL, when gl is not null); 0 for one the
// set in GL has nothing for, which is dropped; -1 where the interpreter
// must take the byte by itself: a control, a byte that begins no such
// character (C1 controls, broken or cut sequences, characters beyond
// U+FFFF), U+FEFF (also what the window keeps in the second cell of a wide
// character), a character that takes no column (ansi_TakesNoColumn), or a
// control or U+FEFF from the set in GL. *used: its bytes.
// Inline: it runs for every character of such text.
[[gnu::always_inline]] inline int ansi_Utf8Char(const uint8_t* p, size_t n, const char16_t* gl,
                                                size_t* used) {
    const uint8_t b = p[0];
    if (uint8_t(b - 0x20) < 0x5F) {
        *used = 1;
        if (gl == nullptr) return b;
        const char16_t c = gl[b - 0x20];
        if (c == 0) return 0;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) return -1;
        return c;
    }
    if (b < 0xC2 || b >= 0xF0) return -1; // not a lead of U+00A0-U+FFFF
    uint32_t c;
    size_t k;
    if (cs_utf8char(p, n, &c, &k) != CS_OK || c < 0xA0 || c == 0xFEFF) return -1;
    // Marks lie from U+0300 to U+0FFF, in U+20xx, U+30xx and U+FBxx to
    // U+FExx: only their leads need asking (not those of Latin-1, the
    // ideographs or Hangul).
    if (((b >= 0xCC && b <= 0xE3 && b != 0xE1) || b == 0xEF) && ansi_TakesNoColumn(char16_t(c)))
        return -1;
    *used = k;
    return int(c);
}
