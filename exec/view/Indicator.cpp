// The indicator slot store and the indicator classes.
#include "view/Indicator.h"

#include "osl/oslLock.h"
#include "text/colour.h"
#include "win/textOutput.h"
#include "win/winStatus.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// One process-wide store, guarded by its own mutex. The mutex is recursive because the calls nest:
// ind_Destroy holds it while calling ind_Set, which locks it again and then calls SetSlot, which
// locks it once more.
struct SlotStore {
    std::recursive_mutex mutex;
    IndicatorSlot slots[IND_SLOTS] = {};
    // A group is a cell that its slots point to; the cell holds the member that is on, or null
    // when none is.
    IndicatorSlot* cells[IND_SLOTS] = {};
    uint8_t nextColumn[IND_MAX_ROWS] = {};
    uint8_t freeWidth[IND_MAX_ROWS] = {};
    int rows = 0, width = 0;
    ScreenRecord* screen = nullptr;
    oslCountingSemaphore* wake = nullptr;
    // Counts up on every take and every release, and ind_Init does not reset it, so a remembered
    // number tells one use of a slot from the next.
    uint32_t serial = 0;
};
SlotStore store;

int testRows = 0, testWidth = 0;
std::atomic<uint32_t> signals{0};

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// The range test comes first, so inUse is read only for a pointer into the array; null gives
// false.
bool IsUsed(const IndicatorSlot* slot) {
    return slot >= &store.slots[0] && slot < &store.slots[IND_SLOTS] && slot->inUse == IND_IN_USE;
}

// The slot's cells on the status screen: its text in its attribute when
// on, as many blanks in attribute 0 when off. Under the mutex.
void Draw(const IndicatorSlot* slot) {
    ScreenRecord* screen = store.screen;
    if (screen == nullptr || slot->column == 0 || slot->row == 0 || slot->length == 0) return;
    if (scr_movecursor(screen, slot->column, slot->row) != WIN_OK) return;
    if (slot->on) {
        scr_setattr(screen, uint8_t(slot->attribute & 0xFF));
        scr_putwchs(screen, slot->text, slot->length);
    } else {
        scr_setattr(screen, 0);
        scr_putwchn(screen, u' ', slot->length);
    }
}

// A group cell that no slot in use refers to.
IndicatorSlot** FreeCell(int preferred) {
    auto referred = [](IndicatorSlot** cell) {
        for (const IndicatorSlot& s : store.slots)
            if (s.inUse == IND_IN_USE && s.group == cell) return true;
        return false;
    };
    if (!referred(&store.cells[preferred])) return &store.cells[preferred];
    for (IndicatorSlot*& cell : store.cells)
        if (!referred(&cell)) return &cell;
    return nullptr;
}

// Switches a slot in use and draws what changed; whether anything did.
bool SetSlot(IndicatorSlot* slot, bool on);

// Needs the mutex and a slot in use. The group cell is cleared first so that it never names a
// freed slot, and the new serial is set after the reset, which would otherwise wipe it.
void Release(IndicatorSlot* slot) {
    if (slot->group != nullptr && *slot->group == slot) *slot->group = nullptr;
    delete[] slot->text;
    *slot = IndicatorSlot{};
    slot->serial = ++store.serial;
}

} // namespace

namespace ind_testing {
void SetGeometry(int rows, int width) {
    testRows = rows;
    testWidth = width;
}
uint32_t Signals() {
    return signals.load();
}
} // namespace ind_testing

void ind_GetGeometry(int* rows, int* width) {
    // The test geometry replaces the layout's only while its row count is positive.
    if (testRows > 0) {
        *rows = testRows;
        *width = testWidth;
        return;
    }
    *rows = softkey_Rows();
    *width = softkey_Width();
}

