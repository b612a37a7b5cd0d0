// Screens and windows: making and re-making, the registry, the stamp
// counter, window stacks, pop-ups, the state calls, dumps, the font-size
// map and the view release on destruction.
#include "cfg/cfg.h"
#include "win/scrRegistry.h"
#include "win/scrStamp.h"
#include "win/winPresentation.h"
#include "win/winServices.h"
#include "win_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace {

using wintest::LogCapture;
using wintest::ScreenTasks;
using wintest::ScreenTest;

// A presentation manager that counts status-region signals and keeps the
// requests it is given until the test lets them go.
class FakePresentation : public winPresentation {
public:
    // Takes over as the presentation manager for the object's lifetime; the manager it displaces
    // is remembered, so nested or later tests find things as they were.
    FakePresentation() { previous = win_SetPresentation(this); }
    ~FakePresentation() override {
        // Stepping down comes before the drop: a message delivered after it would sit in kept with
        // nobody left to delete it.
        win_SetPresentation(previous);
        DropAll();
    }
    // Takes ownership of the message and reports success without handling it, so the sender's
    // request stays open until DropAll deletes it.
    oslStatus Deliver(WindowingMsg* m) override {
        std::lock_guard<std::mutex> hold(lock);
        kept.push_back(m);
        return OSL_OK;
    }
    void StatusRegionChanged() override { ++statusSignals; }
    void DropAll() {
        std::vector<WindowingMsg*> drop;
        {
            // Only the swap happens under the lock; the deletes run on the local list, so a
            // message's destructor does not run with this mutex held.
            std::lock_guard<std::mutex> hold(lock);
            drop.swap(kept);
        }
        for (WindowingMsg* m : drop)
            delete m;
    }
    size_t Kept() {
        std::lock_guard<std::mutex> hold(lock);
        return kept.size();
    }
    // Atomic because signals are counted without taking the lock.
    std::atomic<int> statusSignals{0};

private:
    // Borrowed: it is put back by the destructor, not deleted.
    winPresentation* previous;
    std::mutex lock;
    // Owned messages, guarded by lock; DropAll can run on another thread than the test's.
    std::vector<WindowingMsg*> kept;
};

// --- Making screens -----------------------------------------------------------

TEST(Screen, SizeLimitsAndIds) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    // 133 columns and 61 rows are each one past the largest screen, 132 x 60, which is made below.
    // A refused size leaves the thread without a screen.
    EXPECT_EQ(makescreen(133, 25, "Big1", ""), WIN_BAD_ARGUMENT);
    EXPECT_EQ(makescreen(80, 61, "Big1", ""), WIN_BAD_ARGUMENT);
    EXPECT_EQ(getscreen(), nullptr);
    ASSERT_EQ(makescreen(132, 60, "Big1", ""), 0);
    EXPECT_EQ(screencolumns(), 132);
    EXPECT_EQ(screenrows(), 60);
    ScreenRecord* s = getscreen();
    ASSERT_NE(s, nullptr);
    // Window 0 covers the screen and is the only window.
    ASSERT_NE(s->active, nullptr);
    EXPECT_EQ(s->active->id, 0u);
    EXPECT_EQ(s->visibleBottom, s->active);
    // Window 0 has no border, so its inner width is the full 132 columns.
    EXPECT_EQ(s->active->innerColumns, 132);
    EXPECT_EQ(s->refreshInhibit, 0);
    EXPECT_EQ(s->foreground, 0);
    EXPECT_EQ(s->background, 7);
    scr_Destroy();
    EXPECT_EQ(getscreen(), nullptr);
    scr_Destroy(); // harmless without a screen

    // The last argument replaces the final character of the id: "Cnsl" with "2" becomes "Cns2".
    // The screens made with "" keep their id whole.
    ASSERT_EQ(makescreen(80, 25, "Cnsl", "2"), 0);
    // Four characters of id and the closing zero.
    char id[5] = {};
    getscreenid(id);
    EXPECT_STREQ(id, "Cns2");
    ScreenRecord* found = nullptr;
    EXPECT_EQ(scrreg_Find("Cns2", &found), OSL_OK);
    EXPECT_EQ(found, getscreen());
    // Only the composed id is registered, so the name as passed in finds nothing.
    EXPECT_EQ(scrreg_Find("Cnsl", &found), OSL_NOT_FOUND);
    scr_Destroy();
    EXPECT_EQ(scrreg_Find("Cns2", &found), OSL_NOT_FOUND);
}

