// The view manager: slots and letters, layouts, focus, split, pop-ups,
// panning keys, taps and fonts.
#include "view/viewInternal.h"

#include "display/Displayer.h"
#include "text/glyphLayout.h"
#include "text/uniTable.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/viewColours.h"
#include "win/winInternal.h"
#include "win/window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

// The slots, layouts and focus live in this one record, guarded by its recursive mutex. The
// functions below call one another with the mutex held, so a plain mutex would deadlock. Where a
// screen's lock is needed as well, it is taken after this mutex; keep that order.
ViewState state;
ViewSettings settings;

// Screen ids are four bytes without a terminator, so they are compared as bytes and not as
// strings.
bool SameId(const char* a, const char* b) {
    return std::memcmp(a, b, 4) == 0;
}

// A pane letter of 0 or '*' leaves the pane open to whichever view is put there; another letter
// ties the pane to the view of that letter.
bool Reserved(char letter) {
    return letter != 0 && letter != '*';
}

// The result can still be null, before the default view is registered or after view_ExitAPI has
// dropped it.
ViewEntry* DefaultOr(ViewEntry* view) {
    return view ? view : state.defaultView;
}

// Copies a view into pane i's copy record (split mode).
ViewEntry* CopyInto(int i, const ViewEntry* view) {
    // The copy has its own offsets, font and rectangle, so two panes can show one screen
    // differently. Since the same record is reused for pane i, its address stays the same when its
    // contents change; view_ApplyLayout's pointer comparison cannot see that, which is why the
    // redraw mark is set here.
    state.paneCopy[i] = *view;
    state.paneCopy[i].fullRedraw = true;
    return &state.paneCopy[i];
}

// The pane's view as the layout needs it: a copy in split mode, the view
// itself otherwise.
ViewEntry* PaneForm(int i, ViewEntry* view, bool splitForm) {
    return splitForm ? CopyInto(i, view) : view;
}

// Finds the registered entry behind a pane's view. A slot's own entry matches by address, even
// when released; a pane copy matches by screen and letter among the views not released. Null gives
// null.
ViewEntry* SlotOf(const ViewEntry* view) {
    for (ViewEntry* v : state.slots)
        if (v != nullptr && (v == view || (view_IsCopy(view) && v->state != VIEW_RELEASED &&
                                           v->screen == view->screen && v->letter == view->letter)))
            return v;
    return nullptr;
}

void Print(const char* format, int a, int b) {
    win_Print(format, a, b);
}

} // namespace

// Handed out without locking: the caller holds the state mutex, for example through ViewLock,
// while it uses the reference.
ViewState& view_State() {
    return state;
}
ViewSettings& view_Settings() {
    return settings;
}

// A copy is recognised by its address inside paneCopy. A flag in the record would not do as
// simply, because CopyInto overwrites the whole record with the slot's.
bool view_IsCopy(const ViewEntry* view) {
    return view >= &state.paneCopy[0] && view < &state.paneCopy[4];
}

// A slot's entry matches by identity, a pane copy by the screen it draws. The letter is not
// compared, so a copy counts as showing the view even if the letters differ.
bool view_Shows(const ViewEntry* pane, const ViewEntry* view) {
    if (pane == nullptr || view == nullptr) return false;
    return pane == view || (view_IsCopy(pane) && pane->screen == view->screen);
}

ViewLock::ViewLock() {
    state.mutex.lock();
}
ViewLock::~ViewLock() {
    state.mutex.unlock();
}

// This accessor and those after it take no lock, so what they return holds only as long as the
// caller keeps the state mutex.
const ViewLayout& view_CurrentLayout() {
    return state.current;
}
ViewEntry* view_Slot(int index) {
    return index >= 0 && index < VIEW_SLOTS ? state.slots[index] : nullptr;
}
ViewEntry* view_Default() {
    return state.defaultView;
}
ViewEntry* view_Current() {
    return state.currentView;
}
bool view_SplitMode() {
    return state.splitMode;
}
bool view_PopUpOn() {
    return state.popupOn;
}

// Letter 0 marks a view without a letter and never matches. System and released views are passed
// over, so a view turned into the status view can no longer be reached by its letter.
ViewEntry* view_ByLetter(char letter) {
    if (letter == 0) return nullptr;
    for (ViewEntry* v : state.slots)
        if (v != nullptr && v->state == VIEW_USER && v->letter == letter) return v;
    return nullptr;
}

// --- Fonts ------------------------------------------------------------------

bool view_TakeFont(ViewEntry* v, const FontRecord* font, int code) {
    // The advance of the space glyph becomes the cell width. Nothing in the view changes until the
    // font has proved usable, so a false result leaves it as it was.
    GlyphInfo space{};
    if (font == nullptr || font_GetGlyph(font, u' ', &space) != OSL_OK) return false;
    // Stored even when the font is the one already in use: view_ApplyLayout compares this code
    // with the screen's fontRequested and would otherwise set the font again at each layout.
    v->fontCode = code;
    if (font == v->font) return true;
    v->font = font;
    // At least 1, because the cell sizes are divisors here and in the layout, panning and tap
    // code.
    v->cellWidth = int16_t(std::max<int>(1, space.advance));
    v->cellHeight = int16_t(std::max<int>(1, font->CellHeight()));
    v->marginHeight = v->marginRows * v->cellHeight;
    // Cells that do not fit whole are left out: a width of 320 with 12-pixel cells gives 26
    // columns and a text width of 312.
    const int columns = v->width > 0 ? v->width / v->cellWidth : 0;
    v->visibleRows = v->height > 0 ? v->height / v->cellHeight : 0;
    v->textWidth = columns * v->cellWidth;
    v->textHeight = v->visibleRows * v->cellHeight;
    v->fullRedraw = true;
    return true;
}

namespace {

void SetFontOf(ViewEntry* v, int code) {
    const FontRecord* font = nullptr;
    const oslStatus found = font_GetStandard(code, &font);
    // A failure is reported but does not end the attempt, since the call may still have supplied a
    // font; the missing font is tested on its own below.
    if (found != OSL_OK)
        Print("view.c: view_SetFont: Could not find font %d.  Code %d.\n", code, found);
    if (font == nullptr) return;
    if (!view_TakeFont(v, font, code))
        Print("view.c: view_SetFont: Could not set font %d.  Code %d.\n", code,
              font_GetNumber(font));
}

} // namespace

void view_SetFont(int code) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    if (state.currentView != nullptr) SetFontOf(state.currentView, code);
}

