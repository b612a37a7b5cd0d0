#include "OpenApps/ansi/ANSIPage.h"

#include "win/lineStore.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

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

// --- The index of the areas -----------------------------------------------------
//
// The areas are kept by key. Of each kind of selected areas a cell has at
// most one closed and one open-ended area from it and one with an open
// start ending at it (what SSA/ESA and SPA/EPA keep to): while their ends
// are cells of the page's columns these are held as the orders they were
// placed in, in the kind's slots of the cell's key, and SSA/ESA touch no
// node. The areas DAQ defines, and the few selected areas with an end off
// the columns (a cursor beyond them, whose key is a cell's too), are nodes
// chained at their keys. Bit sets say which keys have any area, which have
// one of a kind with its start known or not yet, and which have nodes, so
// an area is found by its cell and the nearest key before or after a cell
// comes from the bits. The ring (by key, the areas of a key in the order
// they were placed) is made from the slots and chains only when it is
// walked: a host that marks areas sends little else.

// The two kinds of selected areas: SSA/ESA and SPA/EPA.
constexpr uint32_t kKindFlags[2] = {ANSI_AREA_SELECTED | ANSI_AREA_TRANSMIT,
                                    ANSI_AREA_SELECTED | ANSI_AREA_PROTECTED};

int KindOf(uint32_t flags) {
    return flags == kKindFlags[0] ? 0 : flags == kKindFlags[1] ? 1 : -1;
}

// The bit sets: keys with any area; with an area of kind 0 or 1 whose
// start is known; whose start is not known yet; keys with nodes.
enum { kAll, kStarted, kOpenStart = kStarted + 2, kNodes = kOpenStart + 2, kSets };

// Whether (row, column) is a cell of the page's columns, the one cell of
// its key.
bool OnColumns(const ANSIPage* p, int row, int column) {
    return row >= 1 && column >= 1 && column <= p->columns;
}

// The cell of a key of the page's columns.
void CellOf(const ANSIPage* p, int64_t key, int* row, int* column) {
    *row = int((key - 1) / p->columns);
    *column = int(key - int64_t(*row) * p->columns);
}

} // namespace

struct ANSIAreaIndex {
    // The areas of a kind held at a key, by order (0: none).
    struct Kind {
        uint32_t closed;    // the closed area from the key's cell
        uint32_t openEnd;   // the open-ended area from it
        uint32_t openStart; // the area with an open start ending at it
        int32_t closedEnd;  // the closed area's end, as a key
    };
    int64_t keys = 0;  // keys 0 to keys - 1 are held
    int64_t words = 0; // of each bit set
    Kind* kinds[2] = {};
    ANSIField** nodes = nullptr; // the chain of each key's nodes
    uint32_t* count = nullptr;   // areas of each key
    uint64_t* bits = nullptr;    // kSets sets of words each
    // Areas with the protected flag, closed or not: while there are none,
    // an erase need not look for them.
    int64_t guarding = 0;
    uint32_t placed = 0;    // the last order given
    int64_t strays = 0;     // selected areas that are nodes: mostly none
    int64_t held = 0;       // areas held in slots
    bool ringStale = false; // the ring is not made from what is held now
    std::vector<ANSIField> shown; // the ring's nodes of the areas held in slots

