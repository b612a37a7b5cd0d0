/*
 * Runs a small screen of tappable labels on its own thread and turns a tap or typed character into
 * a key code. Everything is driven by one table: Main waits for input, Tapped or Typed looks up a
 * row among the main menu and the open page, and Choose either switches pages or hides the toolbar
 * and sends the row's code. The drawing methods walk the same table, so what is shown and what can
 * be picked stay in step. End runs on another thread and reaches the input wait through the screen
 * pointer, which screenLock guards.
 */
#include "view/PopUpToolbar.h"

#include "text/uniTable.h"
#include "view/HotKeys.h"
#include "view/KeyboardMgr.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The same code that announces a tap in Main. Main handles it before it looks up typed characters,
// so Typed is never called with it and these rows can't be picked by typing.
constexpr int32_t kTap = KEY_TAP_CELL; // a row that is only tapped
constexpr int32_t kEscape = 0x1B;

// Rows of the table in the order they are searched; a main-menu row sends
// the page it shows.
const ToolbarEntry kTable[PopUpToolbar::ROWS] = {
    // The main menu.
    {"<F>unction", 1, 1, 6, 'f', 1},
    {"<M>acro   ", 2, 1, 6, 'm', 2},
    {"<A>rrow   ", 3, 1, 6, 'a', 3},
    {"<K>OVA    ", 4, 1, 6, 'k', 4},
    {"M<o>de    ", 5, 1, 6, 'o', 5},
    {"Cancel    ", 8, 1, 6, kEscape, 0},
    // Function keys.
    {"F<1>", 1, 12, 1, '1', 0xE001},
    {"F<2>", 2, 12, 1, '2', 0xE002},
    {"F<3>", 3, 12, 1, '3', 0xE003},
    {"F<4>", 4, 12, 1, '4', 0xE004},
    {"F<5>", 5, 12, 1, '5', 0xE005},
    {"F<6> ", 1, 17, 1, '6', 0xE006},
    {"F<7> ", 2, 17, 1, '7', 0xE007},
    {"F<8> ", 3, 17, 1, '8', 0xE008},
    {"F<9> ", 4, 17, 1, '9', 0xE009},
    {"F1<0>", 5, 17, 1, '0', 0xE00A},
    {"F11", 1, 23, 1, kTap, 0xE00B},
    {"F12", 2, 23, 1, kTap, 0xE00C},
    {"F13", 3, 23, 1, kTap, 0xE00D},
    {"F14", 4, 23, 1, kTap, 0xE00E},
    {"F15", 5, 23, 1, kTap, 0xE00F},
    {"F16", 1, 27, 1, kTap, 0xE010},
    {"F17", 2, 27, 1, kTap, 0xE011},
    {"F18", 3, 27, 1, kTap, 0xE012},
    {"F19", 4, 27, 1, kTap, 0xE013},
    {"F20", 5, 27, 1, kTap, 0xE014},
    {"F21", 1, 31, 1, kTap, 0xE015},
    {"F22", 2, 31, 1, kTap, 0xE016},
    {"F23", 3, 31, 1, kTap, 0xE017},
    {"F24", 4, 31, 1, kTap, 0xE018},
    {"F25", 5, 31, 1, kTap, 0xE019},
    {"F26", 1, 35, 1, kTap, 0xE01A},
    {"F27", 2, 35, 1, kTap, 0xE01B},
    {"F28", 3, 35, 1, kTap, 0xE01C},
    {"F29", 4, 35, 1, kTap, 0xE01D},
    {"F30", 5, 35, 1, kTap, 0xE01E},
    // Macros.
    {"M<1>", 1, 12, 2, '1', 0xE056},
    {"M<2>", 2, 12, 2, '2', 0xE057},
    {"M<3>", 3, 12, 2, '3', 0xE058},
    {"M<4>", 4, 12, 2, '4', 0xE059},
    {"M<5>", 5, 12, 2, '5', 0xE05A},
    {"M<6> ", 1, 17, 2, '6', 0xE05B},
    {"M<7> ", 2, 17, 2, '7', 0xE05C},
    {"M<8> ", 3, 17, 2, '8', 0xE05D},
    {"M<9> ", 4, 17, 2, '9', 0xE05E},
    {"M1<0>", 5, 17, 2, '0', 0xE05F},
    // Cursor, shifted cursor and pan keys.
    {" Up ", 1, 17, 3, kTap, KEY_UP},
    {"Left", 2, 12, 3, kTap, KEY_LEFT},
    {"Down", 2, 17, 3, kTap, KEY_DOWN},
    {"Right", 2, 23, 3, kTap, KEY_RIGHT},
    {"Shift Up", 3, 17, 3, kTap, KEY_SHIFT_UP},
    {"Left", 4, 12, 3, kTap, KEY_SHIFT_LEFT},
    {"Down", 4, 17, 3, kTap, KEY_SHIFT_DOWN},
    {"Right", 4, 23, 3, kTap, KEY_SHIFT_RIGHT},
    {"Pan Up", 5, 17, 3, kTap, KEY_PAN_UP},
    {"Left", 6, 12, 3, kTap, KEY_PAN_LEFT},
    {"Down", 6, 17, 3, kTap, KEY_PAN_DOWN},
    {"Right", 6, 23, 3, kTap, KEY_PAN_RIGHT},
    // The block-mode terminal's keys.
    {"Reset   ", 1, 12, 4, kTap, 0xE088},
    {"Attn.   ", 2, 12, 4, kTap, 0xE089},
    {"Sys.Req.", 3, 12, 4, kTap, 0xE08A},
    {"Rollup  ", 4, 12, 4, kTap, 0xE08B},
    {"Rolldown", 5, 12, 4, kTap, 0xE08C},
    {"Help    ", 6, 12, 4, kTap, 0xE08D},
    {"Print   ", 7, 12, 4, kTap, 0xE08E},
    {"R.B.S.  ", 8, 12, 4, kTap, 0xE08F},
    {"P.A.1  ", 1, 21, 4, kTap, 0xE090},
    {"P.A.2  ", 2, 21, 4, kTap, 0xE091},
    {"P.A.3  ", 3, 21, 4, kTap, 0xE092},
    {"Clear  ", 4, 21, 4, kTap, 0xE093},
    {"T. Req.", 5, 21, 4, kTap, 0xE094},
    {"Session", 6, 21, 4, kTap, 0xE095},
    {"H.Reset", 7, 21, 4, kTap, 0xE096},
    {"Fld.Adv.", 1, 29, 4, kTap, 0xE097},
    {"Fld.Bksp", 2, 29, 4, kTap, 0xE098},
    {"Fld.Exit", 3, 29, 4, kTap, 0xE099},
    {"Field - ", 4, 29, 4, kTap, 0xE09A},
    {"Home    ", 5, 29, 4, kTap, 0xE09B},
    {"Newline ", 6, 29, 4, kTap, 0xE09C},
    {"Erase In", 7, 29, 4, kTap, 0xE09D},
    // System keys.
    {"Display Menu", 1, 12, 5, kTap, KEY_DISPLAY_MENU},
    {"View Mode   ", 2, 12, 5, kTap, KEY_VIEW_MODE},
    {"Custom Char.", 3, 12, 5, kTap, KEY_CUSTOM_CHAR},
    {"Calculator  ", 4, 12, 5, kTap, KEY_CALCULATOR},
    {"ANSIPassword", 5, 12, 5, kTap, KEY_ANSI_PASSWORD},
    {"Enter       ", 6, 12, 5, kTap, KEY_ENTER},
};

