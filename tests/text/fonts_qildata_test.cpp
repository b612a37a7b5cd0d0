// The fonts of the generated resource data file.
#include "display/Displayer.h"
#include "text/font.h"
#include "text/mapping.h"
#include "text/resData.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The order matters: the standard-number test below walks it and takes the first character a font
// holds, so a font holding two of these counts as the earlier one's.
const char16_t testCharacters[] = {0x0E02, 0x4F1D, 0x6570, 0xAC00, 0x0622};

// One test character is enough, so a general font must hold none of the five.
bool IsScriptFont(const FontRecord* f) {
    for (char16_t c : testCharacters)
        if (font_HasGlyph(f, c)) return true;
    return false;
}

class GeneratedFonts : public ::testing::Test {
protected:
    void SetUp() override {
        // Reference sizes are worked out from the current display, so it gets a fixed size and is
        // set before any font is asked for.
        display.createFrameBitmaps(0, 0, 800, 400);
        appView_Set(&display);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(font_Init(), OSL_OK);
    }
    void TearDown() override {
        font_Release();
        // The display is a member of the fixture and dies with it, so the global pointer is
        // cleared first.
        appView_Set(nullptr);
    }
    Displayer display{true};
};

TEST_F(GeneratedFonts, EveryFontHasItsOwnStandardNumber) {
    std::set<int> numbers;
    for (int i = 0; i < font_Count(); ++i) {
        const int n = font_GetNumber(font_At(i));
        // Zero means a font got no number, and 1 to 4 are reference sizes rather than fonts of
        // their own, so a real number starts at 5.
        EXPECT_GE(n, 5) << i;
        EXPECT_TRUE(numbers.insert(n).second) << "number " << n << " twice";
    }
    // The numbers the menus, the picker and the demonstrations ask for.
    for (int n : {5, 9, 16, 24, 27, 28, 30, 31, 32, 34, 35, 37, 38}) {
        const FontRecord* f = nullptr;
        // A number whose exact font is absent still yields the nearest one, but with
        // OSL_NOT_FOUND; the status and the number read back together prove the exact font is
        // there.
        EXPECT_EQ(font_GetStandard(n, &f), OSL_OK) << n;
        EXPECT_EQ(font_GetNumber(f), n);
    }
    // Script fonts hold their test character, and none before it in the
    // order the font list tries them (so that each is named for its script).
    struct Script {
        int number;
        char16_t c;
    } scripts[] = {{28, 0x0E02}, {31, 0x4F1D}, {24, 0x4F1D}, {35, 0x6570},
                   {32, 0xAC00}, {30, 0xAC00}, {38, 0x0622}};
    for (const Script& s : scripts) {
        const FontRecord* f = nullptr;
        font_GetStandard(s.number, &f);
        char16_t first = 0;
        // Zero stands for "none yet", so later matches don't replace the first. A font for U+AC00
        // may also hold U+0622, which comes after it, but not U+6570, which comes before.
        for (char16_t c : testCharacters)
            if (!first && font_HasGlyph(f, c)) first = c;
        EXPECT_EQ(first, s.c) << s.number;
    }
}

TEST_F(GeneratedFonts, ReferenceSizesOfAnEightHundredByFourHundredDisplay) {
    const FontRecord* f = nullptr;
    ASSERT_EQ(font_GetStandard(0, &f), OSL_OK);
    // 8x16 divides 800 x 400 into 100 columns and 25 rows.
    EXPECT_EQ(f->CellWidth(), 8);
    EXPECT_EQ(f->CellHeight(), 16);
    EXPECT_FALSE(IsScriptFont(f));
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(font_GetStandard(n, &f), OSL_OK) << n;
        // Sizes 3 and 4 only have to resolve; they may land on a script font.
        if (n <= 2) {
            EXPECT_FALSE(IsScriptFont(f)) << n;
        }
    }
}

TEST_F(GeneratedFonts, GeneralFontsDrawTextBoxDrawingAndTheReplacement) {
    int general = 0;
    for (int i = 0; i < font_Count(); ++i) {
        const FontRecord* f = font_At(i);
        GlyphInfo g;
        ASSERT_EQ(font_GetGlyph(f, ' ', &g), OSL_OK);
        // The sort key is the cell's area, halved for a double-width font: 16x16 has key 128, and
        // 128 * 2 = 256 is its area, while 8x16 also has key 128 but an area of 128.
        const bool wide = f->sortKey * 2 == uint32_t(f->CellWidth() * f->CellHeight());
        // The space sets a view's column width: the cell, or half the cell
        // of a double-width font.
        EXPECT_EQ(g.width, wide ? f->CellWidth() / 2 : f->CellWidth()) << i;
        if (IsScriptFont(f)) continue;
        ++general;
        for (char16_t c = 0x21; c < 0x7F; ++c) {
            ASSERT_EQ(font_GetGlyph(f, c, &g), OSL_OK);
            // A missing character also returns OSL_OK, with the replacement glyph, so only `found`
            // tells that the font draws it.
            EXPECT_EQ(g.found, 1) << i << " " << int(c);
            EXPECT_GT(g.width, 0) << i << " " << int(c);
            EXPECT_LE(g.xOffset + g.width, f->CellWidth());
            EXPECT_LE(g.yOffset + g.height, f->CellHeight());
        }
        for (char16_t c :
             {0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x253C, 0x2588, 0xFFFD}) {
            ASSERT_EQ(font_GetGlyph(f, c, &g), OSL_OK);
            EXPECT_EQ(g.found, 1) << i << " " << int(c);
        }
        // Lines span the whole cell, so that borders join.
        ASSERT_EQ(font_GetGlyph(f, 0x2500, &g), OSL_OK);
        EXPECT_EQ(g.width, f->CellWidth()) << i;
        ASSERT_EQ(font_GetGlyph(f, 0x2502, &g), OSL_OK);
        EXPECT_EQ(g.height, f->CellHeight()) << i;
    }
    // Keeps the checks above from passing merely because every font was skipped as a script font.
    EXPECT_GE(general, 6);
}

