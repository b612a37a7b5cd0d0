/*
 * Exercises UTF-16 text objects and zero-terminated UTF-16 arrays: conversion from and to 8-bit
 * text, insertion, character boundaries, canonical decomposition, number parsing, copying and
 * formatting. Many operations come in two forms, one for a unistring and one for a plain array,
 * and the tests hold both to the same results where they agree. The Text struct supplies objects
 * that are freed at the end of a scope, while results made for a null destination are freed by
 * hand. Positions and lengths are counted in 16-bit units, not in characters.
 */
#include "text/unistring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A text object that frees itself.
struct Text {
    explicit Text(std::u16string units = u"") : s(buf_Create(&buf_TextPolicy, 0)) { Set(units); }
    ~Text() { buf_Free(s); }
    void Set(const std::u16string& units) {
        // Emptying first makes Set a replacement rather than an insertion in front of the old
        // text. buf_Insert takes its size in bytes, hence two for each unit.
        buf_SetLength(s, 0);
        buf_Insert(s, 0, units.data(), 2 * units.size());
    }
    std::u16string Units() const { return std::u16string(uni_Units(s), size_t(uni_Count(s))); }
    unistring* s;
};

std::u16string Of(const unistring* s) {
    return std::u16string(uni_Units(s), size_t(uni_Count(s)));
}

TEST(Unistring, FromEightBitText) {
    struct Case {
        const char* text;
        bool escaped;
        std::u16string units;
    } cases[] = {
        {"A\xE9", false, u"A\u00E9"},     {"a\\u0041\\u4e00b", true, u"aA\u4E00b"},
        {"\\u4E0", true, u"\\u4E0"},      // too short: taken as it stands
        {"\\u12G4", true, u"\\u12G4"},    // not hexadecimal
        {"\\u 123", true, u"\\u 123"},    // four digits, no spaces
        {"\\u005c\\u0041", true, u"\\A"}, // an escaped backslash
        {"\\u0041", false, u"\\u0041"},   {"", true, u""},
    };
    for (const Case& c : cases) {
        // With a null destination the conversion makes a new object, which the caller must free.
        // Given an object, as further down, it replaces the text and returns that same object.
        unistring* s =
            c.escaped ? uni_FromEscaped(nullptr, c.text) : uni_FromAscii(nullptr, c.text);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(Of(s), c.units) << c.text;
        buf_Free(s);
    }
    Text t(u"old text");
    EXPECT_EQ(uni_FromAscii(t.s, "new"), t.s);
    EXPECT_EQ(t.Units(), u"new");
    EXPECT_EQ(uni_FromAscii(nullptr, nullptr), nullptr);
    EXPECT_EQ(uni_FromEscaped(t.s, nullptr), nullptr);
}

TEST(Unistring, ToEscapedText) {
    struct Case {
        std::u16string units;
        const char* plain;
        const char* ascii;
    } cases[] = {
        {u"ab~ ", "ab~ ", "ab~ "},
        {u"\\", "\\", "\\u005c"},
        {u"\u4E00\u007F\u001B\u00E9", "\\u4e00\\u007f\\u001b\\u00e9",
         "\\u4e00\\u007f\\u001b\\u00e9"},
        {u"", "", ""},
    };
    for (const Case& c : cases) {
        Text t(c.units);
        // A null buffer asks for an allocated result, which is released with free, unlike the
        // objects, which need buf_Free.
        char* plain = uni_ToEscaped(nullptr, t.s, 0);
        char* ascii = uni_ToEscapedAscii(nullptr, t.s, 0);
        EXPECT_STREQ(plain, c.plain);
        EXPECT_STREQ(ascii, c.ascii);
        unistring* back = uni_FromEscaped(nullptr, ascii);
        EXPECT_EQ(Of(back), c.units); // the ASCII form reads back
        buf_Free(back);
        free(plain);
        free(ascii);
    }
    // A fixed buffer stops before a unit that does not fit.
    Text t(u"ab\u4E00c");
    char buf[16];
    // The size includes the closing 0. The text ab takes 2 characters and the escape 6, so 9 is
    // the least that holds both, and 10 also admits the c.
    EXPECT_STREQ(uni_ToEscaped(buf, t.s, 5), "ab");
    EXPECT_STREQ(uni_ToEscaped(buf, t.s, 9), "ab\\u4e00");
    EXPECT_STREQ(uni_ToEscaped(buf, t.s, 10), "ab\\u4e00c");
    // The array form cuts the escape instead.
    EXPECT_STREQ(uni_ToEscapedN(buf, u"ab\u4E00c", 5), "ab\\u");
    EXPECT_STREQ(uni_ToEscapedN(buf, u"ab", 16), "ab");
    EXPECT_EQ(uni_ToEscaped(buf, nullptr, 5), nullptr);
}

