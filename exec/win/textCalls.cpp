// Text calls on the calling task's screen: the cursor, attributes and
// text bits, cells by position, erasing, moving and saving text.
#include "win/textOutput.h"

#include "win/scrStamp.h"
#include "win/winInternal.h"
#include "win/winServices.h"
#include "win/winStatus.h"

#include <cstring>
#include <new>

namespace {

// Works on the active window of the calling task's screen, or of a screen the caller names: cursor
// moves, cell access by position, erasing and images. Most calls that alter the window run as a
// step inside Change, which holds a ScreenChange around the step and then touches the screen;
// calls that only read hold a ScreenLock and leave the stamp alone. Callers count columns and rows
// from 1, while the window record counts its cursor from 0. Kind looks at the cell under the
// cursor, so that a move can avoid resting on the second cell of a two-cell character; its callers
// already hold the lock.
int Kind(WindowRecord* w) {
    return line_CellKind(win_CurrentLine(w), uint32_t(w->cursorColumn));
}

// After a vertical move the cursor leaves a second cell for its first.
void OntoFirstCell(WindowRecord* w) {
    // Column 0 has no cell to its left, so the test on the column keeps the cursor from going
    // negative.
    if (w->cursorColumn > 0 && Kind(w) == LINE_CELL_SECOND) --w->cursorColumn;
}

// Takes a 1-based position inside the active rows and stores it 0-based: column 5, row 2 becomes
// cursorColumn 4, cursorRow 1. A position out of range changes nothing and leaves the screen
// untouched.
int MoveCursor(ScreenRecord* s, int column, int row) {
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    WindowRecord* w = s->active;
    if (w == nullptr) return WIN_FAILURE;
    // activeBottom is exclusive: with activeTop 2 and activeBottom 10, rows 1 to 8 are accepted.
    if (column < 1 || column > w->innerColumns || row < 1 || row > w->activeBottom - w->activeTop)
        return WIN_BAD_ARGUMENT;
    w->cursorColumn = column - 1;
    w->cursorRow = row - 1;
    OntoFirstCell(w);
    scr_Touch(s);
    return WIN_OK;
}

// Runs a step on the active window inside a change, touching the screen.
template <class Step> int Change(Step step) {
    // The step gets a window that is never null and runs with the lock held and refresh inhibited.
    // The screen is touched whatever code the step returns, so a failed step also leads to a
    // redraw.
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    WindowRecord* w = s->active;
    if (w == nullptr) return WIN_FAILURE;
    int code = step(w);
    scr_Touch(s);
    return code;
}

} // namespace

// --- Cursor and attributes --------------------------------------------------

int movecursor(int column, int row) {
    return MoveCursor(getscreen(), column, row);
}

int scr_movecursor(ScreenRecord* screen, int column, int row) {
    return MoveCursor(scr_OrCurrent(screen), column, row);
}

int cursorright() {
    return Change([](WindowRecord* w) {
        // Steps at least once and goes on past a second cell: from column 4 of a character in
        // cells 4 and 5 the cursor lands on 6. At the last column it wraps to 0 of the same row.
        // The loop also ends at the last column, so a second cell there does not cause a wrap
        // within the same call.
        do {
            w->cursorColumn = w->cursorColumn + 1 >= w->innerColumns ? 0 : w->cursorColumn + 1;
        } while (Kind(w) == LINE_CELL_SECOND && w->cursorColumn + 1 < w->innerColumns);
        return WIN_OK;
    });
}

int cursorleft() {
    return Change([](WindowRecord* w) {
        win_cursorleft(w);
        return WIN_OK;
    });
}

int cursordown() {
    return Change([](WindowRecord* w) {
        int rows = w->activeBottom - w->activeTop;
        // Wraps inside the active rows without scrolling: with 8 rows, row 7 is followed by row 0.
        w->cursorRow = w->cursorRow + 1 >= rows ? 0 : w->cursorRow + 1;
        OntoFirstCell(w);
        return WIN_OK;
    });
}

int cursorup() {
    return Change([](WindowRecord* w) {
        int rows = w->activeBottom - w->activeTop;
        // The mirror of cursordown: row 0 goes to the last active row, and the column is kept
        // unless it falls on a second cell.
        w->cursorRow = w->cursorRow > 0 ? w->cursorRow - 1 : rows - 1;
        OntoFirstCell(w);
        return WIN_OK;
    });
}

int cursorcolumn() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return 0;
    ScreenLock hold(s);
    // Turns the stored 0-based column into the caller's 1-based one, which leaves 0 free to mean
    // that there is no screen or window.
    return s->active ? s->active->cursorColumn + 1 : 0;
}

int cursorrow() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return 0;
    ScreenLock hold(s);
    return s->active ? s->active->cursorRow + 1 : 0;
}

int scr_setattr(ScreenRecord* screen, uint8_t attribute) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr) return WIN_FAILURE;
    ScreenLock hold(s);
    if (s->active == nullptr) return WIN_FAILURE;
    // Only the window's attribute field is set and no cell changes, so a plain lock is enough and
    // the screen is not touched.
    s->active->attribute = attribute;
    return WIN_OK;
}

int setattr(uint8_t attribute) {
    // Relies on scr_OrCurrent to put the calling task's screen in place of null.
    return scr_setattr(nullptr, attribute);
}

int settextbits1(uint32_t bits) {
    return Change([bits](WindowRecord* w) {
        w->textBits1 = bits;
        return WIN_OK;
    });
}

