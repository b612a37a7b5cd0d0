/*
 * Keeps a fixed table of screen pointers with a parallel table of four-byte ids, and finds screens
 * by id or by slot. Changes to either table are made under one mutex, while the slot and
 * foreground pointers are atomic so that single reads can do without it. Admission works by
 * counting: a screen enters if it is the first of a reserved id, or if more slots are free than
 * are kept. The foreground pointer is set only to a registered screen and is cleared when that
 * screen is unregistered.
 */
#include "win/scrRegistry.h"

#include "text/textLog.h"
#include "win/ScreenRecord.h"

#include <atomic>
#include <cstring>
#include <mutex>

struct ScreenRegistry {
    std::mutex lock;
    // Written under the lock; read without it by the tasks' own bindings.
    std::atomic<ScreenRecord*> slots[SCRREG_SLOTS];
    // The ids as registered: the records' own ids belong to their tasks.
    char ids[SCRREG_SLOTS][4];
    // The ids whose screens have room kept for them.
    char reserved[SCRREG_RESIDENT][4];
    // Only the first reservedCount entries of reserved are meaningful.
    int reservedCount = 0;
    std::atomic<ScreenRecord*> foreground{nullptr};
};

namespace {

// The caller holds the registry's lock. The null test must come first, because unregistering
// leaves the old id bytes in ids. When two screens share an id, the one in the lower slot is
// returned.
ScreenRecord* FindUnlocked(const ScreenRegistry* reg, const char* id) {
    for (int i = 0; i < SCRREG_SLOTS; ++i) {
        ScreenRecord* s = reg->slots[i].load();
        if (s != nullptr && std::memcmp(reg->ids[i], id, 4) == 0) return s;
    }
    return nullptr;
}

// The four bytes of an id given as text (shorter ones padded with zeros).
void IdKey(const char* id, char key[4]) {
    // "AB" becomes 'A', 'B', 0, 0, and text beyond four characters is cut off. The key has no
    // terminator, so it is compared with memcmp.
    int n = 0;
    for (; n < 4 && id[n] != 0; ++n)
        key[n] = id[n];
    for (; n < 4; ++n)
        key[n] = 0;
}

bool Reserved(const ScreenRegistry* reg, const char* id) {
    for (int i = 0; i < reg->reservedCount; ++i)
        if (std::memcmp(reg->reserved[i], id, 4) == 0) return true;
    return false;
}

// Slots are not tied to reservations: the room kept is a count. Each
// reserved id without a screen keeps one free slot, which only a screen of
// that id may take.
int FreeSlots(const ScreenRegistry* reg) {
    int free = 0;
    for (const auto& slot : reg->slots)
        if (slot.load() == nullptr) ++free;
    return free;
}

// With 7 reserved ids of which 3 have screens, 4 slots are kept, and an unreserved screen needs at
// least 5 free ones to get in.
int KeptSlots(const ScreenRegistry* reg) {
    int kept = 0;
    for (int i = 0; i < reg->reservedCount; ++i)
        if (FindUnlocked(reg, reg->reserved[i]) == nullptr) ++kept;
    return kept;
}

} // namespace

ScreenRegistry* scrreg_Instance() {
    // Static storage starts out zeroed, so the slots are empty before the first registration, and
    // the language makes the first call thread-safe.
    static ScreenRegistry registry;
    return &registry;
}

oslStatus scrreg_Register(ScreenRecord* screen) {
    if (screen == nullptr) return OSL_BAD_PARAMETER;
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    // The first screen of a reserved id takes the room kept for it; any
    // other screen only room beyond what is kept.
    const bool keptForIt = Reserved(reg, screen->id) && FindUnlocked(reg, screen->id) == nullptr;
    // With 4 free and 4 kept slots an ordinary screen is refused; with 5 free it takes the one to
    // spare. A second screen of a reserved id counts as ordinary.
    if (!keptForIt && FreeSlots(reg) <= KeptSlots(reg)) return OSL_OUT_OF_SPACE;
    for (int i = 0; i < SCRREG_SLOTS; ++i) {
        if (reg->slots[i].load() == nullptr) {
            // The slot number and id are written before the pointer is stored, so an unlocked
            // reader that sees the screen in the slot also sees its registrySlot.
            screen->registrySlot = i;
            std::memcpy(reg->ids[i], screen->id, 4);
            reg->slots[i].store(screen);
            return OSL_OK;
        }
    }
    return OSL_OUT_OF_SPACE;
}

