// The view manager: pane rectangles, letters and slots, reserved panes,
// pop-ups, cycling, taps and panning limits.
#include "views_support.h"

#include "view/viewInternal.h"

#include "win/keycodes.h"

#include <algorithm>
#include <array>
#include <functional>

using namespace viewstest;

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

Rect RectOf(const ViewEntry* v) {
    return v ? Rect{v->x, v->y, v->width, v->height} : Rect{-1, -1, -1, -1};
}

struct Split {
    uint8_t type;
    std::array<Rect, 4> panes; // {-1,...} for a pane not in use
};

constexpr Rect kNone{-1, -1, -1, -1};

// A 240 x 320 display with a gap of 4: half width 118, half height 158.
const Split kSplits[] = {
    {0, {{{0, 0, 240, 158}, {0, 162, 240, 158}, kNone, kNone}}},
    {1, {{{0, 0, 118, 320}, {122, 0, 118, 320}, kNone, kNone}}},
    {2, {{{0, 0, 118, 158}, {122, 0, 118, 158}, {0, 162, 240, 158}, kNone}}},
    {3, {{{0, 0, 118, 320}, {122, 0, 118, 158}, {122, 162, 118, 158}, kNone}}},
    {4, {{{0, 0, 118, 158}, {122, 0, 118, 320}, {0, 162, 118, 158}, kNone}}},
    {5, {{{0, 0, 240, 158}, {0, 162, 118, 158}, {122, 162, 118, 158}, kNone}}},
    {6, {{{0, 0, 118, 158}, {122, 0, 118, 158}, {0, 162, 118, 158}, {122, 162, 118, 158}}}},
    {7, {{{0, 0, 240, 320}, kNone, kNone, kNone}}},
    {9, {{{0, 0, 240, 158}, {0, 162, 240, 158}, kNone, kNone}}},
};

class Views : public ViewsTest {};

TEST_F(Views, PaneRectanglesOfEverySplitType) {
    for (const Split& split : kSplits) {
        SCOPED_TRACE(int(split.type));
        view_Settings().splitType = split.type;
        view_Single(nullptr, view_Default()->letter);
        view_ApplySplit();
        view_ToggleSplit(); // into split mode (type 7 stays single)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(RectOf(view_CurrentLayout().type[i] ? Pane(i) : nullptr),
                      split.panes[size_t(i)])
                << "pane " << i;
        if (view_SplitMode()) view_ToggleSplit();
    }
}

TEST_F(Views, OddDisplayAndStatusPaneShareTheHeight) {
    view_ExitAPI();
    display->SetDisplaySize(101, 61);
    display_installCallbacks();
    ASSERT_EQ(InitViewAPI(), 0);
    ScreenThread* status = AddView("INDC", 25, 2, nullptr);
    view_MakeSystemView(status->screen);
    view_SetStatusView("INDC");
    view_Settings().splitType = 6;
    view_ApplySplit();
    view_ToggleSplit();
    // Status: 2 rows of 4 pixels and the gap: the area is 49 high, so the
    // half width is 48 and the half height 22.
    EXPECT_EQ(RectOf(Pane(VIEW_STATUS_PANE)), (Rect{0, 53, 101, 8}));
    EXPECT_EQ(RectOf(Pane(0)), (Rect{0, 0, 48, 22}));
    EXPECT_EQ(RectOf(Pane(1)), (Rect{52, 0, 49, 22}));
    EXPECT_EQ(RectOf(Pane(2)), (Rect{0, 26, 48, 23}));
    EXPECT_EQ(RectOf(Pane(3)), (Rect{52, 26, 49, 23}));
    // Whole cells only.
    EXPECT_EQ(Pane(1)->textWidth, 48);
    EXPECT_EQ(Pane(2)->visibleRows, 5);
}

TEST_F(Views, SeparatorsAreTwoPixelsWithBackgroundBesideThem) {
    view_Settings().splitType = 1;
    view_ApplySplit();
    view_ToggleSplit();
    // Left pane 0-117, the gap 118-121: background, line, line, background.
    std::string gap;
    for (int x = 116; x < 124; ++x)
        gap.push_back(char('0' + display->Pixel(1, x, 100)));
    // Screens and gaps white (7), the separator black (0).
    EXPECT_EQ(gap, "77700777");
}