int settextbits2(uint32_t bits) {
    return Change([bits](WindowRecord* w) {
        w->textBits2 = bits;
        return WIN_OK;
    });
}

// --- Cells by position ------------------------------------------------------

int putxychs(int column, int row, const CsBuffer* text) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    if (text == nullptr || text->data == nullptr) return WIN_BAD_ARGUMENT;
    // Room in bytes for the result: UCS-2 text keeps its length, other sets are given one 2-byte
    // unit for each source byte.
    size_t capacity = text->charset == CS_ID_UCS2 ? text->length : size_t(text->length) * 2;
    // 65534 is the largest even number that a 16-bit buffer length can hold; 40000 source bytes
    // would ask for 80000 and get 65534.
    if (capacity > 65534) capacity = 65534;
    char16_t* units = new (std::nothrow) char16_t[capacity / 2 + 1];
    if (units == nullptr) {
        win_Print("putxychs: failed to allocate %d bytes for conversion text buffer.\n",
                  int(capacity));
        return WIN_NO_MEMORY;
    }
    int n;
    if (text->charset == CS_ID_UCS2) {
        // An odd last byte is dropped: 5 bytes give 2 units.
        n = int(text->length / 2);
        std::memcpy(units, text->data, size_t(n) * sizeof(char16_t));
    } else {
        // Conversion comes before the change begins, so the screen's lock is not held meanwhile. A
        // failure returns the converter's own code with the window unaltered.
        CsBuffer source = *text;
        CsBuffer destination{CS_ID_UCS2, uint16_t(capacity), 0, reinterpret_cast<uint8_t*>(units)};
        int result = cs_convert(&source, &destination, CS_MODE_KEEP);
        if (result != CS_OK) {
            delete[] units;
            return result;
        }
        n = int(destination.length / 2);
    }
    int code;
    {
        ScreenChange change(s);
        code = s->active == nullptr
                   ? WIN_FAILURE
                   : win_LibraryCode(bkst_PutXYChars(s->active, column, row, n, units));
        scr_Touch(s);
    }
    delete[] units;
    return code;
}

int getxychs(int column, int row, int n, CsBuffer* text) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    if (text == nullptr) return WIN_BAD_ARGUMENT;
    char16_t* units = nullptr;
    uint32_t size = 0;
    oslStatus status;
    {
        ScreenLock hold(s);
        if (s->active == nullptr) return WIN_FAILURE;
        // The cells are copied to an array under the lock; the conversion below works on that copy
        // after the lock is let go. The array is this call's to delete.
        status = bkst_GetXYChars(s->active, column, row, n, &units, &size);
    }
    if (status != OSL_OK) return win_LibraryCode(status);
    // Keeps the byte count even and within 16 bits: 40000 units would be 80000 bytes, so only the
    // first 32767 units are passed on.
    uint32_t bytes = size * 2 > 65534 ? 65534 : size * 2;
    CsBuffer source{CS_ID_UCS2, uint16_t(bytes), uint16_t(bytes),
                    reinterpret_cast<uint8_t*>(units)};
    int result = cs_convert(&source, text, CS_MODE_KEEP);
    delete[] units;
    return result;
}

int getxyattr(int column, int row, uint8_t* value) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenLock hold(s);
    if (s->active == nullptr) return WIN_FAILURE;
    return win_LibraryCode(bkst_GetXYAttr(s->active, column, row, value));
}

int setxyattr(int column, int row, uint8_t value) {
    return Change(
        [=](WindowRecord* w) { return win_LibraryCode(bkst_SetXYAttr(w, column, row, value)); });
}

int isemptyxy(int column, int row) {
    ScreenRecord* s = getscreen();
    // Without a screen every position counts as empty.
    if (s == nullptr) return 1;
    ScreenLock hold(s);
    return bkst_IsXYBlank(s->active, column, row);
}

// --- Erasing, moving and saving ---------------------------------------------

int erasech() {
    // Differs from delch only in the last argument to win_delchars; RubOut in the text output
    // passes the same false to erase a character.
    return Change([](WindowRecord* w) { return win_delchars(w, 1, false); });
}

int delch() {
    return Change([](WindowRecord* w) { return win_delchars(w, 1, true); });
}

int delchs(int n) {
    return Change([n](WindowRecord* w) { return win_delchars(w, n, true); });
}

int clearwin() {
    return Change([](WindowRecord* w) {
        win_clear(w);
        return WIN_OK;
    });
}

int clreol() {
    return Change([](WindowRecord* w) {
        win_clreol(w);
        return WIN_OK;
    });
}

int scr_movetext(int left, int top, int right, int bottom, int column, int row) {
    return Change([=](WindowRecord* w) {
        return win_LibraryCode(movetext(w, left, top, right, bottom, column, row));
    });
}

int scr_saveimage(WindowImage** image) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    // Saving only reads the window, so it takes the lock without inhibiting refresh or touching
    // the screen; scr_restoreimage, which writes, goes through Change.
    ScreenLock hold(s);
    if (s->active == nullptr) return WIN_FAILURE;
    return win_LibraryCode(saveimage(s->active, image));
}

int scr_restoreimage(const WindowImage* image) {
    return Change([image](WindowRecord* w) { return win_LibraryCode(restoreimage(w, image)); });
}

void scr_freeimage(WindowImage* image) {
    freeimage(image);
}

int beep() {
    // Needs neither screen nor lock, so a task without a screen can beep too.
    win_PlaySound(WIN_SOUND_NORMAL);
    return WIN_OK;
}