TEST_F(GeneratedFonts, EveryFontDrawsTheScanLinesOfVtLineDrawing) {
    // U+23BA, U+23BB, U+2500, U+23BC and U+23BD are scan lines 1, 3, 5, 7
    // and 9: full-width lines from the top of the cell to its bottom.
    const char16_t scanLines[] = {0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD};
    for (int i = 0; i < font_Count(); ++i) {
        const FontRecord* f = font_At(i);
        // Starts above row 0, so the first scan line may lie on the top row; each later one must
        // start strictly lower.
        int previous = -1;
        GlyphInfo g;
        for (char16_t c : scanLines) {
            ASSERT_EQ(font_GetGlyph(f, c, &g), OSL_OK);
            EXPECT_EQ(g.found, 1) << i << " " << int(c);
            EXPECT_GT(g.yOffset, previous) << i << " " << int(c);
            // Half the cell is enough because a double-width font's column is half its cell: 8
            // pixels of 16.
            EXPECT_GE(g.width, f->CellWidth() / 2) << i << " " << int(c);
            previous = g.yOffset;
        }
        EXPECT_EQ(g.yOffset + g.height, f->CellHeight()) << i; // scan line 9 is the last row
    }
}

TEST_F(GeneratedFonts, ChineseAndKoreanFontsDrawEveryCharacterOfTheirSets) {
    ASSERT_EQ(ini_chs(), OSL_OK);
    struct Script {
        uint16_t charset;
        std::vector<int> fonts; // standard numbers
    } scripts[] = {{82, {31, 24}}, {90, {35}}, {83, {32, 30}}};
    for (const Script& s : scripts) {
        for (int number : s.fonts) {
            const FontRecord* f = nullptr;
            ASSERT_EQ(font_GetStandard(number, &f), OSL_OK) << number;
            int decoded = 0, missing = 0;
            char16_t firstMissing = 0;
            // Tries all 126 x 191 = 24066 byte pairs; those the set does not define are dropped by
            // the conversion check below.
            for (int lead = 0x81; lead <= 0xFE; ++lead) {
                for (int trail = 0x40; trail <= 0xFE; ++trail) {
                    uint8_t in[2] = {uint8_t(lead), uint8_t(trail)};
                    char16_t out[2];
                    CsBuffer src{s.charset, 2, 2, in};
                    CsBuffer dst{CS_ID_UCS2, sizeof out, 0, reinterpret_cast<uint8_t*>(out)};
                    // Lengths are in bytes, so 2 means exactly one character. The output has room
                    // for two, so a pair that decodes as two separate characters gives 4 and is
                    // skipped.
                    if (cs_convert(&src, &dst, CS_MODE_KEEP) != CS_OK || dst.length != 2) continue;
                    const char16_t c = out[0];
                    // Private-use characters have no drawing; another
                    // script's test character stays out of a font named
                    // for its own.
                    if ((c >= 0xE000 && c <= 0xF8FF) || c == 0x4F1D || c == 0x6570 || c == 0xAC00)
                        continue;
                    ++decoded;
                    GlyphInfo g;
                    if (font_GetGlyph(f, c, &g) != OSL_OK || !g.found) {
                        // The count is still zero only at the first miss, so the message names
                        // that character.
                        if (!missing++) firstMissing = c;
                    }
                }
            }
            // Without this, a conversion that failed for every pair would leave nothing missing
            // and pass.
            EXPECT_GT(decoded, 8000) << s.charset;
            EXPECT_EQ(missing, 0) << "set " << s.charset << " font " << number << " lacks U+"
                                  << std::hex << int(firstMissing);
        }
    }
}

TEST_F(GeneratedFonts, ArabicLettersCarryTheirForms) {
    const FontRecord* f = nullptr;
    ASSERT_EQ(font_GetStandard(38, &f), OSL_OK);
    GlyphInfo g;
    ASSERT_EQ(font_GetGlyph(f, 0x0628, &g), OSL_OK);
    // One command byte and four 16-bit forms make 1 + 4 * 2 = 9 bytes. Stopping here on a shorter
    // list also keeps the next line from reading an empty one.
    ASSERT_GE(g.commandLength, 9);
    EXPECT_EQ(g.commands[0], 3);
    ASSERT_EQ(font_GetGlyph(f, 0x0644, &g), OSL_OK);
    // Command 4 carries a partner letter before its four forms; layout uses it to turn lam and
    // alef into one glyph.
    EXPECT_EQ(g.commands[0], 4); // lam's ligatures with alef first
}

} // namespace
