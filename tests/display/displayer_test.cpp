// The display surface's frames: fills, inversion, the cursor, copies from
// the drawing buffers, moves, growth and the text dump, in both depths.
#include "display/Displayer.h"
#include "display/pixelBits.h"
#include "osl/oslLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> logged;

void Capture(const char* format, va_list args) {
    char line[4096];
    vsnprintf(line, sizeof line, format, args);
    logged.push_back(line);
}

// A frame as one text row per display row.
std::vector<std::string> Rows(Displayer& d, int which) {
    std::vector<std::string> out;
    for (int y = 0; y < d.Height(); ++y) {
        std::string row;
        for (int x = 0; x < d.Width(); ++x)
            row.push_back(char('0' + d.Pixel(which, x, y)));
        out.push_back(row);
    }
    return out;
}

TEST(PixelBits, SpansKeepTheirNeighbours) {
    uint8_t row[3] = {0, 0, 0};
    bits_Fill(row, 3, 7, 0xFF);
    EXPECT_EQ(row[0], 0x1F);
    EXPECT_EQ(row[1], 0xC0);
    bits_Invert(row, 2, 4);
    EXPECT_EQ(row[0], 0x23);
    uint8_t dst[3] = {0xFF, 0xFF, 0xFF};
    const uint8_t src[2] = {0xA5, 0x0F};
    bits_Copy(dst, 5, src, 1, 10); // 0100101000
    EXPECT_EQ(dst[0], 0xFA);
    EXPECT_EQ(dst[1], 0x51);
    EXPECT_EQ(dst[2], 0xFF);
    // 4-bit pixels take the pattern at their own places.
    uint8_t colour[2] = {0, 0};
    bits_Fill(colour, 4, 8, 0x33);
    EXPECT_EQ(colour[0], 0x03);
    EXPECT_EQ(colour[1], 0x30);
}

TEST(Displayer, MonochromeFillIsTheBackgroundAndFillColourTheForeground) {
    Displayer d(false);
    d.createFrameBitmaps(0, 0, 12, 2);
    EXPECT_EQ(d.RowStride(), 4u);
    d.FillColour(0, 0, 12, 2, 3);
    d.Fill(2, 0, 4, 1, 7);
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"110000111111", "111111111111"}));
    EXPECT_EQ(Rows(d, 2), Rows(d, 1));
    // A filled row equals a row copied from a cleared drawing buffer.
    d.Fill(0, 1, 12, 1, 0);
    d.CopyToFrames(0, 0, 12, 1, 0);
    EXPECT_EQ(Rows(d, 1)[0], Rows(d, 1)[1]);
}

TEST(Displayer, FramePaletteShowsTheEightColoursAndTheirComplements) {
    Displayer d(true);
    d.createFrameBitmaps(0, 0, 16, 1);
    ASSERT_EQ(d.PaletteSize(), 16);
    // Black, red, green, yellow, blue, magenta, cyan, white.
    const uint32_t expected[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(d.Palette()[i], expected[i]) << i;
        EXPECT_EQ(d.Palette()[15 - i], expected[i] ^ 0xFFFFFF) << i;
        // An inverted pixel shows the complement of its colour.
        d.FillColour(i, 0, 1, 1, i);
        d.Invert(i, 0, 1, 1);
        EXPECT_EQ(d.Palette()[d.Pixel(1, i, 0)], expected[i] ^ 0xFFFFFF) << i;
    }

    Displayer mono(false);
    mono.createFrameBitmaps(0, 0, 8, 1);
    ASSERT_EQ(mono.PaletteSize(), 2);
    EXPECT_EQ(mono.Palette()[0], 0xFFFFFFu);
    EXPECT_EQ(mono.Palette()[1], 0x000000u);
}

TEST(Displayer, CursorInversionDiffersOnlyInFrameTwo) {
    for (bool colour : {true, false}) {
        Displayer d(colour);
        d.createFrameBitmaps(0, 0, 10, 4);
        d.FillColour(0, 0, 10, 4, colour ? 2 : 0);
        const auto before = Rows(d, 1);
        d.SetCursorRect(3, 1, 2, 2);
        d.InvertCursor();
        EXPECT_EQ(Rows(d, 1), before);
        const auto second = Rows(d, 2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;
                const char want = inside ? char('0' + (colour ? 13 : 0)) : before[y][x];
                EXPECT_EQ(second[y][x], want) << colour << " " << x << "," << y;
            }
        d.InvertCursor();
        EXPECT_EQ(Rows(d, 2), before);
    }
}

