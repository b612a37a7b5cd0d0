// The custom-character picker: its grid, its configuration and its task.
#include "OpenApps/apps/CustomCharacters.h"
#include "apps_support.h"
#include "cfg/cfg.h"
#include "view/HotKeys.h"
#include "view/KeyboardMgr.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Checks the picker from its grid arithmetic up to the running task. The grid tests need no
// configuration: they use consecutive characters from U+00C0 and compare moves, cell positions and
// taps with worked values. The other tests put characters in the configuration first and construct
// the picker afterwards, since it has its character count before Start. In the last one, keys and
// taps posted to the picker's screen must come out as characters at a receiver registered with the
// keyboard manager.
std::vector<char16_t> Characters(int n) {
    std::vector<char16_t> characters;
    for (int i = 0; i < n; ++i)
        characters.push_back(char16_t(u'\u00C0' + i));
    return characters;
}

TEST(PickerGrid, MovesThroughTheGrid) {
    // Cells are numbered row by row, up to five in a row. Down from the last filled cell of a
    // column goes to the top of the next column, and up from the top goes to the lowest filled
    // cell of the column before, both wrapping round. With 20 cells, 17 is row 3, column 2, so
    // down leads to 3. With 7 cells, up from 0 goes to column 4, whose second row is empty, so it
    // ends at 4. Left and right step through the numbers, and other keys change nothing.
    const struct {
        int count;
        int from;
        uint16_t key;
        int to;
    } cases[] = {
        {3, 1, KEY_DOWN, 2},   // one row of three: down goes to the next column
        {3, 2, KEY_DOWN, 0},
        {3, 0, KEY_UP, 2},
        {3, 1, KEY_UP, 0},
        {20, 0, KEY_UP, 19},   // four rows of five
        {20, 3, KEY_UP, 17},
        {20, 7, KEY_UP, 2},
        {20, 17, KEY_DOWN, 3},
        {20, 19, KEY_DOWN, 0},
        {7, 0, KEY_UP, 4},     // the last cell of the last row is empty
        {7, 2, KEY_UP, 6},
        {7, 3, KEY_UP, 2},     // (cell 7 empty: the row above)
        {7, 3, KEY_DOWN, 4},
        {7, 0, KEY_DOWN, 5},
        {7, 0, KEY_LEFT, 6},
        {7, 6, KEY_RIGHT, 0},
        {7, 4, KEY_RIGHT, 5},
        {7, 4, 'x', 4},
    };
    for (const auto& c : cases) {
        PickerGrid grid(Characters(c.count), 5);
        EXPECT_EQ(c.to, grid.Move(c.from, c.key)) << c.count << " from " << c.from << " key " << c.key;
    }
}

TEST(PickerGrid, LayoutAndTaps) {
    PickerGrid three(Characters(3), 5);
    // Fewer characters than the limit of five give only as many columns as there are characters.
    EXPECT_EQ(3, three.Columns());
    EXPECT_EQ(28, three.Width()); // the longest help line
    // Four lines stand above the grid, so one row of characters makes five.
    EXPECT_EQ(5, three.Rows());

    std::vector<char16_t> characters = Characters(6);
    characters.push_back(u'\u0301'); // a combining mark, after a space
    PickerGrid grid(characters, 5);
    EXPECT_EQ(6, grid.Rows());
    // Five columns three cells apart take 15 of the 28 cells; centred, the first one is at (28 -
    // 15 + 1) / 2 + 1 = 8.
    const int c0 = (28 - 15 + 1) / 2 + 1;
    EXPECT_EQ(c0, grid.At(0).column);
    EXPECT_EQ(5, grid.At(0).row);
    EXPECT_EQ(c0 + 12, grid.At(4).column);
    EXPECT_EQ(6, grid.At(5).row);
    EXPECT_EQ(c0, grid.At(5).column);
    // The space before the combining mark takes the cell's usual column, 11, so the mark itself is
    // at 12. A tap on either one finds character 6.
    EXPECT_EQ(c0 + 3 + 1, grid.At(6).column);
    EXPECT_EQ(6, grid.At(c0 + 3, 6));
    EXPECT_EQ(6, grid.At(c0 + 4, 6));
    // Column 9 lies in the gap between two characters and belongs to neither.
    EXPECT_EQ(-1, grid.At(c0 + 1, 5));
    EXPECT_EQ(-1, grid.At(c0, 7));

    PickerGrid wide(Characters(20), 8);
    // The grid now needs 37 cells, more than the longest help line, so it sets the width. Twenty
    // characters in eights fill three rows.
    EXPECT_EQ(5 * 8 - 3, wide.Width());
    EXPECT_EQ(3 + 4, wide.Rows());

    LoadResourceData();
    ASSERT_EQ(makescreen(grid.Width(), grid.Rows(), "Char", ""), 0);
    CustomCharacters::Draw(grid);
    EXPECT_EQ("Press ENTER when done.", TextAt(1, 2, 22));
    EXPECT_EQ(u"\u00C0", CellsAt(c0, 5, 1));
    EXPECT_EQ(u"\u00C4", CellsAt(c0 + 12, 5, 1));
    scr_Destroy();
}

