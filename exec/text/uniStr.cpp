// Zero-terminated UCS-2 arrays and the wide number parser.
#include "text/uniTable.h"
#include "text/unistring.h"

#include <climits>

namespace {

// Whether a copy of n units of s ends inside a character.
bool SplitsAt(const char16_t* s, size_t n) {
    // Reads s[n], so the unit behind the copied part must be readable; the terminator will do.
    if (n == 0) return false;
    if (uni_IsMark(s[n])) return true;
    return uni_IsLowSurrogate(s[n]) && uni_IsHighSurrogate(s[n - 1]);
}

int DigitOf(char16_t c) {
    if (uni_IsDigit(c)) return uni_DigitValue(c);
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any base up to 36, so it ends the number in Parse.
    return 99;
}

// Parses u[0..n) (n may be the position of a terminating 0). *end is the
// index of the first unit not parsed.
int32_t Parse(const char16_t* u, size_t n, size_t* end, int base) {
    size_t i = 0;
    while (i < n && (uni_IsSpace(u[i]) || (u[i] >= 9 && u[i] <= 13)))
        ++i;
    bool negative = false;
    if (i < n && (u[i] == '+' || u[i] == '-')) negative = u[i++] == '-';
    // A base out of range is treated as 0: the prefix decides, so "0x1F" gives 31, "010" gives 8
    // and "10" gives 10.
    if (base < 2 || base > 36) base = 0;
    // As strtol: "0x" counts as a prefix only when a hex digit follows.
    const bool hexPrefix =
        i + 2 < n && u[i] == '0' && (u[i + 1] == 'x' || u[i + 1] == 'X') && DigitOf(u[i + 2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        base = 16;
        i += 2;
    } else if (base == 0) {
        base = i < n && u[i] == '0' ? 8 : 10;
    }
    const size_t digits = i;
    int64_t value = 0;
    // Held in 64 bits because the negative limit, 2147483648, does not fit in int32_t.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
    bool saturated = false;
    for (; i < n; ++i) {
        const int d = DigitOf(u[i]);
        if (d >= base) break;
        // After saturation the remaining digits are still consumed, so *end lies behind the whole
        // number, while the value can no longer overflow.
        if (!saturated) {
            value = value * base + d;
            if (value > limit) {
                value = limit;
                saturated = true;
            }
        }
    }
    // Here *end is 0, not the index after spaces and sign, so a caller sees that nothing was
    // taken.
    if (i == digits) { // no number: nothing was parsed
        *end = 0;
        return 0;
    }
    *end = i;
    return int32_t(negative ? -value : value);
}

} // namespace

int32_t uni_strtoln(const unistring* s, int start, int* end, int base) {
    const int n = uni_Count(s);
    if (!s || start < 0 || start > n) {
        if (end) *end = -1;
        return 0;
    }
    size_t stop;
    const int32_t v = Parse(uni_Units(s) + start, size_t(n - start), &stop, base);
    // -1 means that the text was used up; any other value is an index into s, not relative to
    // start.
    if (end) *end = start + int(stop) == n ? -1 : start + int(stop);
    return v;
}

int32_t uni_strtol(const char16_t* units, int* end, int base) {
    if (!units) {
        if (end) *end = 0;
        return 0;
    }
    size_t stop;
    const int32_t v = Parse(units, uni_strlen(units), &stop, base);
    if (end) *end = int(stop);
    return v;
}

size_t uni_strlen(const char16_t* s) {
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

int uni_strcmp(const char16_t* a, const char16_t* b) {
    // A missing string compares as equal to anything, so callers that care must test for it first.
    if (!a || !b) return 0;
    while (*a && *a == *b)
        ++a, ++b;
    return int(*a) - int(*b);
}

int uni_strncmp(const char16_t* a, const char16_t* b, size_t n) {
    if (!a || !b) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i] || !a[i]) return int(a[i]) - int(b[i]);
    }
    return 0;
}

char16_t* uni_strcpy(char16_t* dst, const char16_t* src) {
    if (!dst || !src) return dst;
    size_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++]);
    return dst;
}

// n is the room in dst, terminator included. Unlike strncpy it always terminates when n is not 0
// and does not fill the rest with zeros. It may cut between a base and its marks.
char16_t* uni_strncpy(char16_t* dst, const char16_t* src, size_t n) {
    if (!dst || !src || n == 0) return dst;
    size_t i = 0;
    for (; i + 1 < n && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

size_t uni_strnlen_chars(const char16_t* s, size_t n) {
    if (!s) return 0;
    size_t len = 0;
    while (len < n && s[len])
        ++len;
    // Backs up until the cut falls between characters: for 'a', 'e', U+0301 and n = 2 the unit
    // behind the cut is a mark, so the length becomes 1. It can reach 0.
    while (s[len] && SplitsAt(s, len))
        --len;
    return len;
}

// Here n leaves out the terminator, unlike in uni_strncpy: dst needs room for n + 1 units, and n =
// 0 still writes the zero.
char16_t* uni_strncpy_chars(char16_t* dst, const char16_t* src, size_t n) {
    if (!dst || !src) return dst;
    const size_t len = uni_strnlen_chars(src, n);
    for (size_t i = 0; i < len; ++i)
        dst[i] = src[i];
    dst[len] = 0;
    return dst;
}
