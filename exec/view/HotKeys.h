// Hot keys and macros: the two tables that divert keys before they reach
// the screen in front.
//
// The hot-key map sends a key to a registered tool's own screen wherever
// the focus is (the calculator, the custom-character picker, the pop-up
// toolbar). The macro table replaces the macro keys M1-M12 (0xE056-0xE061)
// by the texts of system.keyboard.macros.1 to .12, reloaded whenever a key
// below system.keyboard.macros changes.
#pragma once

#include "cfg/MonitorMsg.h"
#include "lib/oslStatus.h"
#include "osl/oslLock.h"
#include "view/PresentationKeys.h"

#include <cstdint>
#include <string>

class PresentationMgr;
struct ScreenRecord;

class HotKeyMap {
public:
    enum { CAPACITY = 10 };
    // The map, made on the first call (null when it cannot be made).
    static HotKeyMap* Instance();
    // Appends an entry while fewer than 10 exist; further ones are ignored.
    // No check for duplicates: the first registration of a key wins.
    void Add(uint16_t key, ScreenRecord* screen);
    // The screen of the first entry with the key: 0, else 4.
    oslStatus Find(uint16_t key, ScreenRecord** screen);
    // Removes every entry of the screen (a tool whose screen goes).
    void Remove(ScreenRecord* screen);

private:
    HotKeyMap() = default;
    oslMutex* lock = nullptr;
    struct Entry {
        uint16_t key;
        ScreenRecord* screen;
    } entries[CAPACITY] = {};
    int count = 0;
};

class Macro {
public:
    enum { COUNT = 12 };
    // Reads the twelve macros and monitors system.keyboard.macros for the
    // owner (info word: the key word macros). A failing root is the status.
    Macro(PresentationMgr* owner, oslStatus* status);
    ~Macro();
    // (Re)reads all twelve: the status of the last failed read, else 0.
    oslStatus GetMacros();
    // A change below system.keyboard.macros: all twelve again; 12 for a
    // message of another info word. Deletes the message.
    oslStatus Handle(MonitorMsg* message);
    // The text of the macro key (empty for an unset macro): true for
    // 0xE056-0xE061, else false.
    bool Lookup(uint16_t key, std::u16string* text) const;
    // The info word of the notifications.
    static uint32_t InfoWord();

private:
    PresentationMgr* owner;
    bool loaded = false;
    std::u16string texts[COUNT];
};

// The hot keys and macros behind the presentation manager: the hot-key map
// and the macro table of the running presentation manager (none: no
// macros).
PresentationKeys* pmgr_RealKeys();
void pmgr_SetMacroTable(const Macro* table);
