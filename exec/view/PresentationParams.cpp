// The presentation manager's settings, security levels and permissions.
#include "view/PresentationParams.h"

#include "cfg/cfgKey.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "view/KeyboardMgr.h"
#include "view/PresentationMgr.h"
#include "view/view.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

// These texts go to Log as its where argument, so they appear in console lines as written here,
// whatever the member is called.
const char kInit[] = "PresentationMgr::ParametersInit";
const char kLevels[] = "PresentationMgr::GetSecurityLevels";
const char kHandle[] = "PresentationMgr::Handle(MonitorMsg)";
const char kCurrent[] = "PresentationMgr::HandleCurrentLevelChange";
const char kViewMgr[] = "PresentationMgr::HandleViewMgrChanges";
const char kUser[] = "PresentationMgr::HandleUserChange";

// The pane letters of the viewids key: the first four characters of its
// text, upper case; a shorter text leaves the rest at none.
oslStatus ReadLetters(oslKey* key, char letters[4]) {
    char ids[32] = {};
    char* buffer = ids;
    // A read that fails returns before the caller's letters are touched.
    const oslStatus st = key->GetValue(&buffer, sizeof ids);
    if (st != OSL_OK) return st;
    // The last byte is forced to zero, so the text ends inside the buffer however long the stored
    // value was.
    ids[sizeof ids - 1] = 0;
    const size_t n = strnlen(ids, 4);
    // With "ab" stored, n is 2 and the letters become 'A', 'B', 0, 0. The cast to unsigned char is
    // needed because toupper is undefined for negative values.
    for (size_t i = 0; i < 4; ++i)
        letters[i] = i < n ? char(std::toupper(static_cast<unsigned char>(ids[i]))) : 0;
    return OSL_OK;
}

// Whether the changed key is the one of that dotted path, word for word:
// keys of different branches share last words (viewmgr.increment.use and
// viewmgr.fontsize.use).
bool IsKey(oslKey* key, const char* path) {
    cfgKey full{}, wanted{};
    // A key or path that cannot be turned into a full key counts as no match, so the callers treat
    // it like an unknown key.
    if (key->GetFullKey(&full) != OSL_OK || cfg_stringToKey(&wanted, path) == nullptr) return false;
    return cfg_compareKeys(&full, &wanted) == 0;
}

} // namespace

// The monitors are registered with these ids, and Handle compares a message's info with the same
// ids to choose the handler.
uint32_t PresentationParams::Word(const char* text) {
    return cfg_wordToId(text);
}

// The order matters: the permission word and the indicator are worked out from levels that
// ParametersInit reads. After a failure the object still exists, with status telling the caller,
// and neither the macro table nor the indicator is set.
PresentationParams::PresentationParams(PresentationMgr* o, oslStatus* status) : owner(o) {
    oslStatus st = ParametersInit();
    if (st == OSL_OK) {
        UpdatePermissions();
        macros = new (std::nothrow) Macro(owner, &st);
        // When the allocation fails the Macro constructor never runs and cannot set st, so the
        // status is set here.
        if (macros == nullptr) st = OSL_NO_MEMORY;
    }
    if (st == OSL_OK) {
        // The table is handed out once it is fully made; the destructor takes it back before
        // deleting it.
        pmgr_SetMacroTable(macros);
        UpdateLevelIndicator();
    }
    *status = st;
}

PresentationParams::~PresentationParams() {
    oslStatus st = OSL_OK;
    // The monitors are stopped before the macro table goes away, since their notifications can
    // lead to it. If the repository cannot be had, the rest of the clean-up still runs.
    if (oslRepository* repository = oslRepository::Instance(&st); st == OSL_OK)
        repository->StopMonitoring(owner);
    pmgr_SetMacroTable(nullptr);
    // After a failed construction macros may be null, which delete accepts.
    delete macros;
}

