#include "OpenApps/ansi/ANSIPage.h"

#include "win/lineStore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kFirstStop = 9;
constexpr int kStopEvery = 8;

bool Inside(const ANSIPage* p, int row, int column) {
    return row >= 1 && row <= p->rows && column >= 1 && column <= p->columns;
}

int CellIndex(const ANSIPage* p, int row, int column) {
    return (row - 1) * p->columns + column - 1;
}

int64_t Linear(const ANSIPage* p, int row, int column) {
    return int64_t(row) * p->columns + column;
}

// The ring key: the start, or the end while the start is not known.
int64_t Key(const ANSIPage* p, const ANSIField* f) {
    return f->startRow != 0 ? Linear(p, f->startRow, f->startColumn)
                            : Linear(p, f->endRow, f->endColumn);
}

bool Contains(const ANSIPage* p, const ANSIField* f, int64_t at) {
    return ansi_AreaClosed(f) && Linear(p, f->startRow, f->startColumn) <= at &&
           at <= Linear(p, f->endRow, f->endColumn);
}

void Unlink(ANSIField* f) {
    f->previous->next = f->next;
    f->next->previous = f->previous;
    f->next = f->previous = f;
}

// Links f into the ring at its place by key.
void Place(ANSIPage* p, ANSIField* f) {
    ANSIField* after = p->areas.previous;
    const int64_t key = Key(p, f);
    while (after != &p->areas && Key(p, after) > key)
        after = after->previous;
    f->previous = after;
    f->next = after->next;
    after->next->previous = f;
    after->next = f;
}

ANSIField* NewArea(ANSIPage* p, int sr, int sc, int er, int ec, uint32_t flags) {
    ANSIField* f = new (std::nothrow) ANSIField{sr, sc, er, ec, flags, nullptr, nullptr};
    if (f == nullptr) return nullptr;
    f->next = f->previous = f;
    Place(p, f);
    return f;
}

// The cell just before (row, column): the last column of the row above
// in column 1.
void Before(const ANSIPage* p, int row, int column, int* r, int* c) {
    if (column > 1) {
        *r = row;
        *c = column - 1;
    } else {
        *r = row - 1;
        *c = p->columns;
    }
}

} // namespace

void ansi_InitRing(ANSIPage* s) {
    s->next = s->previous = s;
}

void ansi_InitAreaRing(ANSIField* s) {
    *s = ANSIField{};
    s->next = s->previous = s;
}

ANSIPage* ansi_NewPage(int rows, int columns) {
    if (rows <= 0 || columns <= 0) return nullptr;
    ANSIPage* p = new (std::nothrow) ANSIPage{};
    if (p == nullptr) return nullptr;
    const size_t cells = size_t(rows) * size_t(columns);
    p->rows = rows;
    p->columns = columns;
    p->charTabs = new (std::nothrow) uint8_t[cells / 8 + 1]();
    p->lineTabs = new (std::nothrow) uint8_t[size_t(rows) / 8 + 1]();
    p->cellFlags = new (std::nothrow) uint8_t[cells]();
    if (p->charTabs == nullptr || p->lineTabs == nullptr || p->cellFlags == nullptr) {
        ansi_FreePage(p);
        return nullptr;
    }
    ansi_InitAreaRing(&p->areas);
    for (int c = kFirstStop; c <= columns; c += kStopEvery)
        ansi_SetCharTabColumn(p, c, true);
    p->scrollTop = 1;
    p->scrollBottom = rows;
    p->next = p->previous = p;
    return p;
}

void ansi_FreePage(ANSIPage* p) {
    if (p == nullptr) return;
    if (p->image != nullptr) freeimage(p->image);
    if (p->areas.next != nullptr) ansi_RemoveAreas(p);
    delete[] p->charTabs;
    delete[] p->lineTabs;
    delete[] p->cellFlags;
    delete p;
}

void ansi_AppendPage(ANSIPage* s, ANSIPage* p) {
    p->previous = s->previous;
    p->next = s;
    s->previous->next = p;
    s->previous = p;
}

// --- Tab stops --------------------------------------------------------------

bool ansi_CharTab(const ANSIPage* p, int row, int column) {
    if (!Inside(p, row, column)) return false;
    const int bit = CellIndex(p, row, column);
    return (p->charTabs[bit >> 3] >> (bit & 7)) & 1;
}