int Length(const ToolbarEntry& e) {
    // Counts the angle brackets and the padding blanks too, since they are drawn and can be
    // tapped: "F<6> " is 5 cells wide. The bound keeps the count inside the array even for a label
    // that fills it.
    return int(strnlen(e.label, sizeof e.label));
}

bool Active(const ToolbarEntry& e, int page) {
    // Main-menu rows count as active whatever page is open, so 'm' typed on the function-key page
    // goes straight to the macros. With page 0 only the main menu answers.
    return e.page == page || e.page == PopUpToolbar::MAIN_PAGE;
}

std::mutex instanceLock;
std::unique_ptr<PopUpToolbar> instance;

} // namespace

const ToolbarEntry* PopUpToolbar::Table() {
    return kTable;
}

PopUpToolbar* PopUpToolbar::Instance() {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance) instance.reset(new (std::nothrow) PopUpToolbar);
    return instance.get();
}

PopUpToolbar::PopUpToolbar() : oslThread(OSL_PRIORITY_NORMAL, 0, "PopUpToolbar") {}

PopUpToolbar::~PopUpToolbar() {
    End();
}

oslStatus PopUpToolbar::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Cleared before the thread starts; a flag left set by an earlier End would make the new
    // thread leave its loop at once.
    stop = false;
    return control->StartThread(this);
}

oslStatus PopUpToolbar::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    {
        // A thread that has not made its screen yet sees the flag once it
        // has.
        std::lock_guard<std::mutex> hold(screenLock);
        stop = true;
        if (screen != nullptr) {
            const uint16_t wake = KEY_TOOLBAR;
            // When the queue doesn't take the key, the wait is woken directly instead.
            if (scr_putkeys(&wake, 1, screen) != 1) wakeinput(1, screen);
        }
    }
    // Joined with screenLock released, because Main takes that lock on its way out and would
    // otherwise never finish.
    return control->JoinThread();
}

