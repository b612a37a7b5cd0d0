// The open levels of the parameter editor: the stack of menus from the
// root, the rows of the current level, the key prefix each level works
// under, and the editor's current security level.
//
// Used only on the editor's menu thread.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class Menu;
class MenuEntry;

// The editor's current security level (one for the editor).
uint32_t pedit_getSecurityLevel();
void pedit_setSecurityLevel(uint32_t level);

class PMenu {
public:
    static constexpr int MAX_DEPTH = 15;

    // Level 0 takes "system.security.current" (0 when it cannot be read).
    // The root's rows are built at once; their status in *status.
    PMenu(uint32_t level, Menu* root, oslStatus* status = nullptr);
    ~PMenu();
    PMenu(const PMenu&) = delete;
    PMenu& operator=(const PMenu&) = delete;

    // Opens the entry's submenu: 15 when it has none, cannot be opened at
    // this level or has no rows; 6 when 15 levels are open. The entry's
    // link is told, and the rows are rebuilt; when that fails the level is
    // closed again and its status returned.
    oslStatus Enter(MenuEntry* entry);
    // 9 when there is no such row.
    oslStatus EnterRow(int index);
    // 6 at the root.
    oslStatus Back();
    oslStatus Rebuild();
    // Closes the first open level that can no longer be opened at the
    // editor's level (the level fell), and every level below it; the rows
    // of the level left open are rebuilt. True when a level was closed.
    bool CloseRefused();
    // 3 when there is no such row.
    oslStatus GetEntry(int index, MenuEntry** entry);
    // Row count, the level's title and the longest label (9 without rows).
    void GetDisplayInfo(int* rows, const char** title, int* widest) const;

    int GetDepth() const { return depth; }
    const char* GetPrefix() const { return prefixes[depth]; }
    int GetRowCount() const { return rowCount; }

    // For Menu::BuildRows: frees the rows and makes count new ones; 2 when
    // memory runs out.
    oslStatus NewRows(uint32_t count);

private:
    void SetPrefix(int level, const char* text);

    MenuEntry* rows = nullptr;
    int rowCount = 0;
    int depth = 1;
    Menu* menus[MAX_DEPTH + 1] = {};
    const char* titles[MAX_DEPTH + 1] = {};
    // The prefix each open level works under (owned copies; a level that
    // gives none inherits its parent's).
    char* prefixes[MAX_DEPTH + 1] = {};
};