void ansi_SetCharTab(ANSIPage* p, int row, int column, bool on) {
    if (!Inside(p, row, column)) return;
    const int bit = CellIndex(p, row, column);
    if (on)
        p->charTabs[bit >> 3] |= uint8_t(1u << (bit & 7));
    else
        p->charTabs[bit >> 3] &= uint8_t(~(1u << (bit & 7)));
}

void ansi_SetCharTabColumn(ANSIPage* p, int column, bool on) {
    for (int r = 1; r <= p->rows; ++r)
        ansi_SetCharTab(p, r, column, on);
}

void ansi_ClearCharTabsRow(ANSIPage* p, int row) {
    for (int c = 1; c <= p->columns; ++c)
        ansi_SetCharTab(p, row, c, false);
}

void ansi_ClearCharTabs(ANSIPage* p) {
    std::memset(p->charTabs, 0, size_t(p->rows) * size_t(p->columns) / 8 + 1);
}

bool ansi_LineTab(const ANSIPage* p, int row) {
    if (row < 1 || row > p->rows) return false;
    return (p->lineTabs[(row - 1) >> 3] >> ((row - 1) & 7)) & 1;
}

void ansi_SetLineTab(ANSIPage* p, int row, bool on) {
    if (row < 1 || row > p->rows) return;
    const int bit = row - 1;
    if (on)
        p->lineTabs[bit >> 3] |= uint8_t(1u << (bit & 7));
    else
        p->lineTabs[bit >> 3] &= uint8_t(~(1u << (bit & 7)));
}

void ansi_ClearLineTabs(ANSIPage* p) {
    std::memset(p->lineTabs, 0, size_t(p->rows) / 8 + 1);
}

int ansi_NextCharTab(const ANSIPage* p, int row, int column) {
    for (int c = column + 1; c <= p->columns; ++c)
        if (ansi_CharTab(p, row, c)) return c;
    return 0;
}

int ansi_PreviousCharTab(const ANSIPage* p, int row, int column) {
    for (int c = column - 1; c >= 1; --c)
        if (ansi_CharTab(p, row, c)) return c;
    return 0;
}

int ansi_CharTabAtOrBefore(const ANSIPage* p, int row, int column) {
    return ansi_CharTab(p, row, column) ? column : ansi_PreviousCharTab(p, row, column);
}

int ansi_NextLineTab(const ANSIPage* p, int row) {
    for (int r = row + 1; r <= p->rows; ++r)
        if (ansi_LineTab(p, r)) return r;
    return 0;
}

// --- Areas ------------------------------------------------------------------

ANSIField* ansi_AreaAt(ANSIPage* p, int row, int column, uint32_t mask) {
    const int64_t at = Linear(p, row, column);
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next)
        if ((f->flags & mask) != 0 && Contains(p, f, at)) return f;
    return nullptr;
}

uint32_t ansi_FlagsAt(ANSIPage* p, int row, int column) {
    const int64_t at = Linear(p, row, column);
    uint32_t flags = 0;
    bool found = false;
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next) {
        if (f->startRow != 0 && Linear(p, f->startRow, f->startColumn) > at) break;
        if (Contains(p, f, at)) {
            flags |= f->flags;
            found = true;
        }
    }
    return found ? flags : ANSI_AREA_NONE;
}

bool ansi_DefineArea(ANSIPage* p, int row, int column, uint32_t flags) {
    constexpr uint32_t kInput = ANSI_AREA_ANY | ANSI_AREA_DIGITS | ANSI_AREA_LETTERS;
    if ((flags & kInput) == 0) flags |= kInput;
    const int64_t at = Linear(p, row, column);
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next) {
        if ((f->flags & ANSI_AREA_SELECTED) == 0 && f->startRow == row &&
            f->startColumn == column) {
            f->flags = flags;
            return true;
        }
    }
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next) {
        if ((f->flags & ANSI_AREA_SELECTED) == 0 && f->startRow != 0 &&
            Linear(p, f->startRow, f->startColumn) < at && f->endRow != 0 &&
            Linear(p, f->endRow, f->endColumn) >= at) {
            Before(p, row, column, &f->endRow, &f->endColumn);
            break;
        }
    }
    int endRow = p->rows;
    int endColumn = p->columns;
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next) {
        if ((f->flags & ANSI_AREA_SELECTED) == 0 && f->startRow != 0 &&
            Linear(p, f->startRow, f->startColumn) > at) {
            Before(p, f->startRow, f->startColumn, &endRow, &endColumn);
            break;
        }
    }
    return NewArea(p, row, column, endRow, endColumn, flags) != nullptr;
}

