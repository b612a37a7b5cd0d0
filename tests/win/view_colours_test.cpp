// The view manager's configured colours: defaults, and a configured pair
// of equal colours.
#include "win/viewColours.h"

#include "cfg/cfg.h"

#include <gtest/gtest.h>

namespace {

TEST(Colours, ViewManagerDefaultsWithoutADatabase) {
    // Both start at -1, which is neither expected index, so a getter that left them unset would
    // fail, even where 0 is expected.
    int fg = -1, bg = -1;
    colour_getViewMgrColours(&fg, &bg);
    EXPECT_EQ(fg, 0);
    EXPECT_EQ(bg, 7);
    RgbColour f, b;
    colour_getViewMgrRGB(&f, &b);
    EXPECT_EQ(f, (RgbColour{0, 0, 0}));
    EXPECT_EQ(b, (RgbColour{255, 255, 255}));
}

TEST(Colours, EqualConfiguredColoursGiveTheContrastingForeground) {
    ASSERT_EQ(cfg_init(), OSL_OK);
    cfgKey fgKey, bgKey;
    // Foreground and background both get 3, the clash this test is about.
    ASSERT_EQ(cfg_putUint(cfg_stringToKey(&fgKey, "viewmgr.foreground"), 3), OSL_OK);
    ASSERT_EQ(cfg_putUint(cfg_stringToKey(&bgKey, "viewmgr.background"), 3), OSL_OK);
    int fg = -1, bg = -1;
    colour_getViewMgrColours(&fg, &bg);
    // The background keeps its 3 and the foreground gives way: 4 is 3 with its three low bits
    // flipped, 011 to 100.
    EXPECT_EQ(fg, 4);
    EXPECT_EQ(bg, 3);
    RgbColour f, b;
    colour_getViewMgrRGB(&f, &b);
    EXPECT_EQ(f, (RgbColour{0, 0, 255})); // yellow inverted
    EXPECT_EQ(b, (RgbColour{255, 255, 0}));
    cfg_rollbackCache(0);
}

} // namespace
