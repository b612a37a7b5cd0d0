/*
 * Compares the character table with known properties of 16-bit code units: category, case
 * mappings, digit value, combining class, decomposition and display width. The fixture loads the
 * table once, and the tests then only query it, so they do not depend on each other's order. Most
 * checks run through small tables of cases that pair ordinary characters with exceptions and range
 * limits. The count of categorized characters guards the table as a whole, where the single cases
 * would miss a lost or added entry.
 */
#include "text/uniTable.h"

#include <gtest/gtest.h>

namespace {

class UniTable : public ::testing::Test {
protected:
    // The suite hook runs once, before the first test, so the table is ready for all of them.
    static void SetUpTestSuite() { ASSERT_EQ(uni_InitTable(), 0); }
};

TEST_F(UniTable, HoldsTheUnicode20RepertoireLessIdeographsAndHangul) {
    int count = 0;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        if (uni_Category(char16_t(c)) != UNI_NONE) ++count;
    EXPECT_EQ(count, 6574);
    for (char16_t c : {u'\u4E00', u'\u9FA5', u'\uAC00', u'\uF900', char16_t(0xD800), u'\uE000',
                       u'\u20AC', u'\u0378'})
        EXPECT_EQ(uni_Category(c), UNI_NONE) << std::hex << int(c);
}

TEST_F(UniTable, CategoryPredicates) {
    struct Case {
        bool (*predicate)(char16_t);
        // Carried along for the failure message, since a function pointer would not tell which
        // predicate failed.
        const char* name;
        char16_t c;
        bool expected;
    } cases[] = {
        {uni_IsLetter, "IsLetter", u'A', true},
        {uni_IsLetter, "IsLetter", u'\u05D0', true}, // alef
        {uni_IsLetter, "IsLetter", u'\u2160', true}, // roman numeral one
        {uni_IsLetter, "IsLetter", u'\u4E00', false},
        {uni_IsLetter, "IsLetter", u'\uAC00', false},
        {uni_IsLetter, "IsLetter", u'1', false},
        {uni_IsControl, "IsControl", 0x1B, true},
        {uni_IsControl, "IsControl", u' ', false},
        {uni_IsSpace, "IsSpace", u'\u00A0', true},
        {uni_IsSpace, "IsSpace", u'\u2028', true},
        {uni_IsSpace, "IsSpace", u'\t', false}, // a control, not a separator
        {uni_IsMark, "IsMark", u'\u0301', true},
        {uni_IsMark, "IsMark", u'\u20DD', true}, // enclosing circle
        {uni_IsMark, "IsMark", u'e', false},
        {uni_IsDigit, "IsDigit", u'\u0967', true},  // Devanagari one
        {uni_IsDigit, "IsDigit", u'\u00B9', false}, // superscript one is No
        {uni_IsUpper, "IsUpper", u'\u0391', true},
        {uni_IsLower, "IsLower", u'\u03B1', true},
        {uni_IsUpper, "IsUpper", u'\u01C5', false}, // title case
        {uni_IsPrintable, "IsPrintable", u' ', true},
        {uni_IsPrintable, "IsPrintable", u'\u2028', false},
        {uni_IsPrintable, "IsPrintable", u'\u00AD', false}, // soft hyphen is Cf now
        {uni_IsGraphic, "IsGraphic", u' ', false},
        {uni_IsGraphic, "IsGraphic", u'\u00AB', true}, // initial quote counts as Ps
        {uni_IsPunct, "IsPunct", u'\u00BB', true},
        {uni_IsNumber, "IsNumber", u'\u00BD', true},
        {uni_IsAlnum, "IsAlnum", u'5', true},
        {uni_IsAlnum, "IsAlnum", u'-', false},
        {uni_IsFormat, "IsFormat", u'\u200E', true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.predicate(c.c), c.expected) << c.name << " " << std::hex << int(c.c);
    // The initial and final quotes are filed as opening and closing punctuation, which is why the
    // predicates above accept them.
    EXPECT_EQ(uni_Category(u'\u00AB'), UNI_PS);
    EXPECT_EQ(uni_Category(u'\u00BB'), UNI_PE);
}

TEST_F(UniTable, CaseDigitsCombiningClassesAndDecompositions) {
    struct Case {
        char16_t c, upper, lower;
    } cases[] = {
        {u'a', u'A', u'a'},
        {u'A', u'A', u'a'},
        {u'\u01C5', u'\u01C4', u'\u01C6'}, // both deltas in one record
        {u'\u00FF', u'\u0178', u'\u00FF'},
        {u'\u0131', u'I', u'\u0131'},
        {u'\u03A3', u'\u03A3', u'\u03C3'},
        {u'\u2160', u'\u2160', u'\u2170'},
        {u'\u025C', u'\u025C', u'\u025C'}, // its capital came after 2.0
        {u'\u0345', u'\u0345', u'\u0345'}, // keeps its combining class instead
        {u'1', u'1', u'1'},
    };
    // A character without a counterpart maps to itself. The title case U+01C5 has both: its
    // capital is one below, at U+01C4, and its small letter one above, at U+01C6.
    for (const Case& k : cases) {
        EXPECT_EQ(uni_ToUpper(k.c), k.upper) << std::hex << int(k.c);
        EXPECT_EQ(uni_ToLower(k.c), k.lower) << std::hex << int(k.c);
    }
    EXPECT_EQ(uni_DigitValue(u'7'), 7);
    EXPECT_EQ(uni_DigitValue(u'\u0667'), 7);
    EXPECT_EQ(uni_DigitValue(u'\u00B9'), 1);
    // A character that is no digit also gives 0, so the value alone cannot tell it from a real
    // zero.
    EXPECT_EQ(uni_DigitValue(u'a'), 0);
    EXPECT_EQ(uni_CombiningClass(u'\u0301'), 230);
    EXPECT_EQ(uni_CombiningClass(u'\u0327'), 202);
    EXPECT_EQ(uni_CombiningClass(u'\u0345'), 240);
    EXPECT_EQ(uni_CombiningClass(u'a'), 0);
    const uint16_t* d = nullptr;
    // The result is the number of units d points to, and 0 means no canonical decomposition. Only
    // one level is given: U+1E09 yields U+00E7, which has a decomposition of its own, so a full
    // expansion must repeat the query.
    ASSERT_EQ(uni_Decomposition(u'\u00E9', &d), 2);
    EXPECT_EQ(d[0], 0x0065);
    EXPECT_EQ(d[1], 0x0301);
    ASSERT_EQ(uni_Decomposition(u'\u1E09', &d), 2); // one level: c-cedilla, acute
    EXPECT_EQ(d[0], 0x00E7);
    ASSERT_EQ(uni_Decomposition(u'\u212B', &d), 1); // angstrom sign
    EXPECT_EQ(d[0], 0x00C5);
    EXPECT_EQ(uni_Decomposition(u'\u00BD', &d), 0); // compatibility only
    EXPECT_EQ(uni_Decomposition(u'e', &d), 0);
}

TEST_F(UniTable, CharWidthAndSurrogates) {
    // Many entries sit on both sides of a limit, so a range that is off by one fails: 0x2FFF is
    // narrow and 0x3000 wide, 0xFF5F wide and 0xFF60 narrow. U+FEFF takes no cell at all.
    const std::pair<char16_t, int> widths[] = {
        {u'A', 1},   {0x3000, 2}, {0x2FFF, 1}, {0x9FFF, 2}, {0xA000, 1}, {0xAC00, 2}, {0xD7FF, 2},
        {0xF000, 2}, {0xFAFF, 2}, {0xFB00, 1}, {0xFE30, 2}, {0xFE6F, 2}, {0xFF00, 2}, {0xFF5F, 2},
        {0xFF60, 1}, {0xFFE0, 2}, {0xFFE7, 2}, {0xFFE8, 1}, {0xFEFF, 0},
    };
    for (auto [c, w] : widths)
        EXPECT_EQ(uni_CharWidth(c), w) << std::hex << int(c);
    EXPECT_TRUE(uni_IsHighSurrogate(0xD800));
    EXPECT_TRUE(uni_IsHighSurrogate(0xDBFF));
    // 0xDC00 is the first low surrogate, directly after the last high one.
    EXPECT_FALSE(uni_IsHighSurrogate(0xDC00));
    EXPECT_TRUE(uni_IsLowSurrogate(0xDFFF));
    EXPECT_TRUE(uni_IsFiller(0xFEFF));
}

} // namespace
