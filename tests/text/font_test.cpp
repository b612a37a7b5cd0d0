// Loading, ordering and lookup of fonts and glyph sets, from hand-made files.
#include "display/Displayer.h"
#include "fontFixture.h"
#include "text/font.h"
#include "text/resData.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace fixture;

namespace {

class Fonts : public ::testing::Test {
protected:
    void TearDown() override {
        font_Release();
        appView_Set(nullptr);
    }
    oslStatus Load(const Bytes& contents) {
        file = std::make_unique<TempFile>(contents);
        res_UseFile(file->path.c_str());
        return font_Init();
    }
    std::vector<std::pair<int, int>> Order() {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < font_Count(); ++i)
            v.push_back({font_At(i)->CellWidth(), font_At(i)->CellHeight()});
        return v;
    }
    std::unique_ptr<TempFile> file;
};

TEST_F(Fonts, SortByAreaHalvedForDoubleWidthFontsKeepingFileOrder) {
    // 8x16 first, then a 16x16 Chinese font (key 128 like 8x16), a second
    // 8x16 and an 8x12 that sorts before all of them.
    ASSERT_EQ(Load(FontFile({PlainFont(8, 16, 1), PlainFont(16, 16, 2, {0x4F1D}),
                             PlainFont(8, 16, 3), PlainFont(8, 12, 4)})),
              OSL_OK);
    EXPECT_EQ(Order(), (std::vector<std::pair<int, int>>{{8, 12}, {8, 16}, {16, 16}, {8, 16}}));
    EXPECT_EQ(font_At(1)->glyphSetId, 1);
    EXPECT_EQ(font_At(3)->glyphSetId, 3);
    EXPECT_EQ(font_At(2)->sortKey, 128u);

    // The first exact font of a number gets it; the second 8x16 gets none.
    EXPECT_EQ(font_GetNumber(font_At(0)), 12);
    EXPECT_EQ(font_GetNumber(font_At(1)), 9);
    EXPECT_EQ(font_GetNumber(font_At(2)), 31);
    EXPECT_EQ(font_GetNumber(font_At(3)), 0);

    // The circular walk.
    const FontRecord* f = font_At(3);
    const FontRecord* next = nullptr;
    EXPECT_EQ(font_Next(f, &next), OSL_OK);
    EXPECT_EQ(next, font_At(0));
}

TEST_F(Fonts, StandardNumbersExactNearestAndOutOfRange) {
    ASSERT_EQ(
        Load(FontFile({PlainFont(8, 12, 1), PlainFont(10, 20, 2), PlainFont(16, 16, 3, {0xAC00})})),
        OSL_OK);
    const FontRecord* f = nullptr;
    EXPECT_EQ(font_GetStandard(12, &f), OSL_OK);
    EXPECT_EQ(f->glyphSetId, 1);
    EXPECT_EQ(font_GetStandard(9, &f), OSL_NOT_FOUND); // no 8x16: the nearest
    EXPECT_EQ(f->glyphSetId, 1);                       // 8x12 is 16 away, 10x20 20
    EXPECT_EQ(font_GetStandard(32, &f), OSL_OK);       // 16x16 with U+AC00
    EXPECT_EQ(f->glyphSetId, 3);
    EXPECT_EQ(font_GetStandard(25, &f), OSL_OK); // any font with a test character
    EXPECT_EQ(f->glyphSetId, 3);
    EXPECT_EQ(font_GetStandard(39, &f), OSL_BAD_PARAMETER);
    EXPECT_EQ(font_GetStandard(-1, &f), OSL_BAD_PARAMETER);
}

TEST_F(Fonts, ScriptNumberWithoutItsFontGivesReferenceSizeZero) {
    Displayer display(true);
    display.createFrameBitmaps(0, 0, 800, 400);
    appView_Set(&display);
    ASSERT_EQ(Load(FontFile({PlainFont(8, 12, 1), PlainFont(8, 16, 2), PlainFont(10, 20, 3)})),
              OSL_OK);
    const FontRecord* f = nullptr;
    EXPECT_EQ(font_GetStandard(38, &f), OSL_NOT_FOUND);
    EXPECT_EQ(f->glyphSetId, 2); // size 0: the middle font fits 800 x 400
    EXPECT_EQ(font_GetStandard(0, &f), OSL_OK);
    EXPECT_EQ(f->glyphSetId, 2);
}