void nextfont() {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    ViewEntry* v = state.currentView;
    if (v == nullptr) return;
    const FontRecord* next = nullptr;
    // The order of the conditions matters: next is used only after font_Next has succeeded, and
    // its number is asked for only then.
    if (v->font == nullptr || font_Next(v->font, &next) != OSL_OK ||
        !view_TakeFont(v, next, font_GetNumber(next))) {
        win_Print("view.c: nextfont: Could not cycle to next font.\n");
        return;
    }
    // The screen asks for the font it now has, so that the next layout
    // keeps it.
    {
        // The block lets the screen's lock go before view_ApplyLayout, which takes it again to
        // read the requested font.
        ScreenLock held(v->screen);
        v->screen->fontRequested = v->fontCode;
    }
    // The current layout is applied onto itself: no pane changes, but the cell sizes have, so the
    // text areas are worked out again and the changed font makes the frame be drawn anew.
    view_ApplyLayout(&state.current);
}

// --- Registration -------------------------------------------------------------

int viewinit(const char* screenId, bool user, ScreenRecord* screen, int fontCode) {
    // Registers the screen, or resets its view when it has one: offsets, font and state start
    // afresh while an existing letter is kept. A user view may then take over panes that wait for
    // it.
    if (screen == nullptr || screenId == nullptr) return WIN_BAD_ARGUMENT;
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // A view belongs to its screen: two applications may make screens with
    // the same id, and each needs a view of its own. A released view of the
    // same id is taken again, so that a screen made anew keeps its letter.
    ViewEntry* v = nullptr;
    ViewEntry* sameId = nullptr;
    int empty = -1, released = -1;
    // The choice falls in this order: the live view of this screen, a released view with the same
    // id, an empty slot, and last a released slot of another id, whose old letter is lost. With
    // none of these the registration fails with WIN_NO_MEMORY.
    for (int i = 0; i < VIEW_SLOTS; ++i) {
        ViewEntry* s = state.slots[i];
        if (s == nullptr) {
            if (empty < 0) empty = i;
        } else if (s->state != VIEW_RELEASED && s->screen == screen) {
            v = s;
            break;
        } else if (s->state == VIEW_RELEASED) {
            // Its screen may be gone, and a new one made at its address.
            if (sameId == nullptr && SameId(s->screenId, screenId)) sameId = s;
            if (released < 0) released = i;
        }
    }
    if (v == nullptr) v = sameId;
    bool titled;
    {
        // Read under the screen's lock and kept in a local, so that the lock is not held while a
        // slot is chosen. Only a titled screen is given a letter, and only when its entry is new
        // or cleared.
        ScreenLock held(screen);
        titled = screen->title[0] != 0;
    }
    if (v == nullptr) {
        if (empty >= 0) {
            v = new (std::nothrow) ViewEntry{};
            if (v == nullptr) return WIN_NO_MEMORY;
            state.slots[empty] = v;
        } else if (released >= 0) {
            v = state.slots[released];
        } else {
            return WIN_NO_MEMORY;
        }
        *v = ViewEntry{};
        v->letter = 0;
        if (titled) {
            v->letter = state.nextLetter;
            // When the counter wraps round it skips 0, which stands for "no letter". After
            // view_ExitAPI it is back at 0x40: the titled "PMGR" screen then gets '@' and the next
            // titled screens 'A' and 'B'.
            if (++state.nextLetter == 0) state.nextLetter = 1;
        }
    }
    state.currentView = v;
    // Set before the layouts are applied below, because view_ByLetter finds a view only in the
    // state VIEW_USER.
    v->state = user ? VIEW_USER : VIEW_SYSTEM;
    if (!user) state.defaultView = v;
    std::memcpy(v->screenId, screenId, 4);
    v->screen = screen;
    v->rowOffset = v->columnOffset = 0;
    v->panRow = v->panColumn = 0;
    v->marginColumnOffset = 0;
    {
        // Must come before SetFontOf, which leads to view_TakeFont, where the margin's pixel
        // height is worked out from this row count.
        ScreenLock held(screen);
        v->marginRows = screen->marginSize;
    }
    // With the old font still in place, view_TakeFont would return early for the same font and
    // leave the cell size at the 1 set below.
    v->font = nullptr;
    // Without any font the view still has a cell to divide by.
    v->cellWidth = v->cellHeight = 1;
    SetFontOf(v, fontCode);
    {
        ScreenLock held(screen);
        // The request is brought into line with the registration; an older request on the screen
        // would make the next view_ApplyLayout change the font again.
        screen->fontRequested = fontCode;
    }
    v->fullRedraw = true;
    if (user) {
        // Changes are made on a copy so that view_ApplyLayout can tell which panes differ. A pane
        // copy with this view's letter is refreshed, and a pane that shows the default view goes
        // to this view if its screen id is that of the first application.
        ViewLayout next = state.current;
        for (int i = 0; i < 4; ++i) {
            ViewEntry* p = next.pane[i];
            if (p == nullptr || next.type[i] == 0) continue;
            if (view_IsCopy(p) && p->letter == v->letter && v->letter != 0) {
                next.pane[i] = CopyInto(i, v);
            } else if (p == state.defaultView || (view_IsCopy(p) && state.defaultView != nullptr &&
                                                  p->screen == state.defaultView->screen)) {
                if (SameId(screenId, state.firstAppId) && state.firstAppId[0] != 0) {
                    next.pane[i] = PaneForm(i, v, view_IsCopy(p));
                    next.letter[i] = v->letter;
                }
            }
        }
        view_ApplyLayout(&next);
        // Now that the view can be found by its letter, this puts it into the panes reserved for
        // it.
        view_ApplySplit();
    }
    return WIN_OK;
}

void view_SetFirstApplication(const char* id) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // Four bytes are copied without a terminator. A first byte of 0 means that no first
    // application is named, and viewinit then hands no default pane over.
    std::memcpy(state.firstAppId, id, 4);
}

