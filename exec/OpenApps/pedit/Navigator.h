// The navigator: turns the editor's keys into menu moves, saves, factory
// defaults and dropped changes, and keeps the four soft keys: "Save" (F4,
// shown while unsaved changes exist), "Next" (F1), "Prev" (F2) and "Deflt"
// (F3).
//
// The current security level is session state, not a setting the operator
// saves: dropping the changes or restoring the factory defaults never
// raises it (after a rollback the level held before is put back, after the
// defaults the level is read again).
//
// Lives on the editor's menu thread, which alone touches it.
#pragma once

#include "OpenApps/pedit/SoftKey.h"
#include "lib/oslStatus.h"

#include <cstdint>

class ConfigMenu;
class Menu;
class PMenu;
class oslAudioTask;

class Navigator {
public:
    static constexpr int MAX_DEPTH = 15;

    // Opens the root menu at the stored security level and draws it; 2
    // without memory, or the level's status.
    Navigator(Menu* root, oslStatus* status);
    // The level's pop-up goes, and the soft keys with it.
    virtual ~Navigator();
    Navigator(const Navigator&) = delete;
    Navigator& operator=(const Navigator&) = delete;

    // 0 done, 6 the root level was left, 13 the editor cannot go on, 15
    // refused (the error sound has played), others from the operations.
    oslStatus ProcessKey(uint16_t key);
    // Reloads every row of the current level; a level whose rows cannot be
    // reloaded in place (their count changed, a reload failed) is built
    // anew.
    oslStatus Refresh();
    // A raw character for the focused row.
    oslStatus InsertChar(char16_t c);

    static bool AskYesNo(const char* question, bool* cancelled);
    // The repository's operations of the same name (virtual so that a
    // failing flash store can be stood in for).
    virtual oslStatus CommitChanges();
    virtual oslStatus Defaults();
    virtual oslStatus ClearCurrentChanges();

    bool HasChanges() const { return changes; }
    int GetDepth() const { return depth; }
    ConfigMenu* GetMenu() const { return menu; }
    PMenu* GetPMenu() const { return pmenu; }
    const SoftKey& SaveKey() const { return save; }

private:
    oslStatus Dispatch(uint16_t key);
    oslStatus Enter();
    oslStatus Back();
    oslStatus LeaveRoot();
    oslStatus RestoreDefaults();
    // The open level made anew from the PMenu's rows, focused on the row;
    // 13 when it cannot be made.
    oslStatus Remake(int row);
    void EndChangeState();
    void Draw();
    void ErrorSound();

    bool changes = false;
    SoftKey save{"Save", 0xE004, false};
    SoftKey next{"Next", 0xE001, true};
    SoftKey prev{"Prev", 0xE002, true};
    SoftKey deflt{"Deflt", 0xE003, true};
    PMenu* pmenu = nullptr;
    ConfigMenu* menu = nullptr;
    int depth = 0;
    int rowStack[MAX_DEPTH] = {};
    oslAudioTask* audio = nullptr;
};