TEST_F(Fonts, EveryFindMode) {
    ASSERT_EQ(Load(FontFile({PlainFont(6, 8, 1), PlainFont(8, 16, 2, {'x'}), PlainFont(8, 16, 3),
                             PlainFont(16, 30, 4, {'y'})})),
              OSL_OK);
    struct Case {
        int mode, w, h;
        char16_t c;
        oslStatus status;
        int set;
    } cases[] = {
        {FONT_NEAREST, 9, 17, 0, OSL_OK, 2},
        {FONT_NEAREST, 100, 100, 0, OSL_OK, 4},
        {FONT_EXACT, 8, 16, 0, OSL_OK, 2},
        {FONT_EXACT, 8, 15, 0, OSL_NOT_FOUND, 0},
        {FONT_GLYPH_SET, 3, 0, 0, OSL_OK, 3},
        {FONT_EXACT_GLYPH_SET, 8, 16, 3, OSL_OK, 3},
        {FONT_HAS_CHARACTER, 'y', 0, 0, OSL_OK, 4},
        {FONT_HAS_CHARACTER, 'z', 0, 0, OSL_NOT_FOUND, 0},
        {FONT_EXACT_CHARACTER, 8, 16, 'x', OSL_OK, 2},
        {FONT_SMALLEST, 0, 0, 0, OSL_OK, 1},
        {FONT_MIDDLE, 0, 0, 0, OSL_OK, 2},
        {FONT_LARGEST, 0, 0, 0, OSL_OK, 4},
        {FONT_NEAREST_FITTING, 15, 29, 0, OSL_OK, 2},
        {FONT_NEAREST_FITTING, 4, 4, 0, OSL_OK, 1}, // none fits: the smallest
        {10, 0, 0, 0, OSL_BAD_PARAMETER, 0},
    };
    for (const Case& k : cases) {
        const FontRecord* f = nullptr;
        EXPECT_EQ(font_Find(k.mode, k.w, k.h, k.c, &f), k.status) << "mode " << k.mode;
        EXPECT_EQ(f ? f->glyphSetId : 0, k.set) << "mode " << k.mode;
    }
}

TEST_F(Fonts, ReferenceSizesFollowTheDisplay) {
    // A display 240 pixels wide with a middle font 10 pixels wide asks for
    // width 8; 160 / 20 = 8 rows is too few, so the height asked is 9.
    Displayer display(false);
    display.createFrameBitmaps(0, 0, 240, 160);
    appView_Set(&display);
    ASSERT_EQ(Load(FontFile({PlainFont(5, 8, 1), PlainFont(8, 9, 2), PlainFont(10, 20, 3),
                             PlainFont(12, 24, 4), PlainFont(16, 30, 5)})),
              OSL_OK);
    int w = 0, h = 0;
    font_GetDefaultSize(0, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(8, 9));
    font_GetDefaultSize(3, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(5, 8));
    font_GetDefaultSize(4, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(16, 30));
    font_GetDefaultSize(2, &w, &h); // halfway to 16x30: (12, 19) -> 10x20
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(10, 20));
    font_GetDefaultSize(5, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
}

TEST_F(Fonts, GlyphLookupSpaceForZeroAndReplacementForMissing) {
    TestFont f = PlainFont(8, 16, 1, {'B'});
    f.glyphs[2].x = -2; // 'B'
    f.glyphs[2].y = 3;
    ASSERT_EQ(Load(FontFile({f})), OSL_OK);
    const FontRecord* font = font_At(0);
    GlyphInfo g;
    ASSERT_EQ(font_GetGlyph(font, 'B', &g), OSL_OK);
    EXPECT_EQ(g.found, 1);
    EXPECT_EQ(g.xOffset, -2);
    EXPECT_EQ(g.yOffset, 3);
    EXPECT_EQ(g.height, 16);
    ASSERT_EQ(font_GetGlyph(font, 0, &g), OSL_OK);
    EXPECT_EQ(g.width, 8); // the space
    ASSERT_EQ(font_GetGlyph(font, 'Z', &g), OSL_OK);
    EXPECT_EQ(g.found, 0);
    GlyphInfo replacement;
    ASSERT_EQ(font_GetGlyph(font, 0xFFFD, &replacement), OSL_OK);
    EXPECT_EQ(g.strike, replacement.strike);
    EXPECT_EQ(font_GetGlyph(nullptr, 'A', &g), OSL_BAD_PARAMETER);
}

// A font of index format 0 (one metrics record, glyphs side by side) or 1
// (a run table through the page and nibble indexes), three glyphs 4 wide.
Bytes SharedMetricsFont(int format) {
    Bytes p = {'q', 'i', 'l', '-', 'f', 'o', 'n', 't'};
    p.resize(40, 0);
    for (uint8_t b : {1, 0, 4, 2, 0, 1, 1, 1})
        p.push_back(b);
    Put16(&p, 1);
    const uint32_t metrics = 78, runs = metrics + 10, page = runs + 8, nibble = page + 2;
    const uint32_t strikes = nibble + 2 * 32, bitmap = strikes + 10;
    for (uint32_t v : {metrics, 0u, format == 1 ? runs : 0u, page, nibble, 0u, strikes})
        Put32(&p, v);
    // metrics: width 4, strike 0, offsets 0, advance 4, no commands
    for (uint8_t b : {4, 0, 0, 0, 4, 0, 0, 0, 0, 0})
        p.push_back(b);
    // run 0: metrics 0, first glyph 0, bit offset 8
    Put16(&p, 0);
    Put16(&p, 0);
    Put32(&p, 8);
    Put16(&p, 0); // page 0 -> nibble entry 0
    for (int i = 0; i < 16; ++i)
        Put16(&p, 16); // each group of 16 glyphs -> the leaves at entry 16
    for (int i = 0; i < 16; ++i)
        Put16(&p, 0);  // each glyph -> run 0
    Put32(&p, bitmap); // strike: 2 rows of 4 bytes
    Put32(&p, 4);
    p.push_back(2);
    p.push_back(0);
    for (uint8_t b : {0xA5, 0xC3, 0, 0, 0x5A, 0x3C, 0, 0})
        p.push_back(b);
    return p;
}

