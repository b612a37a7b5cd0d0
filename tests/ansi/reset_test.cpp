// Resets after the page size changed: the screen follows the new session's
// size, no host sequence writes outside the page's cells, and a session
// switch that rebuilds the screen survives a host-link reset meanwhile.
#include "ansi_harness.h"
#include "ansi_support.h"
#include "harness_world.h"

#include "win/input.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class Reset : public HarnessWorld {};

std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Every reset that makes a new session from the settings, after a switch
// to 132 columns: the screen is made again at 80, and text at the page's
// right edge stays inside it.
TEST_F(Reset, EachResetAfterAColumnSwitchBringsTheScreenBackToThePageSize) {
    const struct {
        const char* name;
        std::string reset;
    } kResets[] = {
        {"RIS", "\x1b" "c"},
        {"DECSTR", "\x1b[!p"},
        {"DECSCL 62", "\x1b[62\"p"},
        {"DECSCL 62;1", "\x1b[62;1\"p"},
    };
    for (const auto& r : kResets) {
        SCOPED_TRACE(r.name);
        ANSIHarness h;
        ASSERT_TRUE(h.Ready());
        h.Feed("\x1b[?3h");
        ASSERT_EQ(screencolumns(), 132);
        h.Feed(r.reset);
        EXPECT_EQ(h.Page()->columns, 80);
        EXPECT_EQ(screencolumns(), 80);
        // Protected cells at the page's last column, then more text.
        h.Feed("\x1b[1\"q\x1b[1;80HAB\x1b[mC\x1b[mD");
        EXPECT_EQ(h.CursorColumn(), 80);
        EXPECT_EQ(h.RowText(1), U(std::string(79, ' ') + "D"));
        h.Feed("\x1b[2;75HABCDEFGHIJKL");
        EXPECT_EQ(h.RowText(2), U(std::string(74, ' ') + "ABCDEL"));
        EXPECT_EQ(h.CursorColumn(), 80);
    }
}

// A page narrower and shorter than its window, however it came about, with
// the cursor where the window reaches but the page does not: no write path
// puts a character or a mark outside the page's cells.
TEST_F(Reset, WritesStayInsideAPageSmallerThanTheWindow) {
    const std::string spaces79(79, ' ');
    const struct {
        const char* name;
        std::string input;
        std::vector<std::pair<int, std::string>> rows; // row, its text
        int row, column;                               // the cursor after it
    } kCases[] = {
        {"text", "ABCDEFGHIJKL", {{20, spaces79 + "L"}}, 20, 80},
        {"protected text", "\x1b[1\"qAB\x1b[mC\x1b[mD", {{20, spaces79 + "D"}}, 20, 80},
        {"a run past the last column", "\x1b[20;75HABCDEFGHIJKL",
         {{20, std::string(74, ' ') + "ABCDEL"}}, 20, 80},
        {"autowrap", "\x1b[?7hABC", {{19, spaces79 + "A"}, {20, "BC"}}, 20, 3},
        {"cell renditions", "\x1b[>999;7m", {{20, ""}}, 20, 80},
        {"erases", "Z\x1b[1K\x1b[J\x1b[2X\x1b[K\x1b[?K", {{20, ""}}, 20, 80},
        {"a control sequence's move", "\x1b[99;99HX", {{20, spaces79 + "X"}}, 20, 80},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ANSIHarness h(30, 100);
        ASSERT_TRUE(h.Ready());
        ANSISession* s = h.Session();
        s->params.rows = 20;
        s->params.columns = 80;
        ansi_FreeSessionPages(s);
        s->currentPage = ansi_NewSessionPage(s);
        ASSERT_NE(s->currentPage, nullptr);
        {
            ScreenLock hold(getscreen());
            getscreen()->active->cursorRow = 29;
            getscreen()->active->cursorColumn = 99;
        }
        h.Feed(c.input);
        for (const auto& [row, text] : c.rows)
            EXPECT_EQ(h.RowText(row), U(text)) << "row " << row;
        EXPECT_EQ(h.CursorRow(), c.row);
        EXPECT_EQ(h.CursorColumn(), c.column);
        for (int row = 1; row <= 30; ++row)
            EXPECT_LE(h.RowText(row).size(), 80u) << "row " << row;
        for (int row = 21; row <= 30; ++row)
            EXPECT_EQ(h.RowText(row), u"") << "row " << row;
    }
}

// --- A whole session against a host ---------------------------------------------

