#include "OpenApps/ansi/ANSIPage.h"

#include "win/lineStore.h"

#include <algorithm>
#include <bit>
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

// --- The index of the ring -------------------------------------------------------
//
// The ring is ordered by key, and the areas of one key follow each other in
// the order they were placed. For each key the index keeps its first and
// last area and how many it has, of them how many are selected or guarded
// areas with their start known and with their start not known yet (by
// kind); bit sets say which keys have any of these. An area is then found
// by its cell: a key has a few areas at most (what bounds the areas per
// cell), and the nearest key before or after a cell comes from the bits.

// The two kinds of selected areas: SSA/ESA and SPA/EPA.
constexpr uint32_t kKindFlags[2] = {ANSI_AREA_SELECTED | ANSI_AREA_TRANSMIT,
                                    ANSI_AREA_SELECTED | ANSI_AREA_PROTECTED};

int KindOf(uint32_t flags) {
    return flags == kKindFlags[0] ? 0 : flags == kKindFlags[1] ? 1 : -1;
}

// The counts of a key, and the bit set of the keys where each is not 0:
// all its areas; areas of kind 0 or 1 whose start is known; whose start is
// not known yet.
enum { kAll, kStarted, kOpenStart = kStarted + 2, kSets = kOpenStart + 2 };

// The set an area counts in besides kAll; -1 for none.
int SetOf(const ANSIField* f) {
    const int kind = KindOf(f->flags);
    return kind < 0 ? -1 : (f->startRow != 0 ? kStarted : kOpenStart) + kind;
}

} // namespace

struct ANSIAreaIndex {
    struct Areas {
        ANSIField* first;
        ANSIField* last;
        uint16_t count[kSets]; // a few areas a key: the bound per cell
    };
    int64_t keys = 0;  // keys 0 to keys - 1 are held
    int64_t words = 0; // of each bit set
    Areas* at = nullptr;
    uint64_t* bits = nullptr; // kSets sets of words each
    // An area that went, for the next one made: hosts end and begin areas
    // in turn.
    ANSIField* spare = nullptr;
    // Areas with the protected flag, closed or not: while there are none,
    // an erase need not look for them.
    int64_t guarding = 0;

    ~ANSIAreaIndex() {
        delete[] at;
        delete[] bits;
        delete spare;
    }
    const uint64_t* Set(int set) const { return bits + set * words; }
    void Add(int set, int64_t key) {
        if (at[key].count[set]++ == 0) bits[set * words + (key >> 6)] |= uint64_t(1) << (key & 63);
    }
    void Remove(int set, int64_t key) {
        if (--at[key].count[set] == 0)
            bits[set * words + (key >> 6)] &= ~(uint64_t(1) << (key & 63));
    }
    void Empty(int64_t key) {
        for (int set = 0; set < kSets; ++set)
            bits[set * words + (key >> 6)] &= ~(uint64_t(1) << (key & 63));
        at[key] = Areas{};
    }
    // The largest key at or before key in the set; -1 for none.
    int64_t AtOrBefore(int set, int64_t key) const {
        if (key < 0 || keys == 0) return -1;
        key = std::min(key, keys - 1);
        const uint64_t* b = Set(set);
        int64_t w = key >> 6;
        uint64_t word = b[w] & (~uint64_t(0) >> (63 - (key & 63)));
        while (word == 0) {
            if (--w < 0) return -1;
            word = b[w];
        }
        return w * 64 + 63 - std::countl_zero(word);
    }
    // The smallest key at or after key in the set; -1 for none.
    int64_t AtOrAfter(int set, int64_t key) const {
        key = std::max<int64_t>(key, 0);
        if (key >= keys) return -1;
        const uint64_t* b = Set(set);
        int64_t w = key >> 6;
        uint64_t word = b[w] & (~uint64_t(0) << (key & 63));
        while (word == 0) {
            if (++w >= words) return -1;
            word = b[w];
        }
        return w * 64 + std::countr_zero(word);
    }
};

