// Windows: making, the two lists, stacking, moving, destroying, regions.
#include "win/window.h"

#include "win/lineStore.h"
#include "win/scrStamp.h"
#include "win/winInternal.h"
#include "win/winStatus.h"

#include <new>

namespace {

// Compares addresses along the list. The links alone could not answer this, since a window alone
// in a list has two null links, just like one in no list.
bool InList(WindowRecord* head, const WindowRecord* w) {
    for (WindowRecord* p = head; p != nullptr; p = p->next)
        if (p == w) return true;
    return false;
}

// With a duplicate id the uppermost visible window wins. It takes no lock of its own: the callers
// already hold a ScreenChange or a ScreenLock.
WindowRecord* FindIn(ScreenRecord* s, uint32_t id) {
    for (WindowRecord* p = s->visibleTop; p != nullptr; p = p->next)
        if (p->id == id) return p;
    for (WindowRecord* p = s->hiddenTop; p != nullptr; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

// Unlinks a window from whichever list holds it; false when in none.
bool Unlink(ScreenRecord* s, WindowRecord* w) {
    bool visibleList = InList(s->visibleTop, w);
    // A window in neither list leaves here before any link changes, so Extract also works on a
    // window just made.
    if (!visibleList && !InList(s->hiddenTop, w)) return false;
    if (w->previous != nullptr) w->previous->next = w->next;
    if (w->next != nullptr) w->next->previous = w->previous;
    // Only the visible list keeps a pointer to its bottom. When the window was alone there, both
    // ends match it and both become null.
    if (visibleList) {
        if (s->visibleTop == w) s->visibleTop = w->next;
        if (s->visibleBottom == w) s->visibleBottom = w->previous;
    } else if (s->hiddenTop == w) {
        s->hiddenTop = w->next;
    }
    w->next = w->previous = nullptr;
    return true;
}

// Takes a window out of its list, as win_ExtractWindow does.
void Extract(ScreenRecord* s, WindowRecord* w) {
    Unlink(s, w);
    // Comes after Unlink, so visibleTop is already the next window down, or null when the visible
    // list has run empty.
    if (s->active == w) s->active = s->visibleTop;
    // The rows are stamped where the window still stands, so a caller that moves it must change
    // its row only after this.
    if (w->visible) {
        w->visible = false;
        win_StampRows(s, w);
    }
}

// Takes the list head by address and so serves both lists. It does not know visibleBottom, which
// win_Show sets itself.
void LinkTop(WindowRecord** top, WindowRecord* w) {
    w->previous = nullptr;
    w->next = *top;
    if (*top != nullptr) (*top)->previous = w;
    *top = w;
}

} // namespace

// Clips the window to the screen: at row 22 with 5 rows on a 24-row screen, rows 22 and 23 are
// stamped. A window wholly outside stamps no row, yet the screen is still touched.
void win_StampRows(ScreenRecord* s, const WindowRecord* w) {
    if (s == nullptr || w == nullptr || s->rowStamps == nullptr) return;
    uint32_t stamp = scr_NextStamp();
    // win_Move accepts a negative row: at row -2 a window of 5 rows ends at 3, so rows 0 to 2 are
    // stamped.
    int first = w->row < 0 ? 0 : w->row;
    int end = w->row + w->rows;
    if (end > s->rows) end = s->rows;
    for (int r = first; r < end; ++r)
        s->rowStamps[r] = stamp;
    scr_Touch(s);
}

// Does not touch the lists, so the window must be unlinked already or its whole list be given up,
// as in win_FreeAll. The record is deleted even when bkst_Destroy reports an error.
oslStatus win_Free(WindowRecord* w) {
    if (w == nullptr) return OSL_BAD_PARAMETER;
    oslStatus status = bkst_Destroy(w->lines);
    buf_Free(w->title);
    delete w;
    return status;
}

void win_FreeAll(ScreenRecord* s) {
    WindowRecord* heads[2] = {s->visibleTop, s->hiddenTop};
    for (WindowRecord* p : heads) {
        while (p != nullptr) {
            // Read before win_Free deletes the record that holds it.
            WindowRecord* next = p->next;
            win_Free(p);
            p = next;
        }
    }
    // Until this line the screen's own pointers still name freed windows, because the loop worked
    // on copies of the heads.
    s->visibleTop = s->visibleBottom = s->hiddenTop = s->active = nullptr;
}

WindowRecord* win_CreateWindow(int columns, int rows, int border, uint32_t id) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return nullptr;
    // win_Open holds a ScreenChange around this one and win_DestroyWindow opens another inside it,
    // so they must be able to nest.
    ScreenChange change(s);
    if (columns <= 0 || rows <= 0) {
        win_Print("win_CreateWindow: Cannot create zero size window\n");
        return nullptr;
    }
    // Follows the size check, so a refused size leaves the old window alone. A later allocation
    // failure does not bring it back.
    if (WindowRecord* old = FindIn(s, id)) win_DestroyWindow(old, id);

    WindowRecord* w = new (std::nothrow) WindowRecord{};
    if (w == nullptr) {
        win_Print("win_CreateWindow: failed to allocate %d bytes for pWin\n",
                  int(sizeof(WindowRecord)));
        return nullptr;
    }
    // With a border, 80 by 25 leaves 78 by 23 inside. A size of 2 would leave nothing, so the
    // border is dropped there.
    w->border = (border != 0 && columns > 2 && rows > 2) ? 1 : 0;
    w->columns = columns;
    w->rows = rows;
    w->innerColumns = columns - 2 * w->border;
    w->innerRows = rows - 2 * w->border;
    w->lines = bkst_Create(w->innerColumns, w->innerRows);
    if (w->lines == nullptr) {
        win_Print("win_CreateWindow: failed to create backing store\n");
        delete w;
        return nullptr;
    }
    w->id = id;
    w->textBits1 = WIN_BITS1_DEFAULT;
    w->textBits2 = WIN_BITS2_DEFAULT;
    w->activeTop = w->scrollTop = 0;
    // Regions are half-open: 23 inner rows give 0 to 23, and row 23 is no longer part of them.
    w->activeBottom = w->scrollBottom = w->innerRows;
    w->screen = s;
    return w;
}

WindowRecord* win_Open(int column, int row, int columns, int rows, const unistring* title,
                       uint32_t id, int border, bool visible) {
    ScreenRecord* s = getscreen();
    if (s == nullptr || column < 1 || row < 1) return nullptr;
    // Column 1 with 80 columns ends at column 80 and just fits an 80-column screen. Sizes of zero
    // or less pass here and are refused by win_CreateWindow.
    if (column + columns - 1 > s->columns || row + rows - 1 > s->rows) return nullptr;
    ScreenChange change(s);
    // With nextWindowId at 4, id 0 takes 4, id 9 moves the counter to 10 and id 2 leaves it alone.
    // The counter moves before the window exists, so a failed call still uses up its id.
    if (id == 0)
        id = s->nextWindowId++;
    else if (id >= s->nextWindowId)
        s->nextWindowId = id + 1;
    WindowRecord* w = win_CreateWindow(columns, rows, border, id);
    if (w == nullptr) return nullptr;
    w->column = column - 1;
    w->row = row - 1;
    if (title != nullptr) {
        w->title = buf_Copy(nullptr, title);
        if (w->title == nullptr) {
            win_Free(w);
            return nullptr;
        }
    }
    // Read only after win_CreateWindow, which may have destroyed the active window if it had the
    // same id. Without an active window the defaults stay.
    if (WindowRecord* a = s->active) {
        w->textBits1 = a->textBits1;
        w->textBits2 = a->textBits2;
        w->attribute = a->attribute;
    }
    if (visible)
        win_Show(s, w);
    else
        win_Hide(s, w);
    w->cursorColumn = 0;
    w->cursorRow = 0;
    scr_Touch(s);
    return w;
}

void win_Show(ScreenRecord* screen, WindowRecord* w) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr || w == nullptr || w->screen != s) return;
    ScreenChange change(s);
    Extract(s, w); // a window still in a list is raised, not linked twice
    LinkTop(&s->visibleTop, w);
    // A null bottom means the list was empty, so the new top is its bottom too.
    if (s->visibleBottom == nullptr) s->visibleBottom = w;
    s->active = w;
    if (!w->visible) {
        w->visible = true;
        win_StampRows(s, w);
    }
    scr_Touch(s);
}