TEST(Screen, RemakingReplacesTheWindowsInPlace) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    ASSERT_EQ(makescreen(80, 25, "Rmak", ""), 0);
    ScreenRecord* s = getscreen();
    int slot = s->registrySlot;
    // Taking id 7 moves the next id on to 8, so finding it at 1 after the re-make shows that the
    // counter started over.
    ASSERT_NE(win_Open(2, 2, 10, 5, nullptr, 7, 1, true), nullptr);
    ASSERT_EQ(scr_ViewAttach(s), OSL_OK);
    // The old queue's labels go with it (a leak shows under the sanitizer).
    s->input.labels = new SoftKeyLabel{nullptr, 0xE001, u"old"};
    ASSERT_EQ(makescreen(40, 10, "Rmak", ""), 0);
    EXPECT_EQ(s->input.labels, nullptr);
    EXPECT_GE(s->input.mutex, 0);
    EXPECT_EQ(getscreen(), s); // the same record, slot and view
    EXPECT_EQ(s->registrySlot, slot);
    EXPECT_EQ(s->columns, 40);
    // Top and bottom of the visible list being the same window means that just one is left.
    EXPECT_EQ(s->visibleTop, s->visibleBottom);
    EXPECT_EQ(s->active->id, 0u);
    EXPECT_EQ(s->hiddenTop, nullptr);
    EXPECT_EQ(s->nextWindowId, 1u);
    EXPECT_EQ(win_Find(7), nullptr);
    EXPECT_EQ(s->refreshInhibit, 0);
    // A failing re-make leaves the screen as it was.
    EXPECT_EQ(makescreen(200, 10, "Rmak", ""), WIN_BAD_ARGUMENT);
    EXPECT_EQ(s->columns, 40);
    // The view attached above must go first; otherwise scr_Destroy would wait for it until its
    // time limit.
    scr_ViewRelease(s);
    scr_Destroy();
}

// Gives a four-character id for 0 to 999, for example 7 becomes "S007"; the buffer has room for
// just that and the closing zero.
std::string Numbered(int i) {
    char id[5];
    snprintf(id, sizeof id, "S%03d", i);
    return id;
}

// The system's screens and one for each of the twenty applications fit;
// one more does not.
TEST(Screen, TheRegistryHoldsTheSystemScreensAndTwentyApplications) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    // Reservations outlive the test that made them, and one left behind would take room from the
    // count below.
    scrreg_testing::ClearReservations();
    LogCapture log;
    {
        // The screens live as long as this object; once the block ends, S000 is no longer found in
        // the registry.
        ScreenTasks screens;
        for (int i = 0; i < SCRREG_RESIDENT + 20; ++i)
            ASSERT_EQ(screens.Make(Numbered(i)), 0) << i;
        EXPECT_EQ(makescreen(20, 5, "More", ""), WIN_NO_MEMORY);
        EXPECT_EQ(getscreen(), nullptr);
        EXPECT_NE(log.Text().find("makescreen: failed to register screen\n"), std::string::npos);
        // Emptied so that the log holds nothing but the list, whose heading is then expected at
        // position 0.
        log.Clear();
        scrreg_List();
        std::string list = log.Text();
        EXPECT_EQ(list.rfind("Screen ids:\n", 0), 0u);
        EXPECT_NE(list.find("    S000\n"), std::string::npos);
        // Numbering starts at 0, so the last screen that fits is SCRREG_RESIDENT + 19.
        EXPECT_NE(list.find("    " + Numbered(SCRREG_RESIDENT + 19) + "\n"), std::string::npos);
    }
    ScreenRecord* found = nullptr;
    EXPECT_EQ(scrreg_Find("S000", &found), OSL_NOT_FOUND);
}

