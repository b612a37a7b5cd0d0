// The applications menu: for each of the up to 20 applications that the
// start-up makes, its type, its title and, for terminal sessions, the
// session's settings tree (SessionTrees.h). Sessions keep their settings
// under the application number that equals the character code of their
// one-character id (the application letter, "app.N.pid"): ANSI sessions
// take letters from 'a', KOVA sessions from 't', every other application
// its own number.
//
// Built once, on first use; the type list's length and the letter table
// follow the editor's level and the configuration on every use.
#pragma once

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuInfo.h"

#include <cstdint>

constexpr int PEDIT_APP_MAX = 20;

// The menu, with the type list's length set for the editor's level.
Menu* pedit_appsMenu();
// The application types: all eight from level 70 on, else None, ANSI and
// KOVA.
const NamedList* pedit_applicationTypeList();
// Sets the type list's length for this level.
void pedit_setApplicationTypeLevel(uint32_t level);
// Reads the letter of every application again: "app.N.pid", or N when
// that is 0 or cannot be read.
void pedit_refreshAppLetters();

class AppsMenu : public SettingsMenu {
public:
    AppsMenu(MenuItemInfo* const* items, uint32_t count)
        : SettingsMenu(items, count, 0, nullptr, "app.maxNumApps") {}
    // Refreshes the letter table and the type list's length first.
    oslStatus BuildRows(uint32_t level, const char* prefix, PMenu* pmenu) override;
};

// The type row of application N: changing the type gives the application
// a new letter.
class AppTypeData : public NamedData {
public:
    // 3 for an application number outside 1-20. A new type frees the old
    // letter and takes the first free one from 'a' (ANSI) or 't' (KOVA),
    // or N for the other types, and stores it in "app.N.pid"; then the
    // type is written.
    oslStatus SetChoice(MenuEntry* entry, const NamedList* list, int index) override;
    static AppTypeData* Shared();
};

class AppTypeInfo : public ReplicatingNamedInfo {
public:
    AppTypeInfo(const char* labelFormat, const char* key, const NamedList* list, int first,
                unsigned count)
        : ReplicatingNamedInfo(labelFormat, key, list, first, count) {}
    DataLink* GetDataLink() const override;
};

// The "Settings N" rows: the settings tree of N's type under the prefix of
// N's letter. No tree for an unreadable type or title (4), an empty title
// (19) or a type without settings (0).
class AppSettingsInfo : public ReplicatingInfo {
public:
    AppSettingsInfo(const char* labelFormat, int first, unsigned count)
        : ReplicatingInfo(labelFormat, nullptr, first, count) {}
    bool HasSubmenu() const override;
    oslStatus GetSubmenu(int replica, Menu** menu, const char** prefix) const override;

private:
    mutable char prefixText[12] = {};
};
