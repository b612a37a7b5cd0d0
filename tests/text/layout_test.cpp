// Glyph layout over a hand-made font: marks, wide and blank characters,
// Arabic forms and ligatures, attributes and the arrays' growth.
#include "fontFixture.h"
#include "text/glyphLayout.h"
#include "text/resData.h"
#include "text/uniTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

using namespace fixture;

namespace {

Bytes Forms(std::initializer_list<uint16_t> forms, int command = 3, uint16_t partner = 0) {
    Bytes b = {uint8_t(command)};
    if (command == 4) Put16(&b, partner);
    for (uint16_t f : forms)
        Put16(&b, f);
    return b;
}

TestFont LayoutFont() {
    TestFont f{8, 16, 1, {}};
    f.markGap = 1;
    auto add = [&](char16_t c, int w, int h, int x, int y, int adv, Bytes cmd = {}) {
        TestGlyph g = Solid(c, w, h, x, y, adv, 0xFFFFFFFFu << (32 - w));
        g.commands = cmd;
        f.glyphs.push_back(g);
    };
    add(0x20, 8, 4, 0, 8, 8);
    add('A', 6, 10, 1, 2, 8);
    add(0x0301, 2, 2, 0, 0, 0); // acute: above, centred
    add(0x0316, 2, 2, 0, 0, 0); // grave below: below, centred
    add(0x0627, 3, 12, 2, 1, 8, Forms({0xFE8D, 0xFE8D, 0xFE8E, 0xFE8E}));
    add(0x0628, 7, 5, 0, 8, 8, Forms({0xFE8F, 0xFE91, 0xFE90, 0xFE92}));
    Bytes lam = Forms({0xFEFB, 0xFEFB, 0xFEFC, 0xFEFC}, 4, 0x0627);
    Bytes lamForms = Forms({0xFEDD, 0xFEDF, 0xFEDE, 0xFEE0});
    lam.insert(lam.end(), lamForms.begin(), lamForms.end());
    add(0x0644, 5, 12, 1, 1, 8, lam);
    add(0x3000, 16, 4, 0, 8, 16);
    int width = 1;
    for (char16_t c : {0xFE8D, 0xFE8E, 0xFE8F, 0xFE90, 0xFE91, 0xFE92, 0xFEDD, 0xFEDE, 0xFEDF,
                       0xFEE0, 0xFEFB, 0xFEFC})
        add(c, 1 + width++ % 8, 6, 0, 6, 8);
    // The replacement: every other one of its 6 columns inked, from the first.
    f.glyphs.push_back({0xFFFD, 6, 10, 1, 2, 8, std::vector<uint32_t>(10, 0xA8000000), {}});
    return f;
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        uni_InitTable();
        file = std::make_unique<TempFile>(FontFile({LayoutFont()}));
        res_UseFile(file->path.c_str());
        ASSERT_EQ(font_Init(), OSL_OK);
        font = font_At(0);
        glyph_LayoutInit(&layout);
    }
    void TearDown() override {
        glyph_LayoutFree(&layout);
        font_Release();
    }
    oslStatus Run(std::u16string_view text, const uint8_t* attributes = nullptr, uint8_t a = 0) {
        line.assign(text);
        return glyph_Layout(int(line.size()), line.data(), attributes, a, font, &layout);
    }
    // The strike of a character's own glyph, to tell which glyph was used.
    const uint8_t* StrikeOf(char16_t c) {
        GlyphInfo g;
        font_GetGlyph(font, c, &g);
        return g.strike;
    }
    std::unique_ptr<TempFile> file;
    const FontRecord* font = nullptr;
    GlyphLayout layout;
    std::u16string line;
};

TEST_F(Layout, LeadingMarkGetsASpaceAndMarksStackOnTheBaseInk) {
    ASSERT_EQ(Run(u"\u0301A\u0301\u0316"), OSL_OK);
    ASSERT_EQ(layout.glyphCount, 5);
    const GlyphRecord* g = layout.glyphs;
    EXPECT_FALSE(g[0].drawn); // the space under the leading mark
    EXPECT_EQ(g[0].x, 0);
    // The acute centred over the space's box (0..8, 8..12), a gap above it.
    EXPECT_EQ(std::make_pair(g[1].x, g[1].y), std::make_pair(3, 5));
    EXPECT_EQ(g[1].advance, 0);
    // "A" at pen 8; its ink spans x 9..15, y 2..12.
    EXPECT_EQ(std::make_pair(g[2].x, g[2].y), std::make_pair(9, 2));
    EXPECT_EQ(std::make_pair(g[3].x, g[3].y), std::make_pair(11, -1));
    // Below: right under the base, a gap away.
    EXPECT_EQ(std::make_pair(g[4].x, g[4].y), std::make_pair(11, 13));
    EXPECT_EQ(layout.totalWidth, 16);
    EXPECT_EQ(layout.chars[0].glyph, 1);
    EXPECT_EQ(layout.chars[1].glyph, 2);
    EXPECT_TRUE(layout.chars[3].isMark);
    EXPECT_EQ(layout.chars[3].combiningClass, 220);
}

