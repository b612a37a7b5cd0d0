// The hot-key map and the macro table.
#include "view/HotKeys.h"

#include "cfg/cfgKey.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "text/unistring.h"
#include "view/PresentationMgr.h"
#include "win/input.h"
#include "win/keycodes.h"

#include <atomic>
#include <mutex>
#include <new>

// --- The hot-key map ----------------------------------------------------------

HotKeyMap* HotKeyMap::Instance() {
    // Made once, on the first call. A failure is kept as well, so every later call then returns
    // null. On success the map takes over the lock.
    static HotKeyMap* map = [] {
        oslStatus st = OSL_OK;
        oslMutex* lock = oslMutex::Create(&st);
        if (st != OSL_OK) {
            delete lock;
            return static_cast<HotKeyMap*>(nullptr);
        }
        HotKeyMap* made = new (std::nothrow) HotKeyMap;
        if (made == nullptr) {
            delete lock;
            return made;
        }
        made->lock = lock;
        return made;
    }();
    return map;
}

// A full map ignores the new key. Duplicates are kept, and Find takes the earliest entry, so a key
// added for one screen and then another goes to the first until Remove drops that screen.
void HotKeyMap::Add(uint16_t key, ScreenRecord* screen) {
    oslLockGuard hold(lock);
    if (count < CAPACITY) entries[count++] = {key, screen};
}

oslStatus HotKeyMap::Find(uint16_t key, ScreenRecord** screen) {
    oslLockGuard hold(lock);
    for (int i = 0; i < count; ++i)
        if (entries[i].key == key) {
            if (screen) *screen = entries[i].screen;
            return OSL_OK;
        }
    return OSL_NOT_FOUND;
}

void HotKeyMap::Remove(ScreenRecord* screen) {
    oslLockGuard hold(lock);
    int kept = 0;
    // Surviving entries slide down in place and keep their order; kept never passes i, so no entry
    // is overwritten before it is read.
    for (int i = 0; i < count; ++i)
        if (entries[i].screen != screen) entries[kept++] = entries[i];
    count = kept;
}

// --- Macros -------------------------------------------------------------------

namespace {

const char kRootFailed[] = "Failed SetRoot for Macro acquisition";

oslStatus MacroRoot(oslBranch* branch) {
    return branch->SetRoot("system.keyboard.macros");
}

} // namespace

uint32_t Macro::InfoWord() {
    return cfg_wordToId("macros");
}

Macro::Macro(PresentationMgr* o, oslStatus* status) : owner(o) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    if ((st = MacroRoot(&branch)) != OSL_OK) {
        owner->Log("Macro::Macro", kRootFailed);
        *status = st;
        return;
    }
    // The result is not passed on: a macro that cannot be read is logged and left empty, while a
    // failed root or repository sets an error status.
    GetMacros();
    oslRepository* repository = oslRepository::Instance(&st);
    if (st != OSL_OK) {
        owner->Log("Macro::Macro", "Access to Repository not successfully initialized");
        *status = st;
        return;
    }
    // A failed request is only logged, since the macros already loaded remain usable.
    if (repository->MonitorBranch(&branch, false, InfoWord(), owner, false) != OSL_OK)
        owner->Log("Macro::Macro", "MonitorBranch request failed");
    *status = OSL_OK;
}

Macro::~Macro() = default;

oslStatus Macro::GetMacros() {
    oslStatus result = OSL_OK, st = OSL_OK;
    oslBranch branch(&st);
    MacroRoot(&branch);
    oslKey key(&st, &branch);
    for (int n = 1; n <= COUNT; ++n) {
        // Cleared first, so a macro whose read fails ends up empty instead of keeping its old
        // text. The loop goes on with the others, and the last failure is returned. Macro 1 goes
        // to texts[0].
        texts[n - 1].clear();
        Buffer* value = nullptr;
        st = key.GetValue(uint32_t(n), &value);
        if (st != OSL_OK) {
            owner->Log("GetMacros", "GetValue failed for macro %d", n);
            result = st;
        } else if (value != nullptr) {
            texts[n - 1].assign(uni_Units(value), size_t(uni_Count(value)));
        }
        buf_Free(value);
    }
    loaded = true;
    return result;
}

oslStatus Macro::Handle(MonitorMsg* message) {
    // The message is deleted here whether or not it is for macros, so info must be copied out
    // first.
    const uint32_t info = message->info;
    delete message;
    if (info != InfoWord()) return OSL_NOT_SUPPORTED;
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    // Tried before reloading, because GetMacros clears the texts: returning here leaves the
    // present macros in place.
    if ((st = MacroRoot(&branch)) != OSL_OK) {
        owner->Log("Macro Handle", kRootFailed);
        return st;
    }
    return GetMacros();
}

bool Macro::Lookup(uint16_t key, std::u16string* text) const {
    // Within the range the answer is true even for an empty macro; outside it, text is left
    // untouched.
    if (key < KEY_M1 || key > KEY_M12) return false;
    *text = texts[key - KEY_M1];
    return true;
}

// --- The presentation manager's diversions ----------------------------------

namespace {

std::mutex macroLock;
const Macro* macroTable = nullptr;

class RealKeys : public PresentationKeys {
public:
    bool DeliverHotKey(uint16_t key) override {
        HotKeyMap* map = HotKeyMap::Instance();
        ScreenRecord* screen = nullptr;
        if (map == nullptr || map->Find(key, &screen) != OSL_OK) return false;
        // Find has released the map's lock by now, so it is not held during this call.
        scr_putkeys(&key, 1, screen);
        return true;
    }
    bool LookupMacro(uint16_t key, std::u16string* text) override {
        std::lock_guard<std::mutex> hold(macroLock);
        if (key < KEY_M1 || key > KEY_M12) return false;
        // Without a table the key still counts as a macro key, with empty text.
        if (macroTable == nullptr) {
            text->clear();
            return true;
        }
        return macroTable->Lookup(key, text);
    }
};

RealKeys realKeys;

} // namespace

PresentationKeys* pmgr_RealKeys() {
    return &realKeys;
}

// The table is borrowed, and null leaves the macro keys with empty text. LookupMacro holds
// macroLock while it reads, so once this returns it no longer uses the previous table.
void pmgr_SetMacroTable(const Macro* table) {
    std::lock_guard<std::mutex> hold(macroLock);
    macroTable = table;
}