TEST(Unistring, InsertUnits) {
    Text t(u"ac");
    EXPECT_EQ(uni_InsertChar(t.s, 1, u'b'), 1);
    // Position -1 means the end, and a position past the end, such as 100 below, appends too.
    // Other negative positions are refused with 0, as is a null object.
    EXPECT_EQ(uni_InsertChar(t.s, -1, u'd'), 1);
    EXPECT_EQ(uni_InsertChars(t.s, 0, u'-', 3), 1);
    EXPECT_EQ(uni_InsertChar(t.s, 100, u'!'), 1);
    EXPECT_EQ(t.Units(), u"---abcd!");
    EXPECT_EQ(uni_InsertChar(nullptr, 0, u'x'), 0);
    EXPECT_EQ(uni_InsertChar(t.s, -2, u'x'), 0);
}

TEST(Unistring, CharacterBoundaries) {
    // a | e + two marks | a surrogate pair + a mark | z
    Text t(u"ae\u0301\u0302\U0001F600\u0301z");
    // Indexed by unit: 0 is a, 1 to 3 are e with its marks, 4 to 6 the surrogate pair with its
    // mark, 7 is z. From inside a character, next and previous are counted from the whole
    // character, so unit 5 gives 7 and 1. A -1 means there is none.
    const int start[] = {0, 1, 1, 1, 4, 4, 4, 7};
    const int next[] = {1, 4, 4, 4, 7, 7, 7, -1};
    const int prev[] = {-1, 0, 0, 0, 1, 1, 1, 4};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(uni_CharStart(t.s, i), start[i]) << i;
        EXPECT_EQ(uni_NextChar(t.s, i), next[i]) << i;
        EXPECT_EQ(uni_PrevChar(t.s, i), prev[i]) << i;
        const char16_t* u = uni_Units(t.s);
        EXPECT_EQ(uni_CharStartP(u, u + i), u + start[i]) << i;
    }
    // The text has 8 units, so 8 is already outside, although it is a valid position for
    // insertion.
    EXPECT_EQ(uni_CharStart(t.s, 8), -1);
    EXPECT_EQ(uni_CharStart(t.s, -1), -1);
    EXPECT_EQ(uni_NextChar(nullptr, 0), -1);
    Text lone(u"\u0301\u0301");
    EXPECT_EQ(uni_CharStart(lone.s, 1), 0); // marks without a base stop at the start
}

TEST(Unistring, CanonicalOrderAndDecomposition) {
    Text t(u"a\u0301\u0327\u0316\u0300b\u0301");
    // Sorting stays within a run of marks: b has class 0 and ends the first run, so its own acute
    // does not move across it.
    uni_ReorderMarks(t.s, 0);
    // Classes 230, 202, 220, 230: sorted, the two of class 230 in their order.
    EXPECT_EQ(t.Units(), u"a\u0327\u0316\u0301\u0300b\u0301");

    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"\u1E09", u"c\u0327\u0301"}, // recursive: c-cedilla, then acute
        {u"\u212B", u"A\u030A"},       // angstrom sign -> A-ring -> A, ring
        {u"a\u0301\u0327", u"a\u0327\u0301"},
        {u"\u00BD", u"\u00BD"}, // compatibility decompositions are not canonical
        {u"x\U0001F600", u"x\U0001F600"},
    };
    for (const Case& c : cases) {
        Text in(c.in);
        unistring* out = uni_Decompose(nullptr, in.s);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Of(out), c.out);
        buf_Free(out);
        char16_t array[16];
        // The returned length leaves out the closing 0, but the size passed in has to allow for
        // it.
        EXPECT_EQ(uni_DecomposeTo(array, c.in.c_str(), 16), int(c.out.size()));
        EXPECT_EQ(std::u16string(array), c.out);
        std::u16string z = c.in;
        uni_ReorderMarksZ(z.data());
    }
    char16_t small[3];
    // Three units hold two and the 0, so the last of the three decomposed units, the acute, is cut
    // off.
    EXPECT_EQ(uni_DecomposeTo(small, u"\u1E09", 3), 2);
    EXPECT_EQ(std::u16string(small), u"c\u0327");
    char16_t z[] = u"a\u0301\u0327 e\u0301\u0316";
    uni_ReorderMarksZ(z);
    EXPECT_EQ(std::u16string(z), u"a\u0327\u0301 e\u0316\u0301");
}

