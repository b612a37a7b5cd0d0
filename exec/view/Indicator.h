// The indicators of the status region: short labels that tasks switch on
// and off, drawn in the indicator slots of the status screen "INDC".
//
// The slot store (ind_*) is a process-wide library of 40 slots. Each slot
// that is placed has a row and column on the status screen: slots fill a
// row left to right with one blank cell between them and go on to the next
// row when one does not fit. Slots of a group share one place and at most
// one of them is on. Every change and every drawing on the status screen
// (slots and soft-key labels alike) happens under the slot mutex, through
// the calls that name the screen, so that rows drawn from different threads
// never mix their cursors.
//
// Indicator and MultiLabelIndicator are what tasks use. All indicators live
// in one list; while indicators are shown (ShowAll, after the presentation
// manager has started) each has a slot, and while hidden (HideAll, at
// shut-down) none has. Lock order: the list mutex, then the slot mutex.
#pragma once

#include "lib/oslStatus.h"
#include "view/KeyMapIndicator.h"
#include "view/StatusRegion.h"

#include <cstdint>
#include <vector>

struct ScreenRecord;

enum : int {
    IND_SLOTS = 40,
    IND_MAX_ROWS = 8,
};

struct IndicatorSlot {
    char16_t* text;     // owned, zero-terminated
    uint16_t attribute; // its low byte is the text attribute
    uint16_t flags;     // non-zero: may be made unplaced when no row has room
    uint8_t length;     // characters
    uint8_t column, row; // 1-based; 0 when not placed
    uint32_t inUse;     // IND_IN_USE while in use
    bool on;
    uint16_t size;          // bytes of text: 2 x length + 2
    IndicatorSlot** group;  // the cell of its group, or none
    uint32_t serial;        // changes whenever the slot is taken or freed
};

enum : uint32_t { IND_IN_USE = 0x6861636B };

// Empties the slots and group cells, resets the row table from the
// geometry and makes the mutex and the semaphore (once). 0, or -15.
int ind_Init();
// A slot for the text (none: no text) with its attribute and flags, in the
// group of another slot when one is given; none when no slot is free, the
// text cannot be copied, or (flags 0) no row has room.
IndicatorSlot* ind_Create(const char16_t* text, uint16_t attribute, uint16_t flags,
                          IndicatorSlot* group);
// Switches the slot on or off and draws it: 0, or -12 for a slot not in
// use.
int ind_Set(IndicatorSlot* slot, bool on);
// Switches the slot off and frees it: 0, or -12 for a slot not in use.
int ind_Destroy(IndicatorSlot* slot);
// The screen to draw on (none: stop drawing); draws every slot.
int ind_SetWindow(ScreenRecord* screen);
ScreenRecord* ind_Window();
// Wakes the status-region thread (one count per signal); ind_Wait waits
// for one.
void ind_Signal();
int ind_Wait();
// The rows and width of the area (the soft-key layout's).
void ind_GetGeometry(int* rows, int* width);
// The slot mutex, for drawing the soft-key labels under it.
void ind_Lock();
void ind_Unlock();

namespace ind_testing {
// Geometry for the next ind_Init instead of the soft-key layout's (rows 0:
// the layout's again).
void SetGeometry(int rows, int width);
// How many times ind_Signal has been called.
uint32_t Signals();
} // namespace ind_testing

class Indicator : public StatusIndicator {
public:
    // Copies the label (2 when it cannot) and joins the list; while
    // indicators are shown it takes its slot at once, in the group of the
    // anchor's slot when an anchor is given.
    Indicator(oslStatus* status, const char16_t* label, uint8_t attribute, Indicator* anchor = nullptr);
    ~Indicator() override;
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    oslStatus SetState(int state) override;
    // The slot's row, and the columns of the label and the cell after it.
    bool HitTest(int row, int column) override;
    int State() const { return state; }

    // Every listed indicator takes its slot in list order and shows its
    // state; HideAll frees every slot.
    static void ShowAll();
    static void HideAll();
    static bool Shown();

private:
    // Under the list mutex.
    void TakeSlot();
    void FreeSlot();
    IndicatorSlot* LiveSlot() const;

    IndicatorSlot* slot = nullptr;
    uint32_t serial = 0;
    char16_t* label = nullptr;
    uint8_t attribute;
    uint8_t state = 0;
    Indicator* anchor;
};

// Several labels in the place of the first; at most one shows.
class MultiLabelIndicator : public KeyMapIndicator {
public:
    MultiLabelIndicator() = default;
    ~MultiLabelIndicator() override;
    MultiLabelIndicator(const MultiLabelIndicator&) = delete;
    MultiLabelIndicator& operator=(const MultiLabelIndicator&) = delete;

    // 2 when out of memory, or the indicator's status.
    oslStatus AddLabel(const char16_t* label, uint8_t attribute, int value) override;
    // The current label goes off, the first of that value comes on; 4 when
    // none has it (nothing shown).
    oslStatus SetState(int value) override;

    struct StateItem {
        Indicator* indicator;
        int value;
    };

private:
    std::vector<StateItem> items; // the first is the anchor
    int current = -1;
};