class LinkReset : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        ansi_SetInterpreterFactory(nullptr); // the session's own interpreter
    }
    int ScreenColumns() {
        return UnderScreen([](ScreenRecord& s) { return s.columns; });
    }
    int ScreenRows() {
        return UnderScreen([](ScreenRecord& s) { return s.rows; });
    }
    ANSIPage PageSize() {
        return UnderSession([&] { return *term->CurrentSession()->currentPage; });
    }
};

// A host-link reset after the page size changed (a column switch, a smaller
// size setting) makes the screen again at the new session's size.
TEST_F(LinkReset, TheScreenFollowsTheNewSessionsSize) {
    const struct {
        const char* name;
        const char* before; // host bytes before the reset
        const char* key;    // a size setting changed before the reset
        uint32_t value;
        int rows, columns; // the screen and page after it
    } kCases[] = {
        {"after DECCOLM", "\x1b[?3h", nullptr, 0, 24, 80},
        {"after a smaller row setting", "", "app.97.ansi.screen.rownum", 16, 16, 80},
    };
    uint32_t termNo = 5;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Connect(termNo);
        ASSERT_TRUE(direct->SendH(B(std::string(c.before) + "\x1b[5n")));
        Bytes reply;
        ASSERT_TRUE(direct->NextR(&reply));
        if (c.key != nullptr) {
            Put(c.key, c.value);
            ASSERT_TRUE(WaitUntil(
                [&] { return UnderSession([&] { return term->Template().rows == c.value; }); }));
        }
        ASSERT_TRUE(direct->SendType('A', {}));
        EXPECT_TRUE(direct->Connection().WaitClosed());
        direct = AcceptDirect(termNo);
        ASSERT_TRUE(direct);
        EXPECT_TRUE(WaitUntil([&] { return ScreenColumns() == c.columns; }));
        EXPECT_TRUE(WaitUntil([&] { return ScreenRows() == c.rows; }));
        EXPECT_EQ(PageSize().columns, c.columns);
        EXPECT_EQ(PageSize().rows, c.rows);
        // Text at the page's corner, and the cursor's report.
        ASSERT_TRUE(direct->SendH(B("\x1b[1\"q\x1b[99;75HABCDEFGHIJKL\x1b[6n")));
        ASSERT_TRUE(direct->NextR(&reply));
        EXPECT_EQ(reply, B("\x1b[" + std::to_string(c.rows) + ";" + std::to_string(c.columns) +
                           "R"));
        StopSession();
        direct.reset();
        Put("app.97.ansi.screen.rownum", 24);
        ++termNo;
    }
}

// The keyboard threads of the race test: ordinary ones, except that the
// second one, when asked to end, holds on (the session mutex let go by the
// thread that ends it) until the test has done its host-link reset.
std::atomic<int> keyboardRuns{0};
std::atomic<int> holdState{0}; // 0 running, 1 asked to end, 2 released

class HoldingKeyboard : public ANSIKeyboard {
public:
    void Run(ANSITerm& term) override {
        if (++keyboardRuns != 2) {
            for (;;)
                term.WaitForKey();
        }
        const uint32_t levels = term.Mutex()->UnlockAll();
        while (getinput() != ANSI_WAKE_KEY) {
        }
        holdState = 1;
        while (holdState != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        term.Mutex()->RelockAll(levels);
    }
    void DropEchoEntries(uint32_t) override {}
};

// A session switch to a session of another size rebuilds the screen, which
// lets the session mutex go while the keyboard thread ends; a host-link
// reset handled then frees every session. The switch must go on with the
// new session, not the one it had before.
TEST_F(LinkReset, ASessionSwitchThatRebuildsSurvivesAHostLinkResetMeanwhile) {
    keyboardRuns = 0;
    holdState = 0;
    ansi_SetKeyboardFactory([]() -> ANSIKeyboard* { return new HoldingKeyboard; });
    Connect(5);
    // 132 columns: the screen is made again and a second keyboard thread
    // starts on it.
    ASSERT_TRUE(direct->SendH(B("\x1b[?3h")));
    ASSERT_TRUE(WaitUntil([&] { return keyboardRuns == 2 && ScreenColumns() == 132; }));
    // The next session, made from the 80-column settings: a rebuild again.
    ASSERT_TRUE(direct->SendH(B("\x1b[>1s")));
    ASSERT_TRUE(WaitUntil([&] { return holdState == 1; }));
    ASSERT_TRUE(direct->SendType('A', {}));
    // Closed under the session mutex, which the reset holds until it has
    // made the new session: the switch goes on only after that.
    EXPECT_TRUE(direct->Connection().WaitClosed());
    holdState = 2;
    direct = AcceptDirect(5);
    ASSERT_TRUE(direct);
    // The switch ended on the fresh session, and the terminal still works.
    ASSERT_TRUE(direct->SendH(B("\x1b[2;3H\x1b[6n")));
    Bytes reply;
    ASSERT_TRUE(direct->NextR(&reply));
    EXPECT_EQ(reply, B("\x1b[2;3R"));
    EXPECT_EQ(ScreenColumns(), 80);
    EXPECT_EQ(PageSize().columns, 80);
    EXPECT_EQ(UnderSession([&] { return term->SessionCount(); }), 1);
    EXPECT_TRUE(WaitUntil([&] { return term->KeyboardThreadRunning(); }));
    StopSession();
    ansi_SetKeyboardFactory(nullptr);
}

} // namespace

