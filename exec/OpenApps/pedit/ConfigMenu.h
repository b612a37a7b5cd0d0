// One open menu level: a bordered pop-up window on the editor's screen
// holding the level's rows as a list box. Entering a row's submenu or
// going back makes the ConfigMenu of the new level and deletes this one
// (its window goes with it).
//
// Used only on the editor's menu thread.
#pragma once

#include "OpenApps/pedit/ListBox.h"

#include <cstdint>

class PMenu;

class ConfigMenu : public ListBox {
public:
    // Builds the rows of the PMenu's current level and the pop-up (shown
    // at column 1, row 1 of the screen, cleared; nothing drawn yet).
    ConfigMenu(PMenu* pmenu, int depth, oslStatus* status);
    ~ConfigMenu() override;

    oslStatus BuildMenu();
    // Into the submenu of the current row: the new level, this one deleted;
    // or this one, with the status, when it cannot be opened.
    ConfigMenu* Enter(oslStatus* status);
    // Back to the parent level: the new level, this one deleted; this one
    // with 6 at the root; none when the parent cannot be shown (then this
    // one is kept for its owner to delete).
    ConfigMenu* Leave(oslStatus* status);
    // Reloads and redraws every row.
    oslStatus RefreshMenu();
    // The editor's unsaved-changes flag, cleared.
    static bool TakeChangedFlag();
    int GetParentRow() const { return parentRow; }
    int GetDepth() const { return depth; }
    uint32_t GetWindowId() const { return windowId; }
    // A raw character for the current row.
    oslStatus InsertChar(char16_t c);

private:
    // Points the rows at the PMenu's entries again after they were made
    // anew for this same level.
    void Rebind();

    PMenu* pmenu;
    int depth;
    int parentRow = 0;
    uint32_t windowId = 0;
};