class Configured : public ::testing::Test {
protected:
    // Drops the values the test put in the configuration, so the next test starts without them.
    void TearDown() override { cfg_rollbackCache(0); }
    void Put(const std::string& name, uint32_t value) {
        cfgKey key;
        ASSERT_EQ(cfg_putUint(cfg_stringToKey(&key, name.c_str()), value), OSL_OK) << name;
    }
};

TEST_F(Configured, ZerosAreSkippedAndTheOrderKept) {
    EXPECT_TRUE(CustomCharacters::ReadCharacters().empty());
    EXPECT_EQ(1, CustomCharacters::ReadFontSize());
    Put("viewmgr.customchar.0", 0xA9);
    Put("viewmgr.customchar.1", 0x20AC);
    Put("viewmgr.customchar.2", 0);
    Put("viewmgr.customchar.3", 0xB5);
    // Numbers 4 to 18 are never set and are skipped just like the explicit zero at 2.
    Put("viewmgr.customchar.19", 0x2122);
    Put("viewmgr.customchar.fontsize", 3);
    EXPECT_EQ((std::vector<char16_t>{u'\u00A9', u'\u20AC', u'\u00B5', u'\u2122'}),
              CustomCharacters::ReadCharacters());
    EXPECT_EQ(3, CustomCharacters::ReadFontSize());
}

TEST_F(Configured, WithoutCharactersThePickerNeverStarts) {
    LoadResourceData();
    CustomCharacters picker(5);
    // Having nothing to show is not an error: Start reports OSL_OK though no task runs, and so
    // does End below.
    EXPECT_EQ(picker.Start(), OSL_OK);
    ScreenRecord* screen = nullptr;
    EXPECT_NE(scrreg_Find("Char", &screen), OSL_OK);
    EXPECT_FALSE(picker.Control()->IsRunning());
    EXPECT_EQ(picker.End(), OSL_OK);
}

TEST_F(Configured, ThePickerSendsTheChosenCharacter) {
    LoadResourceData();
    Put("viewmgr.customchar.0", 0xA9);
    Put("viewmgr.customchar.1", 0x20AC);
    Put("viewmgr.customchar.2", 0xB5);
    CustomCharacters own(5);
    CustomCharacters* picker = &own;
    ASSERT_EQ(3, picker->CharacterCount());
    oslStatus st = 1;
    KeyboardMgr* keyboard = KeyboardMgr::Instance(&st);
    ASSERT_NE(keyboard, nullptr);
    KeyRecorder typed;
    ASSERT_EQ(keyboard->RegisterReceivers(&typed), OSL_OK);

    ASSERT_EQ(picker->Start(), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return picker->Ready(); }));
    ScreenRecord* screen = nullptr;
    ASSERT_EQ(scrreg_Find("Char", &screen), OSL_OK);
    ScreenRecord* hotKeyScreen = nullptr;
    EXPECT_EQ(HotKeyMap::Instance()->Find(KEY_CUSTOM_CHAR, &hotKeyScreen), OSL_OK);
    EXPECT_EQ(screen, hotKeyScreen);
    // From the first cell, right, right and left end on the second character, 0x20AC, which ENTER
    // sends.
    const uint16_t keys[] = {KEY_CUSTOM_CHAR, KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_ENTER};
    // The result is 1 for five keys, so it is not a count of the keys.
    ASSERT_EQ(scr_putkeys(keys, 5, screen), 1);
    // Three columns take 9 cells, so the first is at (28 - 9 + 1) / 2 + 1 = 11 and the third at
    // 17.
    int c0 = (28 - 9 + 1) / 2 + 1;
    // The second character is still selected, so the first tap only moves the selection; a tap on
    // the selected cell sends it.
    ASSERT_EQ(postevent(screen, c0 + 6, 5, KEY_TAP_CELL), 0); // selects the third
    ASSERT_EQ(postevent(screen, c0 + 6, 5, KEY_TAP_CELL), 0); // and sends it
    // The result is not tested here: if the wait runs out, the comparison below fails and shows
    // what did arrive.
    WaitFor([&] { return typed.Keys().size() >= 2; });
    EXPECT_EQ((std::vector<uint16_t>{0x20AC, 0xB5}), typed.Keys());

    EXPECT_EQ(picker->End(), OSL_OK);
    EXPECT_NE(scrreg_Find("Char", &screen), OSL_OK);
    EXPECT_NE(HotKeyMap::Instance()->Find(KEY_CUSTOM_CHAR, &hotKeyScreen), OSL_OK);
    // The receiver is a local object registered by address, so it must be taken off before it goes
    // out of scope.
    keyboard->Unregister(&typed);
}

} // namespace