int InitViewAPI() {
    // Must run on the thread that is to own the "PMGR" screen, since getscreen below returns the
    // calling thread's screen. On the failure paths after makescreen the screen and whatever was
    // registered are left in place; view_ExitAPI is what clears them.
    if (makescreen(40, 25, "PMGR", "") != 0) return 2;
    ScreenRecord* own = getscreen();
    if (own == nullptr) return 2; // made but not bound to this thread
    selectcharset(8);
    {
        ScreenChange change(own);
        own->active->textBits1 = 0x13;
        own->active->textBits2 = 0xBF;
        // The title has to be there before viewinit, which gives letters to titled screens only.
        // Zeroing the field first also ends the seven copied characters.
        std::memset(own->title, 0, sizeof own->title);
        std::memcpy(own->title, "Summary", 7);
    }
    setforeground("PMGR");
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    state.pmgrScreen = own;
    // Registered as a system view, which makes it state.defaultView; the lines below rely on that
    // being set.
    if (viewinit("PMGR", false, own, 0) != 0) {
        win_Print("InitViewAPI() can't run viewinit()\n");
        return 2;
    }
    // Fetched before the first layout, because the pane frames are drawn in these two colours.
    colour_getViewMgrColours(&state.gapForeground, &state.gapBackground);
    state.current = ViewLayout{};
    state.current.pane[0] = state.defaultView;
    state.current.type[0] = PANE_WHOLE;
    state.current.letter[0] = state.defaultView->letter;
    state.splitMode = false;
    // This also draws the first layout: view_ApplySplit fills the stored split with copies of the
    // default view, finds the default view in pane 0 and applies the single layout.
    viewmgr_Reload();
    state.menuWindow = createpopup(28, 14, 0, "Display Menu");
    if (state.menuWindow == 0) {
        win_Print("InitViewAPI() can't create pop-up window\n");
        return 2;
    }
    view_DrawDisplayMenu();
    return 0;
}

void view_ExitAPI() {
    {
        // The cursor goes first, while its view still exists. The slots are deleted and the
        // layouts emptied together under the mutex, so another thread that takes it afterwards
        // finds no pane to draw. The screen itself is destroyed only after that, with the mutex
        // released.
        std::lock_guard<std::recursive_mutex> hold(state.mutex);
        view_RemoveCursor();
        for (ViewEntry*& v : state.slots) {
            delete v;
            v = nullptr;
        }
        ViewState::Drawn none{};
        std::fill(std::begin(state.drawn), std::end(state.drawn), none);
        state.current = state.split = state.popupStore = ViewLayout{};
        state.splitMode = state.popupOn = state.popupFrameShown = false;
        state.statusView = state.defaultView = state.currentView = state.panRunView = nullptr;
        state.nextLetter = 0x40;
        state.pmgrScreen = nullptr;
        state.menuWindow = 0;
    }
    scr_Destroy();
}

// --- Layouts ----------------------------------------------------------------

namespace {

// Cuts off what lies left of or above the display and shortens the size by the same amount: x = -3
// with w = 10 becomes x = 0 with w = 7. The rectangle and colour travel in the shared display
// record, from which view_FillRect takes them.
void Fill(int x, int y, int w, int h, int kind, int colour) {
    if (w <= 0 || h <= 0) return;
    DisplayRecord* r = display_Record();
    r->x = uint16_t(std::max(0, x));
    r->y = uint16_t(std::max(0, y));
    r->w = uint16_t(w - (r->x - x));
    r->h = uint16_t(h - (r->y - y));
    if (kind == 0)
        r->background = uint8_t(colour);
    else
        r->foreground = uint8_t(colour);
    view_FillRect(kind);
}

int ScreenBackground(ScreenRecord* s) {
    ScreenLock held(s);
    return s->background;
}

// Three nested fills leave a line of width w around the pop-up, with m pixels inside it in the
// screen's own background. A gap of 5 gives w = 3 and m = 1: the line covers pixels 1 to 4 from
// the edge and the last pixel stays background.
void DrawPopupFrame(ViewEntry* v) {
    const int g = display_Record()->gap;
    const int w = g < 3 ? g : g - 2;
    const int m = (g - w) / 2;
    // The new pop-up may be smaller or lie elsewhere, so the frame of the one before is painted
    // over at its remembered place first.
    if (state.popupFrameShown) {
        const int16_t* o = state.popupFrame;
        Fill(o[0] - m - w, o[1] - m - w, o[2] + 2 * (m + w), o[3] + 2 * (m + w), 0,
             state.gapBackground);
    }
    Fill(v->x - g, v->y - g, v->width + 2 * g, v->height + 2 * g, 0, state.gapBackground);
    Fill(v->x - m - w, v->y - m - w, v->width + 2 * (m + w), v->height + 2 * (m + w), 1,
         state.gapForeground);
    Fill(v->x - m, v->y - m, v->width + 2 * m, v->height + 2 * m, 0, ScreenBackground(v->screen));
    state.popupFrameShown = true;
    state.popupFrame[0] = v->x, state.popupFrame[1] = v->y;
    state.popupFrame[2] = v->width, state.popupFrame[3] = v->height;
}

// A pane draws the separators to its right and below it, never those on its other sides, so that
// neighbours do not draw one line twice. On a 640-pixel display with a gap of 4, the left half (0,
// width 318) has room beyond it, as 322 < 640; the right half (322, width 318) ends at 640 and
// draws no line.
void DrawPaneFrame(ViewEntry* v) {
    const DisplayRecord* r = display_Record();
    const int g = r->gap;
    const int w = g < 3 ? g : g - 2;
    const int m = (g - w) / 2;
    const bool right = v->x + v->width + g < r->displayWidth;
    const bool below = v->y + v->height + g < r->displayHeight;
    Fill(v->x, v->y, v->width + (right ? g : 0), v->height + (below ? g : 0), 0,
         state.gapBackground);
    Fill(v->x, v->y, v->width, v->height, 0, ScreenBackground(v->screen));
    // The part of the gap between a separator and the pane after it. Lines are lengthened by it
    // upwards and to the left, so that they touch the separators drawn by the panes above and to
    // the left; at the display's edge there is nothing to reach.
    const int reach = g - m - w;
    if (right) {
        const int up = v->y >= reach ? reach : 0;
        Fill(v->x + v->width + m, v->y - up, w, v->height + up + (below ? m + w : 0), 1,
             state.gapForeground);
    }
    if (below) {
        const int left = v->x >= reach ? reach : 0;
        Fill(v->x - left, v->y + v->height + m, v->width + left + (right ? m : 0), w, 1,
             state.gapForeground);
    }
}

// The pane rectangle of a type (not the pop-up) and the text size in it.
void PlacePane(ViewEntry* v, uint8_t type, int areaHeight) {
    // The type is a set of quadrant bits: a left and a right bit together span the full width, a
    // top and a bottom bit the full height. The right and bottom parts take what remains, so an
    // odd pixel goes to them: 641 wide with a gap of 4 gives 318 and 319.
    const DisplayRecord* r = display_Record();
    const int g = r->gap;
    const int dw = r->displayWidth, dh = r->displayHeight;
    const int halfW = (dw - g) / 2, halfH = (areaHeight - g) / 2;
    int x, y, width, height;
    if (type & (PANE_TOP_LEFT | PANE_BOTTOM_LEFT | PANE_STATUS)) {
        x = 0;
        width = type & (PANE_TOP_RIGHT | PANE_BOTTOM_RIGHT | PANE_STATUS) ? dw : halfW;
    } else {
        x = halfW + g;
        width = dw - halfW - g;
    }
    if (type & PANE_STATUS) {
        // The area's height already excludes the status rows and one gap. On a display 480 high
        // with a gap of 4 and one row of 16, the area is 460, and the status pane starts at 464
        // and is 16 high.
        y = areaHeight + g;
        height = dh - y;
    } else if (type & (PANE_TOP_LEFT | PANE_TOP_RIGHT)) {
        y = 0;
        height = type & (PANE_BOTTOM_LEFT | PANE_BOTTOM_RIGHT) ? areaHeight : halfH;
    } else {
        y = halfH + g;
        height = areaHeight - halfH - g;
    }
    v->x = int16_t(x), v->y = int16_t(y);
    v->width = int16_t(std::max(0, width)), v->height = int16_t(std::max(0, height));
}

// The size follows from the screen's cells, capped at the display's width and the area's height,
// and is centred above the status pane. The view's font must therefore be settled first: 28 by 14
// cells of 10 by 20 pixels take 280 by 280, placed at (180, 90) in an area of 640 by 460.
void PlacePopup(ViewEntry* v, int areaHeight) {
    const DisplayRecord* r = display_Record();
    int columns, rows;
    {
        ScreenLock held(v->screen);
        columns = v->screen->columns, rows = v->screen->rows;
    }
    const int width = std::min<int>(columns * v->cellWidth, r->displayWidth);
    const int height = std::min(rows * v->cellHeight, areaHeight);
    v->x = int16_t((r->displayWidth - width) / 2);
    v->y = int16_t((areaHeight - height) / 2);
    v->width = int16_t(width), v->height = int16_t(height);
}

// Needed after placing even when the font is unchanged, because view_TakeFont counted rows and
// columns for the former rectangle.
void SizeText(ViewEntry* v) {
    const int columns = v->width / v->cellWidth;
    v->visibleRows = v->height / v->cellHeight;
    v->textWidth = columns * v->cellWidth;
    v->textHeight = v->visibleRows * v->cellHeight;
    v->marginHeight = v->marginRows * v->cellHeight;
    v->fullRedraw = true;
}

} // namespace

