// The palette, contrasting colours and the soft-key layout.
#include "text/colour.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Colours, PaletteNamesAndContrast) {
    RgbColour palette[COLOUR_COUNT];
    const char* names[COLOUR_COUNT];
    colour_getPalette(palette, names);
    EXPECT_EQ(palette[3], (RgbColour{255, 255, 0}));
    EXPECT_STREQ(names[3], "Yellow");
    EXPECT_STREQ(colour_getName(5), "Magenta");
    RgbColour c;
    colour_getPaletteEntry(&c, 6);
    c.Invert();
    EXPECT_EQ(c, (RgbColour{255, 0, 0}));
    const int contrast[COLOUR_COUNT] = {7, 6, 5, 4, 3, 2, 1, 0};
    for (int i = 0; i < COLOUR_COUNT; ++i)
        EXPECT_EQ(colour_contrastIndex(i), contrast[i]) << i;
}

TEST(SoftKeys, LayoutByModelWidthAndFont) {
    struct Case {
        int platform, displayWidth, cell;
        SoftkeyLayout want;
    } cases[] = {
        {6, 240, 8, {1, 30, 12, 1}},    // W = 30: 12 labels of 1 character
        {6, 1200, 6, {1, 132, 12, 10}}, // W capped at 132
        {0, 160, 8, {2, 20, 4, 9}},     // no fixed count: d = 2, 2 rows of 2
        {1, 800, 8, {1, 100, 10, 9}},   {6, 40, 8, {1, 5, 1, 1}}, // d = 0
        {6, 800, 0, {1, 132, 12, 10}},                            // no font: one pixel a character
        {6, 80, 8, {1, 10, 12, 0}}, // W = 10: no room left for the labels
    };
    for (const Case& k : cases) {
        const SoftkeyLayout got = softkey_WorkOut(k.platform, k.displayWidth, k.cell);
        EXPECT_EQ(std::to_string(got.rows) + " " + std::to_string(got.width) + " " +
                      std::to_string(got.count) + " " + std::to_string(got.labelWidth),
                  std::to_string(k.want.rows) + " " + std::to_string(k.want.width) + " " +
                      std::to_string(k.want.count) + " " + std::to_string(k.want.labelWidth))
            << k.platform << " " << k.displayWidth << " " << k.cell;
    }
}

} // namespace
