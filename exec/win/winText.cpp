// Text output at window level: writing cells, new lines, scrolling,
// deleting and clearing.
#include "win/textOutput.h"

#include "win/scrStamp.h"
#include "win/winInternal.h"
#include "win/winStatus.h"

#include <algorithm>
#include <bit>

namespace {

// Rows a ChangedRows keeps one by one.
constexpr int kMaskRows = 64;

bool Wraps(const WindowRecord* w) {
    return (w->textBits1 & WIN_BITS1_WRAP) != 0;
}
bool Inserts(const WindowRecord* w) {
    return (w->textBits1 & WIN_BITS1_INSERT) != 0;
}

int Kind(WindowRecord* w, int column) {
    return line_CellKind(win_CurrentLine(w), uint32_t(column));
}

// The records of rows top to bottom - 1 rotate, no cells are copied; the
// top one comes back cleared at the bottom.
void ScrollUp(WindowRecord* w, int top, int bottom, ChangedRows& rows) {
    TextLine* lines = w->lines;
    if (bottom - top == 1) {
        if (line_ClearCells(&lines[top])) rows.Mark(top);
        return;
    }
    std::rotate(lines + top, lines + top + 1, lines + bottom);
    line_ClearCells(&lines[bottom - 1]);
    rows.MarkRange(top, bottom);
}

void CursorLeft(WindowRecord* w) {
    do {
        w->cursorColumn = w->cursorColumn > 0 ? w->cursorColumn - 1 : w->innerColumns - 1;
    } while (w->cursorColumn > 0 && Kind(w, w->cursorColumn) == LINE_CELL_SECOND);
}

// The cursor off the second cell of a wide character, onto its first.
void OffSecondCell(WindowRecord* w) {
    if (w->cursorColumn > 0 && Kind(w, w->cursorColumn) == LINE_CELL_SECOND) --w->cursorColumn;
}

// The cursor column once the next character of width `width` has room.
void MakeRoom(WindowRecord* w, int width, ChangedRows& rows) {
    if (w->cursorColumn + width <= w->innerColumns) return;
    if (Wraps(w)) {
        TextLine* line = win_CurrentLine(w);
        if (line_EraseCells(line, uint32_t(w->cursorColumn), line->length, false))
            rows.MarkCursorRow();
        w->cursorColumn = 0;
        win_LineFeed(w, rows);
    } else {
        w->cursorColumn = w->innerColumns - width;
        OffSecondCell(w);
    }
}

void WriteCell(WindowRecord* w, char16_t c, int width, ChangedRows& rows) {
    TextLine* line = win_CurrentLine(w);
    uint8_t attribute = c != 0 ? w->attribute : 0;
    if (!(uint32_t(w->cursorColumn) < line->used || c != 0 || attribute != 0)) return;
    OffSecondCell(w); // a character written onto a second cell takes the first
    uint32_t at = uint32_t(w->cursorColumn);
    oslStatus written;
    if (width == 0) {
        // The filler itself takes the cursor's cell and no room.
        line->text[at] = c;
        written = line_FillAttrCells(line, at, attribute, 1, LINE_ATTR_SET);
    } else {
        written = line_FillCharCells(line, at, c, attribute, 1, !Inserts(w));
    }
    if (written == OSL_OK) rows.MarkCursorRow();
}

// After the cursor reached the end of the row: wrap, or step back.
void AtRowEnd(WindowRecord* w, ChangedRows& rows) {
    if (w->cursorColumn < w->innerColumns) return;
    if (Wraps(w)) {
        w->cursorColumn = 0;
        win_LineFeed(w, rows);
    } else {
        CursorLeft(w);
    }
}

} // namespace

void ChangedRows::Mark(int row) {
    MarkRange(row, row + 1);
}

void ChangedRows::MarkRange(int top, int bottom) {
    if (top >= bottom) return;
    if (top < kMaskRows) {
        int last = bottom < kMaskRows ? bottom : kMaskRows;
        uint64_t below = last == kMaskRows ? ~uint64_t(0) : (uint64_t(1) << last) - 1;
        rows |= below & ~((uint64_t(1) << top) - 1);
    }
    if (bottom <= kMaskRows) return;
    // Windows this tall are rare: their rows beyond the mask as one span.
    if (top < kMaskRows) top = kMaskRows;
    if (beyondTop == beyondBottom) {
        beyondTop = top;
        beyondBottom = bottom;
    } else {
        if (top < beyondTop) beyondTop = top;
        if (bottom > beyondBottom) beyondBottom = bottom;
    }
}

