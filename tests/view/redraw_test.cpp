// The view redraw against a display surface in memory, comparing pixels:
// the due, idle and one-second rules with an injected clock, forced and
// unchanged rows, refresh inhibition, stamp wrap-around, scrolling by
// moving pixels, increments, shift trimming and window borders.
#include "views_support.h"

#include "win/scrStamp.h"

using namespace viewstest;

namespace {

std::atomic<uint32_t> clockOffset{0};
uint32_t TestClock() {
    return scr_Clock() + clockOffset.load();
}

// The test font's pixels of a character in a 4 x 4 cell: 1 ink, 0 paper.
bool Ink(char16_t c, int x, int y) {
    switch (c) {
    case 0:
    case u' ':
        return false;
    case 0x2500:
        return y == 2;
    case 0x2502:
        return x == 1;
    case 0x250C:
    case 0x2510:
    case 0x2514:
    case 0x2518:
        return x >= 1 && x <= 2 && y >= 1 && y <= 2;
    default:
        return x < 3;
    }
}

// An 80 x 40 display (20 x 10 cells) showing one application screen.
class Redraw : public ViewsTest {
protected:
    void SetUp() override {
        Start(80, 40);
        view_SetClock(&TestClock);
        clockOffset = 0;
    }
    ScreenThread* Show(int columns, int rows) {
        ScreenThread* app = AddView("aaaa", columns, rows, "A");
        view_ShowInPane(view_Slot(1), true);
        view_Redraw(); // the frame and every row once
        return app;
    }
    // Frame 1 (frame 2 holds the blinking cursor) of a cell rectangle as
    // text, one character per pixel: '#' ink (colour 0), '.' paper (7).
    std::vector<std::string> Shown(int column, int row, int columns, int rows) {
        std::vector<std::string> out;
        for (int y = row * 4; y < (row + rows) * 4; ++y) {
            std::string line;
            for (int x = column * 4; x < (column + columns) * 4; ++x) {
                const int p = display->Pixel(1, x, y);
                line.push_back(p == 0 ? '#' : p == 7 ? '.' : char('0' + p));
            }
            out.push_back(line);
        }
        return out;
    }
    // What rows of cells look like in the test font.
    static std::vector<std::string> Expected(const std::vector<std::u16string>& cells) {
        std::vector<std::string> out;
        for (const std::u16string& row : cells)
            for (int y = 0; y < 4; ++y) {
                std::string line;
                for (char16_t c : row)
                    for (int x = 0; x < 4; ++x)
                        line.push_back(Ink(c, x, y) ? '#' : '.');
                out.push_back(line);
            }
        return out;
    }
    // Paints a cell with colour 3, as a mark that is kept only while
    // nothing draws over it.
    void Smudge(int column, int row) { display->FillColour(column * 4, row * 4, 4, 4, 3); }
    bool Smudged(int column, int row) { return display->Pixel(1, column * 4, row * 4) == 3; }
};

TEST_F(Redraw, DueOnIdleOrAfterASecondOrWhenTheClockGoesBack) {
    view_Settings().shift = false; // else a screen changed just now asks again
    viewmgr_Reload();
    ScreenThread* app = Show(20, 10);
    app->Write(1, 1, u"ab");
    EXPECT_TRUE(view_NeedsRedraw());
    view_IdleFlag() = false;
    EXPECT_FALSE(view_RedrawDue());
    view_Refresh();
    EXPECT_EQ(Shown(0, 0, 3, 1), Expected({u"   "})) << "not due: nothing drawn";
    view_IdleFlag() = true;
    EXPECT_TRUE(view_RedrawDue());
    view_Refresh();
    EXPECT_EQ(Shown(0, 0, 3, 1), Expected({u"ab "}));
    EXPECT_FALSE(view_IdleFlag()) << "a redraw clears the idle flag";
    EXPECT_FALSE(view_NeedsRedraw());

    app->Write(3, 1, u"c");
    EXPECT_FALSE(view_RedrawDue());
    clockOffset = 1000;
    EXPECT_TRUE(view_RedrawDue()) << "a second has passed";
    view_Refresh();
    EXPECT_EQ(Shown(0, 0, 3, 1), Expected({u"abc"}));
    clockOffset = 0; // the clock went backwards
    EXPECT_TRUE(view_RedrawDue());
}

TEST_F(Redraw, OnlyRowsWithNewerStampsAreDrawn) {
    ScreenThread* app = Show(20, 10);
    Smudge(0, 4);
    app->Write(1, 2, u"xy");
    view_Redraw();
    EXPECT_EQ(Shown(0, 1, 3, 1), Expected({u"xy "}));
    EXPECT_TRUE(Smudged(0, 4)) << "row 5 did not change, so it was not drawn";
    // A layout change draws every row.
    view_ApplyLayout(nullptr);
    view_Redraw();
    EXPECT_FALSE(Smudged(0, 4));
    EXPECT_EQ(Shown(0, 1, 3, 1), Expected({u"xy "}));
}

TEST_F(Redraw, AnInhibitedScreenIsNotDrawn) {
    ScreenThread* app = Show(20, 10);
    app->Run([] { inhibitrefresh(); });
    app->Write(1, 1, u"q");
    EXPECT_FALSE(view_NeedsRedraw());
    view_Redraw();
    EXPECT_EQ(Shown(0, 0, 1, 1), Expected({u" "}));
    app->Run([] { allowrefresh(); });
    view_Redraw();
    EXPECT_EQ(Shown(0, 0, 1, 1), Expected({u"q"}));
}

TEST_F(Redraw, AStampThatWrappedCountsAsNewer) {
    EXPECT_TRUE(scr_StampIsNewer(3, 0xFFFFFFF0u));
    scr_testing::SetStampCounter(0xFFFFFFF0u);
    ScreenThread* app = Show(20, 10);
    for (int i = 0; i < 20; ++i) // past 2^32
        app->Write(1, 1, u"w");
    app->Write(1, 3, u"z");
    EXPECT_LT(app->screen->sequence, 0xFFFFFFF0u);
    view_Redraw();
    EXPECT_EQ(Shown(0, 0, 1, 3), Expected({u"w", u" ", u"z"}));
}

TEST_F(Redraw, FollowingTheCursorMovesThePixels) {
    view_Settings().shift = false;
    viewmgr_Reload();
    ScreenThread* app = Show(20, 30);
    for (int r = 1; r <= 10; ++r)
        app->Write(1, r, std::u16string(size_t(r), u'k'));
    view_Redraw();
    Smudge(15, 5); // on screen row 6, which stays in sight
    app->Run([] { movecursor(1, 13); });
    view_Redraw();
    EXPECT_EQ(Pane(0)->rowOffset, 3);
    EXPECT_TRUE(Smudged(15, 2)) << "the drawn pixels moved up three rows";
    EXPECT_EQ(Shown(0, 0, 5, 2), Expected({u"kkkk ", u"kkkkk"}));
    // Screen rows 10 to 13 (one with text, then none) drawn into the rows
    // the move uncovered.
    EXPECT_EQ(Shown(0, 6, 12, 4),
              Expected({u"kkkkkkkkkk  ", u"            ", u"            ", u"            "}));
}

TEST_F(Redraw, ACursorOnAWideCharactersSecondCellIsOnItsRightHalf) {
    ScreenThread* app = Show(20, 10);
    app->Write(1, 1, u"a\u4E2Db");
    // A host's cursor may stand there, where the window's own moves never
    // put it.
    app->Run([] { getscreen()->active->cursorColumn = 2; });
    view_Redraw();
    EXPECT_EQ(Pane(0)->cursorCellX, 8);
    EXPECT_EQ(Pane(0)->cursorCellWidth, 4);
}

TEST_F(Redraw, IncrementsScrollByWholeSteps) {
    view_Settings().shift = false;
    view_Settings().incrementUse = true;
    view_Settings().incrementX = 5;
    viewmgr_Reload();
    ScreenThread* app = Show(40, 10);
    app->Write(1, 1, u"0123456789abcdefghijklmnopqrstuvwxyz");
    app->Run([] { movecursor(20, 1); }); // the last column shown
    view_Redraw();
    EXPECT_EQ(Pane(0)->columnOffset, 0);
    app->Run([] { movecursor(21, 1); }); // one column past the right edge
    view_Redraw();
    EXPECT_EQ(Pane(0)->columnOffset, 5);
    EXPECT_EQ(Shown(0, 0, 20, 1), Expected({u"56789abcdefghijklmno"}));
}

TEST_F(Redraw, ShiftShowsMoreTextOnceTheScreenIsStill) {
    ScreenThread* app = Show(20, 20);
    for (int r = 1; r <= 15; ++r)
        app->Write(1, r, u"t");
    app->Run([] { movecursor(1, 20); });
    clockOffset = 2000;
    view_Redraw();
    ASSERT_EQ(Pane(0)->rowOffset, 10) << "followed the cursor to the last row";
    clockOffset = 0;
    app->Run([] { movecursor(2, 15); }); // on the last row with text
    view_Redraw();
    EXPECT_EQ(Pane(0)->rowOffset, 10) << "the screen changed just now";
    EXPECT_TRUE(view_NeedsRedraw()) << "decided again later";
    clockOffset = 4000;
    view_Redraw();
    EXPECT_EQ(Pane(0)->rowOffset, 5) << "the five blank rows at the bottom gave way";
    EXPECT_EQ(Shown(0, 0, 1, 10),
              Expected({u"t", u"t", u"t", u"t", u"t", u"t", u"t", u"t", u"t", u"t"}));
}

// A wide character is drawn over its two cells: with its glyph when the
// font has one, else with the replacement glyph (a 3 x 4 box) doubled to
// span both; what follows it is drawn at its own column.
TEST_F(Redraw, WideCharactersAreDrawnOverTheirTwoCells) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<std::string> shown; // cells 1 to 6 of the row
    } cases[] = {
        {"a glyph of its own", u"\u4E00X",
         {"........###.............", "###########.............", "........###.............",
          "........###............."}},
        {"the replacement, twice as wide", u"\u56FDX",
         {"######..###.............", "######..###.............", "######..###.............",
          "######..###............."}},
        {"one of each, then text", u"\u56FD\u4E00XY",
         {"######..........###.###.", "######..###########.###.", "######..........###.###.",
          "######..........###.###."}},
    };
    ScreenThread* app = Show(20, 10);
    int row = 1;
    for (const Case& c : cases) {
        app->Write(1, row, c.text);
        view_Redraw();
        EXPECT_EQ(Shown(0, row - 1, 6, 1), c.shown) << c.what;
        ++row;
    }
}

