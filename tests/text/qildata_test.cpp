// The generated resource data file, through the real character-set library.
#include "text/mapping.h"
#include "text/resData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs against the file whose path the build passes in ORVALIS_QILDATA. Registering it before each
// test also gives every test free slots.
class QilData : public ::testing::Test {
protected:
    void SetUp() override {
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
    }
};

std::string U(std::u16string units) {
    return std::string(reinterpret_cast<const char*>(units.data()), 2 * units.size());
}

// One conversion call with room to spare: {result, output}.
std::pair<int, std::string> Convert(uint16_t from, const std::string& in, uint16_t to) {
    // One source byte becomes at most three bytes of UTF-8, so four times the input is room enough
    // and an error cannot come from a full destination.
    std::string src = in, dst(4 * in.size() + 8, '\0');
    CsBuffer s{from, uint16_t(src.size()), uint16_t(src.size()),
               reinterpret_cast<uint8_t*>(src.data())};
    CsBuffer d{to, uint16_t(dst.size()), 0, reinterpret_cast<uint8_t*>(dst.data())};
    const int r = cs_convert(&s, &d, CS_MODE_CONSUME);
    return {r, dst.substr(0, d.length)};
}

// Compares the class of each id and then loads it, since a set can be registered and still fail to
// build. The numbers are 1 for seven-bit, 2 for eight-bit, 3 for double-byte, 6 for UTF-8 and 0
// for an id the file must not have.
TEST_F(QilData, HoldsEverySetTheMenusAndTheTerminalName) {
    struct Expect {
        uint16_t id;
        int setClass;
    } sets[] = {
        // ISO, the IBM host and PC sets, DEC, and the others of the menus.
        {8, 2},
        {11, 2},
        {12, 2},
        {13, 2},
        {14, 2},
        {15, 2},
        {16, 2},
        {17, 2},
        {18, 2},
        {19, 2},
        {97, 1},
        {73, 2},
        {80, 2},
        {104, 2},
        {81, 2},
        {26, 2},
        {9, 2},
        {72, 2},
        {38, 2},
        {40, 2},
        {42, 2},
        {44, 2},
        {46, 2},
        {49, 2},
        {50, 2},
        {71, 2},
        {24, 2},
        {0, 2},
        {90, 3},
        {33, 1},
        {34, 1},
        {35, 1},
        {36, 1},
        {37, 1},
        {39, 1},
        {41, 1},
        {45, 1},
        {47, 1},
        {48, 1},
        {74, 1},
        {101, 2},
        {21, 2},
        {103, 2},
        {20, 2},
        {82, 3},
        {83, 3},
        {87, 2},
        {75, 2},
        {99, 6},
        {102, 2},
        // The terminal's designations: supplemental, special graphics,
        // Latin-1 supplemental, Portuguese.
        {1, 1},
        {2, 1},
        {3, 1},
        {43, 1},
        // No free source: left out.
        {84, 0},
        {32, 0},
        {85, 0},
        {86, 0},
        {88, 0},
        {89, 0},
    };
    int loaded = 0;
    for (const Expect& e : sets) {
        EXPECT_EQ(cs_class(e.id), e.setClass) << e.id;
        // There are more sets than slots, and a loaded set keeps its slot. Registering the file
        // again frees them, so a failure below means a bad set and not a shortage.
        if (loaded == CS_SLOTS) { // start again with free slots
            ASSERT_EQ(ini_chs(), OSL_OK);
            loaded = 0;
        }
        CharsetEntry entry;
        EXPECT_EQ(cs_select(e.id, 0, &entry), e.setClass ? CS_OK : CS_FAILURE) << e.id;
        if (e.setClass) ++loaded;
    }
}

// Each row is converted both ways, so its bytes must be the ones the library chooses on the way
// back. A byte that shares its character with a lower one would fail the second check.
TEST_F(QilData, ConvertsThroughRealSets) {
    struct Case {
        const char* what;
        uint16_t id;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"IBM 437 box drawing", 0, "\xDA\xC4\xBF\xB3\xC0\xD9\xC5", u"┌─┐│└┘┼"},
        {"IBM 437 shades and letters", 0, "\xB0\xDB\x82\x9B", u"░█é¢"},
        {"ISO 8859-1", 8, "\xE9\xA4\xFF\xA0", u"é¤ÿ\u00A0"},
        {"DEC special graphics", 2, "lqkxmj`a", u"┌─┐│└┘◆▒"},
        {"DEC special graphics keeps ASCII", 2, "AZ09", u"AZ09"},
        {"DEC supplemental", 1, "\x28\x57\x5D", u"¤ŒŸ"},
        {"VT220 German", 34, "[\\]{|}~@", u"ÄÖÜäöüß§"},
        {"IBM 037", 73, "\xC1\xF0\x40", u"A0 "},
        {"Big5", 82,
         "\xA4\x40\xA1\x40"
         "A",
         u"一\u3000A"},
        {"KSC5601", 83,
         "\xB0\xA1"
         "a",
         u"가a"},
        {"PC 936", 90, "\xD2\xBB\x80", u"一€"},
        {"UTF-8", 99, "\xE2\x94\x80", u"─"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.id, c.bytes, CS_ID_UCS2), std::make_pair(0, U(c.text))) << c.what;
        EXPECT_EQ(Convert(CS_ID_UCS2, U(c.text), c.id), std::make_pair(0, c.bytes)) << c.what;
    }
    EXPECT_EQ(Convert(8, "a", 0).second, "a");
    // C4 and B3 are the box lines U+2500 and U+2502, which take three bytes each in UTF-8.
    EXPECT_EQ(Convert(0, "\xC4\xB3", 99),
              std::make_pair(0, std::string("\xE2\x94\x80\xE2\x94\x82")));
    EXPECT_EQ(Convert(82, "\xA4\x40", 83), std::make_pair(0, std::string("\xEC\xE9")));
    // ISO 8859-1 has the currency sign at A4 and no euro, and set 97 ends at 7F, so neither
    // character can be written.
    EXPECT_EQ(Convert(CS_ID_UCS2, U(u"€"), 8).first, CS_BAD_PARAMETER);
    EXPECT_EQ(Convert(CS_ID_UCS2, U(u"é"), 97).first, CS_BAD_PARAMETER);
}

// With the graphics set in the low half a plain q is a line, and F1, which is 71 without its high
// bit, is the letter. In the second set A3 and D7 reach 23 and 57 of the supplemental set.
TEST_F(QilData, SpecialGraphicsOverAsciiAsAMixedSet) {
    uint16_t id;
    ASSERT_EQ(cs_createmixed(2, 97, &id, 0x61626364), CS_OK);
    EXPECT_EQ(Convert(id, "q\xF1", CS_ID_UCS2), std::make_pair(0, U(u"─q")));
    ASSERT_EQ(cs_createmixed(97, 1, &id, 0x61626364), CS_OK);
    EXPECT_EQ(Convert(id, "A\xA3\xD7", CS_ID_UCS2), std::make_pair(0, U(u"A£Œ")));
    // Set 8 is an 8-bit set and so cannot serve as a half.
    EXPECT_EQ(cs_createmixed(97, 8, &id, 0x61626364), CS_FAILURE);
}

} // namespace