    ~ANSIAreaIndex() {
        delete[] kinds[0];
        delete[] kinds[1];
        delete[] nodes;
        delete[] count;
        delete[] bits;
    }
    const uint64_t* Set(int set) const { return bits + set * words; }
    bool Has(int set, int64_t key) const { return (Set(set)[key >> 6] >> (key & 63)) & 1; }
    void Mark(int set, int64_t key, bool on) {
        uint64_t& word = bits[set * words + (key >> 6)];
        const uint64_t bit = uint64_t(1) << (key & 63);
        word = on ? word | bit : word & ~bit;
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
    // The bits of kind k for the key, made again from its slots and nodes.
    void MarkKind(int k, int64_t key) {
        const Kind& s = kinds[k][key];
        bool started = s.closed != 0 || s.openEnd != 0;
        bool open = s.openStart != 0;
        if (Has(kNodes, key)) {
            for (const ANSIField* f = nodes[key]; f != nullptr; f = f->alike) {
                if (f->flags != kKindFlags[k]) continue;
                started |= f->startRow != 0;
                open |= f->startRow == 0;
            }
        }
        Mark(kStarted + k, key, started);
        Mark(kOpenStart + k, key, open);
    }
    void Counted(int64_t key, int by) {
        count[key] = uint32_t(count[key] + by);
        Mark(kAll, key, count[key] != 0);
    }
};

namespace {

// Makes the index hold key (keys from 0 up to it); false when out of
// memory, and the index stays as it was.
bool GrowIndex(ANSIPage* p, int64_t key) {
    if (key < 0 || key > INT32_MAX) return false;
    if (p->areaIndex == nullptr) {
        p->areaIndex = new (std::nothrow) ANSIAreaIndex;
        if (p->areaIndex == nullptr) return false;
    }
    ANSIAreaIndex* x = p->areaIndex;
    if (key < x->keys) return true;
    // The page's cells at once; more only for a cursor beyond them.
    const int64_t keys =
        (std::max(key + 1, Linear(p, p->rows, p->columns) + 1) + 63) & ~int64_t(63);
    const size_t n = size_t(keys);
    auto* kind0 = new (std::nothrow) ANSIAreaIndex::Kind[n]();
    auto* kind1 = new (std::nothrow) ANSIAreaIndex::Kind[n]();
    auto* nodes = new (std::nothrow) ANSIField*[n]();
    auto* count = new (std::nothrow) uint32_t[n]();
    auto* bits = new (std::nothrow) uint64_t[size_t(kSets * (keys >> 6))]();
    if (kind0 == nullptr || kind1 == nullptr || nodes == nullptr || count == nullptr ||
        bits == nullptr) {
        delete[] kind0;
        delete[] kind1;
        delete[] nodes;
        delete[] count;
        delete[] bits;
        return false;
    }
    if (x->keys > 0) {
        const size_t had = size_t(x->keys);
        std::copy_n(x->kinds[0], had, kind0);
        std::copy_n(x->kinds[1], had, kind1);
        std::copy_n(x->nodes, had, nodes);
        std::copy_n(x->count, had, count);
        for (int set = 0; set < kSets; ++set)
            std::copy_n(x->Set(set), x->words, bits + set * (keys >> 6));
    }
    delete[] x->kinds[0];
    delete[] x->kinds[1];
    delete[] x->nodes;
    delete[] x->count;
    delete[] x->bits;
    x->kinds[0] = kind0;
    x->kinds[1] = kind1;
    x->nodes = nodes;
    x->count = count;
    x->bits = bits;
    x->keys = keys;
    x->words = keys >> 6;
    return true;
}

inline bool HoldKey(ANSIPage* p, int64_t key) {
    return (p->areaIndex != nullptr && key >= 0 && key < p->areaIndex->keys) || GrowIndex(p, key);
}

// An area of a key: held in a slot of its kind's (node none) or a node.
enum class Slot { closed, openEnd, openStart };
struct Spot {
    uint32_t order = 0; // 0: none
    ANSIField* node = nullptr;
    Slot slot = Slot::closed;
    explicit operator bool() const { return order != 0; }
};

uint32_t& OrderOf(ANSIAreaIndex::Kind& s, Slot slot) {
    return slot == Slot::closed ? s.closed : slot == Slot::openEnd ? s.openEnd : s.openStart;
}
uint32_t OrderIn(const ANSIAreaIndex::Kind& s, Slot slot) {
    return OrderOf(const_cast<ANSIAreaIndex::Kind&>(s), slot);
}

// Each key that has an area, in order.
template <typename Each> void ForEachKey(const ANSIAreaIndex* x, Each each) {
    const uint64_t* all = x->Set(kAll);
    for (int64_t w = 0; w < x->words; ++w)
        for (uint64_t word = all[w]; word != 0; word &= word - 1)
            each(w * 64 + std::countr_zero(word));
}

// The areas of a key in ring order, each as a handle on its order.
struct Held {
    uint32_t* order;
    ANSIField* node; // none for a slot
    int kind;
    Slot slot;
};
void HeldAt(ANSIAreaIndex* x, int64_t key, std::vector<Held>* out) {
    out->clear();
    for (int k = 0; k < 2; ++k) {
        ANSIAreaIndex::Kind& s = x->kinds[k][key];
        for (Slot slot : {Slot::closed, Slot::openEnd, Slot::openStart})
            if (uint32_t& order = OrderOf(s, slot); order != 0)
                out->push_back({&order, nullptr, k, slot});
    }
    for (ANSIField* f = x->nodes[key]; f != nullptr; f = f->alike)
        out->push_back({&f->order, f, KindOf(f->flags), Slot::closed});
    std::sort(out->begin(), out->end(),
              [](const Held& a, const Held& b) { return *a.order < *b.order; });
}

// Orders only rank the areas of one key, so when they run out they are
// given again from 1 in ring order.
[[gnu::noinline]] void Renumber(ANSIAreaIndex* x) {
    uint32_t next = 0;
    std::vector<Held> held;
    ForEachKey(x, [&](int64_t key) {
        HeldAt(x, key, &held);
        for (const Held& h : held)
            *h.order = ++next;
    });
    x->placed = next;
}

inline uint32_t NextOrder(ANSIAreaIndex* x) {
    if (x->placed == UINT32_MAX) [[unlikely]]
        Renumber(x);
    return ++x->placed;
}

// The steps below are inlined into SSA/ESA and SPA/EPA whatever the
// compiler judges: called, they make each control a tenth slower.

// An area of kind k now held in a slot of the key, one of set's.
[[gnu::always_inline]] inline void SlotTaken(ANSIAreaIndex* x, int k, int64_t key, int set) {
    const int64_t w = key >> 6;
    const uint64_t bit = uint64_t(1) << (key & 63);
    x->bits[kAll * x->words + w] |= bit;
    x->bits[set * x->words + w] |= bit;
    ++x->count[key];
    ++x->held;
    x->guarding += k; // kind 1 is guarded
    x->ringStale = true;
}

// The slot of kind k at the key emptied.
[[gnu::always_inline]] inline void SlotEmptied(ANSIAreaIndex* x, int k, int64_t key) {
    if (--x->count[key] == 0) x->Mark(kAll, key, false);
    if (x->strays != 0 && x->Has(kNodes, key)) [[unlikely]] {
        x->MarkKind(k, key);
    } else {
        const ANSIAreaIndex::Kind& s = x->kinds[k][key];
        const int64_t w = key >> 6;
        const uint64_t bit = uint64_t(1) << (key & 63);
        if (s.closed == 0 && s.openEnd == 0) x->bits[(kStarted + k) * x->words + w] &= ~bit;
        if (s.openStart == 0) x->bits[(kOpenStart + k) * x->words + w] &= ~bit;
    }
    --x->held;
    x->guarding -= k;
    x->ringStale = true;
}

// Adds an area of kind k (a node for flags of no kind), with the order
// given or the next; false when out of memory.
[[gnu::always_inline]] inline bool Add(ANSIPage* p, int k, uint32_t flags, int sr, int sc,
                                       int er, int ec, uint32_t order) {
    const int64_t key = sr != 0 ? Linear(p, sr, sc) : Linear(p, er, ec);
    if (!HoldKey(p, key)) return false;
    ANSIAreaIndex* x = p->areaIndex;
    const bool slot =
        k >= 0 && (sr == 0 || OnColumns(p, sr, sc)) && (er == 0 || OnColumns(p, er, ec));
    if (slot) {
        ANSIAreaIndex::Kind& s = x->kinds[k][key];
        order = order != 0 ? order : NextOrder(x);
        if (sr == 0) {
            s.openStart = order;
        } else if (er == 0) {
            s.openEnd = order;
        } else {
            s.closed = order;
            s.closedEnd = int32_t(Linear(p, er, ec));
        }
        SlotTaken(x, k, key, (sr != 0 ? kStarted : kOpenStart) + k);
        return true;
    }
    ANSIField* f = new (std::nothrow) ANSIField;
    if (f == nullptr) return false;
    *f = ANSIField{sr, sc, er, ec, flags, order != 0 ? order : NextOrder(x), nullptr, f, f};
    ANSIField** at = &x->nodes[key];
    while (*at != nullptr)
        at = &(*at)->alike;
    *at = f;
    x->Mark(kNodes, key, true);
    x->Counted(key, 1);
    if (k >= 0) {
        ++x->strays;
        x->MarkKind(k, key);
    }
    x->guarding += (flags & ANSI_AREA_PROTECTED) != 0;
    x->ringStale = true;
    return true;
}

// Takes the area of kind k at the key out (a node goes).
[[gnu::always_inline]] inline void Remove(ANSIPage* p, int k, int64_t key, const Spot& a) {
    ANSIAreaIndex* x = p->areaIndex;
    if (a.node == nullptr) {
        OrderOf(x->kinds[k][key], a.slot) = 0;
        SlotEmptied(x, k, key);
        return;
    }
    ANSIField** at = &x->nodes[key];
    while (*at != a.node)
        at = &(*at)->alike;
    *at = a.node->alike;
    if (x->nodes[key] == nullptr) x->Mark(kNodes, key, false);
    delete a.node;
    --x->strays;
    x->Counted(key, -1);
    x->MarkKind(k, key);
    x->guarding -= k;
    x->ringStale = true;
}

// The node of kind k at the key that the test picks; none.
template <typename Test>
[[gnu::always_inline]] inline Spot NodeOf(const ANSIAreaIndex* x, int k, int64_t key, Test test) {
    Spot a;
    if (x->strays == 0 || !x->Has(kNodes, key)) return a;
    for (ANSIField* f = x->nodes[key]; f != nullptr; f = f->alike)
        if (f->flags == kKindFlags[k] && test(f)) return Spot{f->order, f, Slot::closed};
    return a;
}

// Of the areas of kind k at the key in the slots s1 and s2 and of the nodes
// the test picks, the first (or the last) in ring order; none.
template <typename Test>
[[gnu::always_inline]] inline Spot RankedAt(const ANSIAreaIndex* x, int k, int64_t key, bool last,
                                            Slot s1, Slot s2, Test test) {
    Spot best;
    auto take = [&](const Spot& a) {
        if (a && (!best || (last ? a.order > best.order : a.order < best.order))) best = a;
    };
    const ANSIAreaIndex::Kind& s = x->kinds[k][key];
    take(Spot{OrderIn(s, s1), nullptr, s1});
    if (s2 != s1) take(Spot{OrderIn(s, s2), nullptr, s2});
    if (x->strays != 0 && x->Has(kNodes, key))
        for (ANSIField* f = x->nodes[key]; f != nullptr; f = f->alike)
            if (f->flags == kKindFlags[k] && test(f)) take(Spot{f->order, f, Slot::closed});
    return best;
}

// The closed (or open-ended) area of kind k from (row, column), of the key
// and on the columns or not; none.
[[gnu::always_inline]] inline Spot From(const ANSIPage* p, int k, int64_t key, int row,
                                        int column, bool on, bool closed) {
    const ANSIAreaIndex* x = p->areaIndex;
    if (x == nullptr || key < 0 || key >= x->keys) return {};
    if (on) {
        const Slot slot = closed ? Slot::closed : Slot::openEnd;
        if (const uint32_t order = OrderIn(x->kinds[k][key], slot))
            return Spot{order, nullptr, slot};
    }
    return NodeOf(x, k, key, [&](const ANSIField* f) {
        return f->startRow == row && f->startColumn == column && (f->endRow != 0) == closed;
    });
}

// The end of a closed area of kind k at the key, as a key.
[[gnu::always_inline]] inline int64_t EndKey(const ANSIPage* p, int k, int64_t key,
                                             const Spot& a) {
    return a.node != nullptr ? Linear(p, a.node->endRow, a.node->endColumn)
                             : p->areaIndex->kinds[k][key].closedEnd;
}

// Gives the closed area a of kind k at the key the end (row, column), or
// the cell of endKey (one of the columns) when row is 0; false when out of
// memory.
[[gnu::always_inline]] inline bool SetEnd(ANSIPage* p, int k, int64_t key, const Spot& a,
                                          int64_t endKey, int row, int column) {
    if (row == 0 && a.node == nullptr) {
        p->areaIndex->kinds[k][key].closedEnd = int32_t(endKey);
        p->areaIndex->ringStale = true;
        return true;
    }
    if (row == 0) CellOf(p, endKey, &row, &column);
    if (a.node != nullptr) {
        a.node->endRow = row;
        a.node->endColumn = column;
        p->areaIndex->ringStale = true;
        return true;
    }
    ANSIAreaIndex::Kind& s = p->areaIndex->kinds[k][key];
    if (OnColumns(p, row, column)) {
        s.closedEnd = int32_t(Linear(p, row, column));
        p->areaIndex->ringStale = true;
        return true;
    }
    // Off the columns it is a node from now on, in the same place.
    int startRow = 0;
    int startColumn = 0;
    CellOf(p, key, &startRow, &startColumn);
    const uint32_t order = s.closed;
    Remove(p, k, key, a);
    return Add(p, k, kKindFlags[k], startRow, startColumn, row, column, order);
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

ANSIField* ansi_AreaRing(ANSIPage* p) {
    ANSIAreaIndex* x = p->areaIndex;
    if (x == nullptr || !x->ringStale) return &p->areas;
    // Made whole before it is linked: the nodes of the slots' areas stay
    // where they are until the areas change.
    x->shown.clear();
    x->shown.reserve(size_t(x->held));
    ANSIField* tail = &p->areas;
    std::vector<Held> held;
    ForEachKey(x, [&](int64_t key) {
        HeldAt(x, key, &held);
        for (const Held& h : held) {
            ANSIField* f = h.node;
            if (f == nullptr) {
                const ANSIAreaIndex::Kind& s = x->kinds[h.kind][key];
                ANSIField a{0, 0, 0, 0, kKindFlags[h.kind], *h.order, nullptr, nullptr, nullptr};
                if (h.slot == Slot::openStart) {
                    CellOf(p, key, &a.endRow, &a.endColumn);
                } else {
                    CellOf(p, key, &a.startRow, &a.startColumn);
                    if (h.slot == Slot::closed) CellOf(p, s.closedEnd, &a.endRow, &a.endColumn);
                }
                x->shown.push_back(a);
                f = &x->shown.back();
            }
            tail->next = f;
            f->previous = tail;
            tail = f;
        }
    });
    tail->next = &p->areas;
    p->areas.previous = tail;
    x->ringStale = false;
    return &p->areas;
}

ANSIField* ansi_AreaAt(ANSIPage* p, int row, int column, uint32_t mask) {
    const int64_t at = Linear(p, row, column);
    ANSIField* ring = ansi_AreaRing(p);
    for (ANSIField* f = ring->next; f != ring; f = f->next)
        if ((f->flags & mask) != 0 && Contains(p, f, at)) return f;
    return nullptr;
}

uint32_t ansi_FlagsAt(ANSIPage* p, int row, int column) {
    const int64_t at = Linear(p, row, column);
    uint32_t flags = 0;
    bool found = false;
    ANSIField* ring = ansi_AreaRing(p);
    for (ANSIField* f = ring->next; f != ring; f = f->next) {
        if (f->startRow != 0 && Linear(p, f->startRow, f->startColumn) > at) break;
        if (Contains(p, f, at)) {
            flags |= f->flags;
            found = true;
        }
    }
    return found ? flags : ANSI_AREA_NONE;
}

// The areas DAQ defines are nodes: what the walks below change is theirs.
bool ansi_DefineArea(ANSIPage* p, int row, int column, uint32_t flags) {
    constexpr uint32_t kInput = ANSI_AREA_ANY | ANSI_AREA_DIGITS | ANSI_AREA_LETTERS;
    if ((flags & kInput) == 0) flags |= kInput;
    const int64_t at = Linear(p, row, column);
    ANSIField* ring = ansi_AreaRing(p);
    for (ANSIField* f = ring->next; f != ring; f = f->next) {
        if ((f->flags & ANSI_AREA_SELECTED) == 0 && f->startRow == row &&
            f->startColumn == column) {
            p->areaIndex->guarding += int((flags & ANSI_AREA_PROTECTED) != 0) -
                                      int((f->flags & ANSI_AREA_PROTECTED) != 0);
            f->flags = flags;
            return true;
        }
    }
    for (ANSIField* f = ring->next; f != ring; f = f->next) {
        if ((f->flags & ANSI_AREA_SELECTED) == 0 && f->startRow != 0 &&
            Linear(p, f->startRow, f->startColumn) < at && f->endRow != 0 &&
            Linear(p, f->endRow, f->endColumn) >= at) {
            Before(p, row, column, &f->endRow, &f->endColumn);
            break;
        }
    }
    int endRow = p->rows;
    int endColumn = p->columns;
    for (ANSIField* f = ring->next; f != ring; f = f->next) {
        if ((f->flags & ANSI_AREA_SELECTED) == 0 && f->startRow != 0 &&
            Linear(p, f->startRow, f->startColumn) > at) {
            Before(p, f->startRow, f->startColumn, &endRow, &endColumn);
            break;
        }
    }
    return Add(p, -1, flags, row, column, endRow, endColumn, 0);
}

// Selected and guarded areas stay bounded by the page's cells however the
// host repeats SSA/ESA or SPA/EPA: of one kind at most one closed and one
// open-ended area start at a cell, and at most one area with an open start
// ends at a cell. Two closed areas of a kind from the same cell are one.

namespace {

// An area of kind k with an open start that ends at (row, column), made
// unless one is there; false when out of memory.
[[gnu::always_inline]] inline bool OpenStartEndingAt(ANSIPage* p, int k, int row, int column) {
    const ANSIAreaIndex* x = p->areaIndex;
    const int64_t key = Linear(p, row, column);
    if (x != nullptr && key >= 0 && key < x->keys) {
        if (OnColumns(p, row, column) && x->kinds[k][key].openStart != 0) return true;
        if (NodeOf(x, k, key, [&](const ANSIField* f) {
                return f->startRow == 0 && f->endRow == row && f->endColumn == column;
            }))
            return true;
    }
    return Add(p, k, kKindFlags[k], 0, 0, row, column, 0);
}

// The same for the cell of a key of the page's columns.
[[gnu::always_inline]] inline bool OpenStartEndingAtKey(ANSIPage* p, int k, int64_t key) {
    const ANSIAreaIndex* x = p->areaIndex;
    if (x != nullptr && key < x->keys && x->kinds[k][key].openStart != 0) return true;
    if (!HoldKey(p, key)) return false;
    ANSIAreaIndex* held = p->areaIndex;
    held->kinds[k][key].openStart = NextOrder(held);
    SlotTaken(held, k, key, kOpenStart + k);
    return true;
}

// SSA/ESA and SPA/EPA each with its kind known where it is made, so that
// what depends on the kind is settled there.
[[gnu::always_inline]] inline bool StartSelectedOf(ANSIPage* p, int row, int column, int k) {
    const int64_t at = Linear(p, row, column);
    const bool on = OnColumns(p, row, column);
    ANSIAreaIndex* x = p->areaIndex;
    // The first area of the kind, in ring order, whose start is not known
    // and whose end is at or after the cursor: the first of the nearest
    // such end.
    const int64_t end = x != nullptr ? x->AtOrAfter(kOpenStart + k, at) : -1;
    if (end >= 0) {
        const Spot f = RankedAt(x, k, end, false, Slot::openStart, Slot::openStart,
                                [](const ANSIField* a) { return a->startRow == 0; });
        // Its end: the key's cell unless it is a node.
        const int endRow = f.node != nullptr ? f.node->endRow : 0;
        const int endColumn = f.node != nullptr ? f.node->endColumn : 0;
        // Closed, it would be taken in by a closed area from the cursor
        // at once; else it moves to the place of its start.
        if (const Spot g = From(p, k, at, row, column, on, true)) {
            Remove(p, k, end, f);
            if (end > EndKey(p, k, at, g)) return SetEnd(p, k, at, g, end, endRow, endColumn);
            return true;
        }
        if (!HoldKey(p, at)) return false;
        int er = endRow;
        int ec = endColumn;
        if (er == 0) CellOf(p, end, &er, &ec);
        Remove(p, k, end, f);
        return Add(p, k, kKindFlags[k], row, column, er, ec, 0);
    }
    if (From(p, k, at, row, column, on, false)) return true;
    return Add(p, k, kKindFlags[k], row, column, 0, 0, 0);
}

[[gnu::always_inline]] inline bool EndSelectedOf(ANSIPage* p, int row, int column, int k) {
    const int64_t at = Linear(p, row, column);
    const bool on = OnColumns(p, row, column);
    // Of the areas of the kind that start at or before the cursor, the last
    // in ring order: the last placed of the nearest key that has one.
    ANSIAreaIndex* x = p->areaIndex;
    const int64_t start = x != nullptr ? x->AtOrBefore(kStarted + k, at) : -1;
    if (start >= 0) {
        const Spot last = RankedAt(x, k, start, true, Slot::closed, Slot::openEnd,
                                   [](const ANSIField* a) { return a->startRow != 0; });
        const bool open = last.node != nullptr ? last.node->endRow == 0 : last.slot == Slot::openEnd;
        if (open) {
            // Closed now; a closed area from its cell takes it in.
            int startRow = 0;
            int startColumn = 0;
            bool startOn = true;
            if (last.node != nullptr) {
                startRow = last.node->startRow;
                startColumn = last.node->startColumn;
                startOn = OnColumns(p, startRow, startColumn);
            } else {
                CellOf(p, start, &startRow, &startColumn);
            }
            if (const Spot g = From(p, k, start, startRow, startColumn, startOn, true)) {
                Remove(p, k, start, last);
                if (at > EndKey(p, k, start, g))
                    return SetEnd(p, k, start, g, at, on ? 0 : row, column);
                return true;
            }
            if (last.node != nullptr) {
                last.node->endRow = row;
                last.node->endColumn = column;
                x->ringStale = true;
                return true;
            }
            ANSIAreaIndex::Kind& s = x->kinds[k][start];
            s.closed = s.openEnd;
            s.openEnd = 0;
            s.closedEnd = int32_t(at);
            x->ringStale = true;
            if (on) return true;
            return SetEnd(p, k, start, Spot{s.closed, nullptr, Slot::closed}, at, row, column);
        }
        const int64_t lastEnd = EndKey(p, k, start, last);
        if (at < lastEnd) {
            if (last.node != nullptr) {
                const int oldRow = last.node->endRow;
                const int oldColumn = last.node->endColumn;
                SetEnd(p, k, start, last, at, row, column);
                return OpenStartEndingAt(p, k, oldRow, oldColumn);
            }
            if (!SetEnd(p, k, start, last, at, on ? 0 : row, column)) return false;
            return OpenStartEndingAtKey(p, k, lastEnd);
        }
    }
    return OpenStartEndingAt(p, k, row, column);
}

} // namespace

bool ansi_StartSelected(ANSIPage* p, int row, int column, uint32_t flags) {
    if (flags == kKindFlags[0]) return StartSelectedOf(p, row, column, 0);
    if (flags == kKindFlags[1]) return StartSelectedOf(p, row, column, 1);
    return false;
}

bool ansi_EndSelected(ANSIPage* p, int row, int column, uint32_t flags) {
    if (flags == kKindFlags[0]) return EndSelectedOf(p, row, column, 0);
    if (flags == kKindFlags[1]) return EndSelectedOf(p, row, column, 1);
    return false;
}

void ansi_RemoveAreas(ANSIPage* p) {
    ANSIAreaIndex* x = p->areaIndex;
    if (x != nullptr) {
        ForEachKey(x, [&](int64_t key) {
            for (ANSIField* f = x->nodes[key]; f != nullptr;) {
                ANSIField* next = f->alike;
                delete f;
                f = next;
            }
            x->nodes[key] = nullptr;
            x->kinds[0][key] = x->kinds[1][key] = ANSIAreaIndex::Kind{};
            x->count[key] = 0;
        });
        std::fill_n(x->bits, size_t(kSets * x->words), uint64_t(0));
        x->guarding = 0;
        x->held = 0;
        x->strays = 0;
        x->shown.clear();
        x->ringStale = false;
    }
    p->areas.next = p->areas.previous = &p->areas;
}

bool ansi_AnyProtectedArea(const ANSIPage* p) {
    return p->areaIndex != nullptr && p->areaIndex->guarding > 0;
}

ANSITransmitCover::ANSITransmitCover(ANSIPage* page) : page(page), next(ansi_AreaRing(page)->next) {}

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