// A pane taller than its screen shows the margin row once, at its bottom:
// below the screen's other rows there is only paper.
TEST_F(Redraw, TheMarginRowShowsOnceAtThePanesBottom) {
    view_Settings().shift = false;
    viewmgr_Reload();
    screens.push_back(std::make_unique<ScreenThread>("aaaa", 20, 5, "A"));
    ScreenThread* app = screens.back().get();
    app->Run([] { ASSERT_EQ(setmargin(1), OSL_OK); });
    ASSERT_EQ(viewinit("aaaa", true, app->screen, 0), 0);
    view_ShowInPane(view_Slot(1), true);
    app->Write(1, 4, u"text");
    app->Write(1, 5, u"msg");
    std::vector<std::u16string> rows(10, std::u16string(20, u' '));
    rows[3].replace(0, 4, u"text");
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "margin on" : "margin off");
        app->Run([on] { on ? marginon() : marginoff(); });
        view_Redraw();
        std::vector<std::u16string> expected = rows;
        expected[on ? 9 : 4].replace(0, 3, u"msg");
        EXPECT_EQ(Shown(0, 0, 20, 10), Expected(expected));
    }
}

TEST_F(Redraw, BorderedWindowsShowIdTitleAndCorners) {
    ScreenThread* app = Show(20, 10);
    app->Write(1, 1, u"bbbbbbbbbbbbbbbbbbbb");
    app->Run([] {
        unistring* title = uni_FromAscii(nullptr, "Ti");
        win_Open(2, 1, 12, 4, title, 7, 1, true);
        buf_Free(title);
        scr_putwchs(getscreen(), u"in", 2);
    });
    view_Redraw();
    const char16_t h = 0x2500, v = 0x2502;
    std::u16string top = u"b";
    top += {0x250C, h, u'0', u'7', h, u'T', u'i'};
    top += std::u16string(4, h);
    top += char16_t(0x2510);
    top += u"bbbbbbb";
    std::u16string middle = u" ";
    middle += v;
    middle += u"in        ";
    middle += v;
    EXPECT_EQ(Shown(0, 0, 20, 1), Expected({top}));
    EXPECT_EQ(Shown(0, 1, 13, 1), Expected({middle}));
    std::u16string bottom = u" ";
    bottom += char16_t(0x2514);
    bottom += std::u16string(10, h);
    bottom += char16_t(0x2518);
    EXPECT_EQ(Shown(0, 3, 13, 1), Expected({bottom}));

    // An id of 90 or more: the title from the third cell.
    app->Run([] {
        unistring* title = uni_FromAscii(nullptr, "Ti");
        win_Open(2, 6, 8, 3, title, 95, 1, true);
        buf_Free(title);
    });
    view_Redraw();
    std::u16string high = u" ";
    high += {0x250C, h, u'T', u'i', h, h, h, 0x2510};
    EXPECT_EQ(Shown(0, 5, 9, 1), Expected({high}));
}

} // namespace