TEST(Displayer, CopiesFromTheBuffersByMode) {
    Displayer d(true);
    d.createFrameBitmaps(0, 0, 8, 2);
    uint8_t* a = d.BufferA();
    uint8_t* b = d.BufferB();
    bits_Fill(a, 0, 16, 0x44); // 4 pixels of colour 4
    bits_Fill(b, 0, 16, 0x55);
    d.CopyToFrames(2, 1, 4, 1, 2); // any other mode does nothing
    EXPECT_EQ(Rows(d, 1)[1], "00000000");
    d.CopyToFrames(2, 1, 4, 1, 1);
    EXPECT_EQ(Rows(d, 1)[1], "00444400");
    EXPECT_EQ(Rows(d, 2)[1], "00555500");
    d.CopyToFrames(-2, 0, 4, 1, 0); // cut on the left: the buffer's right part
    EXPECT_EQ(Rows(d, 2)[0], "44000000");
    // A cut wider or higher than the buffers copies only what they hold and
    // leaves the rest of the frames as it was.
    bits_Fill(a + d.RowStride(), 0, 32, 0x66);
    d.FillColour(0, 0, 8, 2, 1);
    d.CopyToFrames(-4, 0, 40, 1, 0);
    EXPECT_EQ(Rows(d, 1)[0], "00001111");
    d.CopyToFrames(0, -1, 8, 40, 0);
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"66666666", "11111111"}));
}

TEST(Displayer, EveryOperationClipsToTheDisplay) {
    Displayer d(false);
    d.createFrameBitmaps(0, 0, 8, 3);
    // A rectangle at x = width - 4, 10 wide, is drawn 4 pixels wide.
    d.FillColour(4, 0, 10, 1, 0);
    EXPECT_EQ(Rows(d, 1)[0], "00001111");
    // Past the display, negative, huge: nothing outside is written.
    d.FillColour(8, 0, 100, 100, 0);
    d.FillColour(60000, 60000, 65535, 65535, 0);
    d.Invert(-5, -5, 6, 6);
    d.Invert(-100, 1, 50, 1 << 30);
    d.SetCursorRect(7, 2, 1000, 1000);
    d.InvertCursor();
    d.MoveRect(0, 0, 8, 3, 100, 0);
    d.MoveRect(0, 0, 8, 3, -7, -2);
    d.CopyToFrames(9, 0, 4, 1, 0);
    EXPECT_EQ(d.Pixel(1, 0, 0), 0);
    // The frames are still whole, and the surface still works.
    d.SetDisplaySize(16, 3);
    EXPECT_EQ(d.Width(), 16);
}

TEST(Displayer, MoveRectHandlesOverlapBothWays) {
    Displayer d(false);
    d.createFrameBitmaps(0, 0, 8, 4);
    d.FillColour(0, 0, 3, 1, 0);
    d.FillColour(0, 1, 1, 1, 0);
    d.MoveRect(0, 0, 6, 2, 2, 1); // down and right, overlapping
    EXPECT_EQ(Rows(d, 1),
              (std::vector<std::string>{"11100000", "10111000", "00100000", "00000000"}));
    d.MoveRect(2, 1, 6, 3, -2, -1); // back
    EXPECT_EQ(Rows(d, 1)[0], "11100000");
    EXPECT_EQ(Rows(d, 1)[1], "10000000");
}

TEST(Displayer, GrowingKeepsTheFramesContent) {
    Displayer d(true);
    d.createFrameBitmaps(0, 0, 4, 2);
    d.FillColour(1, 1, 2, 1, 6);
    d.SetDisplaySize(40, 10);
    EXPECT_GE(d.FrameWidth(), 40);
    EXPECT_EQ(d.RowStride(), 20u);
    EXPECT_EQ(Rows(d, 1)[1].substr(0, 5), "06600");
    d.FillColour(38, 9, 5, 5, 1);
    EXPECT_EQ(d.Pixel(1, 39, 9), 1);
    d.SetDisplaySize(4, 2); // shrinking keeps the frames
    EXPECT_GE(d.FrameWidth(), 40);
}

TEST(Displayer, DumpPrintsOneDigitPerPixel) {
    Displayer d(true);
    d.createFrameBitmaps(0, 0, 5, 2);
    logged.clear();
    const oslLogSink previous = osl_SetLogSink(&Capture);
    d.Dump(1);
    EXPECT_EQ(logged, (std::vector<std::string>{"00000\n", "00000\n"}));
    d.FillColour(1, 0, 1, 1, 3);
    d.Invert(2, 0, 1, 1); // index 15, printed modulo 8
    d.SetCursorRect(0, 1, 1, 1);
    d.InvertCursor();
    logged.clear();
    d.Dump(0);
    EXPECT_EQ(logged, (std::vector<std::string>{"03700\n", "70000\n"}));
    Displayer mono(false);
    mono.createFrameBitmaps(0, 0, 9, 1);
    mono.FillColour(8, 0, 1, 1, 0);
    logged.clear();
    mono.Dump(1);
    EXPECT_EQ(logged, (std::vector<std::string>{"000000001\n"}));
    osl_SetLogSink(previous);
}

TEST(Displayer, MonochromeSwitch) {
    struct Case {
        const char* value;
        bool colour;
    } cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
    for (const Case& k : cases) {
        if (k.value)
            setenv("ORVALIS_MONOCHROME", k.value, 1);
        else
            unsetenv("ORVALIS_MONOCHROME");
        EXPECT_EQ(Displayer::ColourWanted(), k.colour) << (k.value ? k.value : "unset");
    }
    unsetenv("ORVALIS_MONOCHROME");
}

} // namespace
