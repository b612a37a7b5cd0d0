/*
 * Connects the security rows to the stored levels and asks for a password when the level is to
 * rise. A level's number and password are found through levelList, whose texts name the
 * configuration branch of each entry. GetChoiceIndex turns a stored number into a list position
 * and SetChoice turns a position into a number to store. Both hand the number to the editor
 * through pedit_setSecurityLevel, but only when the entry's key is system.security.current.
 */
#include "OpenApps/pedit/Security.h"

#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/Prompts.h"
#include "OpenApps/pedit/peditKeys.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char levelLabels[3][32] = {"User", "Supervisor", "Quillmar"};
const char* const levelBranches[3] = {"hidden.security.user", "hidden.security.supervisor",
                                      "hidden.security.quillmar"};
// The list carries no numbers of its own: each level's number is the key "level" in its branch and
// is read whenever it is needed.
const NamedList levelList{3, levelLabels, nullptr, levelBranches};

constexpr const char* CURRENT_KEY = "system.security.current";

bool IsCurrentKey(MenuEntry* entry) {
    return entry->GetKeyName() && strcasecmp(entry->GetKeyName(), CURRENT_KEY) == 0;
}

// Key "word" of a level's branch.
class LevelKey {
public:
    LevelKey(const char* branchName, const char* word) : branch(&st), key(&unnamed, &branch) {
        char name[64];
        // A name that snprintf had to cut is refused, so it cannot address a different key. Both
        // Read methods return this status before they touch the key.
        st = snprintf(name, sizeof name, "%s.%s", branchName, word) < int(sizeof name)
                 ? key.SetKey(oslFullPath{name})
                 : OSL_BAD_PARAMETER;
    }
    oslStatus Read(uint32_t* value) { return st ? st : key.GetValue(value); }
    // At most six characters into buffer (7 bytes); 7 for a longer text.
    oslStatus Read(char* buffer) {
        if (st) return st;
        char* out = buffer;
        return key.GetValue(&out, PEDIT_PASSWORD_MAX + 1);
    }

private:
    // The order of the members counts: both statuses are initialised before branch and key are
    // given their addresses.
    oslStatus st = OSL_OK;
    oslStatus unnamed = OSL_OK; // a key reports 4 until it has its name, a branch its root
    oslBranch branch;
    oslKey key;
};

oslStatus ReadLevel(const NamedList* list, int index, uint32_t* level) {
    if (!list || !list->texts || index < 0 || index >= list->count || !list->texts[index])
        return OSL_NOT_FOUND;
    return LevelKey(list->texts[index], "level").Read(level);
}

oslStatus ReadCurrent(uint32_t* level) {
    return pedit_readKey(CURRENT_KEY, level);
}

// Overwrites a secret so that it does not linger in memory.
void Wipe(char* buffer, size_t size) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores, which it
    // could otherwise do for a buffer that is about to be freed.
    volatile char* p = buffer;
    while (size--)
        *p++ = 0;
}

} // namespace

const NamedList* pedit_securityLevelList() {
    return &levelList;
}

bool pedit_passwordsMatch(const char* typed, const char* stored) {
    if (!typed || !stored) return false;
    // Both are compared over the whole seven bytes, terminators included,
    // so the time says nothing of the first differing character or of the
    // length.
    char a[PEDIT_PASSWORD_MAX + 1] = {}, b[PEDIT_PASSWORD_MAX + 1] = {};
    // Only six characters are copied below, so "abcdefg" and "abcdef" would compare equal there.
    // The length test makes diff start at 1 in such a case, and the loop can only add bits to it.
    bool tooLong = strnlen(typed, PEDIT_PASSWORD_MAX + 1) > size_t(PEDIT_PASSWORD_MAX) ||
                   strnlen(stored, PEDIT_PASSWORD_MAX + 1) > size_t(PEDIT_PASSWORD_MAX);
    strncpy(a, typed, PEDIT_PASSWORD_MAX);
    strncpy(b, stored, PEDIT_PASSWORD_MAX);
    volatile unsigned char diff = tooLong ? 1 : 0;
    for (int i = 0; i <= PEDIT_PASSWORD_MAX; ++i)
        diff = diff | (unsigned char)(a[i] ^ b[i]);
    Wipe(a, sizeof a);
    Wipe(b, sizeof b);
    return diff == 0;
}