TEST_F(Views, LettersSlotsAndReuse) {
    EXPECT_EQ(view_Default()->letter, 0x40);
    ScreenThread* first = AddView("S000", 10, 5, "first");
    EXPECT_EQ(view_Slot(1)->letter, 'A');
    AddView("NoTi", 10, 5, nullptr);
    EXPECT_EQ(view_Slot(2)->letter, 0) << "a screen without title has no letter";
    // A view for every screen there can be: the system's and twenty
    // applications'.
    EXPECT_GE(VIEW_SLOTS, SCRREG_RESIDENT + 20);
    for (int i = 3; i < VIEW_SLOTS; ++i) {
        char id[5];
        snprintf(id, sizeof id, "S%03d", i);
        AddView(id, 10, 5, "t");
    }
    EXPECT_EQ(view_Slot(VIEW_SLOTS - 1)->letter, 'A' + VIEW_SLOTS - 3);
    EXPECT_FALSE(ScreenThread("More", 10, 5, "x").made) << "the registry is full";
    // Re-registering keeps its slot and letter.
    EXPECT_EQ(viewinit("S000", true, first->screen, 0), 0);
    EXPECT_EQ(view_Slot(1)->letter, 'A');
    // A released slot is reused, with the next letter.
    view_Release("S000");
    EXPECT_EQ(view_Slot(1)->state, VIEW_RELEASED);
    screens.erase(screens.begin());
    ScreenThread extra("More", 10, 5, "x");
    ASSERT_TRUE(extra.made);
    EXPECT_EQ(viewinit("More", true, extra.screen, 0), 0);
    EXPECT_EQ(std::string(view_Slot(1)->screenId, 4), "More");
    EXPECT_EQ(view_Slot(1)->letter, 'A' + VIEW_SLOTS - 2);
    view_Release("More");
}

TEST_F(Views, ReservedPaneWaitsForItsLetter) {
    view_Settings().splitType = 6;
    std::memcpy(view_Settings().paneLetters, "ABCD", 4);
    viewmgr_Reload();
    AddView("aaaa", 20, 10, "A");
    AddView("bbbb", 20, 10, "B");
    view_ToggleSplit();
    ASSERT_TRUE(view_SplitMode());
    EXPECT_EQ(PaneId(0), "aaaa");
    EXPECT_EQ(PaneId(1), "bbbb");
    EXPECT_EQ(PaneId(2), "PMGR") << "no view C yet";
    EXPECT_EQ(view_CurrentLayout().letter[2], 'C') << "but the pane is C's";
    AddView("cccc", 20, 10, "C");
    EXPECT_EQ(PaneId(2), "cccc");
    EXPECT_EQ(view_CurrentLayout().letter[2], 'C');
    // A reserved pane does not take another view unless it may give way.
    view_FocusPane(2);
    EXPECT_EQ(view_ShowInPane(view_ByLetter('A'), false), 0);
    EXPECT_EQ(PaneId(2), "cccc");
    // The Display Menu key gives way: the default view alone.
    EXPECT_EQ(view_ShowInPane(nullptr, true), 1);
    EXPECT_FALSE(view_SplitMode());
    EXPECT_EQ(PaneId(0), "PMGR");
    EXPECT_EQ(view_CurrentLayout().type[1], 0);
}

// A new split type keeps the focused view in sight, in the current pane of
// the new layout.
TEST_F(Views, ChangingTheSplitTypeKeepsTheFocusedView) {
    AddView("aaaa", 20, 10, "A");
    AddView("bbbb", 20, 10, "B");
    view_Settings().splitType = 6;
    viewmgr_Reload();
    view_ToggleSplit();
    ASSERT_TRUE(view_SplitMode());
    view_FocusPane(3);
    ASSERT_EQ(view_ShowInPane(view_ByLetter('B'), true), 1);
    ASSERT_EQ(PaneId(3), "bbbb");
    auto panes = [] {
        std::string all;
        for (int i = 0; i < 4; ++i)
            all += (i ? " " : "") + (view_CurrentLayout().type[i] ? PaneId(i) : "none");
        return all;
    };
    view_Settings().splitType = 1;
    viewmgr_Reload();
    EXPECT_TRUE(view_SplitMode());
    EXPECT_EQ(panes(), "bbbb PMGR none none");
    EXPECT_EQ(view_CurrentLayout().current, 0);
    EXPECT_EQ(Foreground(), "bbbb");
    // A setting that changes no pane leaves the layout as it is.
    view_FocusPane(1);
    viewmgr_Reload();
    EXPECT_EQ(panes(), "bbbb PMGR none none");
    EXPECT_EQ(view_CurrentLayout().current, 1);
}

