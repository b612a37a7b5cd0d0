// The font demonstration's page over the generated fonts.
#include "OpenApps/apps/FontDemo.h"
#include "apps_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Draws the font page on a 132 by 60 screen and reads the cells back to check what a user would
// see. Each page test starts with the page drawn and its current font shown, then sends digit keys
// straight to Key without a task or keyboard. FontLine builds the expected font line from a font
// record, so the tests hold for whichever fonts are loaded. The last test needs no screen: it
// checks how tapped rows map to the same digit keys.
class FontPage : public ::testing::Test {
protected:
    void SetUp() override {
        LoadResourceData();
        ASSERT_EQ(makescreen(132, 60, "Font", ""), 0);
        // A plain member would be constructed with the fixture, before SetUp runs, so the page is
        // held by pointer.
        made = std::make_unique<FontDemo::Page>(); // once the fonts are loaded
        page().Draw();
        page().ShowFont();
    }
    void TearDown() override { scr_Destroy(); }
    std::string FontLine(const FontRecord* font) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "[1]  Current Font: %2d pixels wide by %2d pixels high (%s)",
                      font->CellWidth(), font->CellHeight(),
                      FontDemo::ScriptName(FontDemo::ScriptOf(font)));
        return line;
    }
    std::unique_ptr<FontDemo::Page> made;
    FontDemo::Page& page() { return *made; }
};

TEST_F(FontPage, ThePageShowsEveryScriptsSamples) {
    EXPECT_EQ(u"\u250C\u2500", CellsAt(10, 1, 2));
    EXPECT_EQ(u"\u2502 F O N T   D E M O \u2502", CellsAt(10, 2, 21));
    EXPECT_EQ("[2]  Toggle fill-screen mode", TextAt(1, 6, 28));
    for (int script = 0; script < FontDemo::SCRIPTS; ++script) {
        // Keys 1 and 2 are taken by the font step and the fill mode, so script 0 is key 3 on row
        // 8.
        std::string label = "[" + std::to_string(script + 3) + "] " +
                            FontDemo::ScriptName(script) + ": ";
        EXPECT_EQ(label, TextAt(1, 8 + script, int(label.size())));
        std::u16string samples = FontDemo::Samples(script);
        std::u16string shown;
        // Wide characters take two cells, so twice as many cells as samples are read: 47 samples
        // need up to 94. For narrow scripts this reads past the samples, and the substr below cuts
        // the rest off.
        for (char16_t c : CellsAt(int(label.size()) + 1, 8 + script, 2 * int(samples.size())))
            if (c != u'\uFEFF' && c != 0) shown += c; // a wide character's filler
        EXPECT_EQ(samples, shown.substr(0, samples.size())) << script;
    }
    EXPECT_EQ(42u, FontDemo::Samples(0).size());
    EXPECT_EQ(47u, FontDemo::Samples(1).size());
    EXPECT_EQ(u'\u7370', FontDemo::Samples(1).back());
    EXPECT_EQ(56u, FontDemo::Samples(3).size());
    EXPECT_EQ(u'\uACAC', FontDemo::Samples(3).back());
    EXPECT_EQ("Use digit keys (not View mode) to change fonts.", TextAt(1, 15, 47));
    ASSERT_NE(page().Font(), nullptr);
    EXPECT_EQ(FontLine(page().Font()), TextAt(1, 5, int(FontLine(page().Font()).size())));
    EXPECT_EQ(7, cursorrow());
}

TEST_F(FontPage, DigitKeysWalkTheFontsAndFindEachScript) {
    const FontRecord* first = page().Font();
    const FontRecord* next = nullptr;
    ASSERT_LE(font_Next(first, &next), OSL_NOT_FOUND);
    page().Key('1');
    EXPECT_EQ(next, page().Font());
    page().ShowFont();
    EXPECT_EQ(FontLine(next), TextAt(1, 5, int(FontLine(next).size())));

    int walked = 0;
    for (int script = 0; script < FontDemo::SCRIPTS; ++script) {
        // Fonts that are not selectable do not count, so nothing is expected of a script that has
        // no others.
        bool exists = false;
        for (int i = 0; i < font_Count(); ++i)
            exists = exists || (font_At(i)->selectable && FontDemo::ScriptOf(font_At(i)) == script);
        const FontRecord* before = page().Font();
        page().Key('3' + script);
        // A key for the script already shown proves nothing, so only real changes of script are
        // checked and counted.
        if (exists && FontDemo::ScriptOf(before) != script) {
            EXPECT_EQ(script, FontDemo::ScriptOf(page().Font())) << script;
            ++walked;
        }
    }
    EXPECT_GE(walked, 2); // the generated file has fonts of several scripts
}

TEST_F(FontPage, FillModeCoversTheScreenAndEscapeRedrawsThePage) {
    page().Key('2');
    EXPECT_TRUE(page().FillMode());
    EXPECT_EQ("0123", TextAt(1, 8, 4));
    EXPECT_EQ(60, cursorrow());
    EXPECT_GT(cursorcolumn(), 130);
    EXPECT_NE(u"\0", CellsAt(1, 60, 1));
    const FontRecord* font = page().Font();
    // On the page itself '5' would ask for script 2.
    page().Key('5'); // no script walk while filling
    EXPECT_EQ(font, page().Font());
    page().Key(27);
    EXPECT_FALSE(page().FillMode());
    EXPECT_EQ("[2]  Toggle fill-screen mode", TextAt(1, 6, 28));
    EXPECT_EQ(' ', TextAt(1, 60, 1)[0]);
}

TEST(FontDemoScripts, TapsOnRowsStandForTheirKeys) {
    // Indexed by row - 1: row 5, the font line, gives '1', row 6 gives '2', the gap at row 7 gives
    // nothing, and rows 8 to 13 give '3' to '8' for the scripts.
    const int keys[] = {0, 0, 0, 0, '1', '2', 0, '3', '4', '5', '6', '7', '8', 0};
    for (int row = 1; row <= 14; ++row)
        EXPECT_EQ(keys[row - 1], FontDemo::TapKey(row)) << row;
    // No font at all counts as script 0, so callers need no null check.
    EXPECT_EQ(0, FontDemo::ScriptOf(nullptr));
}

} // namespace