namespace {

// Makes the index hold key (keys from 0 up to it); false when out of
// memory, and the index stays as it was.
bool GrowIndex(ANSIPage* p, int64_t key) {
    if (key < 0) return false;
    if (p->areaIndex == nullptr) {
        p->areaIndex = new (std::nothrow) ANSIAreaIndex;
        if (p->areaIndex == nullptr) return false;
    }
    ANSIAreaIndex* x = p->areaIndex;
    if (key < x->keys) return true;
    // The page's cells at once; more only for a cursor beyond them.
    const int64_t keys =
        (std::max(key + 1, Linear(p, p->rows, p->columns) + 1) + 63) & ~int64_t(63);
    auto* at = new (std::nothrow) ANSIAreaIndex::Areas[size_t(keys)]();
    auto* bits = new (std::nothrow) uint64_t[size_t(kSets * (keys >> 6))]();
    if (at == nullptr || bits == nullptr) {
        delete[] at;
        delete[] bits;
        return false;
    }
    if (x->keys > 0) {
        std::copy_n(x->at, x->keys, at);
        for (int set = 0; set < kSets; ++set)
            std::copy_n(x->Set(set), x->words, bits + set * (keys >> 6));
    }
    delete[] x->at;
    delete[] x->bits;
    x->at = at;
    x->bits = bits;
    x->keys = keys;
    x->words = keys >> 6;
    return true;
}

inline bool HoldKey(ANSIPage* p, int64_t key) {
    return (p->areaIndex != nullptr && key >= 0 && key < p->areaIndex->keys) || GrowIndex(p, key);
}

// The areas of a key in ring order, for (f = first; n-- > 0; f = f->next);
// none unless the key has some in the set.
struct KeyAreas {
    ANSIField* first = nullptr;
    uint32_t n = 0;
};

inline KeyAreas AreasOf(const ANSIPage* p, int64_t key, int set) {
    const ANSIAreaIndex* x = p->areaIndex;
    if (x == nullptr || key < 0 || key >= x->keys || x->at[key].count[set] == 0) return {};
    return {x->at[key].first, x->at[key].count[kAll]};
}

// The steps below are inlined into SSA/ESA and SPA/EPA whatever the
// compiler judges: called, they make each control a tenth slower, and a
// host that marks areas sends little else.

// Takes f, of the key, out of the ring.
[[gnu::always_inline]] inline void Unlink(ANSIPage* p, ANSIField* f, int64_t key) {
    ANSIAreaIndex* x = p->areaIndex;
    ANSIAreaIndex::Areas& a = x->at[key];
    if (a.first == f) a.first = f->next;
    if (a.last == f) a.last = f->previous;
    x->Remove(kAll, key);
    if (a.count[kAll] == 0) a.first = a.last = nullptr;
    if (const int set = SetOf(f); set >= 0) x->Remove(set, key);
    x->guarding -= (f->flags & ANSI_AREA_PROTECTED) != 0;
    f->previous->next = f->next;
    f->next->previous = f->previous;
    f->next = f->previous = f;
}

// Links f into the ring at its place by key: after the areas of its key,
// or after those of the nearest key before it. The index holds the key.
[[gnu::always_inline]] inline void Place(ANSIPage* p, ANSIField* f, int64_t key) {
    ANSIAreaIndex* x = p->areaIndex;
    ANSIAreaIndex::Areas& a = x->at[key];
    const int64_t before = a.count[kAll] != 0 ? key : x->AtOrBefore(kAll, key - 1);
    ANSIField* after = before >= 0 ? x->at[before].last : &p->areas;
    f->previous = after;
    f->next = after->next;
    after->next->previous = f;
    after->next = f;
    if (a.count[kAll] == 0) a.first = f;
    a.last = f;
    x->Add(kAll, key);
    if (const int set = SetOf(f); set >= 0) x->Add(set, key);
    x->guarding += (f->flags & ANSI_AREA_PROTECTED) != 0;
}

[[gnu::always_inline]] inline ANSIField* NewArea(ANSIPage* p, int sr, int sc, int er, int ec,
                                                 uint32_t flags) {
    const int64_t key = sr != 0 ? Linear(p, sr, sc) : Linear(p, er, ec);
    if (!HoldKey(p, key)) return nullptr;
    ANSIField* f = p->areaIndex->spare;
    if (f != nullptr)
        p->areaIndex->spare = nullptr;
    else
        f = new (std::nothrow) ANSIField;
    if (f == nullptr) return nullptr;
    *f = ANSIField{sr, sc, er, ec, flags, f, f};
    Place(p, f, key);
    return f;
}

// An area out of the ring goes.
inline void FreeArea(ANSIPage* p, ANSIField* f) {
    if (p->areaIndex->spare == nullptr)
        p->areaIndex->spare = f;
    else
        delete f;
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
    delete p->areaIndex;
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
            p->areaIndex->guarding += int((flags & ANSI_AREA_PROTECTED) != 0) -
                                      int((f->flags & ANSI_AREA_PROTECTED) != 0);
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

// The closed area of the kind from (row, column), at the key, other than f;
// none.
[[gnu::always_inline]] inline ANSIField* ClosedFrom(const ANSIPage* p, uint32_t flags, int row,
                                                    int column, int64_t key, const ANSIField* f) {
    KeyAreas a = AreasOf(p, key, kStarted + KindOf(flags));
    for (ANSIField* g = a.first; a.n-- > 0; g = g->next)
        if (g != f && ansi_AreaClosed(g) && SameStart(g, flags, row, column)) return g;
    return nullptr;
}

// g takes in f, of the key, which ends where it ends or after: f goes.
[[gnu::always_inline]] inline void TakeIn(ANSIPage* p, ANSIField* g, ANSIField* f, int64_t key) {
    if (Linear(p, f->endRow, f->endColumn) > Linear(p, g->endRow, g->endColumn)) {
        g->endRow = f->endRow;
        g->endColumn = f->endColumn;
    }
    Unlink(p, f, key);
    FreeArea(p, f);
}

// f was just closed: another closed area of its kind from the same cell
// takes it in.
[[gnu::always_inline]] inline void MergeClosed(ANSIPage* p, ANSIField* f) {
    const int64_t key = Linear(p, f->startRow, f->startColumn);
    if (ANSIField* g = ClosedFrom(p, f->flags, f->startRow, f->startColumn, key, f))
        TakeIn(p, g, f, key);
}

// An area of the kind with an open start that ends at (row, column), made
// unless one is there.
[[gnu::always_inline]] inline bool OpenStartEndingAt(ANSIPage* p, int row, int column,
                                                     uint32_t flags) {
    KeyAreas a = AreasOf(p, Linear(p, row, column), kOpenStart + KindOf(flags));
    for (const ANSIField* f = a.first; a.n-- > 0; f = f->next)
        if (f->flags == flags && f->startRow == 0 && f->endRow == row && f->endColumn == column)
            return true;
    return NewArea(p, 0, 0, row, column, flags) != nullptr;
}

// SSA/ESA and SPA/EPA each with its flags known where it is made, so that
// what depends on the kind is settled there.
[[gnu::always_inline]] inline bool StartSelectedOf(ANSIPage* p, int row, int column,
                                                   uint32_t flags) {
    const int kind = KindOf(flags);
    const int64_t at = Linear(p, row, column);
    // The first area of the kind, in ring order, whose start is not known
    // and whose end is at or after the cursor: the ring holds these by
    // their ends.
    const ANSIAreaIndex* x = p->areaIndex;
    const int64_t end = x != nullptr ? x->AtOrAfter(kOpenStart + kind, at) : -1;
    if (end >= 0) {
        ANSIField* f = x->at[end].first;
        while (f->flags != flags || f->startRow != 0)
            f = f->next;
        // Closed, it would be taken in by a closed area from the cursor
        // at once; else it moves to the place of its start.
        if (ANSIField* g = ClosedFrom(p, flags, row, column, at, f)) {
            TakeIn(p, g, f, end);
            return true;
        }
        if (!HoldKey(p, at)) return false;
        Unlink(p, f, end);
        f->startRow = row;
        f->startColumn = column;
        Place(p, f, at);
        return true;
    }
    KeyAreas a = AreasOf(p, at, kStarted + kind);
    for (const ANSIField* f = a.first; a.n-- > 0; f = f->next)
        if (f->endRow == 0 && SameStart(f, flags, row, column)) return true;
    return NewArea(p, row, column, 0, 0, flags) != nullptr;
}

[[gnu::always_inline]] inline bool EndSelectedOf(ANSIPage* p, int row, int column,
                                                 uint32_t flags) {
    const int kind = KindOf(flags);
    const int64_t at = Linear(p, row, column);
    // Of the areas of the kind that start at or before the cursor, the last
    // in ring order: the last of the nearest key that has one.
    ANSIField* last = nullptr;
    const ANSIAreaIndex* x = p->areaIndex;
    const int64_t start = x != nullptr ? x->AtOrBefore(kStarted + kind, at) : -1;
    if (start >= 0) {
        KeyAreas a = AreasOf(p, start, kStarted + kind);
        for (ANSIField* f = a.first; a.n-- > 0; f = f->next)
            if (f->flags == flags && f->startRow != 0) last = f;
    }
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

} // namespace

bool ansi_StartSelected(ANSIPage* p, int row, int column, uint32_t flags) {
    if (flags == kKindFlags[0]) return StartSelectedOf(p, row, column, kKindFlags[0]);
    if (flags == kKindFlags[1]) return StartSelectedOf(p, row, column, kKindFlags[1]);
    return false;
}

bool ansi_EndSelected(ANSIPage* p, int row, int column, uint32_t flags) {
    if (flags == kKindFlags[0]) return EndSelectedOf(p, row, column, kKindFlags[0]);
    if (flags == kKindFlags[1]) return EndSelectedOf(p, row, column, kKindFlags[1]);
    return false;
}

void ansi_RemoveAreas(ANSIPage* p) {
    ANSIAreaIndex* x = p->areaIndex;
    ANSIField* f = p->areas.next;
    while (f != &p->areas) {
        ANSIField* next = f->next;
        if (x != nullptr) x->Empty(Key(p, f));
        delete f;
        f = next;
    }
    p->areas.next = p->areas.previous = &p->areas;
    if (x != nullptr) x->guarding = 0;
}

bool ansi_AnyProtectedArea(const ANSIPage* p) {
    return p->areaIndex != nullptr && p->areaIndex->guarding > 0;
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
