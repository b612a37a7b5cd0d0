// The Display Menu on the "PMGR" screen: its banner, the list of views and
// the selection of a listed view.
#include "status_support.h"
#include "views_support.h"

#include "view/viewInternal.h"

#include <gtest/gtest.h>

using namespace viewstest;
using statustest::RowText;

namespace {

class DisplayMenu : public ViewsTest {
protected:
    // Line n (1-based) inside the list window's border.
    static std::string Listed(int n) {
        ScreenRecord* pmgr = getscreen();
        ScreenLock hold(pmgr);
        for (WindowRecord* w = pmgr->visibleTop; w != nullptr; w = w->next) {
            if (w->id != view_State().menuWindow) continue;
            const TextLine& line = w->lines[n - 1];
            std::string text;
            for (uint32_t i = 0; i < line.length; ++i)
                text += line.text[i] == 0 ? ' ' : char(line.text[i]);
            return text;
        }
        return "no list window";
    }
    // A system view (as the status region or a pop-up tool is).
    void AddSystemView(const char* id, const char* title) {
        ScreenThread* s = AddView(id, 10, 2, title);
        view_MakeSystemView(s->screen);
    }
};

TEST_F(DisplayMenu, ListsTheUserViewsUnderTheBanner) {
    AddView("Lng1", 20, 5, "A title longer than sixteen");
    AddSystemView("Tbar", "Toolbar");
    AddView("None", 20, 5, nullptr); // no title, no letter
    AddView("Shrt", 20, 5, "Short");
    view_DrawDisplayMenu();
    ScreenRecord* pmgr = getscreen();
    EXPECT_EQ(RowText(pmgr, 1), "        QUILLMAR DizIZ1                 ");
    EXPECT_EQ(RowText(pmgr, 2).substr(0, 13), "  Exec:1.00  ");
    EXPECT_EQ(Listed(1), "A  A title longer t <Lng1 ");
    // Tbar took the letter 'B' but is a system view.
    EXPECT_EQ(Listed(2), "C  Short            <Shrt ");
    EXPECT_EQ(Listed(3), std::string(26, ' '));
    {
        ScreenLock hold(pmgr);
        EXPECT_EQ(pmgr->active->id, view_State().menuWindow);
        EXPECT_EQ(pmgr->active->cursorColumn, 1);
        EXPECT_EQ(pmgr->active->cursorRow, 0);
    }
}

TEST_F(DisplayMenu, EmptyWithoutUserViews) {
    AddSystemView("Tbar", "Toolbar");
    view_DrawDisplayMenu();
    EXPECT_EQ(Listed(1), std::string(26, ' '));
    view_MenuSelect(1);
    EXPECT_EQ(PaneId(0), "PMGR");
}

// The n-th line selects the n-th listed view, whatever lies between them in
// the slots.
TEST_F(DisplayMenu, ALineSelectsTheViewListedOnIt) {
    AddView("One ", 20, 5, "One");
    AddSystemView("Tbar", "Toolbar");
    AddView("Gone", 20, 5, "Gone");
    AddView("Thre", 20, 5, "Three");
    view_Release("Gone");
    view_DrawDisplayMenu();
    EXPECT_EQ(Listed(2), "D  Three            <Thre ");
    view_MenuSelect(2);
    EXPECT_EQ(PaneId(0), "Thre");
    EXPECT_EQ(Foreground(), "Thre");
    view_MenuSelect(3); // nothing listed there
    EXPECT_EQ(PaneId(0), "Thre");
    view_MenuSelect(1);
    EXPECT_EQ(PaneId(0), "One ");
}

// Two applications may make screens with the same id (two ANSI sessions
// whose letters both give "ansi"): each has a view of its own, listed and
// selected, and the one selected gets the keys.
TEST_F(DisplayMenu, ScreensWithTheSameIdEachHaveAView) {
    ScreenThread* first = AddView("ansi", 20, 5, "Orders");
    ScreenThread* second = AddView("ansi", 20, 5, "Stock");
    view_DrawDisplayMenu();
    EXPECT_EQ(Listed(1), "A  Orders           <ansi ");
    EXPECT_EQ(Listed(2), "B  Stock            <ansi ");
    for (auto [line, wanted] : {std::pair{1, first}, {2, second}, {1, first}}) {
        view_MenuSelect(line);
        EXPECT_EQ(Pane(0)->screen, wanted->screen) << "line " << line;
        EXPECT_EQ(scrreg_Foreground(), wanted->screen) << "line " << line;
    }
    // Registered again, each keeps its own slot and letter; released, only
    // that one leaves the menu.
    EXPECT_EQ(viewinit("ansi", true, second->screen, 0), 0);
    EXPECT_EQ(viewinit("ansi", true, first->screen, 0), 0);
    EXPECT_EQ(view_Slot(1)->screen, first->screen);
    EXPECT_EQ(view_Slot(2)->screen, second->screen);
    view_ReleaseScreen(second->screen);
    view_DrawDisplayMenu();
    EXPECT_EQ(Listed(1), "A  Orders           <ansi ");
    EXPECT_EQ(Listed(2), std::string(26, ' '));
    EXPECT_EQ(Pane(0)->screen, first->screen);
}

// An application that could not make its screen is listed after the views
// by its title, with no letter and "no screen", until a screen of its id
// offers a view with that title; the console says so at once.
TEST_F(DisplayMenu, AnApplicationWithoutAScreenIsListedAsSuch) {
    AddView("ansi", 20, 5, "Orders");
    LogCapture log;
    ASSERT_EQ(scr_ViewNoScreen("ansi", "b", "Stock levels today"), 0);
    // The title as a screen keeps it, 16 characters.
    EXPECT_TRUE(log.Contains("makescreen: no screen for application \"Stock levels tod\" (ansb)\n"))
        << log.Text();
    ASSERT_EQ(scr_ViewNoScreen("ansi", "b", "Stock levels today"), 0); // noted once
    view_DrawDisplayMenu();
    EXPECT_EQ(Listed(1), "A  Orders           <ansi ");
    EXPECT_EQ(Listed(2), "-  Stock levels no screen ");
    EXPECT_EQ(Listed(3), std::string(26, ' '));
    view_MenuSelect(2); // nothing to select there
    EXPECT_EQ(PaneId(0), "PMGR");

    ScreenThread* late = AddView("ansb", 20, 5, "Stock levels today");
    late->Run([] { scr_ViewAdd("Stock levels today", 0, nullptr); });
    view_DrawDisplayMenu();
    EXPECT_EQ(Listed(2), "B  Stock levels tod <ansb ");
    EXPECT_EQ(Listed(3), std::string(26, ' '));
}

} // namespace