TEST_F(Views, CyclingThroughPanesWrapsAndSplitTypeSevenStaysSingle) {
    view_Settings().splitType = 6;
    std::memcpy(view_Settings().paneLetters, "ABCD", 4);
    viewmgr_Reload();
    for (const char* id : {"aaaa", "bbbb", "cccc", "dddd"})
        AddView(id, 20, 10, id);
    view_ToggleSplit();
    std::string focus;
    for (int i = 0; i < 5; ++i) {
        view_Cycle(1);
        focus += char('0' + view_CurrentLayout().current);
        focus += Foreground()[0];
    }
    EXPECT_EQ(focus, "1b2c3d0a1b");
    view_Cycle(-2);
    EXPECT_EQ(view_CurrentLayout().current, 3);

    view_Settings().splitType = 7;
    viewmgr_Reload();
    view_ToggleSplit();
    const bool before = view_SplitMode();
    view_ToggleSplit();
    EXPECT_EQ(view_SplitMode(), before);
}

TEST_F(Views, CyclingThroughViewsWithoutPaneLetters) {
    AddView("aaaa", 20, 10, "A");
    ScreenThread* system = AddView("sys1", 20, 10, "S");
    view_MakeSystemView(system->screen);
    AddView("cccc", 20, 10, "C");
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        view_Cycle(1);
        seen += PaneId(0)[0];
    }
    EXPECT_EQ(seen, "acPa") << "system views are passed over";
}

TEST_F(Views, PopUpTogglesAndIsReplacedAndCentred) {
    ScreenThread* app = AddView("aaaa", 60, 40, "A");
    ScreenThread* calc = AddView("Calc", 10, 5, nullptr);
    ScreenThread* pick = AddView("Pick", 20, 4, nullptr);
    view_ShowInPane(view_Slot(1), true);
    view_PopUp(calc->screen);
    ASSERT_TRUE(view_PopUpOn());
    EXPECT_EQ(view_CurrentLayout().type[0], PANE_POPUP);
    // 40 x 20 pixels centred in 240 x 320.
    EXPECT_EQ(RectOf(Pane(0)), (Rect{100, 150, 40, 20}));
    EXPECT_EQ(Foreground(), "Calc");
    view_PopUp(pick->screen);
    EXPECT_TRUE(view_PopUpOn());
    EXPECT_EQ(PaneId(0), "Pick");
    view_PopUp(pick->screen);
    EXPECT_FALSE(view_PopUpOn());
    EXPECT_EQ(PaneId(0), "aaaa");
    EXPECT_EQ(Foreground(), "aaaa");
    (void)app;
}

TEST_F(Views, SelectionByLetterNeedsEveryAccessBit) {
    ScreenThread* app = AddView("aaaa", 20, 10, "A");
    app->Run([] { setaccessbits(0x0081); });
    const struct {
        uint16_t permissions;
        uint16_t key;
        int result;
    } cases[] = {
        {0xFF7F, 'a', 1}, // the maker level lacks 0x0080
        {0x009F, 'a', 0}, // the supervisor level has it
        {0x009F, 'B', 1}, // no view B
        {0x009F, '@', 1}, // not a letter: the default view is never chosen so
    };
    for (const auto& c : cases) {
        view_ShowInPane(nullptr, true);
        view_SetPermissions(c.permissions);
        EXPECT_EQ(view_SelectByHotKey(c.key), c.result)
            << std::hex << c.permissions << " " << c.key;
        EXPECT_EQ(PaneId(0), c.result == 0 ? "aaaa" : "PMGR");
    }
}

TEST_F(Views, ReleasingAViewThatIsAlsoThePopUpEmptiesItsPanes) {
    ScreenThread* app = AddView("aaaa", 20, 10, "A");
    view_ShowInPane(view_Slot(1), true);
    view_PopUp(app->screen);
    ASSERT_TRUE(view_PopUpOn());
    view_Release("aaaa");
    EXPECT_FALSE(view_PopUpOn());
    EXPECT_EQ(PaneId(0), "PMGR") << "no pane keeps the released screen";
    EXPECT_EQ(Foreground(), "PMGR");
}

