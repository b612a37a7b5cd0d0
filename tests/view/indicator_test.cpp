// The indicator slots on a status screen of the test's own thread: where
// slots go, what they draw, groups, and the indicator classes above them.
#include "status_support.h"
#include "view_support.h"

#include "view/Indicator.h"
#include "view/KeyboardMgr.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace statustest;

namespace {

class Slots : public StatusScreen {
protected:
    Slots() : StatusScreen(2) {}
    std::string Row(int r) { return RowText(screen, r); }

    oslStatus st = OSL_OK;
};

struct Place {
    const char16_t* text;
    uint16_t flags;
    bool made;
    int column, row;
};

TEST_F(Slots, FillRowsLeftToRightAndWrap) {
    // 40 cells a row, one blank after each slot; a slot goes to the first
    // row with room, also back to an earlier one.
    const Place places[] = {
        {u"AAAAAAAAAA", 0, true, 1, 1},
        {u"BBBBBBBBBB", 0, true, 12, 1},
        {u"CCCCCCCCCC", 0, true, 23, 1},
        {u"DDDDDDDDDD", 0, true, 1, 2},   // 7 cells left in row 1
        {u"EEE", 0, true, 34, 1},         // fits there
        {u"FFFFFFFFFF", 0, true, 12, 2},
        {u"GGGGGGGGGGGGGGGGGGGG", 0, false, 0, 0}, // no room anywhere
        {u"HHHHHHHHHHHHHHHHHHHH", 1, true, 0, 0},  // with flags: made, not placed
    };
    for (const Place& p : places) {
        IndicatorSlot* slot = ind_Create(p.text, 0, p.flags, nullptr);
        SCOPED_TRACE(std::u16string(p.text).size());
        ASSERT_EQ(slot != nullptr, p.made);
        if (!slot) continue;
        EXPECT_EQ(slot->column, p.column);
        EXPECT_EQ(slot->row, p.row);
        EXPECT_EQ(ind_Set(slot, true), 0);
    }
    EXPECT_EQ(Row(1), "AAAAAAAAAA BBBBBBBBBB CCCCCCCCCC EEE    ");
    EXPECT_EQ(Row(2), "DDDDDDDDDD FFFFFFFFFF                   ");
}

TEST_F(Slots, OnDrawsTheTextInItsAttributeOffBlanksIt) {
    IndicatorSlot* a = ind_Create(u"Rx", 0x0120, 0, nullptr);
    IndicatorSlot* b = ind_Create(u"Tx", 0x0021, 0, nullptr);
    ASSERT_TRUE(a && b);
    ind_Set(a, true);
    ind_Set(b, true);
    EXPECT_EQ(Row(1).substr(0, 6), "Rx Tx ");
    EXPECT_EQ(RowAttributes(screen, 1, 0x20).substr(0, 6), "xx.??.");
    ind_Set(a, false);
    EXPECT_EQ(Row(1).substr(0, 6), "   Tx ");
    EXPECT_EQ(RowAttributes(screen, 1, 0x21).substr(0, 6), "...xx.");

    EXPECT_EQ(ind_Destroy(a), 0);
    EXPECT_EQ(ind_Set(a, true), -12);
    EXPECT_EQ(ind_Destroy(a), -12);
    IndicatorSlot stray{};
    EXPECT_EQ(ind_Set(&stray, true), -12);
    // A new screen gets every slot that is on drawn.
    ASSERT_EQ(makescreen(40, 2, "INDC", ""), 0);
    ind_SetWindow(getscreen());
    EXPECT_EQ(Row(1).substr(0, 6), "   Tx ");
}

TEST_F(Slots, IndicatorsHaveSlotsOnlyWhileShown) {
    Indicator product(&st, u"Orvalis", 0);
    Indicator enter(&st, u"Enter", 0);
    enter.SetState(1);
    // Hidden: the state is kept, nothing is drawn or hit.
    EXPECT_EQ(Row(1).substr(0, 14), std::string(14, ' '));
    EXPECT_FALSE(enter.HitTest(1, 9));
    Indicator::ShowAll();
    EXPECT_EQ(Row(1).substr(0, 14), "        Enter ");
    product.SetState(1);
    EXPECT_EQ(Row(1).substr(0, 14), "Orvalis Enter ");
    // The label's cells and the one after it.
    const std::pair<int, bool> hits[] = {{8, false}, {9, true}, {13, true}, {14, true}, {15, false}};
    for (auto [column, hit] : hits)
        EXPECT_EQ(enter.HitTest(1, column), hit) << column;
    EXPECT_FALSE(enter.HitTest(2, 9));
    // One made while shown takes its place at once.
    Indicator view(&st, u"View", 0);
    view.SetState(1);
    EXPECT_EQ(Row(1).substr(0, 19), "Orvalis Enter View ");
    Indicator::HideAll();
    EXPECT_EQ(Row(1).substr(0, 19), std::string(19, ' '));
    EXPECT_FALSE(view.HitTest(1, 15));
    EXPECT_EQ(view.State(), 1);
}

TEST_F(Slots, LabelsOfAMultiLabelIndicatorShareThePlaceOfTheFirst) {
    Indicator::ShowAll();
    MultiLabelIndicator level;
    ASSERT_EQ(level.AddLabel(u"AB", 0, 1), OSL_OK);
    ASSERT_EQ(level.AddLabel(u"LONGER", 0, 2), OSL_OK);
    Indicator next(&st, u"XY", 0);
    next.SetState(1);
    EXPECT_EQ(Row(1).substr(0, 8), "   XY   ");
    level.SetState(1);
    EXPECT_EQ(Row(1).substr(0, 8), "AB XY   ");
    // The longer label runs over the cells after the reserved place...
    level.SetState(2);
    EXPECT_EQ(Row(1).substr(0, 8), "LONGER  ");
    // ...and is blanked over its own length before the shorter shows.
    level.SetState(1);
    EXPECT_EQ(Row(1).substr(0, 8), "AB      ");
    // No label of that value: nothing shows.
    EXPECT_EQ(level.SetState(7), OSL_NOT_FOUND);
    EXPECT_EQ(Row(1).substr(0, 8), "        ");
}

// The sample key map's two labels share one place in front of the "Shift"
// light (the keyboard manager and its labels are made before the key
// translator's lights): whichever shows, it fits the place.
TEST_F(Slots, TheSampleKeyMapLabelsFitTheirPlace) {
    viewtest::TempDir dir;
    std::filesystem::copy_file(ORVALIS_SOURCE_DIR "/data/OpenOVMap.txt",
                               dir.path + "/OpenOVMap.txt");
    KeyboardMgr* keys = nullptr;
    {
        viewtest::InDir there(dir.path);
        keys = KeyboardMgr::Instance(&st);
    }
    ASSERT_EQ(st, OSL_OK);
    ASSERT_NE(keys, nullptr);
    Indicator shift(&st, u"Shift", 0);
    Indicator::ShowAll();
    keys->SetToggleAllowed(true);
    const struct {
        bool mapping, shift;
        const char* row;
    } cases[] = {
        {true, false, "Map         "},
        {true, true, "Map   Shift "},
        {false, true, "NoMap Shift "},
        {false, false, "NoMap       "},
        {true, true, "Map   Shift "},
    };
    bool mapping = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mapping ? "on" : "off") + (c.shift ? ", Shift" : ""));
        if (c.mapping != mapping) {
            ASSERT_EQ(keys->SendKey(0xE07E, 1), OSL_OK);
        }
        mapping = c.mapping;
        shift.SetState(c.shift ? 1 : 0);
        EXPECT_EQ(Row(1).substr(0, 12), c.row);
    }
    delete keys;
}

} // namespace
