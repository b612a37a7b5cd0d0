// The page's areas against their rules written plainly: a list in ring
// order that every control walks whole. Random SSA/ESA, SPA/EPA, DAQ and
// CSI > 2 J at cells close together (so that areas meet), and now and then
// beyond the page's columns and rows, where a position shares its key with
// a cell; after each the ring, the lookups and the protected flag agree.
#include "OpenApps/ansi/ANSIPage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Area = std::array<int, 5>; // start row, column, end row, column, flags
// Rows and columns count from 1, so a 0 in SR marks an area that has no start yet, and a 0 in ER
// one that has no end yet.
enum { SR, SC, ER, EC, FLAGS };

// The model that the page is checked against: one vector kept sorted by Key, which the test
// changes with the same calls as the page. Start and End pair up areas of equal flags, in
// whichever order the two halves arrive; Define lays areas that are closed from the outset.
struct Plain {
    int rows;
    int columns;
    std::vector<Area> ring;

    // A column beyond the page runs on into the next row: with 10 columns, row 1 column 12 and row
    // 2 column 2 both give 22.
    int64_t Lin(int row, int column) const { return int64_t(row) * columns + column; }
    // An area without a start is sorted by its end, so its key changes once it gets a start.
    int64_t Key(const Area& a) const { return a[SR] != 0 ? Lin(a[SR], a[SC]) : Lin(a[ER], a[EC]); }
    static bool Closed(const Area& a) { return a[SR] != 0 && a[ER] != 0; }
    bool Contains(const Area& a, int64_t at) const {
        return Closed(a) && Lin(a[SR], a[SC]) <= at && at <= Lin(a[ER], a[EC]);
    }
    // Compares row and column themselves, not Lin, so two starts that share a key but are written
    // differently stay separate areas.
    static bool SameStart(const Area& a, uint32_t flags, int row, int column) {
        return uint32_t(a[FLAGS]) == flags && a[SR] == row && a[SC] == column;
    }
    // After the areas of its key and those before it.
    size_t Place(const Area& a) {
        size_t at = ring.size();
        // Equal keys stop the walk, so areas of one key stay in order of arrival; the comparison
        // with the page's ring checks that order too.
        while (at > 0 && Key(ring[at - 1]) > Key(a))
            --at;
        ring.insert(ring.begin() + long(at), a);
        return at;
    }
    // Column 1 steps back to the last column of the row above: with 80 columns, the cell before
    // 3,1 is 2,80.
    void Before(int row, int column, int* r, int* c) const {
        *r = column > 1 ? row : row - 1;
        *c = column > 1 ? column - 1 : columns;
    }
    // The closed area just closed at i is taken in by another of its cell.
    void MergeClosed(size_t i) {
        for (size_t g = 0; g < ring.size(); ++g) {
            if (g == i || !Closed(ring[g]) ||
                !SameStart(ring[g], uint32_t(ring[i][FLAGS]), ring[i][SR], ring[i][SC]))
                continue;
            // The area already there survives in its place in the ring and takes whichever end
            // lies further on.
            if (Lin(ring[i][ER], ring[i][EC]) > Lin(ring[g][ER], ring[g][EC])) {
                ring[g][ER] = ring[i][ER];
                ring[g][EC] = ring[i][EC];
            }
            ring.erase(ring.begin() + long(i));
            return;
        }
    }
    // Records an end that has no start yet, unless the same end with the same flags is already
    // waiting.
    void OpenStartEndingAt(int row, int column, uint32_t flags) {
        for (const Area& a : ring)
            if (uint32_t(a[FLAGS]) == flags && a[SR] == 0 && a[ER] == row && a[EC] == column)
                return;
        Place({0, 0, row, column, int(flags)});
    }
    // The first waiting end at or after the position, in ring order, gets this start: an end at
    // 1,10 followed by a start at 1,4 gives 1,4 to 1,10. With no such end, a new area without an
    // end is added.
    void Start(int row, int column, uint32_t flags) {
        const int64_t at = Lin(row, column);
        bool openEnded = false;
        for (size_t i = 0; i < ring.size(); ++i) {
            Area a = ring[i];
            if (uint32_t(a[FLAGS]) != flags) continue;
            if (a[SR] == 0 && Lin(a[ER], a[EC]) >= at) {
                // Taken out and placed again, because its key moves from its end to its start.
                ring.erase(ring.begin() + long(i));
                a[SR] = row;
                a[SC] = column;
                MergeClosed(Place(a));
                return;
            }
            // Only noted, since a waiting end further along the ring still takes precedence over
            // ignoring the repeated start.
            if (a[ER] == 0 && SameStart(a, flags, row, column)) openEnded = true;
        }
        if (!openEnded) Place({row, column, 0, 0, int(flags)});
    }
    // Works on the last area of these flags that starts at or before the position; as the ring is
    // sorted, that is the nearest start.
    void End(int row, int column, uint32_t flags) {
        const int64_t at = Lin(row, column);
        long last = -1;
        for (size_t i = 0; i < ring.size(); ++i)
            if (uint32_t(ring[i][FLAGS]) == flags && ring[i][SR] != 0 &&
                Lin(ring[i][SR], ring[i][SC]) <= at)
                last = long(i);
        // The key is the start and does not change here, so the area can be closed in place.
        if (last >= 0 && ring[size_t(last)][ER] == 0) {
            ring[size_t(last)][ER] = row;
            ring[size_t(last)][EC] = column;
            MergeClosed(size_t(last));
            return;
        }
        // An end inside a closed area cuts it short, and the old end waits for a new start: 1,1 to
        // 1,10 with an end at 1,5 becomes 1,1 to 1,5 plus a lone end at 1,10.
        if (last >= 0 && at < Lin(ring[size_t(last)][ER], ring[size_t(last)][EC])) {
            Area& a = ring[size_t(last)];
            const int oldRow = a[ER];
            const int oldColumn = a[EC];
            a[ER] = row;
            a[EC] = column;
            OpenStartEndingAt(oldRow, oldColumn, flags);
            return;
        }
        // Reached when no start precedes the position, or when the nearest one's area already ends
        // at or before it.
        OpenStartEndingAt(row, column, flags);
    }
    // Selected areas are passed over throughout. On a 24x80 page, defining 1,1 gives 1,1 to 24,80;
    // defining 3,1 next cuts that to 2,80 and adds 3,1 to 24,80.
    void Define(int row, int column, uint32_t flags) {
        constexpr uint32_t kInput = ANSI_AREA_ANY | ANSI_AREA_DIGITS | ANSI_AREA_LETTERS;
        if ((flags & kInput) == 0) flags |= kInput;
        const int64_t at = Lin(row, column);
        // A second definition at the same start only replaces the flags; the extent stays.
        for (Area& a : ring) {
            if ((a[FLAGS] & ANSI_AREA_SELECTED) == 0 && a[SR] == row && a[SC] == column) {
                a[FLAGS] = int(flags);
                return;
            }
        }
        for (Area& a : ring) {
            if ((a[FLAGS] & ANSI_AREA_SELECTED) == 0 && a[SR] != 0 && Lin(a[SR], a[SC]) < at &&
                a[ER] != 0 && Lin(a[ER], a[EC]) >= at) {
                Before(row, column, &a[ER], &a[EC]);
                break;
            }
        }
        // The new area runs to the cell before the next defined start, or to the page's end. If it
        // starts beyond the last cell, its end comes before its start and Contains matches
        // nothing.
        int endRow = rows;
        int endColumn = columns;
        for (const Area& a : ring) {
            if ((a[FLAGS] & ANSI_AREA_SELECTED) == 0 && a[SR] != 0 && Lin(a[SR], a[SC]) > at) {
                Before(a[SR], a[SC], &endRow, &endColumn);
                break;
            }
        }
        Place({row, column, endRow, endColumn, int(flags)});
    }
    // Combines the flags of all closed areas over the cell, of both sorts; areas lacking a start
    // or an end cover nothing.
    uint32_t FlagsAt(int row, int column) const {
        const int64_t at = Lin(row, column);
        uint32_t flags = 0;
        bool found = false;
        for (const Area& a : ring) {
            // Keys ascend, so no later area can start early enough to cover the cell.
            if (a[SR] != 0 && Lin(a[SR], a[SC]) > at) break;
            if (Contains(a, at)) {
                flags |= uint32_t(a[FLAGS]);
                found = true;
            }
        }
        return found ? flags : ANSI_AREA_NONE;
    }
    // Where areas overlap, the first in ring order wins, so the answer depends on the order Place
    // keeps.
    const Area* AreaAt(int row, int column, uint32_t mask) const {
        for (const Area& a : ring)
            if ((uint32_t(a[FLAGS]) & mask) != 0 && Contains(a, Lin(row, column))) return &a;
        return nullptr;
    }
};