TEST_F(Views, TapFocusesAPaneThenBecomesAnEvent) {
    view_Settings().splitType = 1;
    std::memcpy(view_Settings().paneLetters, "AB", 2);
    viewmgr_Reload();
    ScreenThread* a = AddView("aaaa", 20, 10, "A");
    ScreenThread* b = AddView("bbbb", 20, 10, "B");
    b->Write(1, 1, u"xyz");
    view_ToggleSplit();
    view_FocusPane(0);
    int code;
    int32_t column, row;
    // Pane 1 starts at x 122: its cell (2, 0) lies at pixel (130, 1).
    view_Tap(130, 1);
    EXPECT_EQ(view_CurrentLayout().current, 1);
    b->NextEvent(&code, &column, &row);
    EXPECT_EQ(code, -1) << "the first tap only focuses";
    view_Tap(130, 1);
    b->NextEvent(&code, &column, &row);
    EXPECT_EQ(code, KEY_TAP_CELL);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 1);
    // Past the end of the text each cell counts one.
    view_Tap(122 + 6 * 4 + 1, 4 + 1);
    b->NextEvent(&code, &column, &row);
    EXPECT_EQ(code, KEY_TAP_CELL);
    EXPECT_EQ(column, 7);
    EXPECT_EQ(row, 2);
    // Beyond the screen's 20 columns but inside the pane: outside the
    // window's text, in 0-based screen cells.
    view_Tap(122 + 25 * 4, 9);
    b->NextEvent(&code, &column, &row);
    EXPECT_EQ(code, KEY_TAP_OUTSIDE);
    EXPECT_EQ(column, 25);
    EXPECT_EQ(row, 2);
    // In the gap: nothing.
    view_Tap(119, 1);
    EXPECT_EQ(view_CurrentLayout().current, 1);
    a->NextEvent(&code, &column, &row);
    EXPECT_EQ(code, -1);
}

// The view given (for a pane's copy, the view it copies) becomes a system
// view shown in the status pane at the bottom; none, or a released view,
// changes nothing.
TEST_F(Views, AViewBecomesTheStatusPane) {
    AddView("Gone", 40, 2, "Gone");
    AddView("Stat", 40, 2, nullptr);
    AddView("Copy", 40, 3, "Copy");
    ViewEntry* released = view_Slot(1);
    view_Release("Gone");
    const struct {
        const char* what;
        std::function<ViewEntry*()> view;
        int slot; // the slot now in the status pane, -1 none
        Rect rect;
    } cases[] = {
        {"none", [] { return nullptr; }, -1, kNone},
        {"a released view", [&] { return released; }, -1, kNone},
        // Two rows of 4 pixels and the gap of 4 below the area.
        {"a view", [] { return view_Slot(2); }, 2, {0, 312, 240, 8}},
        {"a pane's copy",
         [] {
             view_Settings().splitType = 0;
             view_ApplySplit();
             view_ToggleSplit();
             view_ShowInPane(view_Slot(3), false);
             return view_IsCopy(Pane(0)) ? Pane(0) : nullptr;
         },
         3, {0, 308, 240, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_SetStatusPane(c.view());
        const ViewLayout& layout = view_CurrentLayout();
        if (c.slot < 0) {
            EXPECT_EQ(layout.type[VIEW_STATUS_PANE], 0);
            EXPECT_EQ(released->state, VIEW_RELEASED);
            continue;
        }
        EXPECT_EQ(layout.type[VIEW_STATUS_PANE], PANE_STATUS);
        EXPECT_EQ(Pane(VIEW_STATUS_PANE), view_Slot(c.slot));
        EXPECT_EQ(view_Slot(c.slot)->state, VIEW_SYSTEM);
        EXPECT_EQ(RectOf(Pane(VIEW_STATUS_PANE)), c.rect);
        int bottom = 0;
        for (int i = 0; i < 4; ++i)
            if (layout.type[i] != 0) bottom = std::max(bottom, Pane(i)->y + Pane(i)->height);
        EXPECT_EQ(bottom + 4, c.rect.y) << "the panes end one gap above it";
    }
}

TEST_F(Views, PanningStopsAtTheScreenEdge) {
    view_ExitAPI();
    display->SetDisplaySize(80, 40); // 20 x 10 cells
    display_installCallbacks();
    ASSERT_EQ(InitViewAPI(), 0);
    AddView("wide", 32, 14, "W");
    view_ShowInPane(view_Slot(1), true);
    ViewEntry* v = Pane(0);
    int moves = 0;
    while (view_Key(KEY_PAN_RIGHT) == 0 && moves < 100)
        ++moves;
    EXPECT_EQ(v->panColumn, 12);
    EXPECT_EQ(moves, 12);
    EXPECT_NE(view_Key(KEY_PAN_RIGHT), 0);
    view_Settings().incrementUse = true;
    viewmgr_Reload();
    EXPECT_EQ(view_Key(KEY_PAN_DOWN), 0);
    EXPECT_EQ(v->panRow, 4) << "at most to the limit";
    EXPECT_NE(view_Key(KEY_PAN_DOWN), 0);
    EXPECT_EQ(view_Key(KEY_PAN_LEFT), 0);
    EXPECT_EQ(v->panColumn, 7);
    EXPECT_EQ(view_Key('x'), 'x') << "other codes come back unchanged";
    view_SetPermissions(0);
    EXPECT_NE(view_Key('F'), 0) << "a font change needs its permission";
}

} // namespace