// Room reserved for an id is kept whoever asks first: other screens find
// the registry full while it waits, and only the first screen of the id
// takes it.
TEST(Screen, ReservedRoomIsKeptForItsId) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    scrreg_testing::ClearReservations();
    ASSERT_EQ(scrreg_Reserve("PMGR"), OSL_OK);
    ASSERT_EQ(scrreg_Reserve("Tbar"), OSL_OK);
    ASSERT_EQ(scrreg_Reserve("Tbar"), OSL_OK); // still one
    {
        ScreenTasks screens;
        // Made before its id is reserved: the reservation then counts the room S000 already has
        // instead of asking for another.
        ASSERT_EQ(screens.Make("S000"), 0);
        EXPECT_EQ(scrreg_Reserve("S000"), OSL_OK); // its screen is there
        // With S000 this makes SCRREG_SLOTS - 2 screens. The two rooms left are those kept for
        // PMGR and Tbar, so an id without a reservation is refused although slots are empty.
        for (int i = 1; i < SCRREG_SLOTS - 2; ++i)
            ASSERT_EQ(screens.Make(Numbered(i)), 0) << i;
        EXPECT_EQ(screens.Make("More"), WIN_NO_MEMORY);
        EXPECT_EQ(scrreg_Reserve("Calc"), OSL_OUT_OF_SPACE); // no room left to keep
        EXPECT_EQ(screens.Make("Tbar"), 0);
        EXPECT_EQ(screens.Make("Tbar"), WIN_NO_MEMORY); // the last room is PMGR's
        EXPECT_EQ(screens.Make("PMGR"), 0);
    }
    // Gone, a reserved screen's room is kept again.
    {
        ScreenTasks screens;
        // Three ids now hold reservations, PMGR, Tbar and S000, and none of their screens exists
        // here, so only SCRREG_SLOTS - 3 others fit.
        for (int i = 1; i <= SCRREG_SLOTS - 3; ++i) // S000 is reserved now
            ASSERT_EQ(screens.Make(Numbered(i)), 0) << i;
        EXPECT_EQ(screens.Make("More"), WIN_NO_MEMORY);
        EXPECT_EQ(screens.Make("Tbar"), 0);
    }
    // PMGR, Tbar and S000 are still reserved; these four bring the number to seven, and the eighth
    // is refused.
    for (const char* id : {"Rsv4", "Rsv5", "Rsv6", "Rsv7"})
        EXPECT_EQ(scrreg_Reserve(id), OSL_OK) << id;
    EXPECT_EQ(scrreg_Reserve("Rsv8"), OSL_OUT_OF_SPACE); // SCRREG_RESIDENT ids at most
    // Rooms left reserved would make the registry look smaller to the tests that follow.
    scrreg_testing::ClearReservations();
}

// --- Stamps -------------------------------------------------------------------