// Puts defaults in place, then reads one branch after another and registers its monitor. A failed
// read or SetRoot in the view, current-level or user parts ends it at once; a failed monitor does
// so for the current level, is just logged for viewmgr and user, and for supervisor becomes the
// result.
oslStatus PresentationParams::ParametersInit() {
    ViewSettings& view = view_Settings();
    {
        ViewLock hold;
        view = ViewSettings{};
    }
    currentLevel = previousLevel = 0;
    userFlags = 0;
    supervisorFlags = 0x9F;
    // Nothing is permitted while the settings are being read. If the reading fails it stays that
    // way, because the constructor then skips UpdatePermissions.
    view_SetPermissions(0);

    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    if (st != OSL_OK) {
        owner->Log(kInit, "Access to Repository not successfully initialized");
        return st;
    }
    // A branch at a root, and a key of a branch read: each failure is
    // logged and returned.
    auto branchAt = [&](oslBranch* branch, const char* root) {
        oslStatus s = branch->SetRoot(root);
        if (s != OSL_OK) {
            // The log gives the id of the last word of the path: "viewmgr.display" is logged as
            // the id of "display". A root without a dot is used whole.
            const char* last = std::strrchr(root, '.');
            owner->Log(kInit, "SetRoot to key %d failed", int32_t(Word(last ? last + 1 : root)));
        }
        return s;
    };
    // The value's type is left open so that one helper reads both flags and numbers; GetValue is
    // chosen by the pointer passed in.
    auto read = [&](oslBranch* branch, const char* name, auto* value) {
        oslStatus unnamed;
        oslKey key(&unnamed, branch);
        oslStatus s = key.SetKey(name);
        if (s == OSL_OK) s = key.GetValue(value);
        if (s != OSL_OK) owner->Log(kInit, "GetValue for key %d failed", int32_t(Word(name)));
        return s;
    };
    // The values are gathered in a local copy and published together below, so another thread
    // never sees half of them, and a failed read leaves the defaults in force.
    ViewSettings next;
    {
        oslBranch display(&st);
        if ((st = branchAt(&display, "viewmgr.display")) != OSL_OK) return st;
        if ((st = read(&display, "shift", &next.shift)) != OSL_OK) return st;
        if ((st = read(&display, "cursorblock", &next.cursorBlock)) != OSL_OK) return st;
        oslBranch increment(&st);
        if ((st = branchAt(&increment, "viewmgr.increment")) != OSL_OK) return st;
        if ((st = read(&increment, "use", &next.incrementUse)) != OSL_OK) return st;
        uint32_t x = 5, y = 5, type = 7;
        if ((st = read(&increment, "x", &x)) != OSL_OK) return st;
        if ((st = read(&increment, "y", &y)) != OSL_OK) return st;
        next.incrementX = uint8_t(x), next.incrementY = uint8_t(y);
        oslBranch split(&st);
        if ((st = branchAt(&split, "viewmgr.splitscreen")) != OSL_OK) return st;
        if ((st = read(&split, "type", &type)) != OSL_OK) return st;
        // Larger numbers are held at 255 instead of wrapping: 300 becomes 255, where a plain cast
        // would give 44.
        next.splitType = uint8_t(type > 255 ? 255 : type);
        oslStatus unnamed;
        oslKey key(&unnamed, &split);
        st = key.SetKey("viewids");
        // The letters need ReadLetters for the cut to four and the upper case, so this key does
        // not go through the read helper and logs its own failure.
        if (st == OSL_OK) st = ReadLetters(&key, next.paneLetters);
        if (st != OSL_OK) {
            owner->Log(kInit, "GetValue for key %d failed", int32_t(Word("viewids")));
            return st;
        }
    }
    {
        ViewLock hold;
        view = next;
    }
    {
        oslBranch viewmgr(&st);
        viewmgr.SetRoot("viewmgr");
        // The word passed here comes back as the message's info. A failure does not stop the
        // start-up: the values just read stay in use.
        if (repository->MonitorBranch(&viewmgr, true, Word("viewmgr"), owner, false) != OSL_OK)
            owner->Log(kInit, "MonitorBranch request failed");
    }
    // The result can be ignored because a failure leaves a complete set of fallback levels.
    GetSecurityLevels();
    {
        oslBranch security(&st);
        if ((st = branchAt(&security, "system.security")) != OSL_OK) return st;
        // Both levels were zeroed above, so after this first read previousLevel is 0: a stored
        // level of 40 gives previous 0 and current 40.
        previousLevel = currentLevel;
        if ((st = read(&security, "current", &currentLevel)) != OSL_OK) return st;
        oslStatus unnamed;
        oslKey current(&unnamed, &security);
        current.SetKey("current");
        // The permissions depend on hearing of level changes, and a failure here makes the whole
        // construction fail.
        if ((st = repository->MonitorKey(&current, Word("current"), owner, false)) != OSL_OK) {
            owner->Log(kInit, "MonitorKey request failed for current level");
            return st;
        }
    }
    {
        oslBranch user(&st);
        if ((st = branchAt(&user, "system.security.user")) != OSL_OK) return st;
        bool viewMode = true, fontChange = true, screenSwitch = true;
        if ((st = read(&user, "viewmode", &viewMode)) != OSL_OK) return st;
        if ((st = read(&user, "fontchg", &fontChange)) != OSL_OK) return st;
        if ((st = read(&user, "screenswitch", &screenSwitch)) != OSL_OK) return st;
        // Each flag that is on contributes its bit: with viewmode off and the other two on, the
        // result is the font and switch bits. The word takes effect when UpdatePermissions next
        // runs below supervisor level.
        userFlags =
            uint16_t((viewMode ? VIEW_PERMIT_VIEWMODE : 0) | (fontChange ? VIEW_PERMIT_FONT : 0) |
                     (screenSwitch ? VIEW_PERMIT_SWITCH : 0));
        if (repository->MonitorBranch(&user, true, Word("user"), owner, false) != OSL_OK)
            owner->Log(kInit, "MonitorBranch request failed for user");
    }
    oslBranch supervisor(&st);
    supervisor.SetRoot("system.security.supervisor");
    st = repository->MonitorBranch(&supervisor, true, Word("supervisor"), owner, false);
    if (st != OSL_OK) owner->Log(kInit, "MonitorBranch request failed for supervisor");
    return st;
}

