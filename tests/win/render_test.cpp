// The renderers and the display callbacks, drawing a few cells into real
// display surfaces of both depths and reading the frames back.
#include "../text/fontFixture.h"
#include "display/Displayer.h"
#include "text/resData.h"
#include "win/display.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fixture;

namespace {

using Frame = std::vector<std::string>;

// A 6 x 8 font: "A" a 3 x 3 ring at (1, 2), "B" a 2 x 2 block at (2, 3),
// "W" one row 11001 at (0, 0); "L" one row 0001 at (-3, 0), its box
// reaching back over the cell before it; underline row 6.
TestFont RenderFont() {
    TestFont f{6, 8, 1, {}};
    f.underlineRow = 6;
    f.glyphs.push_back(Solid(0x20, 6, 1, 0, 4, 6, 0));
    f.glyphs.push_back({'A', 3, 3, 1, 2, 6, {0xE0000000, 0xA0000000, 0xE0000000}, {}});
    f.glyphs.push_back(Solid('B', 2, 2, 2, 3, 6, 0xC0000000));
    f.glyphs.push_back(Solid('L', 4, 1, -3, 0, 6, 0x10000000));
    f.glyphs.push_back(Solid('W', 5, 1, 0, 0, 6, 0xC8000000));
    f.glyphs.push_back(Solid(0xFFFD, 3, 3, 1, 2, 6, 0xE0000000));
    return f;
}

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<TempFile>(FontFile({RenderFont()}));
        res_UseFile(file->path.c_str());
        ASSERT_EQ(font_Init(), OSL_OK);
        glyph_LayoutInit(&layout);
    }
    void TearDown() override {
        glyph_LayoutFree(&layout);
        font_Release();
        appView_Set(nullptr);
    }
    // A 20 x 10 surface of a depth, installed for the callbacks.
    Displayer& Surface(bool colour) {
        display = std::make_unique<Displayer>(colour);
        display->createFrameBitmaps(0, 0, 20, 10);
        appView_Set(display.get());
        display_installCallbacks();
        return *display;
    }
    // Lays out the text and renders it into the rectangle.
    void Draw(std::u16string text, std::vector<uint8_t> attributes, int x, int y, int w, int h,
              int originX = 0, int originY = 0) {
        line = text;
        attrs = attributes;
        ASSERT_EQ(glyph_Layout(int(line.size()), line.data(),
                               attrs.empty() ? nullptr : attrs.data(), 0, font_At(0), &layout),
                  OSL_OK);
        DisplayRecord* r = display_Record();
        r->layout = &layout;
        r->x = uint16_t(x), r->y = uint16_t(y), r->w = uint16_t(w), r->h = uint16_t(h);
        r->originX = originX, r->originY = originY;
        display_Callbacks()->renderRect(r);
    }
    Frame Rows(int which, int width = 20) {
        Frame out;
        for (int y = 0; y < 10; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x)
                row.push_back(char('0' + display->Pixel(which, x, y)));
            out.push_back(row);
        }
        return out;
    }
    std::unique_ptr<TempFile> file;
    std::unique_ptr<Displayer> display;
    GlyphLayout layout;
    std::u16string line;
    std::vector<uint8_t> attrs;
};

// "AB" at (2, 1) in a 12 x 8 rectangle, "B" blinking.
const Frame withB = {"00000000000000000000", "00000000000000000000", "00000000000000000000",
                     "00011100000000000000", "00010100001100000000", "00011100001100000000",
                     "00000000000000000000", "00000000000000000000", "00000000000000000000",
                     "00000000000000000000"};
const Frame withoutB = {"00000000000000000000", "00000000000000000000", "00000000000000000000",
                        "00011100000000000000", "00010100000000000000", "00011100000000000000",
                        "00000000000000000000", "00000000000000000000", "00000000000000000000",
                        "00000000000000000000"};

// The monochrome picture in colour: inside the rectangle glyph pixels are
// the foreground and the rest the background; outside, the cleared frame.
Frame Coloured(const Frame& mono, char fg, char bg, int x0, int y0, int w, int h) {
    Frame out = mono;
    for (int y = 0; y < int(out.size()); ++y)
        for (int x = 0; x < int(out[y].size()); ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            out[y][x] = inside ? (mono[y][x] == '1' ? fg : bg) : '0';
        }
    return out;
}

