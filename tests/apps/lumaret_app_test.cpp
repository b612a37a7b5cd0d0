// The falling-blocks game on its screen, and its task.
#include "LogCapture.h"
#include "OpenApps/apps/LumaretApplication.h"
#include "apps_support.h"
#include "win/input.h"
#include "win/scrRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(LumaretBoard, FrameLabelsAndTheGameAsDrawn) {
    LoadResourceData();
    ASSERT_EQ(makescreen(26, 16, "Lumr", ""), 0);
    LumaretApplication::Board board;
    LumaretGame game(&board, [] { return 0; }); // the flat piece, then again
    board.game = &game;
    board.SetUp();
    EXPECT_EQ("Next", TextAt(2, 1, 4));
    EXPECT_EQ("Score", TextAt(1, 9, 5));
    EXPECT_EQ("Lines", TextAt(1, 12, 5));
    EXPECT_EQ(u"\u2502", CellsAt(7, 16, 1));
    EXPECT_EQ(u"\u2502", CellsAt(20, 1, 1));
    EXPECT_EQ(8, cursorcolumn());

    game.Key('9');
    EXPECT_EQ("    1", TextAt(1, 10, 5));
    EXPECT_EQ("    0", TextAt(1, 13, 5));
    // Board row 2, columns 5-8: screen row 3, columns 13-16.
    EXPECT_EQ(u"  \u2588\u2588\u2588\u2588  ", CellsAt(11, 3, 8));
    // The preview shows the next flat piece with its pivot in the middle.
    EXPECT_EQ(u" \u2588\u2588\u2588\u2588", CellsAt(1, 4, 5));
    EXPECT_EQ(1, cursorcolumn());
    scr_Destroy();
}

TEST(LumaretTask, KeysReachTheGameThroughItsScreen) {
    LoadResourceData();
    LogCapture log;
    oslStatus st = OSL_OK;
    LumaretApplication app(&st, "Game");
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(app.Start(), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));
    ScreenRecord* screen = nullptr;
    ASSERT_EQ(scrreg_Find("Lumr", &screen), OSL_OK);
    uint16_t key = '1';
    ASSERT_EQ(scr_putkeys(&key, 1, screen), 1);
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log.Clear();
        scr_Dump(screen);
        started = log.Contains("text:     1"); // the score after the first piece
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(app.End(), OSL_OK);
    EXPECT_NE(scrreg_Find("Lumr", &screen), OSL_OK);
}

} // namespace
