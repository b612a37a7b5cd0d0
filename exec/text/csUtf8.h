// One character of UTF-8, by the rules of the UTF-8 set (id 99): no
// overlong forms, no encoded surrogates, nothing above U+10FFFF. Inline, as
// host text is decoded a character at a time through it.
#pragma once

#include "text/mapping.h"

#include <cstddef>
#include <cstdint>

// The character from p (n > 0 bytes): 0 with its code point and the bytes
// it takes; -10 when the input ends inside it; -12 at a byte that cannot
// begin it or a bad continuation byte (*used: the bytes before that byte).
// Needs no lock.
inline int cs_utf8char(const uint8_t* p, size_t n, uint32_t* cp, size_t* used) {
    *used = 0;
    const uint8_t lead = p[0];
    if (lead < 0x80) {
        *cp = lead;
        *used = 1;
        return CS_OK;
    }
    size_t length;
    uint8_t lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (lead < 0xC2) {
        return CS_BAD_PARAMETER; // a continuation byte, or an overlong lead
    } else if (lead < 0xE0) {
        length = 2;
    } else if (lead < 0xF0) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0; // overlong below
        if (lead == 0xED) hi = 0x9F; // surrogates above
    } else if (lead < 0xF5) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F; // beyond U+10FFFF above
    } else {
        return CS_BAD_PARAMETER;
    }
    uint32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i == n) return CS_NO_MEMORY; // cut at the end of the input
        const uint8_t b = p[i];
        if (b < 0x80 || b > 0xBF) { // not a continuation byte
            *used = i;
            return CS_BAD_PARAMETER;
        }
        if (i == 1 && (b < lo || b > hi)) return CS_BAD_PARAMETER;
        value = value << 6 | (b & 0x3F);
    }
    *cp = value;
    *used = length;
    return CS_OK;
}
