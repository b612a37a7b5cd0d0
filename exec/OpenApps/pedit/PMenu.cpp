/*
 * Holds the path of open menus in arrays indexed by depth, and the rows of the deepest menu only.
 * Enter pushes a level and Back pops one; both end in Rebuild, where the Menu fills the rows
 * through NewRows at the current security level. A rebuild frees the old entries, so a DataLink is
 * fetched from them beforehand. The security level lives outside the object and is shared with the
 * data links; CloseRefused shuts the levels that a lowered value no longer admits.
 */
#include "OpenApps/pedit/PMenu.h"

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

uint32_t securityLevel = 0;

uint32_t StoredLevel() {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    uint32_t value = 0;
    if (key.SetKey(oslFullPath{"system.security.current"}) != OSL_OK ||
        key.GetValue(&value) != OSL_OK)
        return 0;
    return value;
}

} // namespace

uint32_t pedit_getSecurityLevel() {
    return securityLevel;
}

void pedit_setSecurityLevel(uint32_t level) {
    securityLevel = level;
}

PMenu::PMenu(uint32_t level, Menu* root, oslStatus* status) {
    // Rebuild passes the level to BuildRows, so it has to be set first. The root sits at index 1,
    // which makes depth the number of open levels and leaves slot 0 unused.
    pedit_setSecurityLevel(level ? level : StoredLevel());
    menus[1] = root;
    titles[1] = root ? root->GetTitle() : nullptr;
    oslStatus st = Rebuild();
    if (status) *status = st;
}

PMenu::~PMenu() {
    delete[] rows;
    for (char*& prefix : prefixes) {
        free(prefix);
        prefix = nullptr;
    }
}

oslStatus PMenu::NewRows(uint32_t count) {
    delete[] rows;
    rows = nullptr;
    // The count drops to 0 before the allocation, so a failure leaves an empty level. Every
    // MenuEntry pointer handed out earlier dies with the old array.
    rowCount = 0;
    if (count == 0) return OSL_OK;
    rows = new (std::nothrow) MenuEntry[count];
    if (!rows) return OSL_NO_MEMORY;
    rowCount = int(count);
    return OSL_OK;
}

// Copies the text, since the source may be a buffer that its owner reuses, such as the one in
// PortSettingsInfo. The text must not be prefixes[level] itself, which is freed first.
void PMenu::SetPrefix(int level, const char* text) {
    free(prefixes[level]);
    prefixes[level] = text ? strdup(text) : nullptr;
}

oslStatus PMenu::Rebuild() {
    Menu* menu = menus[depth];
    if (!menu) {
        NewRows(0);
        return OSL_BAD_DATA;
    }
    oslStatus st = menu->BuildRows(pedit_getSecurityLevel(), GetPrefix(), this);
    if (st) NewRows(0);
    return st;
}

// The refusals come before depth changes, so they leave the open level as it was. Opening
// "Settings 3" gives the new level the prefix "3"; a submenu that leaves the prefix alone gets a
// copy of its parent's.
oslStatus PMenu::Enter(MenuEntry* entry) {
    if (!entry || !entry->GetInfo()) return OSL_ACCESS_DENIED;
    const char* current = GetPrefix();
    const char* prefix = current;
    Menu* menu = nullptr;
    if (entry->GetInfo()->GetSubmenu(entry->GetIndex(), &menu, &prefix) != OSL_OK || !menu)
        return OSL_ACCESS_DENIED;
    uint32_t count = 0;
    if (menu->CountRows(pedit_getSecurityLevel(), &count) != OSL_OK || count == 0)
        return OSL_ACCESS_DENIED;
    if (depth >= MAX_DEPTH) return OSL_REACHED_LIMIT;

    const char* title = menu->GetTitle() ? menu->GetTitle() : entry->GetLabel();
    bool newPrefix = prefix && (!current || strcmp(prefix, current) != 0);
    ++depth;
    menus[depth] = menu;
    titles[depth] = title;
    SetPrefix(depth, newPrefix ? prefix : current);
    DataLink* link = entry->GetDataLink();
    if (link) link->OnEnter(entry);
    // entry points into the rows that the rebuild replaces.
    oslStatus st = Rebuild();
    if (st == OSL_OK) return OSL_OK;
    // Undoes the push: OnLeave answers the OnEnter above, and the parent's rows are built again
    // because the failed rebuild dropped them.
    if (link) link->OnLeave();
    SetPrefix(depth, nullptr);
    menus[depth] = nullptr;
    titles[depth] = nullptr;
    --depth;
    Rebuild();
    return st;
}

bool PMenu::CloseRefused() {
    int open = depth;
    // The root is not tested, so it stays open. With depth 4 and menu 2 refused, open becomes 1
    // and levels 4, 3 and 2 are closed.
    for (int d = 2; d <= depth && open == depth; ++d) {
        uint32_t count = 0;
        if (!menus[d] || menus[d]->CountRows(pedit_getSecurityLevel(), &count) != OSL_OK ||
            count == 0)
            open = d - 1;
    }
    if (open == depth) return false;
    // Only the deepest level has rows to tell; the links of the levels
    // above it start afresh when they are entered again.
    if (rowCount > 0 && rows[0].GetDataLink()) rows[0].GetDataLink()->OnLeave();
    for (; depth > open; --depth) {
        SetPrefix(depth, nullptr);
        menus[depth] = nullptr;
        titles[depth] = nullptr;
    }
    Rebuild();
    return true;
}

oslStatus PMenu::EnterRow(int index) {
    if (index < 0 || index >= rowCount) return OSL_BAD_DATA;
    return Enter(&rows[index]);
}

oslStatus PMenu::Back() {
    if (depth <= 1) return OSL_REACHED_LIMIT;
    SetPrefix(depth, nullptr);
    menus[depth] = nullptr;
    titles[depth] = nullptr;
    --depth;
    // Until Rebuild runs, rows still holds the closed level's entries, so rows[0] leads to the
    // right link although depth has already dropped.
    if (rowCount > 0 && rows[0].GetDataLink()) rows[0].GetDataLink()->OnLeave();
    return Rebuild();
}

oslStatus PMenu::GetEntry(int index, MenuEntry** entry) {
    if (!entry) return OSL_BAD_PARAMETER;
    if (index < 0 || index >= rowCount) return OSL_BAD_PARAMETER;
    *entry = &rows[index];
    return OSL_OK;
}

void PMenu::GetDisplayInfo(int* count, const char** title, int* widest) const {
    if (count) *count = rowCount;
    if (title) *title = titles[depth];
    if (!widest) return;
    if (rowCount == 0) {
        *widest = 9;
        return;
    }
    int most = 0;
    for (int i = 0; i < rowCount; ++i) {
        const char* label = rows[i].GetLabel();
        int length = label ? int(strlen(label)) : 0;
        if (length > most) most = length;
    }
    *widest = most;
}