// Makes the given layout the current one; null keeps the current one and draws all its panes and
// frames again. The status pane is not taken from the argument but set from state.statusView. A
// caller may pass &state.current itself to have positions and fonts worked out afresh.
void view_ApplyLayout(const ViewLayout* layout) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // Done before anything moves, while the view's old position still tells where the cursor was
    // drawn.
    view_RemoveCursor();
    ViewLayout& c = state.current;
    if (layout != nullptr) {
        for (int i = 0; i < 4; ++i) {
            if (c.pane[i] != layout->pane[i] || c.type[i] != layout->type[i]) {
                // The view that leaves the pane must be drawn whole if it comes into sight again.
                if (c.pane[i] != nullptr) c.pane[i]->fullRedraw = true;
                c.pane[i] = layout->pane[i];
                c.type[i] = layout->type[i];
            }
            c.letter[i] = layout->letter[i];
        }
        c.current = layout->current;
    } else {
        for (ViewEntry* v : c.pane)
            if (v != nullptr) v->fullRedraw = true;
    }
    const DisplayRecord* r = display_Record();
    const int g = r->gap;
    int statusHeight = 0;
    ViewEntry* status = state.statusView;
    int statusRows = 0;
    if (status != nullptr) {
        ScreenLock held(status->screen);
        statusRows = status->screen->rows;
    }
    // A status screen without rows gets no pane, and the other panes then have the full height.
    if (status != nullptr && statusRows > 0) {
        c.type[VIEW_STATUS_PANE] = PANE_STATUS;
        c.pane[VIEW_STATUS_PANE] = status;
        c.letter[VIEW_STATUS_PANE] = status->letter;
        statusHeight = status->cellHeight * statusRows + g;
    } else {
        c.type[VIEW_STATUS_PANE] = 0;
        c.pane[VIEW_STATUS_PANE] = nullptr;
        c.letter[VIEW_STATUS_PANE] = 0;
    }
    const int areaHeight = r->displayHeight - statusHeight;
    for (int i = 0; i < VIEW_PANES; ++i) {
        ViewEntry* v = c.pane[i];
        if (v == nullptr || c.type[i] == 0) continue;
        // Follows the view being placed; view_FocusPane at the end sets it to the focused pane's
        // view.
        state.currentView = v;
        int requested;
        {
            ScreenLock held(v->screen);
            requested = v->screen->fontRequested;
        }
        // Before the placing, since the pop-up's size and the text area both depend on the font's
        // cell.
        if (requested != v->fontCode) SetFontOf(v, requested);
        if (c.type[i] == PANE_POPUP)
            PlacePopup(v, areaHeight);
        else
            PlacePane(v, c.type[i], areaHeight);
        SizeText(v);
        // What determines a frame is compared with what was last drawn in this pane, so that
        // unchanged panes are not painted over at each layout. The screen is part of it because a
        // pane copy keeps its address when it is given another view.
        ViewState::Drawn now{v->screen, v->x, v->y, v->width, v->height, v->font, c.type[i]};
        ViewState::Drawn& was = state.drawn[i];
        const bool changed = layout == nullptr || std::memcmp(&was, &now, sizeof now) != 0;
        if (!changed) continue;
        was = now;
        if (c.type[i] == PANE_POPUP)
            DrawPopupFrame(v);
        else
            DrawPaneFrame(v);
    }
    // An unused pane forgets its last frame. Otherwise a pane hidden by a pop-up would look
    // unchanged on its return and stay without a frame.
    for (int i = 0; i < VIEW_PANES; ++i)
        if (c.pane[i] == nullptr || c.type[i] == 0) state.drawn[i] = ViewState::Drawn{};
    if (c.type[0] != PANE_POPUP) state.popupFrameShown = false;
    view_FocusPane(c.current);
}