void ChangedRows::Stamp() {
    uint32_t stamps[kMaskRows];
    if (rows != 0) {
        scr_NextStamps(stamps, std::popcount(rows));
        int k = 0;
        for (uint64_t left = rows; left != 0; left &= left - 1)
            window->lines[std::countr_zero(left)].stamp = stamps[k++];
        rows = 0;
    }
    for (int row = beyondTop; row < beyondBottom; row += kMaskRows) {
        int n = beyondBottom - row < kMaskRows ? beyondBottom - row : kMaskRows;
        scr_NextStamps(stamps, n);
        for (int k = 0; k < n; ++k)
            window->lines[row + k].stamp = stamps[k];
    }
    beyondTop = beyondBottom = 0;
}

void win_PutChar(WindowRecord* w, char16_t c, ChangedRows& rows) {
    int width = line_CharWidth(c);
    if (width > w->innerColumns) return; // a wide character in one column
    MakeRoom(w, width, rows);
    WriteCell(w, c, width, rows);
    w->cursorColumn += width;
    AtRowEnd(w, rows);
}

// In passes over the rows: each writes as many characters as the row has
// room for. Only the last column, where a wide character may not fit and
// a window without wrap keeps overwriting, and the filler itself go one
// character at a time.
int win_PutRun(WindowRecord* w, const char16_t* text, int n, ChangedRows& rows) {
    if (text == nullptr || n <= 0) return n == 0 ? WIN_OK : WIN_BAD_ARGUMENT;
    int i = 0;
    while (i < n) {
        uint32_t written = 0;
        uint32_t cells = 0;
        if (w->cursorColumn < w->innerColumns - 1 && text[i] != WIDE_FILLER) {
            const int column = w->cursorColumn;
            OffSecondCell(w);
            written = line_PutRunCells(win_CurrentLine(w), uint32_t(w->cursorColumn), text + i,
                                       uint32_t(n - i), w->attribute, Inserts(w), &cells);
            if (written == 0) w->cursorColumn = column; // as one character, below
        }
        if (written == 0) {
            win_PutChar(w, text[i++], rows);
            continue;
        }
        rows.MarkCursorRow();
        i += int(written);
        w->cursorColumn += int(cells);
        AtRowEnd(w, rows);
    }
    return WIN_OK;
}

void win_LineFeed(WindowRecord* w, ChangedRows& rows) {
    int next = w->activeTop + w->cursorRow + 1;
    if (w->textBits1 & WIN_BITS1_SCROLL) {
        if (next == w->scrollBottom)
            ScrollUp(w, w->scrollTop, w->scrollBottom, rows);
        else if (next < w->activeBottom)
            ++w->cursorRow;
    } else {
        if (next >= w->activeBottom)
            w->cursorRow = 0;
        else
            ++w->cursorRow;
    }
}

int win_putwch(WindowRecord* w, char16_t c) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    ScreenChange change(w->screen);
    ChangedRows rows(w);
    win_PutChar(w, c, rows);
    return WIN_OK;
}

int win_putwchs(WindowRecord* w, const char16_t* text, int n) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    ScreenChange change(w->screen);
    ChangedRows rows(w);
    return win_PutRun(w, text, n, rows);
}

void win_newline(WindowRecord* w) {
    if (w == nullptr) return;
    ScreenChange change(w->screen);
    ChangedRows rows(w);
    win_LineFeed(w, rows);
}

int win_scrollup(WindowRecord* w, int top, int bottom) {
    if (w == nullptr || w->lines == nullptr) return WIN_FAILURE;
    if (top < 0 || top >= bottom || bottom > w->innerRows) return WIN_BAD_ARGUMENT;
    ScreenChange change(w->screen);
    ChangedRows rows(w);
    ScrollUp(w, top, bottom, rows);
    return WIN_OK;
}

void win_cursorleft(WindowRecord* w) {
    if (w == nullptr) return;
    ScreenChange change(w->screen);
    CursorLeft(w);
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
    OffSecondCell(w);
    TextLine* line = win_CurrentLine(w);
    line_Erase(line, uint32_t(w->cursorColumn), line->length, false);
}
