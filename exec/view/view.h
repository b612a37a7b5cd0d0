// The view manager: maps the applications' screens onto the display.
//
// Each screen that asks to be shown becomes a view in one of the slots,
// one for every screen the registry can hold (win/scrRegistry.h). The
// display is divided into up to four panes and a status pane at the
// bottom; each pane shows one view. The manager switches the views in the
// panes, splits the display by the configured split type, shows a pop-up
// view alone on top, moves the focus between panes, pans a view over a
// screen larger than its pane, changes a view's font and turns taps into
// cursor-position events. The redraw (view_Refresh) composes the changed
// rows of the visible views and hands them to the display callbacks
// (win/display.h).
//
// Every call but view_Refresh runs on the presentation manager's thread;
// view_Refresh runs on its refresh thread. Both hold the view mutex, which
// comes first in the lock order: view mutex, screen registry, a screen's
// lock, stamp lock, display lock. A screen is read only under its lock.
//
// A view's screen is kept alive by the presentation manager's hold on it
// (win/winPresentation.h) until its view is released; a released view's
// screen is never read again.
#pragma once

#include "text/font.h"
#include "view/ViewManagerAPI.h"
#include "win/scrRegistry.h"

#include <cstdint>

class Displayer;
struct ScreenRecord;

enum : int {
    VIEW_SLOTS = SCRREG_SLOTS, // the twenty applications' views beside the system's
    VIEW_PANES = 5, // panes 0-3 and the status pane 4
    VIEW_STATUS_PANE = 4,
};

// View states.
enum : uint8_t {
    VIEW_RELEASED = 0,
    VIEW_USER = 1,
    VIEW_SYSTEM = 2,
};

// Pane types: a quadrant mask, the status pane, the pop-up pane.
enum : uint8_t {
    PANE_TOP_LEFT = 1,
    PANE_TOP_RIGHT = 2,
    PANE_BOTTOM_LEFT = 4,
    PANE_BOTTOM_RIGHT = 8,
    PANE_WHOLE = 15,
    PANE_STATUS = 16,
    PANE_POPUP = 32,
};

struct ViewEntry {
    ScreenRecord* screen;
    char screenId[4];
    int16_t cellWidth, cellHeight;
    const FontRecord* font;
    int16_t x, y, width, height; // the pane rectangle
    int textWidth, textHeight;   // whole cells
    int visibleRows;
    uint32_t drawnStamp;
    bool lastViewMode;
    bool lastMargin;
    int cursorX, cursorY; // in the pane, pixels
    int rowOffset, columnOffset;
    int scrollRows, scrollHeight;
    int marginRows, marginHeight, marginColumnOffset;
    bool marginDrawn;
    int cursorCellX, cursorCellWidth, cursorCellY, cursorCellHeight; // screen pixels
    int panRow, panColumn;
    bool redraw, fullRedraw;
    uint8_t state;
    int fontCode;
    char letter;
    int drawnColumns, drawnRows; // the screen's size at the last redraw
};

struct ViewLayout {
    ViewEntry* pane[VIEW_PANES];
    uint8_t type[VIEW_PANES];
    char letter[VIEW_PANES];
    uint8_t current;
};

// The settings of the view manager (view/PresentationParams.h keeps them
// from the configuration); viewmgr_Reload applies them.
struct ViewSettings {
    bool shift = true;
    bool cursorBlock = true;
    bool incrementUse = false;
    uint8_t incrementX = 5;
    uint8_t incrementY = 5;
    uint8_t splitType = 7;
    char paneLetters[4] = {0, 0, 0, 0}; // upper case; 0 or '*' means any
};
ViewSettings& view_Settings();

// --- Start-up and the screen library's requests -------------------------

// On the presentation manager's thread: makes the "PMGR" screen, its
// default view "Summary" and the Display Menu's window. 0, or 2.
int InitViewAPI();
// Forgets every view and lets the "PMGR" screen go (the manager's exit).
void view_ExitAPI();
// Registers or re-registers a view: 0, or -10 when every slot is taken.
int viewinit(const char* screenId, bool user, ScreenRecord* screen, int fontCode);
// The screen id of the first configured application ("ansi", "kova" or
// none), noted by the device start-up: its view takes the panes that show
// the default view.
void view_SetFirstApplication(const char* id);
// The view (a pane's copy: the view it copies) becomes a system view and
// the status view, shown in the status pane at the bottom; none, or a
// released view, changes nothing.
void view_SetStatusPane(ViewEntry* view);
// The same for the first view with that screen id.
void view_SetStatusView(const char* screenId);
// The same by the screen itself (its id may be another screen's too).
void view_SetStatusScreen(ScreenRecord* screen);
void view_MakeSystemView(ScreenRecord* screen);
void view_Release(const char* screenId);
void view_ReleaseScreen(ScreenRecord* screen);
void view_PopUp(ScreenRecord* screen);
void view_EndPopUp();

// --- Layouts and focus ------------------------------------------------------

// Shows a view (none: the default view) in the current pane: 1, or 0 when
// the pane is reserved for another letter and replace is false.
int view_ShowInPane(ViewEntry* view, bool replace);
void view_Single(ViewEntry* view, char letter);
void view_ToggleSplit();
void view_ApplySplit();
void view_Cycle(int n);
void view_FocusPane(int n);
void view_FocusCurrent();
void view_ApplyLayout(const ViewLayout* layout);
// 0 when a view was selected, 1 otherwise.
int view_SelectByHotKey(uint16_t character);
// 0 when the key was used, else non-zero.
int view_Key(uint16_t code);
void view_Tap(int32_t x, int32_t y);
void view_SetFont(int code);
void nextfont();
void viewmgr_Reload();
// Selects the n-th listed view of the Display Menu (1-based).
void view_MenuSelect(int n);
// The window's display became width x height pixels: the surface and the
// display record take the size and, once the device has started
// (`relayout`), the display is cleared with the view manager's background
// and the current layout applied again. All under the view mutex, which
// the redraw holds while it draws.
void view_ResizeDisplay(Displayer* surface, int width, int height, bool relayout);

// --- Redraw -------------------------------------------------------------

void view_Refresh();
bool view_NeedsRedraw();
bool view_RedrawDue();
void view_Redraw();

// The clock of the redraw (monotonic milliseconds); tests set their own
// (none: the process clock).
void view_SetClock(uint32_t (*clock)());

// The display accessory's step after each redraw of the focused view:
// true asks for the view to be redrawn again. None until the accessory
// installs it.
void view_SetAccessoryStep(bool (*step)(ViewEntry* view));

// Draws the Display Menu on the "PMGR" screen (the calling thread's, made
// by InitViewAPI): the banner and, in its list window, one line per listed
// view (a user view with a letter and a screen id), in slot order. Called
// after start-up and after every registration, release and view-kind
// request.
void view_DrawDisplayMenu();
// The banner's executive version text.
extern const char* const view_ExecVersion;

// --- What the rest reads ------------------------------------------------

// Under the view mutex: for the presentation manager's questions and the
// tests. The layouts and slots belong to the manager; copy what you need.
class ViewLock {
public:
    ViewLock();
    ~ViewLock();
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;
};
const ViewLayout& view_CurrentLayout();
ViewEntry* view_Slot(int index);
ViewEntry* view_Default();
ViewEntry* view_Current();
bool view_SplitMode();
bool view_PopUpOn();
// The user view with that letter (upper case), or none.
ViewEntry* view_ByLetter(char letter);

// The view manager behind the presentation manager's interface.
ViewManagerAPI* view_RealManager();
