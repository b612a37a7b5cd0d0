/*
 * Tests the printf-style engine osl_vformat, which hands its output one 16-bit unit at a time to a
 * callback, and buf_Printf, which formats into a buffer. The helpers fill an oslFormatCall with
 * the format, its length and width, the arguments and a callback that either collects into a
 * string or writes to a bounded array. The objects flag decides whether "%S" reads a
 * zero-terminated array or a Buffer, so it must match the arguments passed.
 */
#include "lib/Buffer.h"
#include "lib/oslFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Returning 0 lets the engine go on; the array writer further down returns -1 to stop it.
int collect(char16_t code, void* object) {
    static_cast<std::u16string*>(object)->push_back(code);
    return 0;
}

std::u16string vformat(const void* format, bool wide, size_t length, bool objects, va_list args) {
    std::u16string out;
    oslFormatCall call{&out, format, wide, length, {}, objects, collect};
    // A va_list can be an array type, which cannot be assigned, so it is copied into the call. The
    // copy needs its own va_end besides the caller's.
    va_copy(call.args, args);
    int n = osl_vformat(&call);
    va_end(call.args);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

// An 8-bit format; "%S" takes zero-terminated 16-bit arrays.
std::u16string fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string out = vformat(format, false, std::strlen(format), false, args);
    va_end(args);
    return out;
}

// The first `length` characters of an 8-bit format only.
std::u16string fmtN(const char* format, size_t length, ...) {
    va_list args;
    va_start(args, length);
    std::u16string out = vformat(format, false, length, false, args);
    va_end(args);
    return out;
}

// A 16-bit format; "%S" takes 16-bit text objects.
std::u16string wfmt(const std::u16string* format, ...) {
    va_list args;
    // The format comes in by pointer because va_start must not be given a parameter of reference
    // type.
    va_start(args, format);
    // The length counts 16-bit units, not bytes.
    std::u16string out = vformat(format->data(), true, format->size(), true, args);
    va_end(args);
    return out;
}

// A 16-bit text object holding the given code units.
Buffer* text16(const std::u16string& units) {
    Buffer* b = buf_Create(&buf_TextPolicy, 0);
    // Buffer lengths are in bytes, hence twice the number of units. The caller frees the buffer.
    buf_Insert(b, 0, units.data(), units.size() * 2);
    return b;
}

} // namespace