void win_Hide(ScreenRecord* screen, WindowRecord* w) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr || w == nullptr || w->screen != s) return;
    ScreenChange change(s);
    Extract(s, w);
    LinkTop(&s->hiddenTop, w);
    // Even a hidden window becomes the active one, which is why createpopup, hidewindow and
    // popwall set active back to the visible top afterwards.
    s->active = w;
    scr_Touch(s);
}

WindowRecord* win_Find(uint32_t id) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return nullptr;
    ScreenLock hold(s);
    return FindIn(s, id);
}

WindowRecord* win_ExtractWindow(uint32_t id) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return nullptr;
    ScreenChange change(s);
    WindowRecord* w = FindIn(s, id);
    if (w == nullptr) return nullptr;
    Extract(s, w);
    scr_Touch(s);
    return w;
}

oslStatus win_DestroyWindow(WindowRecord* window, uint32_t id) {
    // A given window names its own screen. One without a screen cannot have been linked by
    // win_Show or win_Hide, which demand a matching screen, so it is freed directly.
    ScreenRecord* s = window != nullptr ? window->screen : getscreen();
    if (s == nullptr) return window != nullptr ? win_Free(window) : OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = window != nullptr ? window : FindIn(s, id);
    if (w == nullptr) return OSL_NOT_FOUND;
    Extract(s, w);
    if (s->active == w) s->active = s->visibleTop;
    oslStatus status = win_Free(w);
    scr_Touch(s);
    return status;
}