// Reads three thresholds as a set. One failure replaces them all, so levels from the configuration
// are never mixed with fallback levels.
oslStatus PresentationParams::GetSecurityLevels() {
    oslStatus st = OSL_OK;
    oslBranch hidden(&st);
    st = hidden.SetRoot("hidden.security");
    const char* names[3] = {"user", "supervisor", "quillmar"};
    uint32_t* levels[3] = {&userLevel, &supervisorLevel, &makerLevel};
    // The status in the loop condition also skips the loop when SetRoot has failed.
    for (int i = 0; i < 3 && st == OSL_OK; ++i) {
        if ((st = hidden.SetPath(names[i])) != OSL_OK) {
            owner->Log(kLevels, "SetPath to key %d failed", int32_t(Word(names[i])));
            break;
        }
        oslStatus unnamed;
        oslKey key(&unnamed, &hidden);
        st = key.SetKey("level");
        if (st == OSL_OK) st = key.GetValue(levels[i]);
        if (st != OSL_OK) owner->Log(kLevels, "GetValue for key %d failed", int32_t(Word("level")));
    }
    if (st != OSL_OK) {
        // If the user level was read as 10 and the supervisor level then failed, the 10 is dropped
        // too and the set is 0, 40, 70.
        userLevel = 0, supervisorLevel = 40, makerLevel = 70;
    }
    return st;
}

