/*
 * Keeps the state of the character-set tree while it is open and connects its rows to the
 * configuration. Entering the top row loads the stored set and its group path; each group entered
 * pushes its number on a working path, and picking a set writes the set together with that path.
 * The set and group links hold no state of their own and ask the one shared TopBitmenuData.
 * Nothing is shown as chosen or written until a load has succeeded.
 */
#include "OpenApps/pedit/CharsetTree.h"

#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "cfg/cfgKey.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

TopBitmenuData::TopBitmenuData()
    : DataLink(true), branch(&branchStatus), key(&branchStatus, &branch) {}

TopBitmenuData::~TopBitmenuData() {
    free(keyName);
}

int TopBitmenuData::GetEditorKind(int32_t, bool) {
    return EDITOR_SUBMENU;
}

// Index -1 binds the key of the set itself; 0 and up bind the words of the path, kept under the
// same name plus ".path." and a number counted from PEDIT_PATH_FIRST_WORD.
oslStatus TopBitmenuData::Bind(int pathIndex) {
    if (!keyName) return OSL_NOT_FOUND;
    if (pathIndex < 0) return key.SetKey(oslFullPath{keyName});
    char name[cfgKEY_TEXT_SIZE + 16];
    snprintf(name, sizeof name, "%s.path.%u", keyName,
             unsigned(PEDIT_PATH_FIRST_WORD + uint32_t(pathIndex)));
    return key.SetKey(oslFullPath{name});
}

oslStatus TopBitmenuData::Get(int pathIndex, uint32_t* value) {
    if (oslStatus st = Bind(pathIndex)) return st;
    return key.GetValue(value);
}

oslStatus TopBitmenuData::Put(int pathIndex, uint32_t value) {
    if (oslStatus st = Bind(pathIndex)) return st;
    return key.SetValue(value, oslKEY_UINT32);
}

void TopBitmenuData::OnEnter(MenuEntry* entry) {
    loaded = false;
    depth = 0;
    memset(working, 0, sizeof working);
    free(keyName);
    keyName = nullptr;
    if (!entry || !entry->GetKeyName() || entry->GetStatus() != OSL_OK) return;
    keyName = strdup(entry->GetKeyName());
    if (!keyName) return;
    // If the set can't be read, loaded stays false: no row shows as chosen and Select refuses. A
    // path word that can't be read merely counts as 0.
    if (Get(-1, &current) != OSL_OK) return;
    for (int i = 0; i < PEDIT_CHARSET_PATH; ++i)
        if (Get(i, &stored[i]) != OSL_OK) stored[i] = 0;
    loaded = true;
}

void TopBitmenuData::OnLeave() {
    Pop();
    loaded = false;
    free(keyName);
    keyName = nullptr;
}

// The depth is the number of groups already entered. With 2, 5 stored, the top level compares with
// 2 and marks IBM; inside IBM it compares with 5 and marks EBCDIC.
uint32_t TopBitmenuData::GetStoredAtDepth() const {
    return depth < PEDIT_CHARSET_PATH ? stored[depth] : 0;
}

void TopBitmenuData::Push(uint32_t group) {
    if (depth >= PEDIT_CHARSET_PATH) {
        // A path too deep to store blocks Select instead of being saved cut short.
        loaded = false;
        return;
    }
    working[depth++] = group;
}

void TopBitmenuData::Pop() {
    if (depth == 0) {
        loaded = false;
        return;
    }
    // Clearing the word keeps everything beyond the depth at 0, which matters because Select
    // writes the whole array.
    working[--depth] = 0;
}

// Picking IBM 037 in the full tree writes 73 to the set key, then 2 and 5 as the first path words
// and 0 for any that remain.
oslStatus TopBitmenuData::Select(uint32_t charset) {
    if (!keyName || !loaded) return OSL_NOT_FOUND;
    uint32_t old = current;
    bool failed = Put(-1, charset) != OSL_OK;
    int written = 0;
    while (!failed && written < PEDIT_CHARSET_PATH) {
        if (Put(written, working[written]) != OSL_OK)
            failed = true;
        else
            ++written;
    }
    if (failed) {
        // Put back what this selection changed, the path keys too, so that
        // the cache does not hold half a selection.
        Put(-1, old);
        // Only the words counted as written are restored, from the path loaded or last selected.
        for (int i = 0; i < written; ++i)
            Put(i, stored[i]);
        return OSL_ACCESS_DENIED;
    }
    // The copies in memory change only after every write has succeeded, so the rows then show the
    // new choice.
    current = charset;
    memcpy(stored, working, sizeof stored);
    return OSL_OK;
}

TopBitmenuData* TopBitmenuData::Shared() {
    static TopBitmenuData link;
    return &link;
}

// ---- set and group rows ----------------------------------------------------------

namespace {

bool RowNumber(MenuEntry* entry, uint32_t* number) {
    int value = 0;
    if (!entry || !entry->GetInfo() || entry->GetInfo()->GetNumber(&value) != OSL_OK) return false;
    *number = uint32_t(value);
    return true;
}

} // namespace

int BitData::GetEditorKind(int32_t, bool) {
    return EDITOR_RADIO;
}

// The loaded test comes first because the current value may be left from an earlier tree, or be 0,
// which is the number of a real set.
oslStatus BitData::GetState(MenuEntry* entry, bool* state) {
    if (!state) return OSL_BAD_PARAMETER;
    uint32_t number = 0;
    if (!RowNumber(entry, &number)) return OSL_NOT_FOUND;
    *state = top->IsLoaded() && top->GetCurrentValue() == number;
    return OSL_OK;
}

oslStatus BitData::SetState(MenuEntry* entry, bool state) {
    // A radio row can't be switched off; it goes off when another set is selected.
    if (!state) return OSL_BAD_DATA_TYPE;
    uint32_t number = 0;
    if (!RowNumber(entry, &number)) return OSL_NOT_FOUND;
    return top->Select(number);
}

void BitData::OnLeave() {
    top->Pop();
}

BitData* BitData::Shared() {
    // The top link is constructed first and therefore destroyed after this one, so the pointer
    // held here stays valid.
    static BitData link(TopBitmenuData::Shared());
    return &link;
}

int BitmenuData::GetEditorKind(int32_t, bool) {
    return EDITOR_BOOLMENU;
}

oslStatus BitmenuData::GetState(MenuEntry* entry, bool* state) {
    if (!state) return OSL_BAD_PARAMETER;
    uint32_t number = 0;
    if (!RowNumber(entry, &number)) return OSL_NOT_FOUND;
    *state = top->IsLoaded() && top->GetStoredAtDepth() == number;
    return OSL_OK;
}

oslStatus BitmenuData::SetState(MenuEntry*, bool) {
    return OSL_BAD_DATA_TYPE;
}

void BitmenuData::OnEnter(MenuEntry* entry) {
    uint32_t number = 0;
    // Opening a group records its number, so the working path matches the place in the tree by the
    // time a set is picked.
    if (RowNumber(entry, &number)) top->Push(number);
}

BitmenuData* BitmenuData::Shared() {
    static BitmenuData link(TopBitmenuData::Shared());
    return &link;
}