void view_FocusPane(int n) {
    // A number outside 0 to 3, or a pane not in use, falls back to pane 0, so the status pane
    // cannot take the focus. In view mode the foreground screen stays as it is; view_FocusCurrent
    // catches up when that mode ends.
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    if (n < 0 || n >= 4) n = 0;
    ViewLayout& c = state.current;
    if (c.pane[n] == nullptr || c.type[n] == 0) n = 0;
    c.current = uint8_t(n);
    ViewEntry* v = c.pane[n];
    if (v == nullptr) return;
    state.currentView = v;
    if (!view_ViewMode()) scr_SetForegroundScreen(v->screen);
    v->redraw = true;
}

void view_FocusCurrent() {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    view_SetViewMode(false);
    ViewEntry* v = state.current.pane[state.current.current];
    if (v != nullptr) scr_SetForegroundScreen(v->screen);
}

int view_ShowInPane(ViewEntry* view, bool replace) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // The pop-up has to end before the layout is copied, or the view would be put into the
    // pop-up's temporary layout. Other functions that change panes begin the same way.
    view_EndPopUp();
    view = DefaultOr(view);
    if (view == nullptr) return 1;
    ViewLayout next = state.current;
    const int i = next.current;
    if (state.splitMode) {
        // Compared by letter, because in split mode the pane holds a copy whose address differs
        // from the slot's entry.
        if (next.pane[i] != nullptr && next.letter[i] == view->letter) return 1;
        if (Reserved(settings.paneLetters[i]) && settings.paneLetters[i] != view->letter) {
            // The one case that returns 0: the pane is reserved for another letter and the caller
            // did not ask to replace it. With replace, the view is shown alone instead, and the
            // split is kept for view_ToggleSplit.
            if (!replace) return 0;
            view_Single(view, view->letter);
            return 1;
        }
        next.pane[i] = CopyInto(i, view);
    } else {
        next.pane[i] = view;
    }
    next.letter[i] = view->letter;
    view_ApplyLayout(&next);
    return 1;
}

void view_Single(ViewEntry* view, char letter) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    view_EndPopUp();
    view = DefaultOr(view);
    if (view == nullptr) return;
    // The split is stored only when it is being left. A further call in single mode keeps the
    // stored one intact, including the focused pane that view_Cycle sets in it.
    if (state.splitMode) {
        state.split = state.current;
        state.splitMode = false;
    }
    ViewLayout next{};
    next.pane[0] = view;
    next.type[0] = PANE_WHOLE;
    next.letter[0] = letter;
    next.current = 0;
    view_ApplyLayout(&next);
}

void view_ToggleSplit() {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // Type 7 is the row of SplitTypes with one pane over the whole area, so there is nothing to
    // switch to.
    if (settings.splitType == 7) return;
    view_EndPopUp();
    // Read after the pop-up has ended, because a pop-up layout has 0 for its letters. A view
    // without a letter, or no longer a user view, leads to the default view.
    const char letter = state.current.letter[state.current.current];
    ViewEntry* view = DefaultOr(view_ByLetter(letter));
    if (state.splitMode) {
        view_Single(view, view->letter);
    } else {
        state.splitMode = true;
        view_ApplyLayout(&state.split);
        // Carries the view just seen into the focused pane of the split. If that pane is reserved
        // for another letter, it keeps its own view.
        view_ShowInPane(view, false);
    }
}

namespace {

// The pane types of panes 0-3 of a split type.
void SplitTypes(uint8_t type, uint8_t out[4]) {
    // In each row the types add up to 15, the four quadrant bits, so the panes cover the area once
    // without overlap; 0 marks an unused pane. Row 3, for example, is 5, 2 and 8: one half and two
    // quarters.
    static const uint8_t table[8][4] = {
        {3, 12, 0, 0}, {5, 10, 0, 0}, {1, 2, 12, 0}, {5, 2, 8, 0},
        {1, 10, 4, 0}, {3, 4, 8, 0},  {1, 2, 4, 8},  {15, 0, 0, 0},
    };
    std::memcpy(out, table[type <= 7 ? type : 0], 4);
}

} // namespace

void view_ApplySplit() {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    view_EndPopUp();
    if (state.defaultView == nullptr) return;
    // Taken before the pane copies are made anew below.
    ViewEntry* focused = SlotOf(state.current.pane[state.current.current]);
    // Outside split mode the stored split is brought up to date instead, ready for the next
    // view_ToggleSplit.
    ViewLayout next = state.splitMode ? state.current : state.split;
    uint8_t types[4];
    SplitTypes(settings.splitType, types);
    for (int i = 0; i < 4; ++i) {
        next.type[i] = types[i];
        if (types[i] == 0) {
            next.pane[i] = nullptr;
            next.letter[i] = 0;
            continue;
        }
        // In a split layout a pane must hold its own copy. An empty pane, or one that points at a
        // slot's entry, starts with the default view.
        if (next.pane[i] == nullptr || !view_IsCopy(next.pane[i])) {
            next.pane[i] = CopyInto(i, state.defaultView);
            next.letter[i] = state.defaultView->letter;
        }
        // A reserved pane carries its letter even while no view of it is
        // registered and it shows the default view; the registration of
        // that letter then fills it (its record is not of that letter).
        const char wanted = settings.paneLetters[i];
        if (Reserved(wanted) && (wanted != next.letter[i] || next.pane[i]->letter != wanted)) {
            next.pane[i] = CopyInto(i, DefaultOr(view_ByLetter(wanted)));
            next.letter[i] = wanted;
        }
    }
    if (next.type[next.current] == 0) next.current = 0;
    if (state.splitMode) {
        view_ApplyLayout(&next);
        // The view that had the focus stays in sight when its pane went
        // (another split type) or was given to another view. The default
        // view is what panes show for want of another: it does not push a
        // reserved pane's view aside.
        if (focused != nullptr && focused != state.defaultView && focused->state == VIEW_USER)
            view_ShowInPane(focused, true);
        // view_ShowInPane may have left split mode by now and stored the split itself; going on
        // would overwrite that with the older next.
        return;
    }
    state.split = next;
    // With the default view alone on the display, the view wanted for pane 0 of the split takes
    // its place. Another single view is left undisturbed.
    if (state.current.pane[0] == state.defaultView) {
        ViewEntry* v = DefaultOr(view_ByLetter(next.letter[0]));
        ViewLayout single = state.current;
        single.pane[0] = v;
        single.letter[0] = v->letter;
        view_ApplyLayout(&single);
    }
}