namespace {

// The redraw and taps read a screen under its lock while its task writes,
// scrolls and opens and destroys windows on it: nothing freed or half
// written is read, and once the writing stops an ordinary redraw leaves
// the same pixels as a full one.
TEST_F(Redraw, DrawingWhileTheScreenChangesCatchesUp) {
    ScreenThread* app = Show(20, 10);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            app->Run([i] {
                const std::u16string line =
                    u"line " + std::u16string(size_t(i % 13), u'x') + u"\r\n";
                scr_putwchs(getscreen(), line.data(), int(line.size()));
                if (i % 10 == 0) win_Open(3, 2, 8, 4, nullptr, 40, 1, true);
                if (i % 10 == 5) destroywindow(40);
            });
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < 3) {
        view_Redraw();
        view_Tap(9, 9);
        ++rounds;
    }
    writer.join();
    app->Run([] {}); // every change is in
    view_Redraw();
    const std::vector<std::string> incremental = Shown(0, 0, 20, 10);
    view_ApplyLayout(nullptr);
    view_Redraw();
    EXPECT_EQ(incremental, Shown(0, 0, 20, 10));
}

} // namespace

TEST_F(Redraw, AScreenMadeNarrowerOrShorterLeavesNoneOfItsOldPixels) {
    view_Settings().shift = false; // the view stays at the origin
    viewmgr_Reload();
    ScreenThread* app = Show(20, 10);
    // 19 columns of each row: the 20th would wrap and scroll.
    const std::vector<std::u16string> full(10, std::u16string(19, u'x') + u' ');
    // Each size the screen is made again at: the pane's cells it no longer
    // covers show paper.
    const struct {
        int columns, rows;
    } kSizes[] = {{10, 10}, {20, 4}, {6, 3}};
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        app->Run([] { ASSERT_EQ(makescreen(20, 10, "aaaa", ""), 0); });
        for (int row = 1; row <= 10; ++row)
            app->Write(1, row, full[0].substr(0, 19));
        view_Redraw();
        ASSERT_EQ(Shown(0, 0, 20, 10), Expected(full));
        app->Run([&] { ASSERT_EQ(makescreen(size.columns, size.rows, "aaaa", ""), 0); });
        app->Write(1, 1, u"y");
        view_Redraw();
        std::vector<std::u16string> rows(10, std::u16string(20, u' '));
        rows[0][0] = u'y';
        EXPECT_EQ(Shown(0, 0, 20, 10), Expected(rows));
    }
}

