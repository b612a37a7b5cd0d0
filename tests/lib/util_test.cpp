/*
 * Exercises the small helpers for text comparison, hex conversion, build date codes and assertion
 * reports, together with a map from 16-bit keys to 16-bit values. Failing calls are checked for
 * their side effects as well as their result: outputs are preset to odd values that must survive a
 * refusal. Buffers returned by the hex conversions belong to the caller and are released with
 * free.
 */
#include "lib/map16.h"
#include "lib/util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST(Util, StricmpAscii) {
    struct {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"Serial", "SERIAL", true}, {"", "", true},         {"a", "b", false},
        {"abc", "ab", false},       {"ab", "abc", false},   {"[", "{", false},
        {"\xc4", "\xe4", false},    {"Zz9_", "zZ9_", true},
    };
    // Only ASCII letters fold: "[" and "{" differ by 0x20 just as letter cases do, yet must stay
    // different.
    for (auto& c : cases)
        EXPECT_EQ(stricmp_ascii(c.a, c.b) == 0, c.equal) << c.a << "|" << c.b;
    // The result comes from the unfolded characters, 97 - 66 = 31, although folding would put "a"
    // before "B".
    EXPECT_EQ(stricmp_ascii("a", "B"), 'a' - 'B'); // the characters as they stand
    EXPECT_LT(stricmp_ascii("\x80", "a"), 0);      // signed 8-bit
}

TEST(Util, HexFromBytes) {
    const uint8_t bytes[] = {0x00, 0xFF, 0x10};
    char* text = hex_FromBytes(bytes, 3);
    EXPECT_STREQ(text, "00,ff,10");
    std::free(text);
    text = hex_FromBytes(bytes, 0);
    // No bytes still give an allocated empty string, unlike the null returned for null input.
    EXPECT_STREQ(text, "");
    std::free(text);
    EXPECT_EQ(hex_FromBytes(nullptr, 2), nullptr);
}

TEST(Util, HexToBytes) {
    struct {
        const char* text;
        std::vector<uint8_t> bytes; // empty: the text is refused
    } cases[] = {
        {"1b,04", {0x1B, 0x04}},
        {"1B,aF,00", {0x1B, 0xAF, 0x00}},
        {"ff", {0xFF}},
        {"1b04", {}},
        {"1b,", {}},
        {"1b,4", {}},
        {"xy", {}},
        {"", {}},
        {",1b", {}},
        {"1b;04", {}},
        {"1b,,04", {}},
        {"1b ", {}},
        {"1", {}},
    };
    for (auto& c : cases) {
        size_t count = 99;
        uint8_t* got = hex_ToBytes(c.text, &count);
        if (c.bytes.empty()) {
            EXPECT_EQ(got, nullptr) << c.text;
            EXPECT_EQ(count, 99u) << c.text;
        } else {
            // Stops the test here on null, since the next check reads through the pointer.
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_EQ(std::vector<uint8_t>(got, got + count), c.bytes) << c.text;
        }
        std::free(got);
    }
    size_t count = 0;
    EXPECT_EQ(hex_ToBytes(nullptr, &count), nullptr);
}

TEST(Util, HexReadNumber) {
    struct {
        const char* text;
        int n;
        bool failed;
        uint32_t value;
    } cases[] = {
        {"1aF", 3, false, 0x1AF},  {"00e9zz", 4, false, 0xE9}, {"deadBEEF1", 8, false, 0xDEADBEEF},
        {"12", 3, true, 0},        {"1g", 2, true, 0},         {"12", 0, true, 0},
        {"123456789", 9, true, 0},
    };
    for (auto& c : cases) {
        uint32_t value = 7;
        // The return value is true on failure. Exactly n digits are read, from 1 to 8, so "00e9zz"
        // with 4 stops before the "z" and gives 0xE9.
        EXPECT_EQ(hex_ReadNumber(c.text, &value, c.n), c.failed) << c.text;
        EXPECT_EQ(value, c.failed ? 7 : c.value) << c.text;
    }
    uint32_t value = 7;
    EXPECT_TRUE(hex_ReadNumber(nullptr, &value, 1));
}

TEST(Util, Map16) {
    map16 map;
    map16_Clear(&map);
    EXPECT_EQ(map16_Get(&map, 0x1234), -1);
    EXPECT_EQ(map16_Set(&map, 0x1234, 5), OSL_OK);
    EXPECT_EQ(map16_Get(&map, 0x1234), 5);
    EXPECT_EQ(map16_Get(&map, 0x1235), -1);
    // A key that holds a value cannot be overwritten; the second set is refused and 5 stays.
    EXPECT_EQ(map16_Set(&map, 0x1234, 6), OSL_REACHED_LIMIT);
    EXPECT_EQ(map16_Get(&map, 0x1234), 5);
    // Since -1 is also the answer for an absent key, storing it cannot be told from storing
    // nothing.
    EXPECT_EQ(map16_Set(&map, 0x1235, -1), OSL_OK); // stores nothing
    EXPECT_EQ(map16_Get(&map, 0x1235), -1);
    EXPECT_EQ(map16_Set(&map, 0xFFFF, -32768), OSL_OK);
    EXPECT_EQ(map16_Set(&map, 0x0000, 0x7FFF), OSL_OK);
    EXPECT_EQ(map16_Get(&map, 0xFFFF), -32768);
    EXPECT_EQ(map16_Get(&map, 0x0000), 0x7FFF);
    EXPECT_EQ(map16_Set(nullptr, 1, 1), OSL_BAD_PARAMETER);
    EXPECT_EQ(map16_Get(nullptr, 1), -1);
    map16_ReleasePages(&map);
    EXPECT_EQ(map16_Get(&map, 0x1234), -1);
}

TEST(Util, DateCode) {
    struct {
        const char *date, *time, *code;
    } cases[] = {
        {"Dec  8 2026", "19:12:11", "l086x"},
        {"Jan 31 1999", "00:00:00", "a319n"},
        {"Xyz 12 2005", "23:59:59", " 125s"},
    };
    char code[6];
    for (auto& c : cases) {
        // The code starts with a month letter, a two-digit day and the last digit of the year: Dec
        // 8 2026 gives "l", "08", "6". An unknown month becomes a blank.
        util_DateCode(c.date, c.time, code);
        EXPECT_STREQ(code, c.code) << c.date;
    }
    // The real build date changes, so only the length can be checked.
    EXPECT_EQ(std::strlen(util_BuildDateCode()), 5u);
}

TEST(UtilDeathTest, AssertionReportEndsTheProgram) {
    EXPECT_DEATH(util_AssertionFailed("x != 0", "thing", 42),
                 "Assertion failed: \\(x != 0\\) file thing, line 42");
}