oslStatus win_DestroyAll(ScreenRecord* screen) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr) return OSL_BAD_PARAMETER;
    ScreenChange change(s);
    // Done before the records go, because win_StampRows reads their rows. Hidden windows cover
    // nothing and get no stamp.
    for (WindowRecord* p = s->visibleTop; p != nullptr; p = p->next)
        win_StampRows(s, p);
    win_FreeAll(s);
    scr_Touch(s);
    return OSL_OK;
}

oslStatus win_Select(uint32_t id) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = FindIn(s, id);
    if (w == nullptr) return OSL_NOT_FOUND;
    // The window is neither raised nor shown by this, and it may be a hidden one.
    s->active = w;
    scr_Touch(s);
    return OSL_OK;
}

oslStatus win_ShowHide(uint32_t id, int show) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = win_ExtractWindow(id);
    if (w == nullptr) return OSL_NOT_FOUND;
    if (show)
        win_Show(s, w);
    else
        win_Hide(s, w);
    return OSL_OK;
}

oslStatus win_Move(uint32_t id, int column, int row) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = FindIn(s, id);
    if (w == nullptr) return OSL_NOT_FOUND;
    // Saved first because Extract clears the flag. Extract stamps the rows of the old place and
    // win_Show those of the new one; either way the window ends on top of its list and active.
    bool wasVisible = w->visible;
    Extract(s, w);
    w->column = column;
    w->row = row;
    if (wasVisible)
        win_Show(s, w);
    else
        win_Hide(s, w);
    return OSL_OK;
}

