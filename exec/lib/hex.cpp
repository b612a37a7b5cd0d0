/*
 * Turns byte strings into comma-joined hex text and back, and reads hex numbers of a fixed width.
 * hex_ToBytes runs parsePairs twice, first to check and count, then to fill a block of exactly
 * that size. Both readers rest on hexDigit, whose -1 also covers the terminating zero, so neither
 * runs past the end of a text.
 */
#include "lib/util.h"

#include <cstdlib>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks "hh,hh,...,hh"; stores the bytes when out is given. The count, or
// 0 when the text is not of that form.
size_t parsePairs(const char* text, uint8_t* out) {
    enum { firstDigit, secondDigit, separator } state = firstDigit;
    size_t n = 0;
    int high = 0;
    for (const char* p = text;; ++p) {
        switch (state) {
        case firstDigit:
            // A comma must be followed by a new pair: in "1b," the terminating zero arrives here,
            // is no digit, and the whole text is refused.
            if ((high = hexDigit(*p)) < 0) return 0;
            state = secondDigit;
            break;
        case secondDigit: {
            int low = hexDigit(*p);
            if (low < 0) return 0;
            if (out) out[n] = static_cast<uint8_t>(high * 16 + low);
            ++n;
            state = separator;
            break;
        }
        case separator:
            if (*p == '\0') return n;
            if (*p != ',') return 0;
            state = firstDigit;
            break;
        }
    }
}

} // namespace

char* hex_FromBytes(const uint8_t* bytes, size_t count) {
    if (!bytes && count) return nullptr;
    if (count > (SIZE_MAX - 1) / 3) return nullptr;
    static const char digits[] = "0123456789abcdef";
    // Two digits a byte, count - 1 commas and the zero make 3 * count: two bytes take 6. A count
    // of 0 still needs one byte for the zero.
    auto* text = static_cast<char*>(std::malloc(count ? 3 * count : 1));
    if (!text) return nullptr;
    char* p = text;
    for (size_t i = 0; i < count; ++i) {
        if (i) *p++ = ',';
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 0xF];
    }
    *p = '\0';
    return text;
}

uint8_t* hex_ToBytes(const char* text, size_t* count) {
    if (!text) return nullptr;
    size_t n = parsePairs(text, nullptr);
    if (n == 0) return nullptr;
    auto* bytes = static_cast<uint8_t*>(std::malloc(n));
    if (!bytes) return nullptr;
    parsePairs(text, bytes);
    if (count) *count = n;
    return bytes;
}

bool hex_ReadNumber(const char* text, uint32_t* value, int n) {
    // More than 8 digits would not fit the value.
    if (!text || n < 1 || n > 8) return true;
    uint32_t v = 0;
    // Characters after the first n are not looked at: "1F4" with n = 2 gives 31.
    for (int i = 0; i < n; ++i) {
        int d = hexDigit(text[i]);
        if (d < 0) return true; // also stops at the terminating zero
        v = v * 16 + static_cast<uint32_t>(d);
    }
    if (value) *value = v;
    return false;
}