// Selected and guarded areas stay bounded by the page's cells however the
// host repeats SSA/ESA or SPA/EPA: of one kind at most one closed and one
// open-ended area start at a cell, and at most one area with an open start
// ends at a cell. Two closed areas of a kind from the same cell are one.

namespace {

bool SameStart(const ANSIField* f, uint32_t flags, int row, int column) {
    return f->flags == flags && f->startRow == row && f->startColumn == column;
}

// f was just closed: another closed area of its kind from the same cell
// takes it in.
void MergeClosed(ANSIPage* p, ANSIField* f) {
    for (ANSIField* g = p->areas.next; g != &p->areas; g = g->next) {
        if (g == f || !ansi_AreaClosed(g) || !SameStart(g, f->flags, f->startRow, f->startColumn))
            continue;
        if (Linear(p, f->endRow, f->endColumn) > Linear(p, g->endRow, g->endColumn)) {
            g->endRow = f->endRow;
            g->endColumn = f->endColumn;
        }
        Unlink(f);
        delete f;
        return;
    }
}

// An area of the kind with an open start that ends at (row, column), made
// unless one is there.
bool OpenStartEndingAt(ANSIPage* p, int row, int column, uint32_t flags) {
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next)
        if (f->flags == flags && f->startRow == 0 && f->endRow == row && f->endColumn == column)
            return true;
    return NewArea(p, 0, 0, row, column, flags) != nullptr;
}

} // namespace

bool ansi_StartSelected(ANSIPage* p, int row, int column, uint32_t flags) {
    const int64_t at = Linear(p, row, column);
    bool openEnded = false;
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next) {
        if (f->flags != flags) continue;
        if (f->startRow == 0 && f->endRow != 0 && Linear(p, f->endRow, f->endColumn) >= at) {
            Unlink(f);
            f->startRow = row;
            f->startColumn = column;
            Place(p, f);
            MergeClosed(p, f);
            return true;
        }
        if (f->endRow == 0 && SameStart(f, flags, row, column)) openEnded = true;
    }
    return openEnded || NewArea(p, row, column, 0, 0, flags) != nullptr;
}

bool ansi_EndSelected(ANSIPage* p, int row, int column, uint32_t flags) {
    const int64_t at = Linear(p, row, column);
    ANSIField* last = nullptr;
    for (ANSIField* f = p->areas.next; f != &p->areas; f = f->next)
        if (f->flags == flags && f->startRow != 0 && Linear(p, f->startRow, f->startColumn) <= at)
            last = f;
    if (last != nullptr && last->endRow == 0) {
        last->endRow = row;
        last->endColumn = column;
        MergeClosed(p, last);
        return true;
    }
    if (last != nullptr && at < Linear(p, last->endRow, last->endColumn)) {
        const int oldRow = last->endRow;
        const int oldColumn = last->endColumn;
        last->endRow = row;
        last->endColumn = column;
        return OpenStartEndingAt(p, oldRow, oldColumn, flags);
    }
    return OpenStartEndingAt(p, row, column, flags);
}

void ansi_RemoveAreas(ANSIPage* p) {
    ANSIField* f = p->areas.next;
    while (f != &p->areas) {
        ANSIField* next = f->next;
        delete f;
        f = next;
    }
    p->areas.next = p->areas.previous = &p->areas;
}

// The ring is ordered by where areas start (an area whose start is not
// known yet by its end): a position is held when the furthest end of the
// transmittable areas that start at or before it reaches it.
bool ANSITransmitCover::Holds(int row, int column) {
    const int64_t at = Linear(page, row, column);
    for (; next != &page->areas && Key(page, next) <= at; next = next->next)
        if (ansi_AreaClosed(next) && (next->flags & ANSI_AREA_TRANSMIT))
            reach = std::max(reach, Linear(page, next->endRow, next->endColumn));
    return reach >= at;
}
