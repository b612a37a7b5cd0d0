/*
 * Fans key codes and touch positions out to registered receivers, rewriting typed keys on the way
 * by rules loaded once at creation. Instance builds the manager and lets it read the key-map file
 * through FileSink before the pointer is published, so the rule list is complete before another
 * thread can walk it. After that two locks divide the work: the oslMutex covers the receiver list
 * for a whole delivery, while stateLock covers the mapping flags and the label. ShowMapping takes
 * stateLock itself, so callers change a flag, release the lock and only then call it.
 */
#include "view/KeyboardMgr.h"

#include "view/KeyMapFile.h"
#include "win/keycodes.h"

#include <new>

namespace {

std::mutex instanceLock;
std::atomic<KeyboardMgr*> instance{nullptr};

} // namespace

// Takes the key-map file's lines into the manager.
class KeyboardMgr::FileSink : public KeyMapSink {
public:
    explicit FileSink(KeyboardMgr* m) : manager(m) {}

    void Rule(uint16_t source, uint16_t replacement) override {
        MappingRule* rule = new (std::nothrow) MappingRule(source, replacement);
        if (rule) manager->rules.Append(rule); // a rule without memory is skipped
    }
    void Label(int value, const char16_t* label) override {
        manager->indicator->AddLabel(label, 0, value);
    }
    // Sets both flags together: after on, a later SetToggleAllowed(false) can't withdraw the
    // permission; after off, both are 0 and SetToggleAllowed decides.
    void Toggle(bool on) override {
        manager->toggleAllowed = on ? 1 : 0;
        manager->toggleFixed = on ? 1 : 0;
    }

private:
    KeyboardMgr* manager;
};

