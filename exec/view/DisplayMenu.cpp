// The Display Menu: the "PMGR" screen's banner and its list of the views
// the operator can switch to.
#include "view/viewInternal.h"

#include "lib/oslStatus.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <cstring>
#include <string>
#include <vector>

const char* const view_ExecVersion = "1.00";

namespace {

// Rows inside the list window's border, one per listed view. There are
// more view slots than rows: the views past the last row are not drawn (a
// line more would scroll the list, and a tap, which counts its row from the
// first listed view, would select another view than the one drawn there).
// Their letters still select them.
constexpr int kListRows = 12;

bool Listed(const ViewEntry* v) {
    return v != nullptr && v->state == VIEW_USER && v->letter != 0 && v->screenId[0] != 0;
}

struct Line {
    char letter;
    char title[17];
    char id[5];
};

} // namespace

void view_DrawDisplayMenu() {
    ViewState& state = view_State();
    std::vector<Line> lines;
    uint32_t menu;
    {
        std::lock_guard<std::recursive_mutex> hold(state.mutex);
        menu = state.menuWindow;
        for (const ViewEntry* v : state.slots) {
            if (!Listed(v)) continue;
            if (lines.size() == size_t(kListRows)) break;
            Line line{v->letter, {}, {}};
            std::memcpy(line.id, v->screenId, 4);
            {
                ScreenLock held(v->screen);
                std::memcpy(line.title, v->screen->title, 16);
            }
            lines.push_back(line);
        }
    }
    // After them, the applications that could not make a screen: no letter
    // to select them by, and no screen id.
    const std::vector<NoScreenNote> missing = scr_ViewsWithoutScreen();
    if (menu == 0 || getscreen() == nullptr) return;
    // Written as UCS-2: the screen's output character set may have been
    // changed ("PMGR c"), which must not garble the menu.
    popwall();
    clearwin();
    movecursor(9, 1);
    wscrprintf("QUILLMAR %s", osl_PlatformName(osl_PlatformType()));
    movecursor(3, 2);
    wscrprintf("Exec:%s ", view_ExecVersion);
    if (showwindowat(menu, 2, 4) == nullptr) return;
    clearwin();
    int row = 1;
    for (const Line& line : lines) {
        movecursor(1, row++);
        wscrprintf("%c  %-16.16s <%.4s", line.letter, line.title, line.id);
    }
    for (const NoScreenNote& note : missing) {
        if (row > kListRows) break;
        movecursor(1, row++);
        wscrprintf("-  %-12.12s no screen", std::string(note.title, strnlen(note.title, 16)).c_str());
    }
    win_SetRegion(1, kListRows);
    movecursor(2, 1);
}

void view_MenuSelect(int n) {
    char letter = 0;
    {
        ViewState& state = view_State();
        std::lock_guard<std::recursive_mutex> hold(state.mutex);
        int listed = 0;
        for (const ViewEntry* v : state.slots)
            if (Listed(v) && ++listed == n) {
                letter = v->letter;
                break;
            }
    }
    if (letter != 0) view_SelectByHotKey(uint8_t(letter));
}
