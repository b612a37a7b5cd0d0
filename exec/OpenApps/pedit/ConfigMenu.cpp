/*
 * Shows one menu level and moves between levels by building a new ConfigMenu and deleting the
 * present one. Enter and Leave may therefore delete the object they run on, and the caller must go
 * on with the pointer they return. The PMenu holds the position in the menu: it is moved first,
 * then the rows of the new level are read from it. A move begins with Release, so that a pending
 * edit is settled while its entry is still in place.
 */
#include "OpenApps/pedit/ConfigMenu.h"

#include "OpenApps/pedit/ConfigItem.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/peditLog.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <cstring>
#include <new>

ConfigMenu::ConfigMenu(PMenu* p, int d, oslStatus* status)
    : ListBox(1, 1, status), pmenu(p), depth(d) {
    // When the list itself failed, no rows are built and its status stands.
    if (status && *status != OSL_OK) return;
    oslStatus st = BuildMenu();
    if (status) *status = st;
}

// The id is 0 until createpopup succeeds, so a level that failed before that has no window to
// destroy.
ConfigMenu::~ConfigMenu() {
    if (windowId) destroywindow(windowId);
}

oslStatus ConfigMenu::BuildMenu() {
    if (!pmenu) return OSL_BAD_PARAMETER;
    int rows = 0, widestLabel = 0;
    const char* title = nullptr;
    pmenu->GetDisplayInfo(&rows, &title, &widestLabel);
    // Carried from row to row, so that neighbouring radio rows find each other.
    RadioButtonField* ring = nullptr;
    for (int i = 0; i < rows; ++i) {
        MenuEntry* entry = nullptr;
        if (oslStatus st = pmenu->GetEntry(i, &entry)) {
            pedit_debugPrint("BuildMenu", "Error %s fetching menu data", osl_StatusText(st));
            return st;
        }
        oslStatus st = OSL_OK;
        ConfigItem* item = new (std::nothrow) ConfigItem(entry, widestLabel, &st, &ring);
        if (!item) {
            pedit_debugPrint("BuildMenu", "Error allocating ConfigItem");
            return OSL_NO_MEMORY;
        }
        if (st) {
            delete item;
            return st;
        }
        // Until Add succeeds the item belongs to this method, which is why the failure paths
        // delete it.
        if ((st = Add(item))) {
            pedit_debugPrint("BuildMenu", "Error %s adding item to Menu", osl_StatusText(st));
            delete item;
            return st;
        }
    }
    int titleLength = title ? int(strlen(title)) : 0;
    // The wider of rows and title decides, up to 255 columns. A widest row of 30 and a title of 20
    // give 33 against 27, so 33; with a title of 40 it is 47.
    int columns = widest + 3 > titleLength + 7 ? widest + 3 : titleLength + 7;
    if (columns > 255) columns = 255;
    // Window 0 is the screen's own, so level d's window is d + 1.
    uint32_t id = uint32_t(depth) + 1;
    windowId = createpopup(columns, rows + 2, id, title);
    if (!windowId) {
        pedit_debugPrint("BuildMenu", "Error allocating pop-up window");
        return OSL_NO_MEMORY;
    }
    showwindowat(windowId, 1, 1);
    clearwin();
    return OSL_OK;
}

// Rows and entries are matched by index, so the PMenu must offer the same rows in the same order
// as when the level was built. Field values are not reloaded.
void ConfigMenu::Rebind() {
    for (int i = 0; i < count; ++i) {
        MenuEntry* entry = nullptr;
        if (pmenu->GetEntry(i, &entry) == OSL_OK)
            static_cast<ConfigItem*>(GetItem(i))->SetEntry(entry);
    }
}