void view_Cycle(int n) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    view_EndPopUp();
    if (n == 0) return;
    // A set letter for pane 0, '*' included, makes the focus move over the panes of the split;
    // otherwise it moves over the registered views in slot order.
    if (settings.paneLetters[0] != 0) {
        ViewLayout& from = state.splitMode ? state.current : state.split;
        int p = from.current;
        for (int steps = 0; steps < std::abs(n); ++steps) {
            for (int tries = 0; tries < 4; ++tries) {
                // Adding 3 modulo 4 is one step back. With panes 0 and 1 in use, going back from 0
                // tries 3 and 2, which are unused, and stops at 1.
                p = (p + (n > 0 ? 1 : 3)) % 4;
                if (from.type[p] != 0) break;
            }
        }
        if (state.splitMode) {
            view_FocusPane(p);
        } else {
            // In single mode the position is remembered in the stored split, so that repeated
            // calls go on from there and a later split has the focus on that pane.
            state.split.current = uint8_t(p);
            ViewEntry* v = DefaultOr(view_ByLetter(state.split.letter[p]));
            view_Single(v, v->letter);
        }
        return;
    }
    ViewEntry* shown = SlotOf(state.current.pane[state.current.current]);
    int slot = 0;
    for (int i = 0; i < VIEW_SLOTS; ++i)
        if (state.slots[i] != nullptr && state.slots[i] == shown) slot = i;
    for (int steps = 0; steps < std::abs(n); ++steps) {
        for (int tries = 0; tries < VIEW_SLOTS; ++tries) {
            // System and released views are passed over, except the default view. With no other
            // candidate the walk comes round to where it began.
            slot = (slot + (n > 0 ? 1 : VIEW_SLOTS - 1)) % VIEW_SLOTS;
            ViewEntry* v = state.slots[slot];
            if (v != nullptr && (v->state == VIEW_USER || v == state.defaultView)) break;
        }
    }
    if (state.slots[slot] != nullptr) view_ShowInPane(state.slots[slot], true);
}

int view_SelectByHotKey(uint16_t character) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    if (!uni_IsLetter(char16_t(character))) return 1;
    if (character >= 'a' && character <= 'z') character = uint16_t(character - 'a' + 'A');
    // Tested before the value is narrowed to a char, which would turn a larger code into some
    // unrelated letter.
    if (character > 0xFF) return 1; // letters are single bytes
    ViewEntry* v = view_ByLetter(char(character));
    if (v == nullptr) return 1;
    uint16_t access;
    {
        ScreenLock held(v->screen);
        access = v->screen->accessBits;
    }
    // All the bits the screen asks for must be granted: a screen with 0x0003 is refused when the
    // word is 0x0001, and one with 0 always passes.
    if ((access & view_Permissions()) != access) return 1;
    view_ShowInPane(v, true);
    view_FocusCurrent();
    return 0;
}

// --- Pop-ups and removal ------------------------------------------------------

void view_PopUp(ScreenRecord* screen) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // A second request for the same screen closes its pop-up. For another screen the old pop-up is
    // closed first, so popupStore never holds a pop-up's layout.
    if (state.popupOn) {
        const bool same =
            state.current.pane[0] != nullptr && state.current.pane[0]->screen == screen;
        view_EndPopUp();
        if (same) return;
    }
    ViewEntry* v = nullptr;
    for (ViewEntry* s : state.slots)
        if (s != nullptr && s->state != VIEW_RELEASED && s->screen == screen) {
            v = s;
            break;
        }
    if (v == nullptr) return;
    state.popupStore = state.current;
    state.popupOn = true;
    ViewLayout next = state.current;
    // The pop-up uses the slot's own entry and not a copy. The other panes are emptied for its
    // duration and come back from popupStore.
    next.pane[0] = v;
    next.type[0] = PANE_POPUP;
    next.current = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) next.pane[i] = nullptr, next.type[i] = 0;
        next.letter[i] = 0;
    }
    view_ApplyLayout(&next);
}

void view_EndPopUp() {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // Callers need not ask whether there is a pop-up. They call this before they read
    // state.current, which is the restored layout afterwards.
    if (!state.popupOn) return;
    state.popupOn = false;
    const ViewLayout saved = state.popupStore;
    view_ApplyLayout(&saved);
}

namespace {

// A copy pane keeps pointing at its copy record, which TakeOut then fills with the default view;
// other panes get the default view itself. The default view must exist.
void Replace(ViewLayout* layout, const ViewEntry* gone) {
    for (int i = 0; i < 4; ++i)
        if (layout->pane[i] != nullptr && view_Shows(layout->pane[i], gone)) {
            layout->pane[i] = view_IsCopy(layout->pane[i]) ? &state.paneCopy[i] : state.defaultView;
            layout->letter[i] = state.defaultView->letter;
        }
}

void TakeOut(ViewEntry* v) {
    // The pop-up ends; a view that a pane also shows must leave the panes
    // too, since its screen may be freed once it is released.
    if (state.popupOn && view_Shows(state.current.pane[0], v)) view_EndPopUp();
    if (state.defaultView == nullptr || v == state.defaultView) return;
    const ViewLayout& c = state.current;
    if (!view_ViewMode() && view_Shows(c.pane[c.current], v))
        scr_SetForegroundScreen(state.defaultView->screen);
    ViewLayout next = state.current;
    // The three layouts are corrected before the copy records are overwritten, because view_Shows
    // recognises a copy by its screen and would no longer match afterwards.
    Replace(&next, v);
    Replace(&state.split, v);
    Replace(&state.popupStore, v);
    for (int i = 0; i < 4; ++i)
        if (view_Shows(&state.paneCopy[i], v)) CopyInto(i, state.defaultView);
    if (state.statusView == v) state.statusView = nullptr;
    if (state.currentView == v) state.currentView = state.defaultView;
    if (state.panRunView == v) state.panRunView = nullptr;
    // While a pop-up of another view is up, the panes beneath are hidden, so nothing is drawn now;
    // the corrected popupStore is applied when it ends.
    if (!state.popupOn)
        view_ApplyLayout(&next);
    else
        state.current = next;
}

// Two live screens may share an id; the one in the lowest slot is then taken. ViewOf goes by the
// screen and is exact.
ViewEntry* FirstWithId(const char* id) {
    for (ViewEntry* v : state.slots)
        if (v != nullptr && v->state != VIEW_RELEASED && SameId(v->screenId, id)) return v;
    return nullptr;
}

ViewEntry* ViewOf(const ScreenRecord* screen) {
    for (ViewEntry* v : state.slots)
        if (v != nullptr && v->state != VIEW_RELEASED && v->screen == screen) return v;
    return nullptr;
}

// The default view cannot be released. Another entry stays in its slot with its id and letter, so
// that viewinit can give them to a screen made again under that id.
void Release(ViewEntry* v) {
    if (v == nullptr || v == state.defaultView) return;
    TakeOut(v);
    v->state = VIEW_RELEASED;
}

} // namespace

