/*
 * Lists the applications with a type, a title and a settings row each, and keeps a table of the
 * letter that each one holds. Building the rows reloads that table; a change of type then picks a
 * new letter and writes the id key and the type key together. The settings rows read the table to
 * form the prefix under which a session's tree is opened. The table and the type list are shared
 * without a lock.
 */
#include "OpenApps/pedit/AppsMenu.h"

#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/SessionTrees.h"
#include "OpenApps/pedit/peditKeys.h"

#include <cstdio>
#include <cstdlib>

namespace {

enum : uint32_t { TYPE_ANSI = 1, TYPE_KOVA = 2 };
constexpr uint32_t FULL_LIST_LEVEL = 70;
constexpr int SHORT_LIST = 3;
constexpr int TITLE_MAX = 16;

const char typeLabels[8][32] = {"None",     "ANSI",    "KOVA",     "Console",
                                "FontDemo", "MapTest", "ShowDemo", "LumaRet"};
// The short list is made by lowering the count, so None, ANSI and KOVA must stay the first three
// entries. Values are not positions: Console is entry 3 but stores 7.
const uint32_t typeValues[8] = {0, 1, 2, 7, 5, 4, 6, 3};
NamedList typeList{8, typeLabels, typeValues, nullptr};

// Entry N - 1 is application N's letter.
uint8_t letters[PEDIT_APP_MAX];

void KeyName(char* out, size_t size, int n, const char* word) {
    snprintf(out, size, "app.%d.%s", n, word);
}

// The first letter from start that no application holds; 0 when the 20
// tried are all taken.
uint8_t FreeLetter(uint8_t start) {
    // From 'a' this tries codes 97 to 116, that is 'a' to 't', and from 't' codes 116 to 135. A
    // slot set to 0 matches none of them and so counts as free.
    for (int c = start; c < start + PEDIT_APP_MAX && c <= 0xFF; ++c) {
        bool taken = false;
        for (uint8_t held : letters)
            taken = taken || held == c;
        if (!taken) return uint8_t(c);
    }
    return 0;
}

} // namespace

const NamedList* pedit_applicationTypeList() {
    return &typeList;
}

void pedit_setApplicationTypeLevel(uint32_t level) {
    typeList.count = level >= FULL_LIST_LEVEL ? 8 : SHORT_LIST;
}

void pedit_refreshAppLetters() {
    for (int n = 1; n <= PEDIT_APP_MAX; ++n) {
        char name[24];
        KeyName(name, sizeof name, n, "pid");
        uint32_t pid = 0;
        // The table holds bytes, so an id above 255 falls back to the application's number as
        // well.
        if (pedit_readKey(name, &pid) != OSL_OK || pid == 0 || pid > 0xFF) pid = uint32_t(n);
        letters[n - 1] = uint8_t(pid);
    }
}

Menu* pedit_appsMenu() {
    static Menu* menu = [] {
        static AppTypeInfo type("Type %d", "app.%d.type", &typeList, 1, PEDIT_APP_MAX);
        static ReplicatingStringInfo title("Title %d", "app.%d.name", TITLE_MAX, 1, PEDIT_APP_MAX,
                                           PEDIT_FILTER_ANY);
        static AppSettingsInfo settings("Settings %d", 1, PEDIT_APP_MAX);
        static MenuItemInfo* items[] = {&type, &title, &settings};
        return new AppsMenu(items, 3);
    }();
    // Outside the static on purpose: the menu is built once, but the level may differ at each
    // call.
    pedit_setApplicationTypeLevel(pedit_getSecurityLevel());
    return menu;
}

oslStatus AppsMenu::BuildRows(uint32_t level, const char* prefix, PMenu* pmenu) {
    pedit_refreshAppLetters();
    pedit_setApplicationTypeLevel(level);
    return SettingsMenu::BuildRows(level, prefix, pmenu);
}

