// The view manager's state shared by its layout and redraw sources.
#pragma once

#include "view/view.h"
#include "win/display.h"

#include <atomic>
#include <mutex>

struct WindowRecord;

struct ViewState {
    std::recursive_mutex mutex;
    ViewEntry* slots[VIEW_SLOTS] = {};
    // In split mode pane i holds paneCopy[i], a copy of the view it shows;
    // every layout that has pane i in split form points at the same copy.
    ViewEntry paneCopy[4] = {};
    ViewLayout current = {};
    ViewLayout split = {};
    ViewLayout popupStore = {};
    bool splitMode = false;
    bool popupOn = false;
    ViewEntry* statusView = nullptr;
    ViewEntry* defaultView = nullptr;
    ViewEntry* currentView = nullptr;
    char nextLetter = 0x40;
    char firstAppId[4] = {0, 0, 0, 0};
    int gapForeground = 0, gapBackground = 7;
    ScreenRecord* pmgrScreen = nullptr;
    uint32_t menuWindow = 0; // the Display Menu's list window on it
    // What each pane showed when its frame was drawn last.
    struct Drawn {
        ScreenRecord* screen;
        int16_t x, y, width, height;
        const FontRecord* font;
        uint8_t type;
    } drawn[VIEW_PANES] = {};
    bool popupFrameShown = false;
    int16_t popupFrame[4] = {};
    // The view the last pan key moved while the run lasts.
    ViewEntry* panRunView = nullptr;

    // Redraw state.
    bool cursorShown = false;
    uint32_t lastRedraw = 0;
    bool oneRowCorrection = false;
    bool shift = true;
    bool incrementUse = false;
};

ViewState& view_State();
bool view_IsCopy(const ViewEntry* view);
// Whether a pane view shows that view (itself or a copy of it).
bool view_Shows(const ViewEntry* pane, const ViewEntry* view);
// Sets a view's font: cell size from the font's space glyph and line
// height. False when it cannot be set.
bool view_TakeFont(ViewEntry* view, const FontRecord* font, int code);
// Inverts a shown cursor back (under the view mutex).
void view_RemoveCursor();
// Fills the display record's rectangle: kind 0 background, 1 foreground.
void view_FillRect(int kind);
// The clock of the redraw.
uint32_t view_Now();
// The cursor cell of the view's screen in screen pixels (screen locked).
void shapecursor(ViewEntry* view);
// The character under pixel x of a window's line laid out in the view's
// font: its 0-based index among the line's characters; past the end every
// further cell counts one.
int view_CharAt(ViewEntry* view, WindowRecord* window, int row, int x);
// The composition buffer, made once (under the view mutex).
struct GlyphLayout;
GlyphLayout* view_CompositionLayout();