std::vector<Area> RingOf(ANSIPage* p) {
    std::vector<Area> r;
    ANSIField* ring = ansi_AreaRing(p);
    // The list is circular and its head is not an area, so the walk ends on coming back to it.
    for (ANSIField* f = ring->next; f != ring; f = f->next)
        r.push_back({f->startRow, f->startColumn, f->endRow, f->endColumn, int(f->flags)});
    return r;
}

// A small generator with its own state, so the sequence does not depend on the platform's library.
// The multiplication wraps at 32 bits.
struct Lcg {
    uint32_t state;
    int Below(int n) {
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they repeat after short periods in a generator of
        // this kind.
        return int((state >> 8) % uint32_t(n));
    }
};

TEST(AreaRules, TheIndexKeepsTheRulesOfAPlainWalk) {
    constexpr uint32_t kKinds[2] = {ANSI_AREA_SELECTED | ANSI_AREA_TRANSMIT,
                                    ANSI_AREA_SELECTED | ANSI_AREA_PROTECTED};
    // The fixed seed makes each run alike, so the round and operation in a failure's trace can be
    // reached again.
    Lcg r{20261226};
    for (int round = 0; round < 240; ++round) {
        // Small pages make cursors beyond the columns meet cells often.
        const bool tiny = round % 4 == 0;
        const int rows = 1 + r.Below(tiny ? 4 : 30);
        const int columns = 1 + r.Below(tiny ? 5 : 40);
        // One cursor in 2 may leave the region on tiny pages, one in 4 on every third of the other
        // rounds, and one in 50 otherwise.
        const int beyondOneIn = tiny ? 2 : round % 3 == 0 ? 4 : 50;
        ANSIPage* page = ansi_NewPage(rows, columns);
        ASSERT_NE(page, nullptr);
        Plain plain{rows, columns, {}};
        // A region of cells close together, so that areas meet.
        const int regionRows = 1 + r.Below(rows);
        const int regionColumns = 1 + r.Below(columns);
        const int ops = 1 + r.Below(1200);
        for (int i = 0; i < ops; ++i) {
            int row = 1 + r.Below(regionRows);
            int column = 1 + r.Below(regionColumns);
            if (r.Below(beyondOneIn) == 0) {
                row = 1 + r.Below(rows + 3);
                column = 1 + r.Below(2 * columns + 2);
            }
            const uint32_t kind = kKinds[r.Below(2)];
            const int op = r.Below(100);
            std::string what;
            if (op < 40) {
                plain.Start(row, column, kind);
                EXPECT_TRUE(ansi_StartSelected(page, row, column, kind));
                what = "start";
            } else if (op < 80) {
                plain.End(row, column, kind);
                EXPECT_TRUE(ansi_EndSelected(page, row, column, kind));
                what = "end";
            } else if (op < 98) {
                // A quarter of the definitions pass 0, which exercises the default input flags;
                // the rest pass a single bit, or 0 when that bit is the selected one.
                const uint32_t flags = r.Below(4) == 0 ? 0 : (1u << r.Below(21)) & ~ANSI_AREA_SELECTED;
                plain.Define(row, column, flags);
                EXPECT_TRUE(ansi_DefineArea(page, row, column, flags));
                what = "define " + std::to_string(flags);
            } else {
                plain.ring.clear();
                ansi_RemoveAreas(page);
                what = "remove";
            }
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + "x" +
                         std::to_string(columns) + ", op " + std::to_string(i) + ": " + what +
                         " at " + std::to_string(row) + "," + std::to_string(column) +
                         " kind " + std::to_string(kind));
            // Compares the whole ring after each operation, including areas still open and the
            // order of equal keys, so a difference shows at the step that caused it.
            ASSERT_EQ(RingOf(page), plain.ring);
            const int qr = 1 + r.Below(rows);
            const int qc = 1 + r.Below(columns);
            ASSERT_EQ(ansi_FlagsAt(page, qr, qc), plain.FlagsAt(qr, qc));
            for (const uint32_t mask : {0xFFFFFFFFu, uint32_t(ANSI_AREA_PROTECTED),
                                        uint32_t(ANSI_AREA_TRANSMIT)}) {
                const ANSIField* got = ansi_AreaAt(page, qr, qc, mask);
                const Area* want = plain.AreaAt(qr, qc, mask);
                ASSERT_EQ(got != nullptr, want != nullptr);
                if (got != nullptr) {
                    // Compared by value, since the page and the model hold separate objects.
                    ASSERT_EQ((Area{got->startRow, got->startColumn, got->endRow, got->endColumn,
                                    int(got->flags)}),
                              *want);
                }
            }
            // Open areas count here as well, unlike in the lookups by cell.
            bool guarded = false;
            for (const Area& a : plain.ring)
                guarded |= (a[FLAGS] & ANSI_AREA_PROTECTED) != 0;
            ASSERT_EQ(ansi_AnyProtectedArea(page), guarded);
            // Done for about one operation in 100, because it walks the model's ring for every
            // cell of the page.
            if (r.Below(100) == 0) {
                ANSITransmitCover cover(page);
                for (int cr = 1; cr <= rows; ++cr)
                    for (int cc = 1; cc <= columns; ++cc) {
                        const uint32_t flags = plain.FlagsAt(cr, cc);
                        ASSERT_EQ(cover.Holds(cr, cc),
                                  flags != ANSI_AREA_NONE && (flags & ANSI_AREA_TRANSMIT) != 0);
                    }
            }
        }
        ansi_FreePage(page);
    }
}

} // namespace