// Must run after any change to the level, the thresholds or the flags. The highest threshold is
// tested first, since a high level passes the lower test as well. With thresholds 40 and 70, level
// 39 gets the user flags, 40 to 69 the supervisor flags, and 70 upwards the fixed word.
void PresentationParams::UpdatePermissions() {
    if (currentLevel >= makerLevel)
        view_SetPermissions(0xFF7F);
    else if (currentLevel >= supervisorLevel)
        view_SetPermissions(supervisorFlags);
    else
        view_SetPermissions(userFlags);
}

void PresentationParams::UpdateLevelIndicator() {
    // Uses the same thresholds as UpdatePermissions, so the indicator and the permissions agree; 1
    // stands for any level below supervisor.
    int value = 1;
    if (currentLevel >= makerLevel)
        value = 3;
    else if (currentLevel >= supervisorLevel)
        value = 2;
    // The indicator and the keyboard manager may each be absent; the other is still updated.
    if (KeyMapIndicator* level = owner->LevelIndicator()) level->SetState(value);
    if (KeyboardMgr* keyboard = owner->Keyboard())
        keyboard->SetToggleAllowed(currentLevel >= supervisorLevel);
}

// --- Notifications ------------------------------------------------------------

oslKey* PresentationParams::ChangedKey(MonitorMsg* message, const char* where, uint32_t* id) {
    // The returned key belongs to the message, so it may be used only until Handle deletes that
    // message, after the handler has returned.
    oslKey* key = nullptr;
    if (message->GetKey(&key, false) != OSL_OK || key == nullptr) {
        owner->Log(where, "GetKey() failed");
        return nullptr;
    }
    // The id must be that of a key word: one without the key-word bit, or the null id, is refused.
    // Callers give up on null and do not use the id.
    if (key->GetKeyId(id) != OSL_OK || !(*id & cfgID_KEYWORD) || *id == cfgID_NULL) {
        owner->Log(where, "Monitor message key does not exist");
        return nullptr;
    }
    return key;
}

// Takes ownership of the message. The handlers of this class only read it and it is deleted once
// at the end, so they must not delete it or keep its key.
oslStatus PresentationParams::Handle(MonitorMsg* message) {
    const uint32_t info = message->info;
    oslStatus st;
    if (info == Word("current")) {
        st = HandleCurrentLevelChange(message);
    } else if (info == Word("viewmgr")) {
        st = HandleViewMgrChanges(message);
    } else if (info == Macro::InfoWord()) {
        // The macro table takes over the message, hence the return past the delete below. Without
        // a table the message is deleted here.
        return macros != nullptr ? macros->Handle(message) : (delete message, OSL_OK);
    } else if (info == Word("user")) {
        st = HandleUserChange(message);
    } else {
        uint32_t id = 0;
        oslKey* key = nullptr;
        // The key is fetched just for the log; the id stays 0 when it cannot be had.
        if (message->GetKey(&key, false) == OSL_OK && key) key->GetKeyId(&id);
        owner->Log(kHandle, "Unsupported key %d", int32_t(id));
        st = OSL_NOT_SUPPORTED;
    }
    delete message;
    return st;
}

oslStatus PresentationParams::HandleCurrentLevelChange(MonitorMsg* message) {
    uint32_t id = 0;
    oslKey* key = ChangedKey(message, kCurrent, &id);
    if (key == nullptr) return OSL_ERROR;
    if (id != Word("current")) {
        owner->Log(kCurrent, "Unsupported key %d", int32_t(id));
        return OSL_NOT_SUPPORTED;
    }
    uint32_t level = 0;
    if (oslStatus st = key->GetValue(&level); st != OSL_OK) {
        owner->Log(kCurrent, "GetValue for key %d failed", int32_t(id));
        return st;
    }
    // The levels move on only after the new value was read, so a failed read leaves both as they
    // were. Going from 0 to 40 gives previous 0 and current 40.
    previousLevel = currentLevel;
    currentLevel = level;
    UpdatePermissions();
    UpdateLevelIndicator();
    return OSL_OK;
}

