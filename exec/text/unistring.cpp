// Text objects: making them from 8-bit text, escaping them back, inserting.
#include "text/unistring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sets s (made when none) to n units produced by unit(i); none on failure.
template <typename F> unistring* Fill(unistring* s, size_t n, F unit) {
    unistring* out = s ? s : buf_Create(&buf_TextPolicy, 0);
    if (!out) return nullptr;
    if (!buf_Reserve(out, 2 * n)) {
        // Only an object made here is freed; one passed in stays with the caller.
        if (!s) buf_Free(out);
        return nullptr;
    }
    // unit runs once for each index in rising order; uni_FromEscaped relies on this to advance its
    // read position.
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = unit(i);
        memcpy(out->data + 2 * i, &c, 2);
    }
    buf_SetLength(out, 2 * n);
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A backslash, u and four hex digits at p: the unit, or -1.
int Escape(const char* p) {
    if (p[0] != '\\' || p[1] != 'u') return -1;
    int value = 0;
    for (int i = 2; i < 6; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// The 8-bit form of one unit.
void EscapeUnit(char16_t c, bool escapeBackslash, char out[7]) {
    if (c >= 32 && c <= 126 && !(escapeBackslash && c == '\\')) {
        out[0] = char(c);
        out[1] = 0;
    } else {
        snprintf(out, 7, "\\u%04x", unsigned(c));
    }
}

// Without a buffer, size is ignored and a first pass measures the text. Both passes use EscapeUnit
// with the same settings, so the measured size matches what is written.
char* ToEscaped(char* buffer, const char16_t* units, size_t n, size_t size, bool escapeBackslash,
                bool cutEscapes) {
    if (!units) return nullptr;
    char piece[7];
    if (!buffer) {
        size_t needed = 1;
        for (size_t i = 0; i < n; ++i) {
            EscapeUnit(units[i], escapeBackslash, piece);
            needed += strlen(piece);
        }
        buffer = static_cast<char*>(malloc(needed));
        if (!buffer) return nullptr;
        size = needed;
    }
    if (size == 0) return buffer;
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        EscapeUnit(units[i], escapeBackslash, piece);
        size_t len = strlen(piece);
        if (at + len >= size) {
            if (!cutEscapes) break;
            len = size - 1 - at;
        }
        memcpy(buffer + at, piece, len);
        at += len;
        if (at + 1 == size) break;
    }
    buffer[at] = 0;
    return buffer;
}

} // namespace

unistring* uni_FromAscii(unistring* s, const char* text) {
    if (!text) return nullptr;
    // The uint8_t step makes byte 0xE9 unit 0x00E9 even where char is signed.
    return Fill(s, strlen(text), [&](size_t i) { return char16_t(uint8_t(text[i])); });
}

unistring* uni_FromEscaped(unistring* s, const char* text) {
    if (!text) return nullptr;
    size_t n = 0;
    for (const char* p = text; *p; ++n)
        p += Escape(p) >= 0 ? 6 : 1;
    const char* p = text;
    return Fill(s, n, [&](size_t) {
        const int e = Escape(p);
        if (e >= 0) {
            p += 6;
            return char16_t(e);
        }
        return char16_t(uint8_t(*p++));
    });
}

char* uni_ToEscaped(char* buffer, const unistring* s, size_t size) {
    return s ? ToEscaped(buffer, uni_Units(s), size_t(uni_Count(s)), size, false, false) : nullptr;
}

char* uni_ToEscapedAscii(char* buffer, const unistring* s, size_t size) {
    return s ? ToEscaped(buffer, uni_Units(s), size_t(uni_Count(s)), size, true, false) : nullptr;
}

char* uni_ToEscapedN(char* buffer, const char16_t* units, size_t size) {
    // A null buffer is refused because ToEscaped would take it as a request to allocate.
    if (!buffer || !units) return nullptr;
    size_t n = 0;
    while (units[n])
        ++n;
    return ToEscaped(buffer, units, n, size, false, true);
}

int uni_InsertChars(unistring* s, int position, char16_t unit, int count) {
    if (!s || count < 0 || position < -1) return 0;
    if (count == 0) return 1;
    char16_t* units = static_cast<char16_t*>(malloc(2 * size_t(count)));
    if (!units) return 0;
    for (int i = 0; i < count; ++i)
        units[i] = unit;
    // The buffer counts bytes, so unit position 3 is byte 6. All copies go in with a single
    // insertion.
    const size_t at = position == -1 ? s->length : 2 * size_t(position);
    const int r = buf_Insert(s, at, units, 2 * size_t(count));
    free(units);
    return r;
}

int uni_InsertChar(unistring* s, int position, char16_t unit) {
    return uni_InsertChars(s, position, unit, 1);
}
