// The keyboard manager: the single entry point of keys and touches.
//
// The key translator, the window's menu and mouse, the status region's
// touch thread, the pop-up toolbar, the calculator, the custom-character
// picker and the display accessory hand it 16-bit key codes
// (win/keycodes.h) or touch positions. Keys typed on the keyboard (map
// flag set) are remapped by the rules of the key-map file "OpenOVMap.txt"
// (view/KeyMapFile.h) while mapping is on; the mapping toggle key 0xE07E is
// handled here and never delivered. Each key goes as a KeyMsg, each touch as
// a TouchMsg, to every registered receiver in registration order (in this
// system, the presentation manager).
//
// Lock order: the manager's mutex, then the receiving task's queue (a
// receiver's Receive only queues). The rules are fixed once the file is
// read and the flags are single bytes, so both are read without the lock.
#pragma once

#include "osl/oslList.h"
#include "osl/oslLock.h"
#include "osl/oslMessages.h"
#include "view/KeyMapIndicator.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class KeyboardMgr {
public:
    class MappingRule : public oslListItem {
    public:
        MappingRule(uint16_t from, uint16_t to) : source(from), replacement(to) {}
        const uint16_t source;
        const uint16_t replacement;
    };

    // The one manager, made on the first call (mutex, receiver list,
    // mapping indicator, then the key-map file of the working directory).
    // The status: 0, 2 when memory ran out, or a factory's status; on
    // failure there is no manager and a later call tries again.
    static KeyboardMgr* Instance(oslStatus* status);
    // Deletes the indicator, the receiver items, the rules and the mutex,
    // and clears the instance.
    ~KeyboardMgr();

    KeyboardMgr(const KeyboardMgr&) = delete;
    KeyboardMgr& operator=(const KeyboardMgr&) = delete;

    // Appends a receiver pair (either may be null; the manager never owns
    // them). 2 when out of memory, else the mutex's status.
    oslStatus RegisterReceivers(KeyMsg::Receiver* keys, TouchMsg::Receiver* touches);
    oslStatus RegisterReceivers(KeyMsg::Receiver* keys) { return RegisterReceivers(keys, nullptr); }
    // Removes the first pair whose key receiver is the given one; 4 when
    // there is none.
    oslStatus Unregister(KeyMsg::Receiver* keys);

    // Delivers one key: map 1 for keys typed on the keyboard and taps on the
    // status region, 0 for keys the software makes (window menu, toolbar,
    // calculator, custom-character picker, display accessory). 0, or the
    // first delivery error, which stops delivery to later receivers.
    oslStatus SendKey(uint16_t key, int map);
    // Delivers a tap at display pixel (x, y) to every touch receiver.
    oslStatus SendTouch(int32_t x, int32_t y);

    // The replacement of the first rule for the key, else the key.
    uint16_t MapKey(uint16_t key) const;

    // The presentation manager's word on the security level: the toggle is
    // allowed from the supervisor level up. A "ToggleOn" line in the file
    // fixes it allowed. Once not allowed, mapping is forced back on.
    void SetToggleAllowed(bool allowed);

    bool IsMappingOn() const { return mappingOn.load() != 0; }
    bool IsToggleAllowed() const { return toggleAllowed.load() != 0; }
    bool IsToggleFixed() const { return toggleFixed.load() != 0; }

private:
    class ReceiverItem : public oslListItem {
    public:
        ReceiverItem(KeyMsg::Receiver* k, TouchMsg::Receiver* t) : keys(k), touches(t) {}
        KeyMsg::Receiver* const keys;
        TouchMsg::Receiver* const touches;
    };
    class FileSink;

    KeyboardMgr() = default;
    oslStatus Create();
    void ReadKeyMapFile();
    void ShowMapping();

    // Walks a list without its shared cursor, so that readers on several
    // threads do not disturb each other.
    static oslListItem* NextOf(const oslList& list, oslListItem* item);

    oslList rules;
    oslList receivers;
    oslMutex* mutex = nullptr;
    KeyMapIndicator* indicator = nullptr;
    // Keeps the mapping flag and the label shown in step when the toggle
    // key and a level change meet; held only around the indicator.
    std::mutex stateLock;
    std::atomic<uint8_t> mappingOn{1};
    std::atomic<uint8_t> toggleAllowed{0};
    std::atomic<uint8_t> toggleFixed{0};
};
