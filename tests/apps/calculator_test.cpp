// The calculator's screen and task: its buttons, and its result typed
// through the keyboard manager.
#include "OpenApps/apps/Calculator.h"
#include "apps_support.h"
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

// Checks the calculator at two levels. The first test draws the buttons and display of a bare
// CalcCore on a screen it makes itself, reads the cells back and maps tapped cells to keys, with
// no task running. The second starts the task, puts keys and a tap into its screen's queue, and
// collects what it types through a KeyRecorder registered with the keyboard manager.
TEST(CalculatorScreen, ButtonsAndDisplay) {
    LoadResourceData();
    ASSERT_EQ(makescreen(25, 6, "Calc", ""), 0);
    settextbits1(0);
    ASSERT_EQ(selectcharset(8), 0);
    CalcCore core;
    Calculator::DrawButtons();
    Calculator::DrawDisplay(core);
    EXPECT_EQ("            0 ", TextAt(3, 1, 14));
    // Columns 19 to 25 are only 7 cells, so a blank is added to match the 8 characters. The last
    // cell, column 25, is where the pending mark shows later.
    EXPECT_EQ("<==  C  ", TextAt(19, 2, 7) + " ");
    EXPECT_EQ("STO   7   8   9 ", TextAt(1, 3, 16));
    EXPECT_EQ(u" \u00D7 ", CellsAt(19, 3, 3)); // the 8-bit set's signs
    EXPECT_EQ(u" \u00F7 ", CellsAt(23, 3, 3));
    EXPECT_EQ("EXC   0   .  +/-   =  APP", TextAt(1, 6, 25));
    uint8_t attribute = 0;
    getxyattr(7, 3, &attribute);
    EXPECT_EQ(0xA0, attribute);
    getxyattr(7, 6, &attribute);
    EXPECT_EQ(0x20, attribute);

    // "5s" stores 5 and gives the M; "2+" leaves 2 on display. The E appears only once 7 is
    // entered behind the waiting plus.
    for (char c : std::string("5s2+"))
        core.Key(uint16_t(c));
    Calculator::DrawDisplay(core);
    EXPECT_EQ("M", TextAt(1, 2, 1));
    EXPECT_EQ("            2 ", TextAt(3, 1, 14));
    core.Key('7');
    Calculator::DrawDisplay(core);
    EXPECT_EQ("E", TextAt(25, 2, 1));

    // Key 0 means no button, not the digit '0': column 22 is the gap between two buttons, and row
    // 1 is the display.
    const struct {
        int column, row;
        uint16_t key;
    } taps[] = {{19, 3, '*'}, {21, 3, '*'}, {22, 3, 0}, {23, 6, 'a'}, {25, 6, 'a'},
                {1, 6, 'x'},  {5, 6, 0},    {19, 2, 8},  {22, 2, 0},   {3, 1, 0}};
    for (const auto& t : taps)
        EXPECT_EQ(t.key, Calculator::ButtonAt(t.column, t.row)) << t.column << "," << t.row;
    scr_Destroy();
}

TEST(CalculatorTask, TheResultIsTypedWhenAppIsTapped) {
    LoadResourceData();
    oslStatus st = 1;
    KeyboardMgr* keyboard = KeyboardMgr::Instance(&st);
    ASSERT_NE(keyboard, nullptr);
    KeyRecorder typed;
    ASSERT_EQ(keyboard->RegisterReceivers(&typed), OSL_OK);

    Calculator* calculator = Calculator::Instance();
    ASSERT_EQ(calculator->Start(), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return calculator->Ready(); }));
    ScreenRecord* screen = nullptr;
    ASSERT_EQ(scrreg_Find("Calc", &screen), OSL_OK);
    ScreenRecord* hotKeyScreen = nullptr;
    EXPECT_EQ(HotKeyMap::Instance()->Find(KEY_CALCULATOR, &hotKeyScreen), OSL_OK);
    EXPECT_EQ(screen, hotKeyScreen);

    const uint16_t keys[] = {KEY_CALCULATOR, '1', '/', '3', KEY_ENTER};
    ASSERT_EQ(scr_putkeys(keys, 5, screen), 1);
    // Column 24 is the middle of "APP", which spans columns 23 to 25.
    ASSERT_EQ(postevent(screen, 24, 6, KEY_TAP_CELL), 0); // "APP"
    // "0.333333333" is 11 characters and they arrive one key at a time, so wait for the full
    // length before comparing.
    EXPECT_TRUE(WaitFor([&] { return typed.Text().size() >= 11; }));
    EXPECT_EQ("0.333333333", typed.Text());

    EXPECT_EQ(calculator->End(), OSL_OK);
    EXPECT_NE(scrreg_Find("Calc", &screen), OSL_OK);
    EXPECT_NE(HotKeyMap::Instance()->Find(KEY_CALCULATOR, &hotKeyScreen), OSL_OK);
    // The recorder is a local, so it must leave the keyboard manager before the test returns.
    keyboard->Unregister(&typed);
}

} // namespace
