/*
 * Writes numbers as decimal, octal or hexadecimal text, and reads booleans, numbers, MAC and IP
 * addresses back. Both formatters share one helper for radix 8 and 16 and fall back to decimal for
 * any other radix. The two number parsers read into a 64-bit value first and then check the 32-bit
 * range. No state is kept between calls.
 */
#include "cfg/cfgTextForm.h"

#include "cfg/cfgUIString.h"
#include "lib/util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipSpace(const char* p) {
    while (IsSpace(*p))
        ++p;
    return p;
}

bool OnlySpaceLeft(const char* p) {
    return *SkipSpace(p) == '\0';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps a number inside its buffer: sign, two-character prefix, 32 digits and terminator take 36
// of the 40 bytes. A negative width becomes 0, because printf would read it as a request for left
// alignment.
int ClampWidth(int width) {
    return width < 0 ? 0 : width > cfgUI_MAX_WIDTH ? cfgUI_MAX_WIDTH : width;
}

// The magnitude in radix 8 or 16 with its prefix, after an optional "-".
void FormatMagnitude(const char* sign, uint32_t magnitude, int radix, int width,
                     char (&out)[cfgNUMBER_TEXT_SIZE]) {
    // The width counts digits without the prefix: -8 in radix 8 with width 3 gives "-0010".
    if (radix == 16)
        snprintf(out, sizeof out, "%s0x%0*x", sign, ClampWidth(width), magnitude);
    else
        snprintf(out, sizeof out, "%s0%0*o", sign, ClampWidth(width), magnitude);
}

// strtoll with base 0: at least one digit, then only white space.
bool ParseWide(const char* text, long long* value) {
    char* end = nullptr;
    // strtoll does not clear errno on success, so an ERANGE left from earlier would refuse a good
    // number.
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (end == text || errno == ERANGE || !OnlySpaceLeft(end)) return false;
    *value = v;
    return true;
}

} // namespace

void cfg_formatSigned(int32_t value, int radix, int width, char (&out)[cfgNUMBER_TEXT_SIZE]) {
    if (radix != 8 && radix != 16) {
        snprintf(out, sizeof out, "%d", value);
        return;
    }
    // Unsigned subtraction also covers INT32_MIN, whose magnitude 2147483648 has no int32_t form.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    FormatMagnitude(value < 0 ? "-" : "", magnitude, radix, width, out);
}

void cfg_formatUnsigned(uint32_t value, int radix, int width, char (&out)[cfgNUMBER_TEXT_SIZE]) {
    if (radix != 8 && radix != 16)
        snprintf(out, sizeof out, "%u", value);
    else
        FormatMagnitude("", value, radix, width, out);
}

bool cfg_parseBool(const char* text, int32_t* value) {
    static const struct {
        const char* text;
        int32_t value;
    } kWords[] = {{"on", 1}, {"1", 1}, {"off", 0}, {"0", 0}};
    for (const auto& w : kWords) {
        if (stricmp_ascii(text, w.text) == 0) {
            *value = w.value;
            return true;
        }
    }
    return false;
}

bool cfg_parseSigned(const char* text, int32_t* value) {
    long long v;
    if (!ParseWide(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *value = int32_t(v);
    return true;
}

bool cfg_parseUnsigned(const char* text, uint32_t* value) {
    // An unsigned number has no sign, not even "-0".
    if (*SkipSpace(text) == '-') return false;
    long long v;
    if (!ParseWide(text, &v) || v < 0 || v > UINT32_MAX) return false;
    *value = uint32_t(v);
    return true;
}

bool cfg_parseMac(const char* text, uint8_t (&bytes)[6]) {
    const char* p = SkipSpace(text);
    for (int i = 0; i < 6; ++i) {
        // At the terminator this test returns at once, so a short text is not read past its end.
        if (i > 0 && *p++ != ':') return false;
        int high = HexDigit(*p);
        if (high < 0) return false;
        ++p;
        int low = HexDigit(*p);
        // The second digit is optional: "a" gives 10, "1a" gives 1 * 16 + 10 = 26. Bytes already
        // stored stay changed when a later group fails.
        if (low >= 0) {
            ++p;
            high = high * 16 + low;
        }
        bytes[i] = uint8_t(high);
    }
    return OnlySpaceLeft(p);
}

bool cfg_parseIp(const char* text, uint8_t (&bytes)[4]) {
    const char* p = SkipSpace(text);
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return false;
        // Each number needs at least one digit. Leading zeros do not make it octal: "010" is 10.
        if (*p < '0' || *p > '9') return false;
        unsigned v = 0;
        // A number above 255 is refused, not cut to its low byte.
        for (; *p >= '0' && *p <= '9'; ++p)
            if ((v = v * 10 + unsigned(*p - '0')) > 255) return false;
        bytes[i] = uint8_t(v);
    }
    return OnlySpaceLeft(p);
}