int SecurityData::GetEditorKind(int32_t, bool) {
    return EDITOR_SECURITY;
}

// Yields the first entry whose level equals the stored value. Levels that cannot be read are
// skipped, and without a match the index stays 0 with OSL_OK.
oslStatus SecurityData::GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index) {
    if (!entry || !list || !index) return OSL_BAD_PARAMETER;
    uint32_t value = 0;
    if (entry->GetStatus() != OSL_OK || entry->GetKey()->GetValue(&value) != OSL_OK)
        return OSL_NOT_FOUND;
    *index = 0;
    for (int i = 0; i < list->count; ++i) {
        uint32_t level = 0;
        if (ReadLevel(list, i, &level) != OSL_OK) continue;
        if (level == value) {
            *index = i;
            break;
        }
    }
    // Showing the current-level row thus also brings the editor's level in step with the stored
    // one.
    if (IsCurrentKey(entry)) pedit_setSecurityLevel(value);
    return OSL_OK;
}

oslStatus SecurityData::AskPassword(char* buffer) {
    return pedit_passwordPrompt(buffer);
}

// The comparison uses system.security.current, whatever key the entry has. With 10 in force and 35
// wanted the password is asked for; from 35 to 10, or to an equal level, the value is written at
// once.
oslStatus SecurityData::SetChoice(MenuEntry* entry, const NamedList* list, int index) {
    if (!entry || !list || index < 0 || index >= list->count) return OSL_BAD_PARAMETER;
    if (entry->GetStatus() != OSL_OK) return entry->GetStatus();
    uint32_t current = 0, wanted = 0;
    if (ReadCurrent(&current) != OSL_OK || ReadLevel(list, index, &wanted) != OSL_OK)
        return OSL_NOT_FOUND;
    if (current < wanted) {
        char* typed = new (std::nothrow) char[PEDIT_PASSWORD_MAX + 1]();
        char* stored = new (std::nothrow) char[PEDIT_PASSWORD_MAX + 1]();
        oslStatus st = typed && stored ? OSL_OK : OSL_NO_MEMORY;
        // Escape, a lost screen and a window that cannot be made all become OSL_ACCESS_DENIED;
        // only a failed allocation keeps its own status.
        if (st == OSL_OK) st = AskPassword(typed) == OSL_OK ? OSL_OK : OSL_ACCESS_DENIED;
        bool accepted = false;
        // Every level entry is looked at, whatever matched before, so the
        // time does not tell which one did.
        for (int i = 0; st == OSL_OK && i < list->count; ++i) {
            uint32_t level = 0;
            if (ReadLevel(list, i, &level) != OSL_OK || level != wanted) continue;
            // Clears the previous candidate, so that nothing of another entry's password is left
            // behind the next one.
            memset(stored, 0, PEDIT_PASSWORD_MAX + 1);
            if (LevelKey(list->texts[i], "password").Read(stored) != OSL_OK) continue;
            if (stored[0] == '\0' || pedit_passwordsMatch(typed, stored)) accepted = true;
        }
        if (st == OSL_OK && !accepted) st = OSL_ACCESS_DENIED;
        // Reached on refusal as well as on success, so both buffers are overwritten before they
        // are freed. Either may be null when its allocation failed.
        if (typed) Wipe(typed, PEDIT_PASSWORD_MAX + 1);
        if (stored) Wipe(stored, PEDIT_PASSWORD_MAX + 1);
        delete[] typed;
        delete[] stored;
        if (st) return st;
    }
    if (oslStatus st = entry->GetKey()->SetValue(wanted, oslKEY_UINT32)) return st;
    // Done after the write, so a failed SetValue leaves the editor's level as it was.
    if (IsCurrentKey(entry)) pedit_setSecurityLevel(wanted);
    return OSL_OK;
}

// One link serves all SecurityInfo rows; the methods above get the entry and the list as arguments
// at each call.
SecurityData* SecurityData::Shared() {
    static SecurityData link;
    return &link;
}

DataLink* SecurityInfo::GetDataLink() const {
    return SecurityData::Shared();
}
