/*
 * Starts and stops the configuration database and turns its change callbacks into messages.
 * Register gives cfg_monitor a registration with SendMonitorMsg as the callback and keeps a Pair
 * for it; on a change SendMonitorMsg puts a key into a MonitorMsg and sends it to the receiver.
 * StopMonitoring and the destructor take pairs off the list, end the callback and only then free
 * the registration, which the callback reads. instanceLock guards the single instance, lock the
 * list of pairs. The password methods work on keys below "passwords".
 */
#include "cfg/oslRepository.h"

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/cfgMonitor.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "osl/oslLock.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

// ---- the message -------------------------------------------------------------

MonitorMsg::~MonitorMsg() {
    delete key;
}

// With take the caller owns the key and must delete it, and a later GetKey gives
// OSL_ACCESS_DENIED. Without it the key is deleted with the message.
oslStatus MonitorMsg::GetKey(oslKey** out, bool take) {
    if (!out) return OSL_BAD_PARAMETER;
    if (!key) return OSL_ACCESS_DENIED;
    *out = key;
    if (take) key = nullptr;
    return OSL_OK;
}

namespace {

// The key of a notification, on a branch of its own that goes with it.
class ChangedKey : public oslKey {
public:
    ChangedKey(oslStatus* status, oslBranch* branch, uint32_t id)
        : oslKey(status, branch, id), own(branch) {}
    // Runs for a delete through an oslKey pointer too, since the base destructor is virtual;
    // ~MonitorMsg depends on that to free the branch.
    ~ChangedKey() override { delete own; }

private:
    oslBranch* own;
};

unsigned long Id(const void* p) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

// Ownership forms a chain: the branch belongs to the ChangedKey, the key to the message and the
// sent message to the receiver. On a failure only the outermost object made so far is deleted, as
// it takes the rest with it.
void SendMonitorMsg(const cfgKey* changed, void* argument) {
    const MonitorRegistration* r = static_cast<const MonitorRegistration*>(argument);
    if (!changed || !r) return;
    if (!cfg_findProperty(changed)) {
        char text[cfgKEY_TEXT_SIZE];
        cfg_debugPrint(0, "c>SendMonitorMsg bad key! %s\n",
                       cfg_keyToString(changed, text, sizeof text) ? text : "");
        return;
    }
    // For a branch registered at depth 2, a changed key of depth 3 passes the test below (2 < 2 is
    // false), and one of depth 4 is dropped (2 < 3).
    int depth = cfg_keyDepth(changed);
    // A non-recursive branch hears of itself and its direct children only.
    if (!r->isKey && !r->recursive && r->depth < depth - 1) return;

    cfgKey path = *changed;
    path.depth = depth - 1;
    if (path.depth == 0) path.words[0] = cfgID_NULL;
    oslStatus st = OSL_OK;
    oslBranch* branch = new (std::nothrow) oslBranch(&st, &path);
    oslKey* key =
        branch ? new (std::nothrow) ChangedKey(&st, branch, changed->words[depth - 1]) : nullptr;
    if (!key) {
        delete branch;
        return;
    }
    MonitorMsg* message = new (std::nothrow) MonitorMsg(r->info, key);
    if (!message) {
        delete key;
        return;
    }
    if (message->Send(r->receiver) != OSL_OK) {
        delete message;
        return;
    }
    cfg_debugPrint(cfgDEBUG_TRACE, "c>SendMonitorMsg ok\n");
}

// ---- the singleton -------------------------------------------------------------

struct oslRepository::Pair {
    MonitorRegistration* registration;
    MonitorMsg::Receiver* receiver;
    Pair* next;
};

namespace {

std::mutex instanceLock;
oslRepository* instance = nullptr;
oslStatus instanceStatus = OSL_OK;

} // namespace

oslRepository* oslRepository::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance) {
        oslStatus st = OSL_OK;
        // instanceLock is held here, so the constructor must not make an oslKey: that would call
        // Instance again, and the mutex is not recursive. A repository that failed to start is
        // kept, and later callers get the same status.
        instance = new (std::nothrow) oslRepository(&st);
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    }
    if (status) *status = instanceStatus;
    return instance;
}

oslRepository* oslRepository::Existing(oslStatus* status) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (status) *status = instance ? instanceStatus : OSL_SERVICE_UNAVAILABLE;
    return instance;
}

oslRepository::oslRepository(oslStatus* status) {
    oslStatus st = OSL_OK;
    lock = oslMutex::Create(&st);
    // The database lock is made only over a store that started.
    if (st == OSL_OK) st = cfgF_Init();
    if (st == OSL_OK) st = cfg_init();
    if (status) *status = st;
}

