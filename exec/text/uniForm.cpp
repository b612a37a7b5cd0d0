/*
 * Cuts and decodes the fields of a downloaded form. A caller takes fields off the front with
 * uni_SplitField, which copies escapes and braces unchanged, so that uni_StripBraces and
 * uni_Unescape can work on a single field afterwards. Unescaping before splitting would expose
 * colons that had been escaped. The functions share no state, and the two that allocate return
 * malloc memory owned by the caller.
 */
#include "text/uniForm.h"

#include "text/uniTable.h"
#include "text/unistring.h"

#include <cstdlib>
#include <cstring>

namespace {

// room counts units and must be at least n + 1, for the terminator.
char16_t* Copy(const char16_t* from, size_t n, size_t room) {
    auto* out = static_cast<char16_t*>(std::malloc(room * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
    if (n > 0) std::memcpy(out, from, n * sizeof(char16_t));
    out[n] = 0;
    return out;
}

int HexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Searched in this order, so that a letter listed twice takes its first
// bit that the caller allows.
struct Letter {
    char16_t letter;
    uint32_t bit;
};
// M stands here twice: with allowed = 0x210 it sets 0x200, with allowed = 0x10 it sets 0x10.
// Changing the order changes which bit wins.
constexpr Letter kLetters[] = {
    {'E', 0x20},     {'X', 0x40},     {'N', 0x80},     {'J', 0x100},    {'M', 0x200},
    {'O', 0x400},    {'A', 0x800},    {'I', 0x1000},   {'B', 0x2000},   {'R', 0x4000},
    {'U', 0x8000},   {'H', 0x10000},  {'V', 0x20000},  {'T', 0x40000},  {'C', 0x80000},
    {'Z', 0x100000}, {'S', 0x200000}, {'P', 0x400000}, {'D', 0x800000}, {'U', 0x1},
    {'L', 0x2},      {'R', 0x4},      {'D', 0x8},      {'M', 0x10},     {'V', 0x20},
};

} // namespace

// "a{b:c}:d" gives "a{b:c}" and *rest at "d", as the first colon lies at depth 1. A '{' that is
// never closed hides all later colons, so the rest of the text becomes one field.
char16_t* uni_SplitField(const char16_t* text, const char16_t** rest) {
    if (rest != nullptr) *rest = nullptr;
    if (text == nullptr) return nullptr;
    size_t i = 0;
    int depth = 0;
    bool split = false;
    for (; text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c == '\\') {
            if (text[i + 1] == 0) break;
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // A stray closing brace is ignored; a negative depth would hide the colons after it.
            if (depth > 0) --depth;
        } else if (c == ':' && depth == 0) {
            if (rest != nullptr) *rest = text + i + 1;
            split = true;
            break;
        }
    }
    const size_t end = split ? i : uni_strlen(text);
    // *rest is already set if a colon was found, which lets the caller tell an empty field from
    // the end of the text.
    if (end == 0) return nullptr;
    return Copy(text, end, end + 1);
}

char16_t* uni_StripBraces(char16_t* text) {
    if (text == nullptr) return nullptr;
    const size_t n = uni_strlen(text);
    if (n < 2 || text[0] != '{' || text[n - 1] != '}') return nullptr;
    text[n - 1] = 0;
    // Points into the caller's block: free must get the original pointer, not this one.
    return text + 1;
}

char16_t* uni_Unescape(const char16_t* text, int* length, int minimum) {
    if (length != nullptr) *length = 0;
    if (text == nullptr) return nullptr;
    const size_t n = uni_strlen(text);
    // Escapes only shrink a text, so its own length is always room enough.
    const size_t room = (minimum > 0 && size_t(minimum) > n ? size_t(minimum) : n) + 1;
    auto* out = static_cast<char16_t*>(std::malloc(room * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < n && o + 1 < room;) {
        char16_t c = text[i++];
        // The second test keeps a lone backslash at the end as an ordinary unit.
        if (c != '\\' || i == n) {
            out[o++] = c;
            continue;
        }
        const char16_t e = text[i++];
        switch (e) {
        case 'b':
            c = 8;
            break;
        case 'c':
            c = 0x9B;
            break;
        case 'e':
            c = 27;
            break;
        case 'f':
            c = 12;
            break;
        case 'n':
            c = 10;
            break;
        case 'r':
            c = 13;
            break;
        case 't':
            c = 9;
            break;
        case 'v':
            c = 11;
            break;
        case 'x': {
            const int high = i < n ? HexValue(text[i]) : -1;
            const int low = high >= 0 && i + 1 < n ? HexValue(text[i + 1]) : -1;
            if (low < 0) { // a missing digit: the escape gives nothing
                // One valid digit is dropped with the escape: "\x4g" leaves just "g".
                i += high >= 0 ? 1 : 0;
                continue;
            }
            i += 2;
            c = char16_t(high * 16 + low);
            break;
        }
        default:
            if (e >= '0' && e <= '9') {
                // i is already past the first digit, so two more units are needed; otherwise the
                // rest of the text is dropped.
                if (i + 2 > n) { // fewer than three
                    i = n;
                    continue;
                }
                int value = 0;
                // Starts at the digit already read: "\101" gives 1*64 + 0*8 + 1 = 65.
                for (size_t k = i - 1; k < i + 2; ++k)
                    value = value * 8 + (text[k] >= '0' && text[k] <= '7' ? text[k] - '0' : 0);
                i += 2;
                c = char16_t(value);
            } else {
                c = e; // a backslash and any other unit: that unit
            }
        }
        out[o++] = c;
    }
    out[o] = 0;
    // An escape such as \x00 can store a zero unit, so this count, not the first zero, gives the
    // text's length.
    if (length != nullptr) *length = int(o);
    return out;
}

uint32_t uni_ParseFlagLetters(uint32_t* flags, const char16_t* text, uint32_t allowed) {
    if (flags == nullptr || text == nullptr) return 0;
    uint32_t set = 0;
    for (; *text != 0; ++text) {
        const char16_t c = uni_ToUpper(*text);
        for (const Letter& l : kLetters)
            if (l.letter == c && (l.bit & allowed) != 0) {
                set |= l.bit;
                break;
            }
    }
    // A result of 0 means that no letter matched; *flags may still hold bits set earlier.
    if (set == 0) return 0;
    *flags |= set;
    return *flags;
}