int ind_Init() {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    // Slots are released before the cells are cleared, because Release looks through each slot's
    // group pointer.
    for (IndicatorSlot& slot : store.slots)
        if (slot.inUse == IND_IN_USE) Release(&slot);
    std::fill(std::begin(store.cells), std::end(store.cells), nullptr);
    int rows, width;
    ind_GetGeometry(&rows, &width);
    store.rows = std::clamp(rows, 1, int(IND_MAX_ROWS));
    // Columns and free widths are kept in 8 bits, hence the limit of 255.
    store.width = std::clamp(width, 0, 255);
    for (int r = 0; r < IND_MAX_ROWS; ++r) {
        store.nextColumn[r] = 1;
        store.freeWidth[r] = uint8_t(store.width);
    }
    // The semaphore survives later calls, so threads already waiting on it still get their
    // signals. Create may hand back an object along with a failing status; that object is deleted.
    if (store.wake == nullptr) {
        oslStatus st = OSL_OK;
        store.wake = oslCountingSemaphore::Create(&st, 0);
        if (st != OSL_OK) {
            delete store.wake;
            store.wake = nullptr;
        }
    }
    return store.wake ? WIN_OK : WIN_FAILURE;
}

IndicatorSlot* ind_Create(const char16_t* text, uint16_t attribute, uint16_t flags,
                          IndicatorSlot* group) {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    int index = 0;
    while (index < IND_SLOTS && store.slots[index].inUse == IND_IN_USE)
        ++index;
    if (index == IND_SLOTS) return nullptr;
    // The slot is built in a local and copied into the store only at the end, so a failing return
    // leaves the array entry free.
    IndicatorSlot made{};
    if (text != nullptr) {
        // The length field has 8 bits, so longer text is cut to 255 characters.
        const size_t n = std::min<size_t>(Length(text), 255);
        made.text = new (std::nothrow) char16_t[n + 1];
        if (made.text == nullptr) return nullptr;
        std::memcpy(made.text, text, n * sizeof(char16_t));
        made.text[n] = 0;
        made.length = uint8_t(n);
        made.size = uint16_t(2 * n + 2);
    }
    if (group != nullptr && IsUsed(group)) {
        // The first slot to join makes the group: the other slot gets a cell too, which starts out
        // naming it if it is already on.
        if (group->group == nullptr) {
            group->group = FreeCell(index);
            if (group->group == nullptr) {
                delete[] made.text;
                return nullptr;
            }
            *group->group = group->on ? group : nullptr;
        }
        // A member takes over the group's place and uses up no row space of its own.
        made.group = group->group;
        made.column = group->column;
        made.row = group->row;
    } else {
        int r = 0;
        while (r < store.rows && store.freeWidth[r] < made.length)
            ++r;
        if (r < store.rows) {
            made.row = uint8_t(r + 1);
            made.column = store.nextColumn[r];
            // The step counts the blank after the label: in a row of 20, a 5-character label at
            // column 1 leaves next column 7 and 14 free. A label of exactly 20 steps by 21, and
            // the lower bound then keeps the free width at 0 instead of letting it wrap.
            const int step = made.length + 1;
            store.nextColumn[r] = uint8_t(std::min(255, store.nextColumn[r] + step));
            store.freeWidth[r] = uint8_t(std::max(0, store.freeWidth[r] - step));
        } else if (flags == 0) {
            delete[] made.text;
            return nullptr;
        }
    }
    made.attribute = attribute;
    made.flags = flags;
    made.on = false;
    made.inUse = IND_IN_USE;
    made.serial = ++store.serial;
    store.slots[index] = made;
    return &store.slots[index];
}

int ind_Set(IndicatorSlot* slot, bool on) {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    if (!IsUsed(slot)) return WIN_BAD_ARGUMENT;
    SetSlot(slot, on);
    return WIN_OK;
}