oslStatus AppTypeData::SetChoice(MenuEntry* entry, const NamedList* list, int index) {
    if (!entry || !list || !list->values || index < 0 || index >= list->count)
        return OSL_BAD_PARAMETER;
    const int n = entry->GetIndex();
    if (n < 1 || n > PEDIT_APP_MAX) return OSL_BAD_PARAMETER;
    const uint32_t type = list->values[index];
    char name[24];
    KeyName(name, sizeof name, n, "type");
    uint32_t current = 0;
    if (pedit_readKey(name, &current) != OSL_OK) current = 0;
    // Choosing the type already set must not hand out another letter, since the session's settings
    // are kept under the letter it has.
    if (type == current) return NamedData::SetChoice(entry, list, index);
    const uint8_t old = letters[n - 1];
    // The application's own letter is released before the search, so it doesn't block itself.
    letters[n - 1] = 0;
    // With 'a' and 'b' held by others, a new ANSI application gets 'c', stored as 99; application
    // 5 turned into a Console gets 5.
    uint8_t letter = type == TYPE_ANSI   ? FreeLetter('a')
                     : type == TYPE_KOVA ? FreeLetter('t')
                                         : uint8_t(n);
    if (letter == 0) {
        letters[n - 1] = old;
        return OSL_REACHED_LIMIT;
    }
    // The letter and the type change together or not at all: a letter
    // without its type would move the session's settings to another
    // branch.
    char pid[24];
    KeyName(pid, sizeof pid, n, "pid");
    uint32_t oldPid = 0;
    const bool hadPid = pedit_readKey(pid, &oldPid) == OSL_OK;
    if (oslStatus st = pedit_writeKey(pid, letter)) {
        letters[n - 1] = old;
        return st;
    }
    if (oslStatus st = NamedData::SetChoice(entry, list, index)) {
        if (hadPid) pedit_writeKey(pid, oldPid);
        letters[n - 1] = old;
        return st;
    }
    // The table takes the new letter only after both keys are written; each failure above puts the
    // old one back.
    letters[n - 1] = letter;
    return OSL_OK;
}

AppTypeData* AppTypeData::Shared() {
    static AppTypeData link;
    return &link;
}

DataLink* AppTypeInfo::GetDataLink() const {
    return AppTypeData::Shared();
}

bool AppSettingsInfo::HasSubmenu() const {
    return true;
}

oslStatus AppSettingsInfo::GetSubmenu(int replica, Menu** menu, const char** prefix) const {
    if (menu) *menu = nullptr;
    if (!menu || replica < 1 || replica > PEDIT_APP_MAX) return OSL_NOT_FOUND;
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    char root[16];
    snprintf(root, sizeof root, "app.%d", replica);
    // With the branch rooted at, say, "app.5", the keys below need only their last part, "type"
    // and "name".
    if (branch.SetRoot(root) != OSL_OK) return OSL_NOT_FOUND;
    oslKey key(&st, &branch); // a key reports 4 until it has its name
    uint32_t type = 0;
    char* title = nullptr;
    // The tests stop at the first failure, so title may still be null when it is freed, which free
    // allows.
    if (key.SetKey("type") != OSL_OK || key.GetValue(&type) != OSL_OK ||
        key.SetKey("name") != OSL_OK || key.GetValue(&title, 0) != OSL_OK || !title) {
        free(title);
        return OSL_NOT_FOUND;
    }
    const bool untitled = title[0] == '\0';
    free(title);
    if (untitled) return OSL_NOT_CONFIGURED;
    if (type == TYPE_ANSI)
        *menu = pedit_ansiMenu();
    else if (type == TYPE_KOVA)
        *menu = pedit_kovaMenu();
    else
        return OSL_OK;
    // The prefix is the letter's code in decimal, "97" for 'a'. It lies in this object's single
    // buffer, so the next call for another replica overwrites it.
    snprintf(prefixText, sizeof prefixText, "%u", unsigned(letters[replica - 1]));
    if (prefix) *prefix = prefixText;
    return OSL_OK;
}