int PopUpToolbar::Main() {
    oslStatus st = OSL_OK;
    keyboard = KeyboardMgr::Instance(&st);
    if (makescreen(38, 8, "Tbar", "") != 0) {
        releasetaskvars();
        return 0;
    }
    settextbits1(0);
    scr_ViewAdd(nullptr, 0, nullptr);
    scr_ViewSetKind(0x20);
    selectcharset(8);
    DrawPage(MAIN_PAGE);
    // The main menu is drawn but no page is open beside it. The main menu's own number never stays
    // here as the open page.
    currentPage = 0;
    ScreenRecord* own = getscreen();
    if (HotKeyMap* hotKeys = HotKeyMap::Instance()) hotKeys->Add(KEY_TOOLBAR, own);
    {
        std::lock_guard<std::mutex> hold(screenLock);
        // Published only once the screen is set up; from here on End can put its wake key into the
        // queue.
        screen = own;
    }
    while (!stop) {
        const int key = getinput();
        // Tested before the key is looked at: End wakes the wait with the hot key itself, which
        // would otherwise request a pop-up during shutdown.
        if (stop) break;
        if (key < 0) continue;
        if (key == KEY_TOOLBAR) {
            scr_ViewSolo();
        } else if (key == KEY_TAP_CELL) {
            int32_t column = 0, row = 0;
            lasteventparams(&column, &row);
            Choose(Tapped(column, row));
        } else if (key < KEY_SPECIAL_FIRST) {
            // Lower-cased because the table holds lower-case letters: 'F' and 'f' both open the
            // function keys.
            Choose(Typed(uni_ToLower(char16_t(key))));
        }
    }
    {
        std::lock_guard<std::mutex> hold(screenLock);
        // Withdrawn before the screen is destroyed, so that End can't send a key to a screen that
        // is gone.
        screen = nullptr;
    }
    if (HotKeyMap* hotKeys = HotKeyMap::Instance()) hotKeys->Remove(own);
    scr_ViewRemove();
    scr_Destroy();
    releasetaskvars();
    return 0;
}

const ToolbarEntry* PopUpToolbar::Tapped(int column, int row) const {
    // The column range is half open: "F<1>" starts at column 12 with 4 cells, so columns 12 to 15
    // hit and 16 does not.
    for (const ToolbarEntry& e : kTable)
        if (Active(e, currentPage) && e.row == row && e.column <= column && column < e.column + Length(e))
            return &e;
    return nullptr;
}

const ToolbarEntry* PopUpToolbar::Typed(int key) const {
    for (const ToolbarEntry& e : kTable)
        if (Active(e, currentPage) && e.select == key) return &e;
    return nullptr;
}

void PopUpToolbar::Choose(const ToolbarEntry* e) {
    if (e == nullptr) return;
    if (e->page == MAIN_PAGE) {
        // On a main-menu row this field is a page number, not a key code; Cancel carries 0 and
        // only closes the toolbar.
        if (e->sends != 0) {
            ShowPage(e->sends);
        } else {
            ClearPage(currentPage);
            currentPage = 0;
            Hide();
        }
        return;
    }
    // The page is wiped before hiding, so the next pop-up starts with the main menu alone.
    ClearPage(currentPage);
    currentPage = 0;
    Hide();
    if (keyboard != nullptr) keyboard->SendKey(e->sends, 0);
}

void PopUpToolbar::Hide() {
    // The pop-up request toggles: it hides the toolbar while it is up.
    scr_ViewSolo();
}

void PopUpToolbar::DrawPage(int page) {
    for (const ToolbarEntry& e : kTable) {
        if (e.page != page) continue;
        movecursor(e.column, e.row);
        setattr(e.page == MAIN_PAGE && e.row == 8 ? 32 : 160);
        putchs(e.label, Length(e));
    }
}

void PopUpToolbar::ClearPage(int page) {
    // The main menu is never wiped, and page 0 has no rows.
    if (page == 0 || page == MAIN_PAGE) return;
    setattr(0);
    for (const ToolbarEntry& e : kTable) {
        if (e.page != page) continue;
        movecursor(e.column, e.row);
        for (int i = Length(e); i > 0; --i)
            putch(' ');
    }
}

void PopUpToolbar::ShowPage(int page) {
    // The old page must go first, as labels differ in width and place: "F<1>" drawn over "Display
    // Menu" would leave the last 8 cells standing.
    ClearPage(currentPage);
    currentPage = page;
    DrawPage(page);
}