namespace {

bool SetSlot(IndicatorSlot* slot, bool on) {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    if (slot->on == on && (slot->group == nullptr || *slot->group == nullptr || on)) return false;
    if (slot->group != nullptr) {
        IndicatorSlot* other = *slot->group;
        if (other != nullptr && other != slot) {
            // The flag goes off before the drawing, since Draw chooses blanks by it. Blanking the
            // old label before drawing the new one matters because both share the same cells:
            // replacing a 5-character label by a 2-character one leaves no remains.
            other->on = false;
            Draw(other);
        }
    }
    slot->on = on;
    Draw(slot);
    if (slot->group != nullptr) *slot->group = on ? slot : nullptr;
    return true;
}

} // namespace

int ind_Destroy(IndicatorSlot* slot) {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    if (!IsUsed(slot)) return WIN_BAD_ARGUMENT;
    // Switching off comes before the release because blanking needs the slot's place and length.
    ind_Set(slot, false);
    Release(slot);
    return WIN_OK;
}

int ind_SetWindow(ScreenRecord* screen) {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    store.screen = screen;
    // Members of a group share cells, so only the one that is on is drawn; the blanks of an off
    // member could otherwise wipe it out.
    for (const IndicatorSlot& slot : store.slots)
        if (slot.inUse == IND_IN_USE && (slot.group == nullptr || *slot.group == &slot)) Draw(&slot);
    return WIN_OK;
}

ScreenRecord* ind_Window() {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    return store.screen;
}

void ind_Signal() {
    ++signals;
    oslCountingSemaphore* wake;
    {
        std::lock_guard<std::recursive_mutex> hold(store.mutex);
        wake = store.wake;
    }
    if (wake != nullptr) wake->Signal();
}

// The pointer is copied under the mutex but the wait happens outside it. Waiting with the mutex
// held would block ind_Signal, which needs it to fetch the semaphore, and the wait might never
// end.
int ind_Wait() {
    oslCountingSemaphore* wake;
    {
        std::lock_guard<std::recursive_mutex> hold(store.mutex);
        wake = store.wake;
    }
    return wake != nullptr && wake->Wait() == OSL_OK ? WIN_OK : WIN_FAILURE;
}

// The owning thread may still use the ind_ calls, as the mutex is recursive; each ind_Lock needs
// its own ind_Unlock.
void ind_Lock() {
    store.mutex.lock();
}
void ind_Unlock() {
    store.mutex.unlock();
}

// --- Indicator --------------------------------------------------------------

namespace {

// Guards the list, the shown flag and the indicators' slots and states. It is not recursive, so
// TakeSlot, FreeSlot and LiveSlot run under it without locking it.
std::mutex listLock;
std::vector<Indicator*> indicators;
bool shown = false;

} // namespace

Indicator::Indicator(oslStatus* status, const char16_t* text, uint8_t a, Indicator* anchorOf)
    : attribute(a), anchor(anchorOf) {
    const size_t n = text ? Length(text) : 0;
    label = new (std::nothrow) char16_t[n + 1];
    if (label == nullptr) {
        *status = OSL_NO_MEMORY;
        return;
    }
    if (n) std::memcpy(label, text, n * sizeof(char16_t));
    label[n] = 0;
    std::lock_guard<std::mutex> hold(listLock);
    try {
        indicators.push_back(this);
    } catch (const std::bad_alloc&) {
        *status = OSL_NO_MEMORY;
        return;
    }
    // Finding no slot is not an error: the status is still 0 and the indicator simply has nothing
    // to draw in.
    if (shown) TakeSlot();
    *status = OSL_OK;
}

Indicator::~Indicator() {
    {
        std::lock_guard<std::mutex> hold(listLock);
        indicators.erase(std::remove(indicators.begin(), indicators.end(), this), indicators.end());
        // Indicators anchored to this one forget it, so that a later TakeSlot does not follow a
        // dangling pointer.
        for (Indicator* other : indicators)
            if (other->anchor == this) other->anchor = nullptr;
        FreeSlot();
    }
    delete[] label;
}