namespace {

class Areas : public HarnessWorld {};

int AreaCount(ANSIPage* p) {
    int n = 0;
    for (ANSIField* f = ansi_AreaRing(p)->next; f != &p->areas; f = f->next)
        ++n;
    return n;
}

std::string Times(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Repeated starts and ends of selected and guarded areas add nothing once
// an area of their kind starts or ends there: the count stays bounded by
// the cells, not by what the host sent.
TEST_F(Areas, RepeatedStartsAndEndsStayBoundedByTheCells) {
    const struct {
        const char* name;
        std::string input;
        int most; // areas at most afterwards
    } kCases[] = {
        {"200000 ESA", Times("\x1bG", 200000), 1},
        {"100000 SSA", Times("\x1b" "F", 100000), 1},
        // The pair closed, and one open-ended start after it.
        {"100000 EPA then SPA", Times("\x1bW", 100000) + Times("\x1bV", 100000), 2},
        {"a mix at one cell", Times("\x1b" "F\x1bG\x1bV\x1bW\x1bG\x1bW\x1b" "F\x1bV", 50000), 4},
        {"pairs over the same cells",
         Times("\x1b[2;3H\x1b" "F\x1b[2;9H\x1bG\x1b[2;5H\x1b" "F\x1b[2;20H\x1bG", 20000), 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ANSIHarness h;
        ASSERT_TRUE(h.Ready());
        h.Feed(c.input);
        EXPECT_LE(AreaCount(h.Page()), c.most);
    }
    // A start and an end at every cell, twice over: a few areas per cell.
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    std::string everywhere;
    for (int pass = 0; pass < 2; ++pass)
        for (int row = 1; row <= 24; ++row)
            for (int column = 1; column <= 80; ++column)
                everywhere += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) +
                              "H\x1bV\x1bW\x1bG\x1b" "F";
    h.Feed(everywhere);
    EXPECT_LE(AreaCount(h.Page()), 4 * 24 * 80);
}

// What the bounding keeps: an end before any start still waits for its
// start, and a pair repeated at the same cells is still that one area,
// which an erase keeps when it is guarded.
TEST_F(Areas, RepeatedPairsKeepTheirMeaning) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    h.Feed("abcdefghij\x1b[1;7H\x1bW\x1bW\x1b[1;3H\x1bV");
    ASSERT_EQ(AreaCount(h.Page()), 1);
    EXPECT_EQ(ansi_FlagsAt(h.Page(), 1, 5), 0x40001u);
    h.Feed(Times("\x1b[1;3H\x1bV\x1b[1;7H\x1bW", 1000));
    EXPECT_EQ(AreaCount(h.Page()), 1);
    EXPECT_EQ(ansi_FlagsAt(h.Page(), 1, 8), ANSI_AREA_NONE);
    h.Feed("\x1b[2J");
    EXPECT_EQ(h.RowText(1), u"  cdefg");
    // A guarded area among many selected ones: ED keeps only its cells.
    h.Feed("\x1b[>2J" + Times("\x1b[3;1H\x1b" "F\x1b[3;80H\x1bG", 100) + "\x1b[3;1H" +
           std::string(80, 'x') + "\x1b[3;10H\x1bV\x1b[3;12H\x1bW\x1b[2J");
    EXPECT_EQ(h.RowText(3), u"         xxx");
}

// An erase spares the cells of every protected area the page holds,
// however the area came to be protected, and erases them once none is.
TEST_F(Areas, AnEraseSparesTheAreasThatAreProtectedNow) {
    const struct {
        const char* name;
        std::string input;
        const char16_t* row; // row 1 after the erase
    } kCases[] = {
        {"defined protected", "abcdefghij\x1b[1;4H\x1b[1o\x1b[2J", u"   defghij"},
        {"redefined protected", "abcdefghij\x1b[1;4H\x1b[0o\x1b[1o\x1b[2J", u"   defghij"},
        {"redefined unprotected", "abcdefghij\x1b[1;4H\x1b[1o\x1b[0o\x1b[2J", u""},
        {"a guarded area from an open start", "abcdefghij\x1b[1;7H\x1bW\x1b[1;3H\x1bV\x1b[K",
         u"abcdefg"},
        {"its areas removed",
         "abcdefghij\x1b[1;3H\x1bV\x1b[1;7H\x1bW\x1b[1;4H\x1b[1o\x1b[>2J\x1b[2J", u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ANSIHarness h;
        ASSERT_TRUE(h.Ready());
        h.Feed(c.input);
        EXPECT_EQ(h.RowText(1), c.row);
    }
}

// The area each start and end takes is the one the ring's order gives,
// however the areas were found: of two from one cell the one placed later,
// a start joining an area whose start is not known to a closed one from
// the cursor, the two kinds apart, nothing left to find after CSI > 2 J,
// cells beyond the page in their place by their linear position.
TEST_F(Areas, EachStartAndEndTakesTheAreaTheRingOrderGives) {
    using Ring = std::vector<std::array<uint32_t, 5>>; // start, end, flags
    constexpr uint32_t S = 0x40002;
    constexpr uint32_t G = 0x40001;
    const struct {
        const char* name;
        std::string input;
        Ring ring;
    } kCases[] = {
        {"an end takes the later of two from a cell: closed, then open-ended",
         "\x1b[1;5H\033F\x1b[1;9H\x1bG\x1b[1;5H\033F\x1b[1;12H\x1bG",
         {{1, 5, 1, 12, S}}},
        {"an end takes the later of two from a cell: open-ended, then closed",
         "\x1b[1;7H\033F\x1b[1;20H\x1bG\x1b[1;5H\033F\x1b[1;10H\x1bG\x1b[1;5H\033F\x1b[1;6H\x1bG",
         {{1, 5, 0, 0, S}, {1, 5, 1, 6, S}, {1, 7, 1, 10, S}, {0, 0, 1, 20, S}}},
        {"a start joins an open start to the closed area from the cursor, which ends before",
         "\x1b[1;5H\033F\x1b[1;9H\x1bG\x1b[1;15H\x1bG\x1b[1;5H\033F",
         {{1, 5, 1, 15, S}}},
        {"... which ends after it",
         "\x1b[1;5H\033F\x1b[1;30H\x1bG\x1b[1;10H\033F\x1b[1;12H\x1bG\x1b[1;15H\x1bG\x1b[1;5H\033F",
         {{1, 5, 1, 30, S}, {1, 10, 1, 12, S}}},
        {"selected and guarded areas from the same cells stay apart",
         "\x1b[2;1H\033F\x1bV\x1b[2;8H\x1bW\x1b[2;4H\x1bG",
         {{2, 1, 2, 4, S}, {2, 1, 2, 8, G}}},
        {"CSI > 2 J leaves no open start for the next start",
         "\x1b[1;9H\x1bG\x1b[3;9H\x1bW\x1b[>2J\x1b[1;5H\033F\x1b[1;7H\x1bG\x1b[3;5H\x1bV",
         {{1, 5, 1, 7, S}, {3, 5, 0, 0, G}}},
    };
    auto ringOf = [](ANSIPage* p) {
        Ring r;
        for (ANSIField* f = ansi_AreaRing(p)->next; f != &p->areas; f = f->next)
            r.push_back({uint32_t(f->startRow), uint32_t(f->startColumn), uint32_t(f->endRow),
                         uint32_t(f->endColumn), f->flags});
        return r;
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ANSIHarness h;
        ASSERT_TRUE(h.Ready());
        h.Feed(c.input);
        EXPECT_EQ(ringOf(h.Page()), c.ring);
    }
    // A cursor beyond the page (a screen not yet made again for it): by
    // linear position (1, 100) of 80 columns lies before (2, 25), and row
    // 30 after the page's last row.
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    ANSIPage* p = h.Page();
    EXPECT_TRUE(ansi_StartSelected(p, 30, 1, S));
    EXPECT_TRUE(ansi_EndSelected(p, 30, 5, S));
    EXPECT_TRUE(ansi_StartSelected(p, 1, 100, S));
    EXPECT_TRUE(ansi_EndSelected(p, 2, 25, S));
    EXPECT_EQ(ringOf(p), (Ring{{1, 100, 2, 25, S}, {30, 1, 30, 5, S}}));
}

} // namespace