oslStatus win_SetRegion(int top, int bottom) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = s->active;
    if (w == nullptr) return OSL_NOT_FOUND;
    // A region needs at least two rows. Rows 3 to 10 are stored as 2 and 10, since the 1-based
    // last row equals the 0-based end just past it.
    if (!(0 < top && top < bottom && bottom <= w->innerRows)) return OSL_BAD_PARAMETER;
    w->activeTop = w->scrollTop = top - 1;
    w->activeBottom = w->scrollBottom = bottom;
    w->cursorColumn = 0;
    w->cursorRow = 0;
    scr_Touch(s);
    return OSL_OK;
}

int setregion(int, int top, int, int bottom) {
    return win_LibraryCode(win_SetRegion(top, bottom));
}

int setscrollregion(int top, int bottom) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    WindowRecord* w = s->active;
    if (w == nullptr) return WIN_FAILURE;
    const int result = win_SetScrollRegion(w, top, bottom);
    if (result == WIN_OK) scr_Touch(s);
    return result;
}

// With an active region stored as 2 to 10, rows 2 to 5 give a scroll region of 3 to 7, which is
// four rows. A single row is accepted here, unlike in win_SetRegion, and refused arguments leave
// the old region in place.
int win_SetScrollRegion(WindowRecord* w, int top, int bottom) {
    int scrollTop = w->activeTop + top - 1;
    int scrollBottom = w->activeTop + bottom;
    if (top < 1 || !(scrollTop < scrollBottom && scrollBottom <= w->activeBottom))
        return WIN_BAD_ARGUMENT;
    w->scrollTop = scrollTop;
    w->scrollBottom = scrollBottom;
    return WIN_OK;
}

uint32_t createpopup(int columns, int rows, uint32_t id, const char* title) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return 0;
    if (columns < 1 || columns > s->columns || rows < 1 || rows > s->rows) return 0;
    ScreenChange change(s);
    // The old window of this id is gone even if opening the new one then fails.
    if (id != 0) win_DestroyWindow(nullptr, id);
    unistring* text = title != nullptr ? uni_FromAscii(nullptr, title) : nullptr;
    WindowRecord* w = win_Open(1, 1, columns, rows, text, id, 1, false);
    // win_Open keeps its own copy of the title, so the converted text is freed whatever the
    // result.
    buf_Free(text);
    s->active = s->visibleTop;
    scr_Touch(s);
    return w != nullptr ? w->id : 0;
}

WindowRecord* showwindowat(uint32_t id, int column, int row) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return nullptr;
    if (column < 1 || column > s->columns - 1 || row < 1 || row > s->rows - 1) return nullptr;
    ScreenChange change(s);
    WindowRecord* w = FindIn(s, id);
    if (w == nullptr) return nullptr;
    Extract(s, w);
    w->column = column - 1;
    w->row = row - 1;
    win_Show(s, w);
    return w;
}

WindowRecord* hidewindow(uint32_t id) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return nullptr;
    ScreenChange change(s);
    WindowRecord* w = FindIn(s, id);
    if (w == nullptr) return nullptr;
    Extract(s, w);
    win_Hide(s, w);
    s->active = s->visibleTop;
    scr_Touch(s);
    return w;
}

int popwall() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    // The top visible window other than window 0, again and again, until
    // only window 0 is left visible.
    WindowRecord* top;
    // Each pass takes one window out of the visible list, so the loop ends. With 5, 0 and 7 from
    // the top, 5 is hidden and then 7, which leaves the hidden list as 7, 5.
    while ((top = s->visibleTop) != nullptr) {
        WindowRecord* w = top;
        while (w != nullptr && w->id == 0)
            w = w->next;
        if (w == nullptr) break;
        if (win_ExtractWindow(w->id) != w) {
            win_Print("popwall: error calling win_ExtractWindow(%d)!\n", int(w->id));
            break;
        }
        win_Hide(s, w);
    }
    s->active = s->visibleTop;
    scr_Touch(s);
    return WIN_OK;
}

oslStatus destroywindow(uint32_t id) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    return win_DestroyWindow(nullptr, id);
}
