// Text output at window level: writing cells, new lines, scrolling,
// deleting and clearing.
#include "win/textOutput.h"

#include "win/winInternal.h"
#include "win/winStatus.h"

namespace {

bool Wraps(const WindowRecord* w) {
    return (w->textBits1 & WIN_BITS1_WRAP) != 0;
}
bool Inserts(const WindowRecord* w) {
    return (w->textBits1 & WIN_BITS1_INSERT) != 0;
}

int Kind(WindowRecord* w, int column) {
    return line_CellKind(win_CurrentLine(w), uint32_t(column));
}

// The cursor column once the next character of width `width` has room.
void MakeRoom(WindowRecord* w, int width) {
    if (w->cursorColumn + width <= w->innerColumns) return;
    if (Wraps(w)) {
        TextLine* line = win_CurrentLine(w);
        line_Erase(line, uint32_t(w->cursorColumn), line->length, false);
        w->cursorColumn = 0;
        win_newline(w);
    } else {
        w->cursorColumn = w->innerColumns - width;
        if (w->cursorColumn > 0 && Kind(w, w->cursorColumn) == LINE_CELL_SECOND) --w->cursorColumn;
    }
}

void WriteCell(WindowRecord* w, char16_t c, int width) {
    TextLine* line = win_CurrentLine(w);
    uint8_t attribute = c != 0 ? w->attribute : 0;
    if (!(uint32_t(w->cursorColumn) < line->used || c != 0 || attribute != 0)) return;
    if (w->cursorColumn > 0 && Kind(w, w->cursorColumn) == LINE_CELL_SECOND) --w->cursorColumn;
    uint32_t at = uint32_t(w->cursorColumn);
    if (width == 0) {
        // The filler itself takes the cursor's cell and no room.
        line->text[at] = c;
        line_FillAttr(line, at, attribute, 1, LINE_ATTR_SET);
        return;
    }
    line_FillChar(line, at, c, attribute, 1, !Inserts(w));
}

} // namespace

int win_putwch(WindowRecord* w, char16_t c) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    ScreenChange change(w->screen);
    int width = line_CharWidth(c);
    if (width > w->innerColumns) return WIN_OK; // a wide character in one column
    MakeRoom(w, width);
    WriteCell(w, c, width);
    w->cursorColumn += width;
    if (w->cursorColumn >= w->innerColumns) {
        if (Wraps(w)) {
            w->cursorColumn = 0;
            win_newline(w);
        } else {
            win_cursorleft(w);
        }
    }
    return WIN_OK;
}

int win_putwchs(WindowRecord* w, const char16_t* text, int n) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    if (text == nullptr || n <= 0) return n == 0 ? WIN_OK : WIN_BAD_ARGUMENT;
    ScreenChange change(w->screen);
    for (int i = 0; i < n; ++i)
        win_putwch(w, text[i]);
    return WIN_OK;
}

void win_newline(WindowRecord* w) {
    if (w == nullptr) return;
    ScreenChange change(w->screen);
    int next = w->activeTop + w->cursorRow + 1;
    if (w->textBits1 & WIN_BITS1_SCROLL) {
        if (next == w->scrollBottom)
            win_scrollup(w, w->scrollTop, w->scrollBottom);
        else if (next < w->activeBottom)
            ++w->cursorRow;
    } else {
        if (next >= w->activeBottom)
            w->cursorRow = 0;
        else
            ++w->cursorRow;
    }
}

int win_scrollup(WindowRecord* w, int top, int bottom) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    if (top < 0 || top >= bottom || bottom > w->innerRows) return WIN_BAD_ARGUMENT;
    ScreenChange change(w->screen);
    TextLine* lines = w->lines;
    if (bottom - top == 1) {
        line_Clear(&lines[top]);
        return WIN_OK;
    }
    // The records rotate; no cells are copied.
    TextLine first = lines[top];
    for (int i = top; i < bottom - 1; ++i) {
        lines[i] = lines[i + 1];
        line_Stamp(&lines[i]);
    }
    lines[bottom - 1] = first;
    line_Clear(&lines[bottom - 1]);
    line_Stamp(&lines[bottom - 1]);
    return WIN_OK;
}

void win_cursorleft(WindowRecord* w) {
    if (w == nullptr) return;
    ScreenChange change(w->screen);
    do {
        w->cursorColumn = w->cursorColumn > 0 ? w->cursorColumn - 1 : w->innerColumns - 1;
    } while (w->cursorColumn > 0 && Kind(w, w->cursorColumn) == LINE_CELL_SECOND);
}

int win_delchars(WindowRecord* w, int n, bool keepAttributes) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    ScreenChange change(w->screen);
    TextLine* line = win_CurrentLine(w);
    uint32_t at = uint32_t(w->cursorColumn);
    if (at >= line->used || n <= 0) return WIN_OK;
    uint32_t count = uint32_t(n);
    if (count > line->used - at) count = line->used - at;
    if (line_CellKind(line, at + count - 1) == LINE_CELL_FIRST) ++count;
    if (count > line->length - at) count = line->length - at;
    if (Inserts(w)) return win_LibraryCode(line_Erase(line, at, count, false));
    if (keepAttributes) return win_LibraryCode(line_Erase(line, at, count, true));
    return win_LibraryCode(line_FillChar(line, at, 0, 0, count, true));
}

void win_clear(WindowRecord* w) {
    if (w == nullptr || w->lines == nullptr) return;
    ScreenChange change(w->screen);
    w->cursorColumn = 0;
    w->cursorRow = 0;
    for (int r = w->activeTop; r < w->activeBottom; ++r)
        line_Clear(&w->lines[r]);
}

void win_clreol(WindowRecord* w) {
    if (w == nullptr || w->lines == nullptr) return;
    ScreenChange change(w->screen);
    if (w->cursorColumn > 0 && Kind(w, w->cursorColumn) == LINE_CELL_SECOND) --w->cursorColumn;
    TextLine* line = win_CurrentLine(w);
    line_Erase(line, uint32_t(w->cursorColumn), line->length, false);
}