TEST(Stamp, CountsWrapsAndCompares) {
    uint32_t now = scr_NextStamp();
    EXPECT_EQ(scr_NextStamp(), now + 1);
    // The counter holds the last stamp given out, so from 0xFFFFFFFE the next is 0xFFFFFFFF, and
    // the one after skips 0 and goes to 1.
    scr_testing::SetStampCounter(0xFFFFFFFEu);
    EXPECT_EQ(scr_NextStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(scr_NextStamp(), 1u); // never 0
    // Puts the counter past the two stamps taken at the start, so that later stamps go on growing
    // instead of restarting from 1.
    scr_testing::SetStampCounter(now + 2);

    struct Case {
        uint32_t a, b;
        bool newer;
    };
    // The larger stamp is newer unless the two lie more than 0x9A7EC800 apart; then the smaller
    // one counts as given out after a wrap. For 1 against 0xFFFFFFF0 the distance is 0xFFFFFFEF,
    // so 1 is newer. A distance of exactly 0x9A7EC800 is not yet a wrap.
    const Case cases[] = {
        {5, 3, true},
        {3, 5, false},
        {3, 3, false},
        {1, 0xFFFFFFF0u, true},           // wrapped
        {0x10, 0x10 + 0x9A7EC801u, true}, // just past the wrap distance
        {0x10, 0x10 + 0x9A7EC800u, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scr_StampIsNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// --- Windows --------------------------------------------------------------------

class Windows : public ScreenTest {};

TEST_F(Windows, IdsBordersAndSizes) {
    LogCapture log;
    // The arguments are column and row counted from 1, outer width and height, title, id, border
    // and visibility. Id 0 asks for the screen's next id.
    WindowRecord* a = win_Open(1, 1, 10, 5, nullptr, 0, 1, true);
    WindowRecord* b = win_Open(1, 1, 10, 2, nullptr, 0, 1, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(a->border, 1);
    // Five rows less one border row at the top and one at the bottom.
    EXPECT_EQ(a->innerRows, 3);
    EXPECT_EQ(b->id, 2u);
    EXPECT_EQ(b->border, 0); // too small for a border
    EXPECT_EQ(screen->nextWindowId, 3u);
    // An explicit id above the counter pulls the counter along: after 7 the next automatic id is
    // 8, not 3.
    ASSERT_NE(win_Open(1, 1, 5, 5, nullptr, 7, 0, false), nullptr);
    WindowRecord* next = win_Open(1, 1, 5, 5, nullptr, 0, 0, false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id, 8u);

    // Column 75 with 10 columns would end at column 84 of 80.
    EXPECT_EQ(win_Open(75, 1, 10, 5, nullptr, 0, 0, true), nullptr); // past the right edge
    EXPECT_EQ(win_Open(0, 1, 10, 5, nullptr, 0, 0, true), nullptr);
    EXPECT_EQ(win_Open(1, 1, 0, 5, nullptr, 0, 0, true), nullptr);
    EXPECT_NE(log.Text().find("win_CreateWindow: Cannot create zero size window\n"),
              std::string::npos);

    // A window of an id that exists replaces it.
    WindowRecord* again = win_Open(3, 3, 6, 4, nullptr, 7, 0, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(win_Find(7), again);
    // Positions are stored from 0, so column 3 and row 3 become 2 and 2.
    EXPECT_EQ(again->column, 2);
    EXPECT_EQ(again->row, 2);
}

TEST_F(Windows, NewWindowsInheritTheActiveWindowsTextState) {
    // Both values are set before the window is opened, as it takes over the text state of the
    // window active at that moment.
    ASSERT_EQ(settextbits1(0), 0);
    ASSERT_EQ(setattr(0x42), 0);
    WindowRecord* w = win_Open(1, 1, 10, 5, nullptr, 0, 0, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->textBits1, 0u);
    // The test does not set these bits; 11 is the value the dump test below expects as 0xb.
    EXPECT_EQ(w->textBits2, 11u);
    EXPECT_EQ(w->attribute, 0x42);
    EXPECT_EQ(screen->active, w);
}

TEST_F(Windows, ShowingAndHidingStampTheCoveredRows) {
    // A copy, because the stamps are changed in place by the calls that follow.
    std::vector<uint32_t> before(screen->rowStamps, screen->rowStamps + 25);
    // Row 3 with three rows covers indexes 2 to 4. Opened hidden, the window covers nothing yet,
    // so no row may be stamped.
    WindowRecord* hidden = win_Open(1, 3, 10, 3, nullptr, 0, 0, false);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(screen->rowStamps, screen->rowStamps + 25), before);

    uint32_t sequence = screen->sequence;
    ASSERT_EQ(win_ShowHide(hidden->id, 1), OSL_OK);
    EXPECT_TRUE(hidden->visible);
    EXPECT_GT(screen->sequence, sequence);
    for (int r = 0; r < 25; ++r) {
        if (r >= 2 && r <= 4)
            EXPECT_GT(screen->rowStamps[r], before[size_t(r)]) << r;
        else
            EXPECT_EQ(screen->rowStamps[r], before[size_t(r)]) << r;
    }
    EXPECT_EQ(screen->rowStamps[2], screen->rowStamps[4]); // one stamp for the window

    // Moving a visible window stamps where it was and where it goes.
    std::vector<uint32_t> shown(screen->rowStamps, screen->rowStamps + 25);
    // Unlike win_Open, win_Move counts from 0: row 20 puts the window on indexes 20 to 22. Index 3
    // is stamped for the place it left, and 10, in neither place, keeps its stamp.
    ASSERT_EQ(win_Move(hidden->id, 0, 20), OSL_OK);
    EXPECT_TRUE(hidden->visible);
    EXPECT_GT(screen->rowStamps[3], shown[3]);
    EXPECT_GT(screen->rowStamps[21], shown[21]);
    EXPECT_EQ(screen->rowStamps[10], shown[10]);
    EXPECT_EQ(win_Move(99, 0, 0), OSL_NOT_FOUND);
}

TEST_F(Windows, PopUpsAndTheActiveWindow) {
    // Failure is reported as id 0, which cannot be mistaken for a pop-up because window 0 is the
    // screen's own. A width of 81 is one more than the screen has.
    EXPECT_EQ(createpopup(0, 5, 0, "none"), 0u);
    EXPECT_EQ(createpopup(81, 5, 0, "none"), 0u);
    uint32_t id = createpopup(20, 6, 0, "Help");
    ASSERT_NE(id, 0u);
    WindowRecord* popup = win_Find(id);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->visible);
    EXPECT_EQ(popup->border, 1);
    EXPECT_EQ(uni_Count(popup->title), 4);
    EXPECT_EQ(screen->active->id, 0u); // the top visible window stays active

    EXPECT_EQ(showwindowat(id, 5, 25), nullptr); // row must stay below the last
    EXPECT_EQ(showwindowat(id, 0, 5), nullptr);
    // Column 5 and row 3 are counted from 1 and stored as 4 and 2. Showing the pop-up also puts it
    // on top and makes it active; hiding it hands the active place back to window 0.
    ASSERT_EQ(showwindowat(id, 5, 3), popup);
    EXPECT_TRUE(popup->visible);
    EXPECT_EQ(popup->column, 4);
    EXPECT_EQ(popup->row, 2);
    EXPECT_EQ(screen->visibleTop, popup);
    EXPECT_EQ(screen->active, popup);

    ASSERT_EQ(hidewindow(id), popup);
    EXPECT_FALSE(popup->visible);
    EXPECT_EQ(screen->active->id, 0u);

    // popwall leaves only window 0 visible.
    ASSERT_NE(win_Open(1, 1, 5, 5, nullptr, 0, 0, true), nullptr);
    ASSERT_NE(win_Open(1, 1, 5, 5, nullptr, 0, 0, true), nullptr);
    ASSERT_EQ(win_ShowHide(id, 1), OSL_OK);
    EXPECT_EQ(popwall(), 0);
    EXPECT_EQ(screen->visibleTop, screen->visibleBottom);
    EXPECT_EQ(screen->visibleTop->id, 0u);
    EXPECT_EQ(screen->active->id, 0u);
    // popwall hides windows but does not destroy them: the two opened above and the pop-up are the
    // three in the hidden list.
    int hidden = 0;
    for (WindowRecord* w = screen->hiddenTop; w != nullptr; w = w->next)
        ++hidden;
    EXPECT_EQ(hidden, 3);

    EXPECT_EQ(destroywindow(99), OSL_NOT_FOUND);
    EXPECT_EQ(destroywindow(id), OSL_OK);
    EXPECT_EQ(win_Find(id), nullptr);
    EXPECT_EQ(win_Select(id), OSL_NOT_FOUND);
}

TEST_F(Windows, DestroyingAListedWindowByPointerUnlinksIt) {
    WindowRecord* a = win_Open(1, 1, 5, 5, nullptr, 0, 0, true);
    WindowRecord* b = win_Open(1, 1, 5, 5, nullptr, 0, 0, true);
    ASSERT_NE(b, nullptr);
    // Read while b is alive, for use in the call that destroys it.
    uint32_t bId = b->id;
    // Given while still in the visible list (and active): no dangling link.
    EXPECT_EQ(win_DestroyWindow(a, a->id), OSL_OK);
    EXPECT_EQ(win_DestroyWindow(b, bId), OSL_OK);
    EXPECT_EQ(screen->visibleTop, screen->visibleBottom);
    // b was the top and active window, so both pointers must fall back to window 0, and window 0
    // must not keep a link to a freed neighbour.
    EXPECT_EQ(screen->active, screen->visibleTop);
    EXPECT_EQ(screen->visibleTop->previous, nullptr);
    ASSERT_EQ(win_DestroyAll(nullptr), OSL_OK);
    EXPECT_EQ(screen->visibleTop, nullptr);
    EXPECT_EQ(screen->active, nullptr);
    // With no active window there is nowhere to write, and the call has to report that instead of
    // following the null pointer.
    EXPECT_EQ(putch('x'), WIN_FAILURE);
}

TEST_F(Windows, Regions) {
    // The region is given as first and last row counted from 1 and needs at least two rows, within
    // 1 to 25.
    EXPECT_EQ(win_SetRegion(5, 5), OSL_BAD_PARAMETER);
    EXPECT_EQ(win_SetRegion(0, 5), OSL_BAD_PARAMETER);
    EXPECT_EQ(win_SetRegion(5, 26), OSL_BAD_PARAMETER);
    EXPECT_EQ(setregion(1, 5, 80, 5), WIN_BAD_ARGUMENT);
    // Moves the cursor away from the corner, so that its return to (1, 1) below is the work of
    // win_SetRegion.
    ASSERT_EQ(movecursor(3, 3), 0);
    ASSERT_EQ(win_SetRegion(5, 20), OSL_OK);
    WindowRecord* w = Active();
    // Tops are stored from 0 and bottoms as the row after the last: rows 5 to 20 become 4 and 20,
    // sixteen rows.
    EXPECT_EQ(w->activeTop, 4);
    EXPECT_EQ(w->activeBottom, 20);
    EXPECT_EQ(w->scrollTop, 4);
    EXPECT_EQ(w->scrollBottom, 20);
    EXPECT_EQ(cursorcolumn(), 1);
    EXPECT_EQ(cursorrow(), 1);

    // Scroll rows are counted within the active region, which starts at index 4. Row 5 is
    // therefore index 8, with 9 as the end; row 17 would end at 21, past the active end of 20.
    EXPECT_EQ(setscrollregion(5, 5), 0); // one row is enough here
    EXPECT_EQ(w->scrollTop, 8);
    EXPECT_EQ(w->scrollBottom, 9);
    EXPECT_EQ(setscrollregion(2, 17), WIN_BAD_ARGUMENT); // past the active bottom
    EXPECT_EQ(setscrollregion(0, 3), WIN_BAD_ARGUMENT);
    EXPECT_EQ(setscrollregion(6, 5), WIN_BAD_ARGUMENT);
}

// --- Screen state ---------------------------------------------------------------

class State : public ScreenTest {};

TEST_F(State, MarginFontMovesAnchorAndCounters) {
    EXPECT_EQ(setmargin(81), OSL_BAD_PARAMETER);
    // A margin without a size cannot be switched on, so setmargin has to come first.
    EXPECT_EQ(marginon(), WIN_FAILURE); // size 0
    ASSERT_EQ(setmargin(2), OSL_OK);
    // The sequence number tells whether a call changed the screen: it grows when the margin goes
    // on and stays put when the call had nothing to do.
    uint32_t sequence = screen->sequence;
    EXPECT_EQ(marginon(), 0);
    EXPECT_TRUE(screen->marginOn);
    EXPECT_GT(screen->sequence, sequence);
    sequence = screen->sequence;
    EXPECT_EQ(marginon(), 0); // already on: no change
    EXPECT_EQ(screen->sequence, sequence);
    EXPECT_EQ(marginoff(), 0);
    EXPECT_FALSE(screen->marginOn);

    EXPECT_EQ(setfont(3), 0);
    sequence = screen->sequence;
    EXPECT_EQ(setfont(3), 0);
    EXPECT_EQ(screen->sequence, sequence);
    EXPECT_EQ(screen->fontRequested, 3);

    EXPECT_EQ(setanchor(81, 1), WIN_FAILURE);
    // This anchor is accepted, yet a move is refused while it stands. With 0 as the first
    // coordinate the request goes through and raises both move flags.
    EXPECT_EQ(setanchor(3, 4), 0);
    EXPECT_EQ(requestmove(), WIN_FAILURE);
    EXPECT_EQ(setanchor(0, 4), 0);
    EXPECT_EQ(requestmove(), 0);
    EXPECT_TRUE(screen->hMoveRequest && screen->vMoveRequest);
    EXPECT_EQ(clearanchor(), 0);
    EXPECT_FALSE(screen->anchorOn);

    EXPECT_EQ(allowrefresh(), 0);
    EXPECT_EQ(screen->refreshInhibit, 0); // never below 0
    // Inhibits are counted, so two of them need two allows before refreshing may start again.
    inhibitrefresh();
    inhibitrefresh();
    EXPECT_EQ(screen->refreshInhibit, 2);
    allowrefresh();
    allowrefresh();
    EXPECT_EQ(screen->refreshInhibit, 0);
    inhibitscroll();
    sequence = screen->sequence;
    allowscroll();
    EXPECT_EQ(screen->scrollInhibit, 0);
    // Lifting the scroll inhibit counts as a change of the screen, so the sequence moves on.
    EXPECT_GT(screen->sequence, sequence);

    EXPECT_EQ(setaccessbits(0x1234), 0);
    EXPECT_EQ(screen->accessBits, 0x1234);
}

TEST_F(State, EqualColoursGetTheContrastingForeground) {
    struct Case {
        int fg, bg, wantFg;
    };
    // When both colours are equal the foreground becomes 7 minus the background: 2 gives 5, 3
    // gives 4 and 0 gives 7. Colours that differ, such as 1 on 4, are left alone.
    const Case cases[] = {{2, 2, 5}, {3, 3, 4}, {0, 0, 7}, {1, 4, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(setcolours(c.fg, c.bg), 0);
        EXPECT_EQ(screen->foreground, c.wantFg);
        EXPECT_EQ(screen->background, c.bg);
    }
}

TEST_F(State, ForegroundScreen) {
    FakePresentation presentation;
    // An unknown id changes nothing, so no status-region signal may be sent for it.
    EXPECT_EQ(setforeground("None"), OSL_NOT_FOUND);
    EXPECT_EQ(presentation.statusSignals.load(), 0);
    EXPECT_EQ(setforeground("Test"), OSL_OK);
    EXPECT_EQ(presentation.statusSignals.load(), 1);
    EXPECT_EQ(scr_SelectForeground("Test"), screen);
    EXPECT_EQ(scrreg_Foreground(), screen);
    // The screen comes back with its lock held, and the caller has to unlock it.
    ScreenRecord* locked = scrreg_ForegroundLocked();
    EXPECT_EQ(locked, screen);
    scr_Unlock(locked);
}

TEST(Foreground, ADestroyedScreenStopsBeingTheForeground) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    ASSERT_EQ(makescreen(10, 5, "Fgnd", ""), 0);
    ASSERT_EQ(setforeground("Fgnd"), OSL_OK);
    scr_Destroy();
    EXPECT_EQ(scrreg_Foreground(), nullptr);
    // With no foreground screen the result is null and there is nothing to unlock.
    EXPECT_EQ(scrreg_ForegroundLocked(), nullptr);
}

// --- Settings -----------------------------------------------------------------

std::map<std::string, uint32_t>& FakeSettings() {
    static std::map<std::string, uint32_t> settings;
    return settings;
}

// Has the form of a setting reader. For an unknown key it leaves the value untouched and returns
// OSL_NOT_FOUND.
oslStatus ReadFake(const char* key, uint32_t* value) {
    auto it = FakeSettings().find(key);
    if (it == FakeSettings().end()) return OSL_NOT_FOUND;
    *value = it->second;
    return OSL_OK;
}

// Puts a number into the repository under a key given as text. A failing ASSERT leaves only this
// helper; the calling test carries on with the failure recorded.
void PutUint(const char* text, uint32_t value) {
    cfgKey key{};
    ASSERT_NE(cfg_stringToKey(&key, text), nullptr) << text;
    ASSERT_EQ(cfg_putUint(&key, value), OSL_OK) << text;
}

TEST(Settings, ReadThroughTheRepository) {
    uint32_t value = 0;
    EXPECT_EQ(win_ReadSetting("viewmgr.fontsize.integer", &value), OSL_OK);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(win_ReadSetting("viewmgr.background", &value), OSL_OK);
    EXPECT_EQ(value, 7u);
    EXPECT_NE(win_ReadSetting("viewmgr.no.such.key", &value), OSL_OK);
    EXPECT_EQ(mapfontsize(3), 3); // the map is off by default

    cfgKey use{};
    cfg_stringToKey(&use, "viewmgr.fontsize.use");
    // Turns the map on; until then a size comes back as it went in.
    ASSERT_EQ(cfg_putBool(&use, 1), OSL_OK);
    // Branch 2 now turns size 7 into 1.
    PutUint("viewmgr.fontsize.2.in", 7);
    PutUint("viewmgr.fontsize.2.out", 1);
    EXPECT_EQ(mapfontsize(7), 1);
    EXPECT_EQ(mapfontsize(3), 3); // branch 3 maps 3 to 3 by default

    // Equal view colours make the foreground contrasting.
    PutUint("viewmgr.foreground", 3);
    PutUint("viewmgr.background", 3);
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    // The colours are put before the screen is made, as it takes its own from them. Both are 3, so
    // the foreground becomes 7 - 3 = 4.
    ASSERT_EQ(makescreen(10, 5, "Colr", ""), 0);
    EXPECT_EQ(getscreen()->foreground, 4);
    EXPECT_EQ(getscreen()->background, 3);
    scr_Destroy();
    // Discards the values put above, so that other tests read the defaults again.
    ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
}

TEST(Settings, FontSizesMapThroughTheConfiguredBranches) {
    // The integer setting is the number of branches in use: with 3, only branches 0 to 2 are
    // searched, and the pair in branch 3 must have no effect.
    FakeSettings() = {{"viewmgr.fontsize.use", 1},  {"viewmgr.fontsize.integer", 3},
                      {"viewmgr.fontsize.0.in", 1}, {"viewmgr.fontsize.0.out", 4},
                      {"viewmgr.fontsize.1.in", 2}, {"viewmgr.fontsize.1.out", 6},
                      {"viewmgr.fontsize.2.in", 2}, {"viewmgr.fontsize.2.out", 9},
                      {"viewmgr.fontsize.3.in", 5}, {"viewmgr.fontsize.3.out", 8}};
    winSettingReader previous = win_SetSettingReader(&ReadFake);
    EXPECT_EQ(mapfontsize(1), 4);
    // Branches 1 and 2 both take size 2; the lower one gives 6, and the 9 of the other is not
    // reached.
    EXPECT_EQ(mapfontsize(2), 6); // the first match wins
    EXPECT_EQ(mapfontsize(5), 5); // branch 3 lies beyond the count
    // A size that no branch takes is returned unchanged.
    EXPECT_EQ(mapfontsize(7), 7);
    // The switch is read anew on the call, so size 1, mapped to 4 before, now stays 1.
    FakeSettings()["viewmgr.fontsize.use"] = 0;
    EXPECT_EQ(mapfontsize(1), 1);
    // Later tests would otherwise read their settings from the fake map.
    win_SetSettingReader(previous);
}

// --- Dumps --------------------------------------------------------------------

TEST_F(State, DumpShowsTheScreenAndItsWindows) {
    // Column 1 of row 2, which the dump counts from 0 and prints as row 1.
    ASSERT_EQ(movecursor(1, 2), 0);
    const std::u16string text = u"hi\u00e9";
    Write(text);
    // Opened after the text is written: the new window becomes the active one even while hidden,
    // and the text belongs in window 0. Its four rows less the border leave the two expected in
    // the dump.
    ASSERT_NE(win_Open(5, 5, 10, 4, nullptr, 0, 1, false), nullptr);
    // Raises the counter to 1, so that the dump has a value other than the usual 0 to show.
    inhibitrefresh();
    // Capturing starts here to keep the messages of the setup calls out of the text searched.
    LogCapture log;
    scr_Dump(screen);
    std::string out = log.Text();
    allowrefresh();
    // Each piece is looked for by itself, so other lines may stand between them. The three
    // characters have one attribute each, and the one outside ASCII is printed as an escape.
    const char* expected[] = {
        "    id: Test\n",
        "    rows: 25\n",
        "    columns: 80\n",
        "    margin: off\n",
        "    character set: 0xa\n",
        "    background colour: 7\n",
        "    refresh inhibit counter: 1\n",
        "    pending input: no\n",
        "    next window id: 2\n",
        "    active window id: 1\n",
        "    Hidden window:\n        id: 1\n        title: (none)\n",
        "    Visible window:\n        id: 0\n",
        "        border size: 1\n",
        "        rows within border: 2\n",
        "        text processing bits #2: 0xb\n",
        "        row 1:\n            length: 3\n            text: hi\\u00e9\n"
        "            attributes: 00 00 00 \n            buffer length: 80\n",
        "        row 0:\n            length: 0\n            text: (empty)\n",
    };
    for (const char* line : expected)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- in ---\n" << out;
    EXPECT_LT(out.find("Hidden window:"), out.find("Visible window:"));
}

// --- Destruction and the view ---------------------------------------------------

TEST(Destroy, WaitsUntilTheViewIsReleased) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    ASSERT_EQ(makescreen(10, 5, "View", ""), 0);
    ScreenRecord* s = getscreen();
    ASSERT_EQ(scr_ViewAttach(s), OSL_OK);
    std::atomic<bool> released{false};
    // Plays the presentation manager on its own thread. The 100 ms give scr_Destroy time to start
    // waiting; if it returned without waiting, released would still be false.
    std::thread manager([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The manager still reads the screen until it lets the view go.
        {
            // The lock is let go before the view is released, because the screen may be freed from
            // then on.
            ScreenLock hold(s);
            EXPECT_EQ(s->columns, 10);
        }
        // Set before the release: scr_Destroy may return as soon as the view is gone, and the
        // check after it must already see true.
        released = true;
        scr_ViewRelease(s);
    });
    scr_Destroy();
    EXPECT_TRUE(released.load());
    manager.join();
}

TEST(Destroy, WaitsForRequestsStillQueued) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    FakePresentation presentation;
    ASSERT_EQ(makescreen(10, 5, "Rqst", ""), 0);
    ScreenRecord* s = getscreen();
    // The fake manager keeps this message, so the screen has a request open when it is destroyed.
    ASSERT_EQ(scr_SendWindowing(WindowingMsg::VIEW_REMOVE, s, 0, 0, 0), 0);
    ASSERT_EQ(presentation.Kept(), 1u);
    std::atomic<bool> handled{false};
    std::thread manager([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set before the messages are deleted, since deleting the last one is what lets
        // scr_Destroy go on.
        handled = true;
        presentation.DropAll(); // handled and deleted
    });
    scr_Destroy();
    EXPECT_TRUE(handled.load());
    manager.join();
}

TEST(Destroy, GivesUpAfterTheLimitAndLeavesTheScreenToTheRelease) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    // 50 ms keeps the test short, as the view is deliberately held past the limit.
    scr_testing::SetViewWaitLimit(50);
    LogCapture log;
    ASSERT_EQ(makescreen(10, 5, "Stuk", ""), 0);
    ScreenRecord* s = getscreen();
    ASSERT_EQ(scr_ViewAttach(s), OSL_OK);
    scr_Destroy();
    // Giving up still detaches the screen: the thread has none and its id is out of the registry,
    // while the record itself stays for the view's holder.
    EXPECT_EQ(getscreen(), nullptr);
    ScreenRecord* found = nullptr;
    EXPECT_EQ(scrreg_Find("Stuk", &found), OSL_NOT_FOUND);
    EXPECT_NE(log.Text().find("scr_Destroy: the view of screen Stuk was not released in time\n"),
              std::string::npos);
    // Still readable by the manager, which frees it when it lets go.
    {
        ScreenLock hold(s);
        EXPECT_EQ(s->rows, 5);
    }
    // The last use of s: the record is freed here because scr_Destroy has already given up on it.
    scr_ViewRelease(s);
    // The short limit must not stay: the waiting tests above release after 100 ms, which 50 would
    // cut off.
    scr_testing::SetViewWaitLimit(2000);
}

TEST(Destroy, TheStandInHasNoViewsAndTakesEveryRequest) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    // A wait that should not happen would run out after 50 ms and leave its message in the log.
    scr_testing::SetViewWaitLimit(50);
    LogCapture log;
    ASSERT_EQ(makescreen(10, 5, "Stnd", ""), 0);
    ScreenRecord* s = getscreen();
    EXPECT_EQ(scr_SendWindowing(WindowingMsg::VIEW_ADD, s, 1, 0, 0), 0);
    // A request may also concern no screen at all and is accepted just the same.
    EXPECT_EQ(scr_SendWindowing(WindowingMsg::VIEW_FLAGS, nullptr, 0, 0, 0x55), 0);
    scr_Destroy();
    // No view and no request left: freed at once, nothing waited for.
    EXPECT_EQ(log.Text().find("not released"), std::string::npos);
    scr_testing::SetViewWaitLimit(2000);
}

} // namespace