TEST_F(Render, BlinkingCellIsMissingFromTheSecondFrameAndTheCursorBlinksThere) {
    for (bool colour : {false, true}) {
        Surface(colour);
        DisplayRecord* r = display_Record();
        r->foreground = 1;
        r->background = 6;
        Draw(u"AB", {0, GLYPH_BLINK}, 2, 1, 12, 8);
        const Frame one = colour ? Coloured(withB, '1', '6', 2, 1, 12, 8) : withB;
        Frame two = colour ? Coloured(withoutB, '1', '6', 2, 1, 12, 8) : withoutB;
        EXPECT_EQ(Rows(1), one) << colour;
        EXPECT_EQ(Rows(2), two) << colour;

        // The cursor on the second cell: its bottom row, inverted in frame 2.
        r->x = 8, r->y = 1, r->w = 6, r->h = 8, r->cursorBlock = 0;
        display_Callbacks()->setCursor(r);
        display_Callbacks()->blinkCursor(r);
        for (int x = 8; x < 14; ++x)
            two[8][x] = colour ? char('0' + 15 - 6) : '1';
        EXPECT_EQ(Rows(1), one) << colour;
        EXPECT_EQ(Rows(2), two) << colour;
        display_Callbacks()->blinkCursor(r);
        EXPECT_EQ(Rows(2), colour ? Coloured(withoutB, '1', '6', 2, 1, 12, 8) : withoutB);
    }
}

TEST_F(Render, WithoutBlinkingTextBothFramesAreTheSame) {
    Surface(false);
    Draw(u"AB", {}, 2, 1, 12, 8);
    EXPECT_EQ(Rows(1), withB);
    EXPECT_EQ(Rows(2), withB);
}

TEST_F(Render, AGlyphsBlankPixelsLeaveTheInkOfTheGlyphItOverlaps) {
    for (bool colour : {false, true}) {
        Surface(colour);
        DisplayRecord* r = display_Record();
        r->foreground = 1;
        r->background = 6;
        // "L" from x = 3 over the last pixel of "W" (x = 4), in both frames.
        Draw(u"WL", {0, GLYPH_BLINK}, 0, 0, 12, 8);
        EXPECT_EQ(Rows(1)[0].substr(0, 8), colour ? "11661616" : "11001010") << colour;
        EXPECT_EQ(Rows(2)[0].substr(0, 8), colour ? "11661666" : "11001000") << colour;
    }
}

TEST_F(Render, UnderlineAndInverse) {
    Surface(false);
    Draw(u"A", {GLYPH_UNDERLINE}, 2, 1, 6, 8);
    EXPECT_EQ(Rows(1)[7], "00111111000000000000"); // underline row 6 of the cell
    // Inverse on colour with foreground 0 and background 7: the cell's
    // background becomes 0 and the glyph's pixels 7.
    Surface(true);
    DisplayRecord* r = display_Record();
    r->foreground = 0;
    r->background = 7;
    Draw(u"A", {GLYPH_INVERSE}, 2, 1, 6, 8);
    EXPECT_EQ(Rows(1)[1], "00000000000000000000");
    EXPECT_EQ(Rows(1)[4], "00070700000000000000");
    EXPECT_EQ(Rows(1)[3], "00077700000000000000");
}

TEST_F(Render, NothingIsDrawnOutsideTheDisplayOrTheRectangle) {
    Surface(false);
    // At x = width - 4, 10 wide: 4 pixels drawn, nothing past the display
    // (the frames' rows have room for 32 pixels).
    Draw(u"A", {GLYPH_INVERSE}, 16, 1, 10, 8);
    EXPECT_EQ(Rows(1, 32)[3], "00000000000000001000000000000000");
    EXPECT_EQ(Rows(1, 32)[1], "00000000000000001111000000000000");
    // A rectangle past the display (a record from before the display
    // shrank) draws nothing.
    const Frame before = Rows(1, 32);
    DisplayRecord* r = display_Record();
    r->displayWidth = 400;
    r->displayHeight = 300;
    Draw(u"AAAA", {GLYPH_INVERSE, GLYPH_INVERSE, GLYPH_INVERSE, GLYPH_INVERSE}, 24, 2, 40, 8);
    Draw(u"A", {GLYPH_INVERSE}, 3, 12, 6, 8);
    EXPECT_EQ(Rows(1, 32), before);
    display_installCallbacks();
    // A glyph starting 3 pixels left of the rectangle loses its first 3
    // columns: 11001 shows as 01.
    Draw(u"W", {}, 0, 9, 6, 1, -3, 0);
    EXPECT_EQ(Rows(1)[9], "01000000000000000000");
    // Glyphs below or right of the rectangle are cut.
    Draw(u"A", {}, 0, 0, 3, 3);
    EXPECT_EQ(Rows(1)[2], "01100000000000001111"); // the inverse cell from before stays
    EXPECT_EQ(Rows(1)[3], "00000000000000001000");
}