KeyboardMgr* KeyboardMgr::Instance(oslStatus* status) {
    oslStatus ignored;
    if (status == nullptr) status = &ignored;
    // Held through Create as well, so that two first callers can't build two managers: the second
    // waits and gets the one the first made.
    std::lock_guard<std::mutex> guard(instanceLock);
    KeyboardMgr* manager = instance.load();
    if (manager) {
        *status = OSL_OK;
        return manager;
    }
    manager = new (std::nothrow) KeyboardMgr;
    if (manager == nullptr) {
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    *status = manager->Create();
    if (*status != OSL_OK) {
        delete manager;
        return nullptr;
    }
    instance = manager;
    return manager;
}

oslStatus KeyboardMgr::Create() {
    oslStatus status = OSL_OK;
    mutex = oslMutex::Create(&status);
    if (mutex == nullptr || status != OSL_OK) return status != OSL_OK ? status : OSL_NO_MEMORY;
    indicator = keymgr_MakeIndicator(&status);
    if (indicator == nullptr) return status;
    ReadKeyMapFile();
    return OSL_OK;
}

KeyboardMgr::~KeyboardMgr() {
    KeyboardMgr* self = this;
    // Clears the pointer only when it names this manager; one whose Create failed was never
    // published. The atomic exchange does without instanceLock, which Instance still holds when it
    // deletes such a manager.
    instance.compare_exchange_strong(self, nullptr);
    delete indicator;
    // The two lists delete their items themselves.
    delete mutex;
}

void KeyboardMgr::ReadKeyMapFile() {
    FileSink sink(this);
    keymap_Read(KEYMAP_FILE_NAME, &sink); // a missing file is no error
    ShowMapping();
}

void KeyboardMgr::ShowMapping() {
    std::lock_guard<std::mutex> guard(stateLock);
    // The flag is read here, under the lock, and not passed in: when two threads change it and
    // their calls arrive in either order, the last call still shows the current value.
    indicator->SetState(mappingOn.load() ? KEYMAP_LABEL_ON : KEYMAP_LABEL_OFF);
}

oslListItem* KeyboardMgr::NextOf(const oslList& list, oslListItem* item) {
    if (item == nullptr) return list.Head();
    oslListItem* next = item->Next();
    // The list is circular, so coming back to the head means the end. With a single item, Next
    // gives that item again and the walk stops.
    return next == list.Head() ? nullptr : next;
}

oslStatus KeyboardMgr::RegisterReceivers(KeyMsg::Receiver* keys, TouchMsg::Receiver* touches) {
    ReceiverItem* item = new (std::nothrow) ReceiverItem(keys, touches);
    if (item == nullptr) return OSL_NO_MEMORY;
    oslStatus status = mutex->Lock();
    if (status != OSL_OK) {
        delete item;
        return status;
    }
    receivers.Append(item);
    return mutex->Unlock();
}

oslStatus KeyboardMgr::Unregister(KeyMsg::Receiver* keys) {
    oslStatus status = mutex->Lock();
    if (status != OSL_OK) return status;
    ReceiverItem* found = nullptr;
    for (oslListItem* i = NextOf(receivers, nullptr); i && !found; i = NextOf(receivers, i)) {
        ReceiverItem* item = static_cast<ReceiverItem*>(i);
        if (item->keys == keys) found = item;
    }
    if (found) receivers.Remove(found);
    mutex->Unlock();
    // By now the item is unlinked, so no other thread can reach it and it can be deleted outside
    // the lock.
    delete found;
    return found ? OSL_OK : OSL_NOT_FOUND;
}

uint16_t KeyboardMgr::MapKey(uint16_t key) const {
    for (oslListItem* i = NextOf(rules, nullptr); i; i = NextOf(rules, i)) {
        const MappingRule* rule = static_cast<const MappingRule*>(i);
        // The first match wins and its result is not looked up again: with rules A to B and B to
        // C, key A gives B.
        if (rule->source == key) return rule->replacement;
    }
    return key;
}

oslStatus KeyboardMgr::SendKey(uint16_t key, int map) {
    // Tested before mapping: a rule that yields the toggle code delivers it
    // as an ordinary key.
    if (key == KEY_MAP_TOGGLE) {
        bool flipped = false;
        {
            // The permission is read under the lock: a toggle that saw it
            // before a level change forbade it would switch mapping off
            // again right after the change forced it on.
            std::lock_guard<std::mutex> guard(stateLock);
            if (toggleAllowed.load()) {
                mappingOn ^= 1;
                flipped = true;
            }
        }
        if (flipped) ShowMapping();
        return OSL_OK;
    }
    if (map && mappingOn.load()) key = MapKey(key);

    oslStatus status = mutex->Lock();
    if (status != OSL_OK) return status;
    for (oslListItem* i = NextOf(receivers, nullptr); i && status == OSL_OK;
         i = NextOf(receivers, i)) {
        ReceiverItem* item = static_cast<ReceiverItem*>(i);
        if (item->keys == nullptr) continue;
        // Each receiver gets a message of its own, because the receiving side deletes what it has
        // handled.
        KeyMsg* message = new (std::nothrow) KeyMsg(key);
        if (message == nullptr) {
            status = OSL_NO_MEMORY;
            break;
        }
        status = message->Send(item->keys);
        // Once Send succeeds the message belongs to the receiver; a refused one is still ours to
        // delete.
        if (status != OSL_OK) delete message;
    }
    mutex->Unlock();
    return status;
}

oslStatus KeyboardMgr::SendTouch(int32_t x, int32_t y) {
    oslStatus status = mutex->Lock();
    if (status != OSL_OK) return status;
    for (oslListItem* i = NextOf(receivers, nullptr); i && status == OSL_OK;
         i = NextOf(receivers, i)) {
        ReceiverItem* item = static_cast<ReceiverItem*>(i);
        if (item->touches == nullptr) continue;
        TouchMsg* message = new (std::nothrow) TouchMsg(x, y);
        if (message == nullptr) {
            status = OSL_NO_MEMORY;
            break;
        }
        status = message->Send(item->touches);
        if (status != OSL_OK) delete message;
    }
    mutex->Unlock();
    return status;
}

void KeyboardMgr::SetToggleAllowed(bool allowed) {
    bool forcedOn = false;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // A fixed toggle ignores the argument: with toggleFixed 1 and toggleAllowed 1, a call with
        // false leaves both alone, and mapping is not forced on below.
        if (!toggleFixed.load()) toggleAllowed = allowed ? 1 : 0;
        if (!toggleAllowed.load()) {
            mappingOn = 1;
            forcedOn = true;
        }
    }
    if (forcedOn) ShowMapping();
}