TEST_F(Fonts, IndexFormatsZeroAndOneGiveBitOffsets) {
    for (int format : {0, 1}) {
        font_Release();
        ASSERT_EQ(Load(Join({Chunk("GSET", Gset({{1, {'a', 'b', 'c'}}})),
                             Chunk("FONT", SharedMetricsFont(format))})),
                  OSL_OK)
            << format;
        GlyphInfo g;
        // 'c' is glyph 2: format 0 at 2 x 4 bits, format 1 at 8 + 2 x 4.
        ASSERT_EQ(font_GetGlyph(font_At(0), 'c', &g), OSL_OK) << format;
        EXPECT_EQ(g.bitOffset, format == 0 ? 8u : 16u);
        EXPECT_EQ(font_At(0)->indexFormat, format);
    }
}

TEST_F(Fonts, BadChunksAreRefusedNeverReadOutOfBounds) {
    const Bytes good = Font(PlainFont(8, 16, 1));
    auto gset = Chunk("GSET", Gset({{1, Chars(PlainFont(8, 16, 1))}}));
    auto withFont = [&](Bytes font) { return Join({gset, Chunk("FONT", font)}); };
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        Put32At(&b, at, v);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        oslStatus status;
    } cases[] = {
        {"no glyph sets", Chunk("FONT", good), OSL_NOT_FOUND},
        {"no fonts", gset, OSL_NOT_FOUND},
        {"glyph-set text", Join({Chunk("GSET", Bytes(12, 'x')), Chunk("FONT", good)}),
         OSL_CORRUPT_DATA},
        {"glyph-set version", Join({Chunk("GSET", Gset({{1, {'a'}}}, 512)), Chunk("FONT", good)}),
         OSL_UNKNOWN_VERSION},
        {"font text", withFont(Bytes(80, 'y')), OSL_CORRUPT_DATA},
        {"font version",
         [&] {
             Bytes b = good;
             b[40] = 2;
             return withFont(b);
         }(),
         OSL_UNKNOWN_VERSION},
        {"unknown glyph set",
         [&] {
             Bytes b = good;
             b[49] = 9;
             return withFont(b);
         }(),
         OSL_NOT_FOUND},
        {"metrics past the end", withFont(patched(50, 0x00FFFFFF)), OSL_CORRUPT_DATA},
        {"per-glyph table past the end", withFont(patched(54, uint32_t(good.size() - 4))),
         OSL_CORRUPT_DATA},
        {"strikes past the end", withFont(patched(74, uint32_t(good.size() - 2))), OSL_CORRUPT_DATA},
        {"truncated", withFont(Bytes(good.begin(), good.begin() + 60)), OSL_CORRUPT_DATA},
        {"cut bitmaps", withFont(Bytes(good.begin(), good.end() - 8)), OSL_CORRUPT_DATA},
        {"cell of size 0",
         [&] {
             Bytes b = good;
             b[42] = 0;
             return withFont(b);
         }(),
         OSL_CORRUPT_DATA},
    };
    for (Case& k : cases) {
        font_Release();
        EXPECT_EQ(Load(k.file), k.status) << k.what;
    }

    // Beside a sound font, a damaged one still stops the load, and the log
    // names it; a chunk whose checksum fails is skipped by the reader.
    Bytes badSum = Chunk("FONT", Font(PlainFont(6, 8, 1)));
    badSum[44] ^= 1;
    font_Release();
    {
        LogCapture log;
        EXPECT_EQ(Load(Join({gset, Chunk("FONT", good), Chunk("FONT", Bytes(80, 'y'))})),
                  OSL_CORRUPT_DATA);
        EXPECT_TRUE(log.Contains("FONT chunk 2: no \"qil-font\" text")) << log.Text();
    }
    font_Release();
    EXPECT_EQ(Load(Join({gset, badSum, Chunk("FONT", good)})), OSL_OK);
    EXPECT_EQ(font_Count(), 1);

    // A glyph set that lists a character twice, or whose ranges run past
    // its chunk. The ranges start at 22; the set's offset field is at 16.
    Bytes twice = Gset({{1, {'a', 'c'}}});
    Put32At(&twice, 26, 0x00610061); // the second range becomes 'a'-'a'
    font_Release();
    EXPECT_EQ(Load(Join({Chunk("GSET", twice), Chunk("FONT", good)})), OSL_REACHED_LIMIT);
    Bytes past = Gset({{1, {'a'}}});
    Put32At(&past, 16, 4000);
    font_Release();
    EXPECT_EQ(Load(Join({Chunk("GSET", past), Chunk("FONT", good)})), OSL_CORRUPT_DATA);
}

} // namespace