// Copies the settings, changes the one field the key names, and writes the copy back. A failed
// read returns before the write, so the shared settings keep their old value.
oslStatus PresentationParams::HandleViewMgrChanges(MonitorMsg* message) {
    uint32_t id = 0;
    oslKey* key = ChangedKey(message, kViewMgr, &id);
    if (key == nullptr) return OSL_ERROR;
    ViewSettings next;
    {
        ViewLock hold;
        next = view_Settings();
    }
    oslStatus st = OSL_OK;
    bool taken = true;
    uint32_t number = 0;
    // Full paths are compared because the last word alone is not unique; id serves only for the
    // log.
    if (IsKey(key, "viewmgr.splitscreen.type")) {
        if ((st = key->GetValue(&number)) == OSL_OK)
            next.splitType = uint8_t(number > 255 ? 255 : number);
    } else if (IsKey(key, "viewmgr.increment.x")) {
        if ((st = key->GetValue(&number)) == OSL_OK) next.incrementX = uint8_t(number);
    } else if (IsKey(key, "viewmgr.increment.y")) {
        if ((st = key->GetValue(&number)) == OSL_OK) next.incrementY = uint8_t(number);
    } else if (IsKey(key, "viewmgr.splitscreen.viewids")) {
        st = ReadLetters(key, next.paneLetters);
    } else if (IsKey(key, "viewmgr.display.shift")) {
        st = key->GetValue(&next.shift);
    } else if (IsKey(key, "viewmgr.increment.use")) {
        st = key->GetValue(&next.incrementUse);
    } else if (IsKey(key, "viewmgr.display.cursorblock")) {
        st = key->GetValue(&next.cursorBlock);
    } else {
        taken = false; // a key of the view manager this side does not hold
    }
    if (st != OSL_OK) {
        owner->Log(kViewMgr, "GetValue for key %d failed", int32_t(id));
        return st;
    }
    if (taken) {
        ViewLock hold;
        view_Settings() = next;
        // The lock is still held here, so the new settings and the reload are one step for other
        // holders of ViewLock.
        viewmgr_Reload();
    }
    return OSL_OK;
}

oslStatus PresentationParams::HandleUserChange(MonitorMsg* message) {
    uint32_t id = 0;
    oslKey* key = ChangedKey(message, kUser, &id);
    if (key == nullptr) return OSL_ERROR;
    // Zero means that no known path matched; each known path sets one permission bit.
    uint16_t bit = 0;
    if (IsKey(key, "system.security.user.screenswitch"))
        bit = VIEW_PERMIT_SWITCH;
    else if (IsKey(key, "system.security.user.viewmode"))
        bit = VIEW_PERMIT_VIEWMODE;
    else if (IsKey(key, "system.security.user.fontchg"))
        bit = VIEW_PERMIT_FONT;
    if (bit == 0) {
        owner->Log(kUser, "Unsupported key %d", int32_t(id));
        return OSL_NOT_SUPPORTED;
    }
    bool on = false;
    if (oslStatus st = key->GetValue(&on); st != OSL_OK) {
        owner->Log(kUser, "GetValue for key %d failed", int32_t(id));
        return st;
    }
    // Only the named bit changes: with view mode and font permitted, turning fontchg off leaves
    // view mode.
    userFlags = uint16_t(on ? userFlags | bit : userFlags & ~bit);
    // At supervisor level or above the word in force does not come from userFlags; the change is
    // kept and applies once the level drops.
    UpdatePermissions();
    return OSL_OK;
}

// A non-null result does not mean success: when construction fails the object is still returned
// with the failure in status, and the caller has to delete it.
PresentationSettings* pmgr_MakeParams(PresentationMgr* owner, oslStatus* status) {
    PresentationParams* made = new (std::nothrow) PresentationParams(owner, status);
    if (made == nullptr) *status = OSL_NO_MEMORY;
    return made;
}