namespace {

// A resize of the window while the refresh thread draws: the surface, the
// display record and the layout change under the view mutex that the
// redraw holds (the ThreadSanitizer run checks the sharing).
TEST_F(Redraw, ResizesWhileTheRefreshThreadDraws) {
    ScreenThread* app = Show(20, 6);
    for (int row = 1; row <= 6; ++row)
        app->Write(1, row, u"text on every row");
    std::atomic<bool> stop{false};
    std::thread refresh([&] {
        while (!stop.load()) {
            {
                ViewLock hold;
                view_Current()->fullRedraw = true;
            }
            view_Redraw();
            std::this_thread::yield();
        }
    });
    const struct {
        int width, height;
    } sizes[] = {{120, 60}, {80, 40}, {44, 24}, {160, 12}};
    constexpr int kResizes = 16;
    for (int i = 0; i < kResizes; ++i) {
        const auto& size = sizes[i % 4];
        view_ResizeDisplay(display.get(), size.width, size.height, true);
        std::this_thread::yield();
    }
    stop = true;
    refresh.join();
    const auto& last = sizes[(kResizes - 1) % 4];
    EXPECT_EQ(display_Record()->displayWidth, last.width);
    EXPECT_EQ(display_Record()->displayHeight, last.height);
    EXPECT_EQ(display->Width(), last.width);
    const ViewEntry* pane = view_CurrentLayout().pane[0];
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->width, last.width) << "the layout follows the last size";
    EXPECT_EQ(pane->height, last.height);
}

// A resize waits for the redraw under way: neither the surface nor the
// display record changes while the view mutex is held.
TEST_F(Redraw, AResizeWaitsForTheRedrawUnderWay) {
    Show(20, 10);
    std::thread resize;
    {
        ViewLock hold; // as the redraw holds it
        resize = std::thread([this] { view_ResizeDisplay(display.get(), 120, 60, true); });
        // What the resize would do before it has the mutex shows within
        // this bound; the mended resize shows nothing.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        bool changed = false;
        while (!changed && std::chrono::steady_clock::now() < until) {
            changed = display->Width() != 80 || display_Record()->displayWidth != 80;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(changed) << "the display changed under the redraw";
    }
    resize.join();
    EXPECT_EQ(display_Record()->displayWidth, 120);
    EXPECT_EQ(view_CurrentLayout().pane[0]->width, 120);
}

} // namespace