ConfigMenu* ConfigMenu::Enter(oslStatus* status) {
    // Stays so when there is no current row, which sends an empty level down the failure path
    // below.
    oslStatus st = OSL_BAD_DATA;
    if (current) {
        // A row that opens a submenu holds no unfinished edit; losing the
        // focus commits any other. A refused one keeps this level.
        if (oslStatus refused = Release()) {
            if (status) *status = refused;
            return this;
        }
        st = pmenu->Enter(static_cast<ConfigItem*>(current)->GetEntry());
    }
    // The focus was given up by Release, so it is restored here after the rows have their entries
    // again. A denied submenu is an expected answer and is not logged.
    if (st != OSL_OK) {
        if (st != OSL_ACCESS_DENIED)
            pedit_debugPrint("Enter", "Error %s synchronising PMenu to new menu",
                             osl_StatusText(st));
        Rebind();
        if (current) current->Focus();
        if (status) *status = st;
        return this;
    }
    // Made while this level still exists, so that a failure can fall back to it. The window ids do
    // not clash: from depth 0, this level has window 1 and the next one window 2.
    ConfigMenu* next = new (std::nothrow) ConfigMenu(pmenu, depth + 1, &st);
    if (next && st == OSL_OK) {
        // Must come before the delete, after which no member of this object may be touched.
        next->parentRow = GetCurrentIndex();
        delete this;
        if (status) *status = OSL_OK;
        return next;
    }
    if (!next) {
        pedit_debugPrint("Enter", "Error allocating ConfigMenu");
        st = OSL_NO_MEMORY;
    }
    // Undoes the move in order: the partly built level goes first, then the PMenu steps back, and
    // only then can the rows be bound to this level's entries.
    delete next;
    pmenu->Back();
    Rebind();
    current->Focus();
    if (status) *status = st;
    return this;
}

ConfigMenu* ConfigMenu::Leave(oslStatus* status) {
    // A change the row refuses keeps this level, and the editor on screen.
    if (oslStatus refused = Release()) {
        if (status) *status = refused;
        return this;
    }
    // At the root nothing has moved, so the level simply takes its focus back. Once Back has
    // succeeded the PMenu stands at the parent, and this object's rows no longer match it even if
    // the parent cannot be built.
    oslStatus st = pmenu->Back();
    if (st == OSL_REACHED_LIMIT) {
        if (current) current->Focus();
        if (status) *status = st;
        return this;
    }
    if (st == OSL_OK) {
        ConfigMenu* previous = new (std::nothrow) ConfigMenu(pmenu, depth - 1, &st);
        if (previous && st == OSL_OK) {
            delete this;
            if (status) *status = OSL_OK;
            return previous;
        }
        if (!previous) {
            pedit_debugPrint("Leave", "Error allocating former Menu");
            st = OSL_NO_MEMORY;
        }
        delete previous;
    }
    pedit_debugPrint("Leave", "Error %s synchronising PMenu to former menu", osl_StatusText(st));
    if (status) *status = st;
    return nullptr;
}

// Stops at the first row that fails; the rows after it keep their former contents and the focus is
// not set again.
oslStatus ConfigMenu::RefreshMenu() {
    // The row being edited keeps its edit (a level chosen and not yet
    // applied, digits typed), and the cursor stays where the edit left it.
    const bool editing = current && current->IsEditing();
    const int cursorColumn = cursorcolumn(), cursorRow = cursorrow();
    for (int i = 0; i < count; ++i) {
        MenuEntry* entry = nullptr;
        if (oslStatus st = pmenu->GetEntry(i, &entry)) {
            pedit_debugPrint("RefreshMenu", "Error %s fetching menu data", osl_StatusText(st));
            return st;
        }
        ConfigItem* item = static_cast<ConfigItem*>(GetItem(i));
        if (editing && item == current) {
            item->SetEntry(entry);
            continue;
        }
        if (oslStatus st = item->RefreshItem(entry)) return st;
        item->Draw();
    }
    if (editing)
        movecursor(cursorColumn, cursorRow);
    else if (current)
        current->Focus();
    return OSL_OK;
}

bool ConfigMenu::TakeChangedFlag() {
    return pedit_takeChanged();
}

oslStatus ConfigMenu::InsertChar(char16_t c) {
    return current ? current->InsertChar(c) : OSL_BAD_DATA;
}