TEST_F(Render, FillsAgreeWithEmptyRowsInBothDepths) {
    for (bool colour : {false, true}) {
        Displayer& d = Surface(colour);
        DisplayRecord* r = display_Record();
        r->foreground = 2;
        r->background = 5;
        d.FillColour(0, 0, 20, 10, 3); // something to cover
        Draw(u"   ", {}, 0, 0, 18, 8);
        r->x = 0, r->y = 8, r->w = 18, r->h = 2, r->fillKind = DISPLAY_FILL_BACKGROUND;
        display_Callbacks()->fillRect(r);
        const Frame f = Rows(1);
        for (int y = 1; y < 10; ++y)
            EXPECT_EQ(f[y], f[0]) << colour << " row " << y;
        r->fillKind = DISPLAY_FILL_FOREGROUND;
        display_Callbacks()->fillRect(r);
        EXPECT_EQ(Rows(1)[9][0], colour ? '2' : '1');
        r->fillKind = DISPLAY_FILL_INVERT;
        display_Callbacks()->fillRect(r);
        EXPECT_EQ(Rows(2)[9][0], colour ? char('0' + 15 - 2) : '0');
        r->fillKind = 7; // does nothing
        display_Callbacks()->fillRect(r);
        EXPECT_EQ(Rows(2)[9][0], colour ? char('0' + 15 - 2) : '0');
    }
}

TEST_F(Render, CursorShapesAndMoves) {
    Displayer& d = Surface(false);
    DisplayRecord* r = display_Record();
    // An 8 x 16 cell at (16, 32) is the rectangle (16, 47, 8, 1) without the
    // block flag; with it, the whole cell clipped to the display.
    Displayer big(false);
    big.createFrameBitmaps(0, 0, 100, 100);
    appView_Set(&big);
    r->x = 16, r->y = 32, r->w = 8, r->h = 16, r->cursorBlock = 0;
    display_Callbacks()->setCursor(r);
    big.InvertCursor();
    EXPECT_EQ(big.Pixel(2, 16, 47), 1);
    EXPECT_EQ(big.Pixel(2, 16, 46), 0);
    EXPECT_EQ(big.Pixel(2, 24, 47), 0);
    appView_Set(&d);
    r->x = 18, r->y = 8, r->w = 8, r->h = 16, r->cursorBlock = 1;
    display_Callbacks()->setCursor(r);
    display_Callbacks()->blinkCursor(r);
    EXPECT_EQ(Rows(2)[9], "00000000000000000011");
    // A move by (originX, originY).
    r->x = 18, r->y = 8, r->w = 2, r->h = 2, r->originX = -18, r->originY = -8;
    display_Callbacks()->moveRect(r);
    EXPECT_EQ(Rows(2)[1], "11000000000000000000");
}

TEST(ClipSpan, CutsBothEnds) {
    struct Case {
        int start, length, limit;
        bool invisible;
        int wantStart, wantLength, wantOffset;
    } cases[] = {
        {2, 5, 10, false, 2, 5, 0},  {-3, 5, 10, false, 0, 2, 3},
        {8, 5, 10, false, 8, 2, 0},  {-3, 20, 10, false, 0, 10, 3},
        {10, 1, 10, true, 10, 1, 0}, {-5, 5, 10, true, -5, 5, 0},
        {0, 0, 10, true, 0, 0, 0},   {60000, 5, 10, true, 60000, 5, 0},
    };
    for (const Case& k : cases) {
        int s = k.start, n = k.length;
        uint32_t offset = 0;
        EXPECT_EQ(clipSpan(&s, &n, &offset, k.limit), k.invisible) << k.start << " " << k.length;
        if (!k.invisible) {
            EXPECT_EQ(s, k.wantStart);
            EXPECT_EQ(n, k.wantLength);
            EXPECT_EQ(offset, uint32_t(k.wantOffset));
        }
    }
}

} // namespace