oslRepository::~oslRepository() {
    // First no more messages, so that no callback asks for the instance
    // while it goes away.
    while (Pair* p = TakeFirst(nullptr)) {
        cfg_unmonitor(&SendMonitorMsg, p->registration);
        delete p->registration;
        delete p;
    }
    cfgF_SaveAll();
    {
        // Taken only for this step: a callback during the loop above builds an oslKey, which needs
        // instanceLock through Instance.
        std::lock_guard<std::mutex> hold(instanceLock);
        if (instance == this) instance = nullptr;
    }
    delete lock;
}

// ---- commit, rollback, defaults ----------------------------------------------

oslStatus oslRepository::CommitChanges() {
    return cfg_commitCache(0);
}

oslStatus oslRepository::ClearCurrentChanges() {
    return cfg_rollbackCache(0);
}

oslStatus oslRepository::Defaults() {
    return cfg_factoryDefaults();
}

// ---- monitors ------------------------------------------------------------------

oslRepository::Pair* oslRepository::TakeFirst(MonitorMsg::Receiver* receiver) {
    oslLockGuard hold(lock);
    // link addresses the pointer that leads to a pair, so the first pair is unlinked like any
    // other. A null receiver matches every pair. The pair returned belongs to the caller.
    for (Pair** link = &pairs; *link; link = &(*link)->next) {
        if (receiver && (*link)->receiver != receiver) continue;
        Pair* p = *link;
        *link = p->next;
        return p;
    }
    return nullptr;
}

// Takes over r in every case, a null one included, so the callers pass their allocation on without
// testing it.
oslStatus oslRepository::Register(const cfgKey* key, bool exact, MonitorRegistration* r,
                                  bool deferred, const char* what) {
    if (!r) return OSL_NO_MEMORY;
    cfg_debugPrint(cfgDEBUG_MAX, "c>Monitor %s receiver=%lx info=%lx\n", what, Id(r->receiver),
                   Id(r));
    // Made before cfg_monitor, so that no step that can run out of memory is left once the monitor
    // is in place.
    Pair* p = new (std::nothrow) Pair{r, r->receiver, nullptr};
    oslStatus st = p ? cfg_monitor(key, &SendMonitorMsg, exact, deferred, r) : OSL_NO_MEMORY;
    if (st) {
        // Nothing stays registered for a registration that failed.
        delete p;
        delete r;
        return st;
    }
    oslLockGuard hold(lock);
    p->next = pairs;
    pairs = p;
    return OSL_OK;
}

oslStatus oslRepository::MonitorKey(oslKey* key, uint32_t info, MonitorMsg::Receiver* receiver,
                                    bool deferred) {
    oslBranch* branch = nullptr;
    if (!key || !receiver || key->GetBranch(&branch) || !branch) return OSL_BAD_PARAMETER;
    if (oslStatus st = branch->GetStatus()) return st;
    cfgKey monitored;
    branch->GetFullPath(&monitored);
    if (cfg_keyDepth(&monitored) >= cfgMAX_DEPTH) return OSL_BAD_PARAMETER;
    uint32_t id = cfgID_NULL;
    key->GetKeyId(&id);
    // Without an id the exact monitor sits on the branch's full path itself.
    if (id != cfgID_NULL) monitored.words[monitored.depth++] = id;
    // The depth can stay 0, because SendMonitorMsg skips its depth test for a key registration.
    auto* r = new (std::nothrow) MonitorRegistration{info, 1, 0, 0, receiver};
    return Register(&monitored, true, r, deferred, "key");
}

oslStatus oslRepository::MonitorBranch(oslBranch* branch, bool recursive, uint32_t info,
                                       MonitorMsg::Receiver* receiver, bool deferred) {
    if (!branch || !receiver) return OSL_BAD_PARAMETER;
    if (oslStatus st = branch->GetStatus()) return st;
    cfgKey monitored;
    branch->GetFullPath(&monitored);
    // Path and depth are taken as they are now; changing the branch object later does not move the
    // monitor.
    auto* r = new (std::nothrow)
        MonitorRegistration{info, 0, uint8_t(recursive), cfg_keyDepth(&monitored), receiver};
    return Register(&monitored, false, r, deferred, "branch");
}

oslStatus oslRepository::StopMonitoring(MonitorMsg::Receiver* receiver) {
    if (!receiver) return OSL_BAD_PARAMETER;
    oslStatus result = OSL_NOT_FOUND;
    // Pairs come off one at a time, so lock is free while cfg_unmonitor runs. With several pairs
    // the result is that of the last one.
    while (Pair* p = TakeFirst(receiver)) {
        cfg_debugPrint(cfgDEBUG_MAX, "c>Stop monitoring receiver=%lx info=%lx\n", Id(receiver),
                       Id(p->registration));
        result = cfg_unmonitor(&SendMonitorMsg, p->registration);
        delete p->registration;
        delete p;
    }
    return result;
}

// ---- defaults of single keys, words --------------------------------------------