void view_SetStatusPane(ViewEntry* view) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // A pane's copy stands for the registered view it copies: the status
    // pane shows the registered record itself.
    ViewEntry* v = SlotOf(view);
    if (v == nullptr || v->state == VIEW_RELEASED) return;
    // As a system view it drops out of view_ByLetter and view_Cycle, so neither letters nor
    // cycling put it into an ordinary pane.
    v->state = VIEW_SYSTEM;
    state.statusView = v;
    view_ApplyLayout(&state.current);
}

void view_SetStatusView(const char* screenId) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    view_SetStatusPane(FirstWithId(screenId));
}

void view_SetStatusScreen(ScreenRecord* screen) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    view_SetStatusPane(ViewOf(screen));
}

void view_MakeSystemView(ScreenRecord* screen) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    for (ViewEntry* v : state.slots)
        if (v != nullptr && v->state != VIEW_RELEASED && v->screen == screen) {
            // The view keeps its slot and its screen, but leaves the panes and can no longer be
            // chosen by letter.
            v->state = VIEW_SYSTEM;
            TakeOut(v);
        }
}

void view_Release(const char* screenId) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    Release(FirstWithId(screenId));
}

void view_ReleaseScreen(ScreenRecord* screen) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    Release(ViewOf(screen));
}

// --- Keys and taps ------------------------------------------------------------

int view_Key(uint16_t code) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    ViewEntry* v = state.current.pane[state.current.current];
    if (v == nullptr) return 1;
    if (code == 'F' || code == 'f') {
        if (!(view_Permissions() & VIEW_PERMIT_FONT)) return 1;
        nextfont();
        return 0;
    }
    int columns, rows;
    {
        ScreenLock held(v->screen);
        columns = v->screen->columns, rows = v->screen->rows;
    }
    const int stepX = settings.incrementUse ? settings.incrementX : 1;
    const int stepY = settings.incrementUse ? settings.incrementY : 1;
    // The furthest offset that still fills the pane: 80 columns with 26 visible give 54. A step of
    // 10 from 50 stops at 54, and the next one returns 1 because nothing moves. A screen smaller
    // than the pane gives 0.
    const int maxColumn = std::max(0, columns - v->textWidth / v->cellWidth);
    const int maxRow = std::max(0, rows - v->visibleRows);
    switch (code) {
    case KEY_PAN_LEFT:
    case KEY_LEFT:
        if (v->panColumn <= 0) return 1;
        // Only the target moves here; rowOffset and columnOffset, which tell what is shown, are
        // left alone.
        v->panColumn = std::max(0, v->panColumn - stepX);
        break;
    case KEY_PAN_RIGHT:
    case KEY_RIGHT:
        if (v->panColumn >= maxColumn) return 1;
        v->panColumn = std::min(maxColumn, v->panColumn + stepX);
        break;
    case KEY_PAN_UP:
    case KEY_UP:
        if (v->panRow <= 0) return 1;
        v->panRow = std::max(0, v->panRow - stepY);
        break;
    case KEY_PAN_DOWN:
    case KEY_DOWN:
        if (v->panRow >= maxRow) return 1;
        v->panRow = std::min(maxRow, v->panRow + stepY);
        break;
    default:
        return code;
    }
    // The arrows pan as well but do not start a pan run. The range test relies on the four pan
    // codes being consecutive, with left the lowest and down the highest.
    if (code >= KEY_PAN_LEFT && code <= KEY_PAN_DOWN) state.panRunView = v;
    v->redraw = true;
    return 0;
}

namespace {

// A tap at pane pixel (px, py) of a view.
void TapInView(ViewEntry* v, int px, int py) {
    // The strip at the right and bottom too small for a whole cell belongs to no character, so
    // taps there are dropped.
    if (px < 0 || py < 0 || px >= v->textWidth || py >= v->textHeight) return;
    ScreenRecord* s = v->screen;
    uint16_t code;
    int32_t column, row;
    {
        ScreenLock held(s);
        int screenRow, offset;
        // The bottom rows of the pane show the screen's last rows however far it is scrolled. With
        // 25 rows, a margin of 2, cells 16 high and a text height of 160, the margin starts at
        // 128, and a tap at 150 falls on 23 + 22 / 16 = row 24, counted from 0.
        if (s->marginOn && v->marginRows > 0 && py >= v->textHeight - v->marginHeight) {
            screenRow =
                s->rows - v->marginRows + (py - (v->textHeight - v->marginHeight)) / v->cellHeight;
            offset = v->marginColumnOffset;
        } else {
            screenRow = py / v->cellHeight + v->rowOffset;
            offset = v->columnOffset;
        }
        const int x = px + offset * v->cellWidth; // screen pixels
        WindowRecord* w = s->active;
        // Taps count from the first cell inside the window's border.
        const int left = w ? w->column + w->border : 0;
        const int top = w ? w->row + w->border : 0;
        if (w != nullptr && screenRow >= top && screenRow < top + w->innerRows &&
            x >= left * v->cellWidth && x < (left + w->innerColumns) * v->cellWidth) {
            code = KEY_TAP_CELL;
            // Inside the window, column and row count from 1, and the column is the character's
            // place in the line, which may differ from the cell. Outside it, they are the screen's
            // cells counted from 0.
            column = view_CharAt(v, w, screenRow - top, x - left * v->cellWidth) + 1;
            row = screenRow - top + 1;
        } else {
            code = KEY_TAP_OUTSIDE;
            column = x / v->cellWidth;
            row = screenRow;
        }
    }
    // Queued after the screen's lock is released; the position was worked out in locals for that
    // purpose.
    postevent(s, column, row, code);
}

// The right and bottom edges are exclusive, and a point in the gap between panes gives -1. The
// status pane is searched too.
int PaneAt(const ViewLayout& layout, int x, int y) {
    for (int i = 0; i < VIEW_PANES; ++i) {
        const ViewEntry* v = layout.pane[i];
        if (v == nullptr || layout.type[i] == 0) continue;
        if (x >= v->x && x < v->x + v->width && y >= v->y && y < v->y + v->height) return i;
    }
    return -1;
}

} // namespace

