// A page of an ANSI host session: what the session keeps around the
// screen's cells for it. The screen shows one page at a time; the others
// live in their saved images. Each page has its tab stops (a bit per cell
// for character stops, a bit per row for line stops), the qualified areas
// that make it a form, a protection mark per cell (DECSCA), its scroll
// region and the pending-wrap flag.
//
// Positions are (row, column) from 1; a linear position is
// row x columns + column.
#pragma once

#include <cstdint>

struct WindowImage;

// Area flags.
enum : uint32_t {
    ANSI_AREA_PROTECTED = 0x1,
    ANSI_AREA_TRANSMIT = 0x2,
    ANSI_AREA_DIGITS = 0x8,
    ANSI_AREA_LETTERS = 0x10,
    ANSI_AREA_RIGHT_JUSTIFY = 0x20,
    ANSI_AREA_ZERO_FILL = 0x40,
    ANSI_AREA_SPACE_FILL = 0x80,
    ANSI_AREA_AUTO_ENTER = 0x100,
    ANSI_AREA_AUTO_TAB = 0x4000,
    ANSI_AREA_SELECTED = 0x40000, // made by SSA/ESA or SPA/EPA
    ANSI_AREA_ANY = 0x100000,
    ANSI_AREA_NONE = 0x80000000, // flags of a position in no area
};

// One node of a page's ring of qualified areas, ordered by start. Row 0 of
// either end means that end is not known yet; only closed areas (both
// known) take part in the lookups. The ring and its nodes hold as
// ansi_AreaRing gives them, until the areas change.
struct ANSIField {
    int32_t startRow;
    int32_t startColumn;
    int32_t endRow;
    int32_t endColumn;
    uint32_t flags;
    uint32_t order;   // when it was placed: the order among its key's areas
    ANSIField* alike; // the next area of its key (ANSIPage.cpp)
    ANSIField* next;
    ANSIField* previous;
};

// The areas of the ring by key, so that an area is found by its cell and
// not by a walk of the ring (ANSIPage.cpp).
struct ANSIAreaIndex;

struct ANSIPage {
    WindowImage* image; // the screen saved when another page was shown
    ANSIField areas;    // sentinel of the ring: walk it from ansi_AreaRing
    uint8_t* charTabs;  // rows x columns bits
    uint8_t* lineTabs;  // rows bits
    uint8_t* cellFlags; // rows x columns bytes, bit 0 protected by DECSCA
    int32_t scrollTop;
    int32_t scrollBottom;
    uint8_t pendingWrap;
    // Whether any cell may carry the protection mark; while none does the
    // flags need not move with the text.
    uint8_t marked;
    int32_t rows;
    int32_t columns;
    ANSIAreaIndex* areaIndex; // made with the first area
    ANSIPage* next;
    ANSIPage* previous;
};

enum : uint8_t { ANSI_CELL_PROTECTED = 0x1 };

// A page of rows x columns, in no ring: stops at columns 9, 17, 25 and so
// on of every row, no line stops, no areas, scroll region the whole page.
// None when out of memory (nothing left allocated).
ANSIPage* ansi_NewPage(int rows, int columns);
// Frees the image, the tab bits, the cell flags, the areas and the page.
void ansi_FreePage(ANSIPage* page);
// A ring sentinel points at itself.
void ansi_InitRing(ANSIPage* sentinel);
void ansi_InitAreaRing(ANSIField* sentinel);
// Appends a page at the end of a ring.
void ansi_AppendPage(ANSIPage* sentinel, ANSIPage* page);

// --- Tab stops (positions outside the page are ignored / not set) --------

bool ansi_CharTab(const ANSIPage* page, int row, int column);
void ansi_SetCharTab(ANSIPage* page, int row, int column, bool on);
// The stop at column of every row.
void ansi_SetCharTabColumn(ANSIPage* page, int column, bool on);
void ansi_ClearCharTabsRow(ANSIPage* page, int row);
void ansi_ClearCharTabs(ANSIPage* page);
bool ansi_LineTab(const ANSIPage* page, int row);
void ansi_SetLineTab(ANSIPage* page, int row, bool on);
void ansi_ClearLineTabs(ANSIPage* page);
// The next stop right of column in the row (0: none); the nearest left of
// it (0: none); the stop at or before it (0: none).
int ansi_NextCharTab(const ANSIPage* page, int row, int column);
int ansi_PreviousCharTab(const ANSIPage* page, int row, int column);
int ansi_CharTabAtOrBefore(const ANSIPage* page, int row, int column);
// The next row below with a line stop (0: none).
int ansi_NextLineTab(const ANSIPage* page, int row);

// --- Qualified areas ------------------------------------------------------

// The sentinel of the page's ring of areas, its links made to hold: the
// ring is kept in order only when it is walked.
ANSIField* ansi_AreaRing(ANSIPage* page);

inline bool ansi_AreaClosed(const ANSIField* f) {
    return f->startRow != 0 && f->endRow != 0;
}
// The first closed area holding the position with a flag in mask; none.
ANSIField* ansi_AreaAt(ANSIPage* page, int row, int column, uint32_t mask);
// The OR of the flags of every closed area holding the position, or
// ANSI_AREA_NONE.
uint32_t ansi_FlagsAt(ANSIPage* page, int row, int column);
// Defines or redefines the area that starts at (row, column) with flags
// (DAQ); false when out of memory.
bool ansi_DefineArea(ANSIPage* page, int row, int column, uint32_t flags);
// SSA / SPA (start) and ESA / EPA (end) at (row, column) with the flags of
// selected (0x40002) or guarded (0x40001) areas (other flags define
// nothing); false when out of memory. Each finds the areas it changes by
// their cells, at a cost that does not grow with the areas the page holds.
bool ansi_StartSelected(ANSIPage* page, int row, int column, uint32_t flags);
bool ansi_EndSelected(ANSIPage* page, int row, int column, uint32_t flags);
// Removes every area.
void ansi_RemoveAreas(ANSIPage* page);
// Whether an area with the protected flag is there (closed or not).
bool ansi_AnyProtectedArea(const ANSIPage* page);

// Whether a closed area with the transmit flag holds each position, asked
// for positions in the page's order: the same answer as ansi_FlagsAt gives
// (a flag of an area holding it), but the areas are walked once for all
// the positions, in step with them.
class ANSITransmitCover {
public:
    explicit ANSITransmitCover(ANSIPage* page);
    bool Holds(int row, int column);

private:
    ANSIPage* page;
    ANSIField* next;    // the first area not yet passed
    int64_t reach = -1; // the furthest end of the transmittable areas passed
};