TEST(Unistring, WideNumbers) {
    struct Case {
        std::u16string text;
        int base;
        int32_t value;
        int end;
    } cases[] = {
        {u" -0x1A", 0, -26, 6},
        {u"99999999999", 10, 2147483647, 11},
        {u"-99999999999x", 10, -2147483647 - 1, 12},
        {u"2147483647", 0, 2147483647, 10},
        {u"0", 0, 0, 1},
        {u"077", 0, 63, 3},
        {u"0x", 16, 0, 1}, // no hex digit after the prefix: the 0 alone
        {u"ff", 16, 255, 2},
        {u"zZ", 36, 35 * 36 + 35, 2},
        {u"19", 8, 1, 1},
        {u"\u0661\u0662", 10, 12, 2}, // Arabic-Indic digits
        {u"\u2028\u00A0\t+7", 10, 7, 5},
        {u"12abc", 1, 12, 2}, // base 1 counts as 0
        {u"  ", 10, 0, 0},
        {u"-", 10, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so an end that was not written is noticed.
        int end = -5;
        // Base 0 takes the base from the prefix: " -0x1A" is -(16 + 10) with all 6 units read, and
        // "077" is octal 63. A number out of range is clamped, yet its remaining digits are still
        // consumed, so end is 11 for the eleven nines. Without any digits, end is 0 even after
        // blanks or a sign.
        EXPECT_EQ(uni_strtol(c.text.c_str(), &end, c.base), c.value);
        EXPECT_EQ(end, c.end);
    }
    Text t(u"x42 y");
    int end = 0;
    EXPECT_EQ(uni_strtoln(t.s, 1, &end, 10), 42);
    EXPECT_EQ(end, 3);
    t.Set(u"x42");
    EXPECT_EQ(uni_strtoln(t.s, 1, &end, 10), 42);
    EXPECT_EQ(end, -1); // reached the object's end
    // A start beyond the text gives the same end, -1, as a number that runs up to the end, so -1
    // alone does not show that digits were read.
    EXPECT_EQ(uni_strtoln(t.s, 9, &end, 10), 0);
    EXPECT_EQ(end, -1);
}

TEST(Unistring, ZeroTerminatedArrays) {
    EXPECT_EQ(uni_strlen(u"abc"), 3u);
    EXPECT_EQ(uni_strlen(u""), 0u);
    EXPECT_EQ(uni_strcmp(u"abc", u"abc"), 0);
    EXPECT_EQ(uni_strcmp(u"abd", u"abc"), 1);
    // The result is the difference of the first units that differ. Here the 0 that ends "ab" meets
    // c, which gives 0 - 99.
    EXPECT_EQ(uni_strcmp(u"ab", u"abc"), -int('c'));
    EXPECT_EQ(uni_strncmp(u"abX", u"abY", 2), 0);
    EXPECT_LT(uni_strncmp(u"abX", u"abY", 3), 0);
    char16_t buf[16];
    EXPECT_EQ(std::u16string(uni_strcpy(buf, u"copy")), u"copy");

    const char16_t* twelve = u"abcdefghijkl";
    // Fills the buffer so that a missing closing 0 would show up as # after the copied units.
    for (char16_t& c : buf)
        c = u'#';
    uni_strncpy(buf, twelve, 10);
    EXPECT_EQ(std::u16string(buf), u"abcdefghi"); // 9 units and the 0
    uni_strncpy(buf, u"ab", 10);
    EXPECT_EQ(std::u16string(buf), u"ab");

    const char16_t* mixed = u"ab\U0001F600e\u0301";
    // The limit and the result both count units. Units 2 and 3 are the pair, so a limit of 3 falls
    // back to 2.
    EXPECT_EQ(uni_strnlen_chars(mixed, 3), 2u); // not half the pair
    EXPECT_EQ(uni_strnlen_chars(mixed, 4), 4u);
    EXPECT_EQ(uni_strnlen_chars(mixed, 5), 4u); // not e without its mark
    EXPECT_EQ(uni_strnlen_chars(mixed, 99), 6u);
    EXPECT_EQ(std::u16string(uni_strncpy_chars(buf, mixed, 5)), u"ab\U0001F600");
}

TEST(Unistring, FormattedOutput) {
    Text name(u"\u00E9t\u00E9");
    Text t(u"old");
    // The result counts units: 6 for "42|ab|", 3 for the name, then the bar and the ideograph make
    // 11. Here %S takes a unistring, whereas in ucs_sprintf below it takes a zero-terminated
    // array.
    EXPECT_EQ(uni_sprintf(t.s, "%d|%s|%S|%C", 42, "ab", name.s, 0x4E00), 11);
    EXPECT_EQ(t.Units(), u"42|ab|\u00E9t\u00E9|\u4E00");

    Text format(u"<%04x \u4E00 %S>");
    EXPECT_EQ(uni_sprintf(t.s, format.s, 0xAB, name.s), 12);
    EXPECT_EQ(t.Units(), u"<00ab \u4E00 \u00E9t\u00E9>");
    // The format may be the object written to.
    EXPECT_EQ(uni_sprintf(format.s, format.s, 1, name.s), 12);
    EXPECT_EQ(format.Units(), u"<0001 \u4E00 \u00E9t\u00E9>");

    char16_t array[32];
    for (char16_t& c : array)
        c = u'#';
    EXPECT_EQ(ucs_sprintf(array, "%s=%S", "k", u"\u4E00v"), 4);
    EXPECT_EQ(std::u16string(array), u"k=\u4E00v");
    EXPECT_EQ(array[4], 0);
}

} // namespace