// Keeps the call's source text for the failure message and formats at once, while the table is
// being built.
#define ROW(expect, ...)                                                                           \
    { #__VA_ARGS__, expect, fmt(__VA_ARGS__) }

TEST(Format, Conversions) {
    int untouched = 1234;
    short untouchedShort = 77;
    const char16_t wide[] = u"w\u263Ax";
    // Rules behind the less obvious rows: "+" wins over a space, "-" over "0", and a precision
    // turns zero padding off, so "%08.3d" of 7 is "007" after five spaces. "h" keeps the low 16
    // bits, making 0x18000 print as -32768 with "%hd", and "l" keeps 32. A negative "*" width
    // aligns left, a negative "*" precision counts as none, and an unknown conversion prints its
    // own letter.
    struct {
        const char* call;
        std::u16string expect, got;
    } rows[] = {
        ROW(u"plain text", "plain text"),
        ROW(u"   42", "%5d", 42),
        ROW(u"42   |", "%-5d|", 42),
        ROW(u"-0042", "%05d", -42),
        ROW(u"007", "%.3d", 7),
        ROW(u"+5", "%+d", 5),
        ROW(u" 5 -5", "% d % d", 5, -5),
        ROW(u"+5", "%+ d", 5),
        ROW(u"+5", "% +d", 5),
        ROW(u"0xff 0XFF 0", "%#x %#X %#x", 255, 255, 0),
        ROW(u"010 10 0", "%#o %o %#o", 8, 8, 0),
        ROW(u"00010", "%#.5o", 8),
        ROW(u"37777777777", "%o", 0xFFFFFFFFu),
        ROW(u"0", "%x", 0),
        ROW(u"[]", "[%.0d]", 0),
        ROW(u"[  ]", "[%2.0x]", 0),
        ROW(u"-2147483648 4294967295", "%d %u", INT_MIN, UINT_MAX),
        ROW(u"-32768 32768 8000", "%hd %hu %hx", 0x18000, 0x18000, 0x18000),
        ROW(u"-5 4294967295 -1", "%ld %lu %li", -5L, 0x1FFFFFFFFUL, 0xFFFFFFFFL),
        ROW(u"7   |", "%*d|", -4, 7),
        ROW(u"   7", "%*d", 4, 7),
        ROW(u"007 7", "%.*d %.*d", 3, 7, -1, 7),
        ROW(u"     007", "%08.3d", 7),
        ROW(u"7       |", "%-08d|", 7),
        ROW(u"+0000005 -0000005", "%+08d %08d", 5, -5),
        ROW(u"0x0000ff     0xff", "%#08x %#8x", 255, 255),
        ROW(u"    00ff", "%8.4x", 255),
        ROW(u"4E00", "%p", reinterpret_cast<void*>(0x4E00)),
        ROW(u"FEDCBA9876543210", "%p", reinterpret_cast<void*>(0xFEDCBA9876543210)),
        ROW(u"0", "%p", nullptr),
        ROW(u"ab", "%.2s", "abc"),
        ROW(u"(null)", "%s", static_cast<const char*>(nullptr)),
        ROW(u"   ab|ab   |", "%5s|%-5s|", "ab", "ab"),
        ROW(u"A  A|A  |", "%c%3c|%-3c|", 'A', 'A', 'A'),
        ROW(u"\u00e9", "%c", 0xE9),
        ROW(u"\u263A", "%C", 0x263A),
        ROW(u"w\u263Ax|w\u263A|(null)", "%S|%.2S|%S", wide, wide,
            static_cast<const char16_t*>(nullptr)),
        ROW(u"%|y|k", "%%|%y|%k"),
        ROW(u"ab5", "a%nb%d", &untouched, 5),
        ROW(u"ab6", "a%hnb%d", &untouchedShort, 6),
    };
    for (auto& r : rows)
        EXPECT_EQ(r.got, r.expect) << r.call;
    // The argument is still consumed, or the "%d" after it would not have printed 5.
    EXPECT_EQ(untouched, 1234); // "%n" stores nothing
    EXPECT_EQ(untouchedShort, 77);
}

TEST(Format, PrecisionAndWidthBeyondTheDigitArea) {
    // The sign is not part of the precision, so this gives 101 characters, whereas the width of
    // 100 in the next check includes the "0x".
    EXPECT_EQ(fmt("%.100d", -1), u"-" + std::u16string(99, u'0') + u"1");
    EXPECT_EQ(fmt("%#100x", 1).size(), 100u);
    EXPECT_EQ(fmt("%-64p|", reinterpret_cast<void*>(UINTPTR_MAX)),
              u"FFFFFFFFFFFFFFFF" + std::u16string(48, u' ') + u"|");
}

TEST(Format, FormatLengthEndsTheOutputEvenInsideAConversion) {
    // A conversion cut off by the length prints nothing, and the text before it stays: "ab%5d"
    // ends after "%5" at length 4. In "a%db" the conversion is complete at 3, so 7 appears and
    // only the "b" is lost.
    struct {
        const char* format;
        size_t length;
        std::u16string expect;
    } cases[] = {
        {"abcdef", 3, u"abc"}, {"ab%5d", 4, u"ab"}, {"ab%-", 4, u"ab"}, {"ab%.*d", 5, u"ab"},
        {"ab%ld", 4, u"ab"},   {"%d", 1, u""},      {"x%", 2, u"x"},    {"a%db", 3, u"a7"},
    };
    for (auto& c : cases)
        EXPECT_EQ(fmtN(c.format, c.length, 7, 8), c.expect) << c.format;
}

TEST(Format, WideFormatWithTextObjects) {
    Buffer* five = buf_Create(&buf_TextPolicy, 0);
    buf_Insert(five, 0, u"\u4e00\u4e01", 4);
    buf_Insert(five, 4, "z", 1); // 5 bytes: 2 code units
    Buffer* hello = text16(u"hello");

    std::u16string format = u"\u00e9\u4e00[%S][%.3S][%6S][%S]%d";
    EXPECT_EQ(wfmt(&format, five, hello, hello, static_cast<Buffer*>(nullptr), 42),
              u"\u00e9\u4e00[\u4e00\u4e01][hel][ hello][(null)]42");

    // A 16-bit unit of the format never ends a conversion by accident.
    std::u16string odd = u"%\u0164d";
    // The low byte of U+0164 is 0x64, the code of "d". An engine that looked at that byte alone
    // would print 1 instead of treating the unit as an unknown conversion.
    EXPECT_EQ(wfmt(&odd, 1), u"\u0164d");
    buf_Free(five);
    buf_Free(hello);
}

namespace {

// What a 16-bit array writer on top of the engine does.
struct Array16 {
    char16_t* at;
    size_t room;
};

int toArray(char16_t code, void* object) {
    auto* a = static_cast<Array16*>(object);
    // Room is checked before the write, so a full array is never overrun, and no terminator is
    // added.
    if (a->room == 0) return -1;
    *a->at++ = code;
    --a->room;
    return 0;
}

int printArray(char16_t* out, size_t room, const char* format, ...) {
    Array16 array{out, room};
    oslFormatCall call{&array, format, false, std::strlen(format), {}, false, toArray};
    // The list is started right inside the call structure, so no copy is needed and one va_end is
    // enough.
    va_start(call.args, format);
    int n = osl_vformat(&call);
    va_end(call.args);
    return n;
}

} // namespace

TEST(Format, SixteenBitOutputAndCallbackFailure) {
    char16_t out[16];
    std::fill(std::begin(out), std::end(out), u'#');
    // The two surrogate halves arrive from different conversions and pass through as separate
    // units. The "#" left in the fifth place shows that no terminator is written.
    EXPECT_EQ(printArray(out, 16, "%C%S%c", 0xD83D, u"\xDE00!", 'x'), 4);
    EXPECT_EQ(std::u16string(out, 5), u"\xD83D\xDE00!x#");

    std::fill(std::begin(out), std::end(out), u'#');
    // The field needs four spaces and a digit, but only three units fit. What was written before
    // the failure stays in the array.
    EXPECT_EQ(printArray(out, 3, "%5d", 1), -1); // stops at the failure
    EXPECT_EQ(std::u16string(out, 4), u"   #");

    // Without a callback there is nowhere to send the output, so the engine answers -1.
    oslFormatCall none{nullptr, "x", false, 1, {}, true, nullptr};
    EXPECT_EQ(osl_vformat(&none), -1);
}

TEST(BufferPrintf, FormatsIntoAnEmptiedBuffer) {
    Buffer* b = buf_Create(nullptr, 0);
    buf_Insert(b, 0, "old contents", 12);
    Buffer* t = text16(u"a\u263Ab\u00e9");

    // The result counts the bytes stored, 16 here, and replaces the old contents rather than
    // following them.
    EXPECT_EQ(buf_Printf(b, "[%S|%s|%C|%04X]", t, "hi", 0x100, 0xBEEF), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->length),
              "[a.b\xe9|hi|.|BEEF]"); // wider than 8 bits shows as "."

    std::string line(300, 'x');
    EXPECT_EQ(buf_Printf(b, "%s%d", line.c_str(), 5), 301);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->length), line + "5");
    // An empty result is a success with 0, distinct from the -1 for a missing buffer.
    EXPECT_EQ(buf_Printf(b, "%s", ""), 0);
    EXPECT_EQ(b->length, 0u);
    EXPECT_EQ(buf_Printf(nullptr, "x"), -1);
    buf_Free(b);
    buf_Free(t);
}