// Returns the index, from 0, of the first character whose right edge lies beyond x. Marks are not
// counted, as they share their base character's place. The layout record is shared, so the caller
// holds the state mutex, and the screen's lock for the line; row must lie inside the window.
int view_CharAt(ViewEntry* v, WindowRecord* w, int row, int x) {
    TextLine* line = &w->lines[row];
    GlyphLayout& layout = *view_CompositionLayout();
    int index = -1, characters = 0, width = 0;
    if (line->used > 0 && glyph_Layout(int(line->used), line->text, line->attributes, 0, v->font,
                                       &layout) == OSL_OK) {
        for (int i = 0; i < layout.count; ++i) {
            const CharRecord& c = layout.chars[i];
            if (c.glyph < 0 || c.isMark) continue;
            const GlyphRecord& g = layout.glyphs[c.glyph];
            if (index < 0 && x < g.cellX + g.advance) index = characters;
            ++characters;
            width = std::max(width, g.cellX + g.advance);
        }
    }
    if (index >= 0) return index;
    // Beyond the text the position goes on in whole cells: five characters ending at pixel 50,
    // with cells of 10 and x = 73, give 5 + 2 = 7. An empty line, or one that cannot be laid out,
    // counts in cells from 0.
    return characters + std::max(0, x - width) / v->cellWidth;
}

void view_Tap(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    const ViewLayout& c = state.current;
    if (state.popupOn) {
        ViewEntry* v = c.pane[0];
        if (PaneAt(c, x, y) == 0) return TapInView(v, x - v->x, y - v->y);
    }
    // With a pop-up up, a tap outside it is looked up in the layout beneath. If it hits no pane
    // there, the pop-up stays.
    const int pane = PaneAt(state.popupOn ? state.popupStore : c, x, y);
    if (pane < 0) return;
    view_EndPopUp();
    // c refers to state.current, so after view_EndPopUp it already means the restored layout. A
    // tap on a pane without the focus only moves the focus; its screen does not receive it.
    if (pane == c.current || pane == VIEW_STATUS_PANE) {
        ViewEntry* v = c.pane[pane];
        TapInView(v, x - v->x, y - v->y);
    } else {
        view_FocusPane(pane);
    }
}

// --- Settings -----------------------------------------------------------------

void viewmgr_Reload() {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    // Letters are compared exactly and view_SelectByHotKey looks for capitals, so the settings are
    // brought to capitals before view_ApplySplit uses them.
    for (char& letter : settings.paneLetters)
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    view_ApplySplit();
    display_Record()->cursorBlock = settings.cursorBlock ? 1 : 0;
    if (ViewEntry* v = state.current.pane[state.current.current]) v->redraw = true;
    state.shift = settings.shift;
    state.incrementUse = settings.incrementUse;
}

void view_ResizeDisplay(Displayer* surface, int width, int height, bool relayout) {
    std::lock_guard<std::recursive_mutex> hold(state.mutex);
    surface->SetDisplaySize(width, height);
    display_installCallbacks();
    // Without a new layout the views keep the rectangles of the old size until view_ApplyLayout
    // next runs.
    if (!relayout) return;
    int foreground = 0, background = 7;
    colour_getViewMgrColours(&foreground, &background);
    surface->Fill(0, 0, width, height, background);
    const ViewLayout layout = state.current;
    view_ApplyLayout(&layout);
}

// --- The presentation manager's way in ----------------------------------------

namespace {

// Passes the interface on to the functions above. Those lock the state themselves; the methods
// that read it directly take a ViewLock first, which Shown relies on.
class ViewManager : public ViewManagerAPI {
public:
    // Without the leading :: the call would find this method and recurse.
    int InitViewAPI() override { return ::InitViewAPI(); }
    void ExitViewAPI() override { view_ExitAPI(); }
    void CurrentScreenId(char id[4]) override {
        ViewLock hold;
        const ViewEntry* v = Shown();
        std::memcpy(id, v ? v->screenId : "    ", 4);
    }
    char CurrentPaneLetter() override {
        ViewLock hold;
        return state.current.letter[state.current.current];
    }
    char DefaultLetter() override {
        ViewLock hold;
        return state.defaultView ? state.defaultView->letter : 0x40;
    }
    const void* CurrentView() override {
        ViewLock hold;
        return Shown();
    }
    void ShowDefaultView() override { view_ShowInPane(nullptr, true); }
    void FocusCurrent() override { view_FocusCurrent(); }
    void MarkCurrentForRedraw() override {
        ViewLock hold;
        if (ViewEntry* v = Shown()) v->redraw = true;
    }
    void Cycle(int n) override { view_Cycle(n); }
    void ToggleSplit() override { view_ToggleSplit(); }
    int SelectByHotKey(uint16_t c) override { return view_SelectByHotKey(c); }
    void StartPanRun() override {
        ViewLock hold;
        if (ViewEntry* v = Shown()) {
            v->panRow = v->rowOffset, v->panColumn = v->columnOffset;
            state.panRunView = v;
        }
    }
    void PanRunEnded() override {
        ViewLock hold;
        state.panRunView = nullptr;
    }
    int Key(uint16_t code) override { return view_Key(code); }
    void Tap(int32_t x, int32_t y) override { view_Tap(x, y); }
    void MenuSelect(int n) override { view_MenuSelect(n); }
    int RegisterView(ScreenRecord* screen, int fontCode) override {
        // The id is copied under the screen's lock, which is released before viewinit takes the
        // state mutex, keeping the order of the two locks. The temporary array lives until
        // viewinit returns.
        return viewinit(IdOf(screen).data(), true, screen, fontCode);
    }
    void SetStatusView(ScreenRecord* screen) override { view_SetStatusScreen(screen); }
    void MakeSystemView(ScreenRecord* screen) override { view_MakeSystemView(screen); }
    void Release(ScreenRecord* screen) override { view_ReleaseScreen(screen); }
    void PopUp(ScreenRecord* screen) override { view_PopUp(screen); }
    void DrawDisplayMenu() override { view_DrawDisplayMenu(); }
    void Refresh() override { view_Refresh(); }

private:
    static ViewEntry* Shown() { return state.current.pane[state.current.current]; }
    static std::array<char, 4> IdOf(ScreenRecord* screen) {
        std::array<char, 4> id;
        ScreenLock held(screen);
        std::memcpy(id.data(), screen->id, 4);
        return id;
    }
};

ViewManager manager;

} // namespace

ViewManagerAPI* view_RealManager() {
    return &manager;
}
