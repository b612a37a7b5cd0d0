/*
 * Turns 1-based cell positions into a line of the active window and a 0-based offset in it. Cell
 * access and cursor placement first pass LineAt's range check, so a position off the window reads
 * as zeros and changes nothing when written. Each function takes its guard before it looks at the
 * active window.
 */
#include "OpenApps/ansi/ANSICells.h"

#include "OpenApps/ansi/ANSIPage.h"
#include "win/ScreenRecord.h"
#include "win/TextLine.h"
#include "win/scrStamp.h"

#include <algorithm>

namespace {

TextLine* LineAt(ScreenRecord* screen, int row, int column) {
    if (screen == nullptr || screen->active == nullptr) return nullptr;
    WindowRecord* w = screen->active;
    if (row < 1 || row > w->innerRows || column < 1 || column > w->innerColumns) return nullptr;
    return &w->lines[row - 1];
}

} // namespace

void ansi_ReadCell(ScreenRecord* screen, int row, int column, char16_t* c, uint8_t* attribute) {
    ScreenLock hold(screen);
    TextLine* line = LineAt(screen, row, column);
    *c = line ? line_GetChar(line, uint32_t(column - 1)) : 0;
    *attribute = line ? line_GetAttr(line, uint32_t(column - 1)) : 0;
}

void ansi_ReadCells(ScreenRecord* screen, int row, int column, int n, char16_t* c,
                    uint8_t* attribute) {
    ScreenLock hold(screen);
    for (int k = 0; k < n; ++k) {
        // Checked per cell because a run may cross the right edge: with 80 inner columns, column
        // 79 and n = 4 read offsets 78 and 79, then store two zeros.
        TextLine* line = LineAt(screen, row, column + k);
        c[k] = line ? line_GetChar(line, uint32_t(column + k - 1)) : 0;
        attribute[k] = line ? line_GetAttr(line, uint32_t(column + k - 1)) : 0;
    }
}

void ansi_WriteCell(ScreenRecord* screen, int row, int column, char16_t c, uint8_t attribute) {
    ScreenChange change(screen);
    TextLine* line = LineAt(screen, row, column);
    if (line == nullptr) return;
    // A zero character with a nonzero attribute is still filled, so its attribute survives.
    if (c == 0 && attribute == 0)
        line_EraseCells(line, uint32_t(column - 1), 1, false);
    else
        line_FillChar(line, uint32_t(column - 1), c, attribute, 1, true);
    scr_Touch(screen);
}

void ansi_SetCursor(ScreenRecord* screen, int row, int column) {
    ScreenLock hold(screen);
    // Also proves screen and active non-null for the stores below; a bad position leaves the
    // cursor unmoved, not clamped.
    if (LineAt(screen, row, column) == nullptr) return;
    screen->active->cursorRow = row - 1;
    screen->active->cursorColumn = column - 1;
}

void ansi_GetCursor(ScreenRecord* screen, int* row, int* column) {
    ScreenLock hold(screen);
    const bool has = screen != nullptr && screen->active != nullptr;
    *row = has ? screen->active->cursorRow + 1 : 1;
    *column = has ? screen->active->cursorColumn + 1 : 1;
}

void ansi_PageSize(ScreenRecord* screen, const ANSIPage* page, int* rows, int* columns) {
    ScreenLock hold(screen);
    // A 24x132 page in a 30x80 window gives 24x80; without a window the page's own size stands, so
    // page must never be null.
    const bool has = screen != nullptr && screen->active != nullptr;
    *rows = has ? std::min(int(page->rows), screen->active->innerRows) : int(page->rows);
    *columns =
        has ? std::min(int(page->columns), screen->active->innerColumns) : int(page->columns);
}