oslStatus scrreg_Reserve(const char* id) {
    if (id == nullptr) return OSL_BAD_PARAMETER;
    char key[4];
    // Padding first lets a short id be compared and stored as four full bytes without reading past
    // its end.
    IdKey(id, key);
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    if (Reserved(reg, key)) return OSL_OK;
    if (reg->reservedCount >= SCRREG_RESIDENT) return OSL_OUT_OF_SPACE;
    // Room must be left to keep, unless the id's screen is there already.
    if (FindUnlocked(reg, key) == nullptr && FreeSlots(reg) <= KeptSlots(reg))
        return OSL_OUT_OF_SPACE;
    std::memcpy(reg->reserved[reg->reservedCount++], key, 4);
    return OSL_OK;
}

oslStatus scrreg_Unregister(ScreenRecord* screen) {
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    for (auto& slot : reg->slots) {
        if (screen != nullptr && slot.load() == screen) {
            // A reservation outlives its screen: once no screen has that id, KeptSlots counts the
            // room as kept again.
            slot.store(nullptr);
            screen->registrySlot = -1;
            // Done under the same lock as scrreg_ForegroundLocked, which therefore cannot hand out
            // a screen that has left.
            if (reg->foreground.load() == screen) reg->foreground.store(nullptr);
            return OSL_OK;
        }
    }
    return OSL_NOT_FOUND;
}

oslStatus scrreg_Rename(ScreenRecord* screen, const char* id) {
    if (screen == nullptr || id == nullptr) return OSL_BAD_PARAMETER;
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    for (int i = 0; i < SCRREG_SLOTS; ++i) {
        if (reg->slots[i].load() == screen) {
            // Copies exactly four bytes without padding, so id must have four readable bytes. Only
            // the registry's copy changes.
            std::memcpy(reg->ids[i], id, 4);
            return OSL_OK;
        }
    }
    return OSL_NOT_FOUND;
}

oslStatus scrreg_Find(const char* id, ScreenRecord** screen) {
    // Cleared before any check, so a failed call leaves null. The output is optional here, for
    // callers that want only the status.
    if (screen) *screen = nullptr;
    if (id == nullptr) return OSL_BAD_PARAMETER;
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    ScreenRecord* s = FindUnlocked(reg, id);
    if (screen) *screen = s;
    return s ? OSL_OK : OSL_NOT_FOUND;
}

oslStatus scrreg_FindLocked(const char* id, ScreenRecord** screen) {
    if (screen) *screen = nullptr;
    // Here the output is required: without the pointer the caller could not release the lock it is
    // given.
    if (id == nullptr || screen == nullptr) return OSL_BAD_PARAMETER;
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    ScreenRecord* s = FindUnlocked(reg, id);
    if (s == nullptr) return OSL_NOT_FOUND;
    scr_Lock(s);
    *screen = s;
    return OSL_OK;
}

ScreenRecord* scrreg_Slot(int slot) {
    // A screen's registrySlot is -1 after it is unregistered, and that value gives null here.
    if (slot < 0 || slot >= SCRREG_SLOTS) return nullptr;
    return scrreg_Instance()->slots[slot].load();
}

void scrreg_List() {
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    text_Log("Screen ids:\n");
    // Prints the registry's own copies of the ids, so no screen's lock is needed.
    for (int i = 0; i < SCRREG_SLOTS; ++i)
        if (reg->slots[i].load() != nullptr) text_Log("    %.4s\n", reg->ids[i]);
}

oslStatus scrreg_SetForeground(const char* id, ScreenRecord** screen) {
    if (screen) *screen = nullptr;
    if (id == nullptr) return OSL_BAD_PARAMETER;
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    ScreenRecord* s = FindUnlocked(reg, id);
    if (s == nullptr) return OSL_NOT_FOUND;
    reg->foreground.store(s);
    if (screen) *screen = s;
    return OSL_OK;
}

oslStatus scrreg_SetForegroundScreen(ScreenRecord* screen) {
    if (screen == nullptr) return OSL_BAD_PARAMETER;
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    for (auto& slot : reg->slots) {
        // The pointer is compared but not followed, so a screen that has already been unregistered
        // just gives OSL_NOT_FOUND.
        if (slot.load() == screen) {
            reg->foreground.store(screen);
            return OSL_OK;
        }
    }
    return OSL_NOT_FOUND;
}

ScreenRecord* scrreg_Foreground() {
    return scrreg_Instance()->foreground.load();
}

ScreenRecord* scrreg_ForegroundLocked() {
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    ScreenRecord* s = reg->foreground.load();
    if (s != nullptr) scr_Lock(s);
    return s;
}

void scrreg_testing::ClearReservations() {
    ScreenRegistry* reg = scrreg_Instance();
    std::lock_guard<std::mutex> hold(reg->lock);
    // Resetting the count is enough, since the old ids beyond it are no longer looked at.
    reg->reservedCount = 0;
}