oslStatus oslRepository::KeyToDefault(oslKey* key) {
    oslBranch* branch = nullptr;
    if (!key || key->GetBranch(&branch) || !branch) return OSL_BAD_PARAMETER;
    cfgKey path;
    branch->GetFullPath(&path);
    // Tested ahead of GetFullKey, which would report OSL_NOT_FOUND for this case as well; a branch
    // with no room for an id gives OSL_BAD_PARAMETER instead.
    if (cfg_keyDepth(&path) >= cfgMAX_DEPTH) return OSL_BAD_PARAMETER;
    cfgKey full;
    if (key->GetFullKey(&full) != OSL_OK) return OSL_NOT_FOUND;
    return cfg_resetToDefault(&full);
}

oslStatus oslRepository::BranchToDefault(oslBranch* branch) {
    if (!branch) return OSL_BAD_PARAMETER;
    if (oslStatus st = branch->GetStatus()) return st;
    cfgKey full;
    branch->GetFullPath(&full);
    return cfg_resetToDefault(&full);
}

oslStatus oslRepository::WordToId(const char* text, uint32_t* id) {
    if (!text || !id) return OSL_BAD_PARAMETER;
    uint32_t word = cfg_wordToId(text);
    if (word == cfgID_NULL) return OSL_NOT_FOUND;
    *id = word;
    return OSL_OK;
}

oslStatus oslRepository::IdToWord(uint32_t id, char* text) {
    if (!text) return OSL_BAD_PARAMETER;
    const char* word = cfg_idToWord(id);
    if (!word) return OSL_NOT_FOUND;
    // The caller's text must have room for 32 bytes; a longer word is cut to 31 characters.
    snprintf(text, 32, "%s", word);
    return OSL_OK;
}

// ---- passwords -----------------------------------------------------------------

namespace {

// For level 5 and "password" this gives the key passwords.5.password.
cfgKey PasswordKey(uint32_t level, const char* word) {
    cfgKey key;
    cfg_buildKey(&key, cfg_wordToId("passwords"), level, cfg_wordToId(word), cfgID_NULL);
    return key;
}

} // namespace

oslStatus oslRepository::ListPasswordLevels(cfgList** levels) {
    if (!levels) return OSL_BAD_PARAMETER;
    cfgKey branch;
    cfg_buildKey(&branch, cfg_wordToId("passwords"), cfgID_NULL);
    cfgList* list = nullptr;
    if (oslStatus st = cfg_getDirIds(&branch, &list)) return st;
    for (int32_t i = 0; i < list->count; ++i) {
        cfgKey key = PasswordKey(list->items[i].word, "level");
        uint32_t level;
        if (oslStatus st = cfg_getUint(&key, &level)) {
            cfg_freeList(list);
            return st;
        }
        // Replaces the directory word with the number stored under its "level" key, so the
        // caller's list holds levels. If one cannot be read, the list is freed and *levels stays
        // as it was.
        list->items[i].word = level;
    }
    *levels = list;
    return OSL_OK;
}

oslStatus oslRepository::GetPassword(uint32_t level, char* buffer, uint32_t size) {
    // A null buffer with size 0 asks for a new buffer, whose address would end up in the local
    // parameter and never reach the caller.
    if (!buffer || size == 0) return OSL_BAD_PARAMETER;
    cfgKey key = PasswordKey(level, "level");
    uint32_t stored;
    if (oslStatus st = cfg_getUint(&key, &stored)) return st;
    if (stored != level) return OSL_CORRUPT_DATA;
    key = PasswordKey(level, "password");
    return cfg_getAsciiString(&key, &buffer, size);
}

oslStatus oslRepository::SetPassword(uint32_t level, const char* password) {
    if (!password) return OSL_BAD_PARAMETER;
    cfgKey key = PasswordKey(level, "level");
    // GetPassword checks this entry before it reads the password, so both are needed. When this
    // write fails the password is not touched; when the second fails, the level entry remains.
    if (oslStatus st = cfg_putUint(&key, level)) return st;
    key = PasswordKey(level, "password");
    return cfg_putAsciiString(&key, password);
}

oslStatus oslRepository::FindPasswordLevel(const char* password, uint32_t* level) {
    if (!password || !level) return OSL_BAD_PARAMETER;
    cfgList* levels = nullptr;
    if (oslStatus st = ListPasswordLevels(&levels)) return st;
    oslStatus result = OSL_NOT_FOUND;
    for (int32_t i = 0; i < levels->count && result == OSL_NOT_FOUND; ++i) {
        char text[cfgKEY_TEXT_SIZE];
        // A level whose password cannot be read is passed over rather than reported, and the first
        // match ends the search.
        if (GetPassword(levels->items[i].word, text, sizeof text) == OSL_OK &&
            strcmp(text, password) == 0) {
            *level = levels->items[i].word;
            result = OSL_OK;
        }
    }
    cfg_freeList(levels);
    return result;
}