// The slot may have been freed or taken again since, for instance by ind_Init. If it was taken
// with serial 7, its release gives it a higher number, and the remembered 7 no longer matches.
IndicatorSlot* Indicator::LiveSlot() const {
    std::lock_guard<std::recursive_mutex> hold(store.mutex);
    return IsUsed(slot) && slot->serial == serial ? slot : nullptr;
}

void Indicator::TakeSlot() {
    if (LiveSlot() != nullptr) return;
    IndicatorSlot* group = anchor ? anchor->LiveSlot() : nullptr;
    slot = ind_Create(label, attribute, 0, group);
    serial = slot ? slot->serial : 0;
    // A new slot starts off, so only a state that is on, perhaps set while hidden, has to be drawn
    // and signalled.
    if (slot != nullptr && state != 0) {
        ind_Set(slot, true);
        ind_Signal();
    }
}

// The state is kept, so the next ShowAll brings the label back as it was.
void Indicator::FreeSlot() {
    if (IndicatorSlot* s = LiveSlot()) ind_Destroy(s);
    slot = nullptr;
}

oslStatus Indicator::SetState(int value) {
    std::lock_guard<std::mutex> hold(listLock);
    // Recorded even while hidden; TakeSlot applies it later.
    state = uint8_t(value != 0);
    // Only a change that shows wakes the status region.
    if (shown) {
        IndicatorSlot* s = LiveSlot();
        if (s != nullptr && SetSlot(s, state != 0)) ind_Signal();
    }
    return OSL_OK;
}

bool Indicator::HitTest(int row, int column) {
    std::lock_guard<std::mutex> hold(listLock);
    // Held across the lookup and the reads, so the slot cannot be freed in between.
    std::lock_guard<std::recursive_mutex> slots(store.mutex);
    const IndicatorSlot* s = LiveSlot();
    if (s == nullptr || s->row == 0 || row != s->row) return false;
    const int offset = column - s->column;
    // A 5-character label at column 7 is hit from column 7 to 12, whether it is on or off.
    return offset >= 0 && offset <= s->length;
}

void Indicator::ShowAll() {
    std::lock_guard<std::mutex> hold(listLock);
    // List order gives an anchor its slot before the indicators anchored to it, which need that
    // slot to join its group.
    for (Indicator* i : indicators)
        i->TakeSlot();
    shown = true;
}

void Indicator::HideAll() {
    std::lock_guard<std::mutex> hold(listLock);
    for (Indicator* i : indicators)
        i->FreeSlot();
    shown = false;
}

bool Indicator::Shown() {
    std::lock_guard<std::mutex> hold(listLock);
    return shown;
}

// --- MultiLabelIndicator ------------------------------------------------------

MultiLabelIndicator::~MultiLabelIndicator() {
    // Members first: they are anchored to the first.
    for (auto i = items.rbegin(); i != items.rend(); ++i)
        delete i->indicator;
}

oslStatus MultiLabelIndicator::AddLabel(const char16_t* text, uint8_t a, int value) {
    oslStatus st = OSL_OK;
    // Every later label is anchored to the first and so shares its place.
    Indicator* anchor = items.empty() ? nullptr : items.front().indicator;
    Indicator* made = new (std::nothrow) Indicator(&st, text, a, anchor);
    if (made == nullptr) return OSL_NO_MEMORY;
    if (st != OSL_OK) {
        delete made;
        return st;
    }
    try {
        items.push_back({made, value});
    } catch (const std::bad_alloc&) {
        // Deleting it also takes it off the indicator list, which its constructor had joined.
        delete made;
        return OSL_NO_MEMORY;
    }
    return OSL_OK;
}

oslStatus MultiLabelIndicator::SetState(int value) {
    if (current >= 0) items[size_t(current)].indicator->SetState(0);
    // Reset before the search, so an unknown value leaves no label current. With duplicate values
    // the earliest label wins.
    current = -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == value) {
            current = int(i);
            items[i].indicator->SetState(1);
            return OSL_OK;
        }
    return OSL_NOT_FOUND;
}