TEST_F(Layout, FillersMakeNoGlyphAndSpacesAreNotDrawn) {
    ASSERT_EQ(Run(std::u16string_view(u"A\u3000\uFEFF \0", 5)), OSL_OK);
    ASSERT_EQ(layout.glyphCount, 4);
    EXPECT_TRUE(layout.glyphs[0].drawn);
    EXPECT_FALSE(layout.glyphs[1].drawn); // U+3000
    EXPECT_EQ(layout.glyphs[1].advance, 16);
    EXPECT_EQ(layout.chars[2].glyph, -1);      // U+FEFF
    EXPECT_FALSE(layout.glyphs[2].drawn);      // U+0020
    EXPECT_EQ(layout.glyphs[3].info.width, 8); // 0 is laid out as a space
    EXPECT_EQ(layout.glyphs[2].cellX, 24);
    EXPECT_EQ(layout.totalWidth, 40);
}

// The glyph's pixels of one row as text: '#' ink.
std::string GlyphRow(const GlyphInfo& g, int y) {
    std::string row;
    for (uint32_t x = 0; x < g.width; ++x) {
        const uint32_t bit = g.bitOffset + x;
        row += (g.strike[size_t(y) * g.strikeRowBytes + bit / 8] & (0x80 >> (bit % 8))) ? '#' : '.';
    }
    return row;
}

// Whatever its glyph, a wide character takes two columns (a column is the
// space's advance); one the font lacks is drawn with the replacement glyph
// twice as wide, so that it spans both.
TEST_F(Layout, WideCharactersTakeTwoColumnsAndAMissingOneAReplacementAsWide) {
    ASSERT_EQ(Run(u"\u4E00\uFEFFA\u3000\uFEFFA"), OSL_OK);
    ASSERT_EQ(layout.glyphCount, 4);
    const GlyphRecord* g = layout.glyphs;
    EXPECT_EQ(g[0].info.found, 0);
    EXPECT_EQ(std::make_pair(g[0].x, g[0].y), std::make_pair(2, 2));
    EXPECT_EQ(g[0].advance, 16);
    ASSERT_EQ(g[0].info.height, 10);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(GlyphRow(g[0].info, y), "##..##..##..") << y;
    EXPECT_EQ(g[1].cellX, 16);
    EXPECT_EQ(g[2].cellX, 24); // U+3000, a glyph of its own
    EXPECT_EQ(g[2].advance, 16);
    EXPECT_EQ(g[3].cellX, 40);
    EXPECT_EQ(layout.totalWidth, 48);
}

TEST_F(Layout, ArabicLettersTakeTheirJoiningForms) {
    struct Case {
        std::u16string text;
        std::vector<char16_t> glyphs;
    } cases[] = {
        {u"\u0628\u0628\u0628", {0xFE91, 0xFE92, 0xFE90}}, // initial, medial, final
        {u"\u0628", {0xFE8F}},
        // Alef joins the letter before it, never the one after.
        {u"\u0628\u0627", {0xFE91, 0xFE8E}},
        {u"\u0627\u0628", {0xFE8D, 0xFE8F}},
        // A mark between two letters is transparent.
        {u"\u0628\u0301\u0628", {0xFE91, 0x0301, 0xFE90}},
        // Lam with alef is one ligature glyph; after beh, its final form.
        {u"\u0644\u0627", {0xFEFB}},
        {u"\u0628\u0644\u0627", {0xFE91, 0xFEFC}},
        {u"\u0644\u0628", {0xFEDF, 0xFE90}},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(Run(k.text), OSL_OK);
        ASSERT_EQ(layout.glyphCount, int(k.glyphs.size()));
        for (size_t i = 0; i < k.glyphs.size(); ++i)
            EXPECT_EQ(layout.glyphs[i].info.strike, StrikeOf(k.glyphs[i]))
                << "glyph " << i << " of case " << &k - cases;
    }
    // The ligature's partner belongs to the lam's glyph.
    ASSERT_EQ(Run(u"\u0644\u0627A"), OSL_OK);
    EXPECT_EQ(layout.chars[1].glyph, 0);
    EXPECT_EQ(layout.chars[2].glyph, 1);
}

TEST_F(Layout, AttributesArraysAndBadArguments) {
    const uint8_t attributes[] = {GLYPH_BLINK, 0, GLYPH_UNDERLINE};
    ASSERT_EQ(Run(u"A A", attributes), OSL_OK);
    EXPECT_EQ(layout.glyphs[0].attribute, GLYPH_BLINK);
    EXPECT_EQ(layout.glyphs[2].attribute, GLYPH_UNDERLINE);
    EXPECT_EQ(layout.attributeOr, GLYPH_BLINK | GLYPH_UNDERLINE);
    ASSERT_EQ(Run(u"AA", nullptr, GLYPH_INVERSE), OSL_OK);
    EXPECT_EQ(layout.attributeOr, GLYPH_INVERSE);

    // Capacity grows in steps of 8.
    ASSERT_EQ(Run(u"AAAAA"), OSL_OK);
    EXPECT_EQ(layout.capacity, 8);
    ASSERT_EQ(Run(u"AAAAAAAAA"), OSL_OK);
    EXPECT_EQ(layout.capacity, 16);
    ASSERT_EQ(Run(u"A"), OSL_OK);
    EXPECT_EQ(layout.capacity, 16);

    // A missing character takes the replacement glyph.
    ASSERT_EQ(Run(u"Z"), OSL_OK);
    EXPECT_EQ(layout.glyphs[0].info.found, 0);

    EXPECT_EQ(glyph_Layout(1, u"A", nullptr, 0, nullptr, &layout), OSL_BAD_PARAMETER);
    GlyphLayout unused{};
    EXPECT_EQ(glyph_Layout(1, u"A", nullptr, 0, font, &unused), OSL_BAD_PARAMETER);
    EXPECT_EQ(glyph_LayoutFree(&unused), OSL_BAD_PARAMETER);
}

} // namespace
