/*
 * Keeps uncommitted configuration changes in a sorted linked list under one database lock, in
 * front of the flash store and the table of defaults. A read takes the first of cache, flash and
 * table default that has the key. A put or reset changes only the list and tells the immediate
 * monitors. A commit stages the whole list to flash, empties it once flash has accepted it, and
 * runs the deferred monitors after letting go of the lock; a rollback drops the list unwritten.
 * Until cfg_init has succeeded, reads and changes are refused.
 */
#include "cfg/cfgCache.h"

#include "cfg/cfgDebug.h"
#include "cfg/cfgFlash.h"
#include "cfg/cfgMonitor.h"
#include "osl/oslLock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Goes from null to a mutex once, in cfg_init, and is never cleared, so code that has seen it
// non-null may load it again without a new check.
std::atomic<oslMutex*> databaseLock{nullptr};

// Guarded by the database lock.
cfgCacheElement* head = nullptr;

class Locked {
public:
    Locked() : guard(databaseLock.load()) {}

private:
    oslLockGuard guard;
};

void FreeElement(cfgCacheElement* element) {
    free(element->value);
    delete element;
}

// A copy of `length` bytes (null for none); false when memory runs out.
bool CopyBytes(const void* value, uint32_t length, uint8_t** copy) {
    *copy = nullptr;
    if (length == 0) return true;
    *copy = static_cast<uint8_t*>(malloc(length));
    if (!*copy) return false;
    memcpy(*copy, value, length);
    return true;
}

// Where a read found its value: bytes it does not own (the cache's or the
// table's), or a copy from flash that it frees.
struct Found {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint8_t* owned = nullptr;
    ~Found() { free(owned); }
};

// Under the lock.
oslStatus Find(const cfgKey* key, uint32_t type, Found* found) {
    if (cfgCacheElement* element = cfg_cacheFind(key)) {
        if (oslStatus st = cfg_typesCompatible(type, element->type)) return st;
        cfg_debugPrint(cfgDEBUG_TRACE, "::: Got data from cache.\n");
        found->bytes = element->value;
        found->length = element->length;
        return OSL_OK;
    }
    uint8_t* copy = nullptr;
    uint32_t length = 0;
    oslStatus st = cfgF_Get(key, &copy, &length);
    if (st == OSL_OK) {
        cfg_debugPrint(cfgDEBUG_TRACE, "::: Got data from flash.\n");
        found->bytes = found->owned = copy;
        found->length = length;
        return OSL_OK;
    }
    // Only a missing flash entry falls back to the table; another flash error is returned, so that
    // a failed read is not passed off as the default.
    if (st != OSL_NOT_FOUND) return st;
    const cfgProperty* row = cfg_findProperty(key);
    if (!row) return OSL_NOT_FOUND;
    if (oslStatus st = cfg_typesCompatible(type, row->type)) return st;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Got data from properties table.\n");
    found->bytes = cfg_defaultBytes(row);
    found->length = row->defaultLength;
    return OSL_OK;
}

// Inserts or replaces the cached value of `key` and tells the immediate
// monitors.
oslStatus Store(const cfgKey* key, uint32_t type, const void* value, uint32_t length,
                const cfgProperty* row) {
    Locked hold;
    // Stops at the key's own element or at the link where it belongs: with keys 9, 5, 2 cached,
    // storing 4 stops at the link to 2 and goes in before it.
    cfgCacheElement** link = &head;
    while (*link && cfg_compareKeys(&(*link)->key, key) > 0)
        link = &(*link)->next;
    // Copied before the list is touched, so running out of memory leaves the old value in place,
    // and `value` may point at the bytes freed below.
    uint8_t* copy;
    if (!CopyBytes(value, length, &copy)) return OSL_NO_MEMORY;
    cfgCacheElement* element = *link;
    if (element && cfg_compareKeys(&element->key, key) == 0) {
        cfg_debugPrint(cfgDEBUG_TRACE, "::: Element found in cache; updating.\n");
        free(element->value);
    } else {
        cfg_debugPrint(cfgDEBUG_TRACE, "::: Element not found in cache; creating new element.\n");
        element = new (std::nothrow) cfgCacheElement;
        if (!element) {
            free(copy);
            return OSL_NO_MEMORY;
        }
        element->key = *key;
        element->next = *link;
        *link = element;
    }
    element->type = type;
    element->value = copy;
    element->length = length;
    element->row = row;
    // The monitors get a key of their own that stays valid even if the element is freed during the
    // call, which runs with the lock held.
    cfgKey changed = element->key;
    cfg_notifyImmediate(&changed);
    return OSL_OK;
}

} // namespace

bool cfg_isStarted() {
    return databaseLock.load() != nullptr;
}

oslMutex* cfg_databaseLock() {
    return databaseLock.load();
}

cfgCacheElement* cfg_cacheHead() {
    return head;
}

cfgCacheElement* cfg_cacheFind(const cfgKey* key) {
    cfgCacheElement* element = head;
    while (element && cfg_compareKeys(&element->key, key) > 0)
        element = element->next;
    return element && cfg_compareKeys(&element->key, key) == 0 ? element : nullptr;
}

// An empty value is a null pointer here (see CopyBytes), so equal zero lengths decide without
// memcmp. The row is non-null, as cfg_put and cfg_resetToDefault refuse keys without one.
bool cfg_cacheIsDefault(const cfgCacheElement* element) {
    const cfgProperty* row = element->row;
    return element->length == row->defaultLength &&
           (element->length == 0 ||
            memcmp(element->value, cfg_defaultBytes(row), element->length) == 0);
}

oslStatus cfg_init() {
    if (cfg_isStarted()) return OSL_OK;
    oslStatus st = OSL_OK;
    oslMutex* lock = oslMutex::Create(&st);
    if (st != OSL_OK) {
        delete lock;
        return st;
    }
    oslMutex* none = nullptr;
    // The exchange takes effect only while the pointer is still null; a thread that loses deletes
    // its own mutex and still succeeds, as the database has a lock.
    if (!databaseLock.compare_exchange_strong(none, lock)) delete lock; // made by another thread
    return OSL_OK;
}

oslStatus cfg_lock() {
    oslMutex* lock = databaseLock.load();
    return lock ? lock->Lock() : OSL_SERVICE_UNAVAILABLE;
}

oslStatus cfg_unlock() {
    oslMutex* lock = databaseLock.load();
    return lock ? lock->Unlock() : OSL_SERVICE_UNAVAILABLE;
}

oslStatus cfg_typesCompatible(uint32_t a, uint32_t b) {
    // Matches a pair in either order. Compatibility does not carry over: BOOL goes with INT and
    // INT with VLIST, but BOOL with VLIST is refused.
    auto pair = [&](uint32_t x, uint32_t y) { return (a == x && b == y) || (a == y && b == x); };
    if (a == b || pair(cfgTYPE_INT, cfgTYPE_VLIST) || pair(cfgTYPE_ASCIISTRING, cfgTYPE_ENUM) ||
        pair(cfgTYPE_BOOL, cfgTYPE_INT))
        return OSL_OK;
    cfg_debugPrint(0, "### Incompatible data types detected. (%s and %s)\n", cfg_typeName(a),
                   cfg_typeName(b));
    return OSL_BAD_DATA_TYPE;
}

oslStatus cfg_read(const cfgKey* key, uint32_t type, void** value, uint32_t size,
                   uint32_t* length) {
    // Two ways to call: size 0 with a null `*value` asks for a malloc'ed copy that the caller
    // frees, and a nonzero size with a buffer in `*value` fills that buffer. Mixtures are refused.
    if (!key || !value || (size == 0 && *value) || (size != 0 && !*value)) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    Locked hold;
    Found found;
    if (oslStatus st = Find(key, type, &found)) return st;
    if (length) *length = found.length;
    if (size == 0) {
        // At least one byte, so that an empty value is told from a failure.
        void* copy = malloc(found.length ? found.length : 1);
        if (!copy) return OSL_NO_MEMORY;
        if (found.length) memcpy(copy, found.bytes, found.length);
        *value = copy;
        return OSL_OK;
    }
    // A 10-byte value read into 4 bytes copies the first 4 and returns OSL_OUT_OF_SPACE, with
    // `*length` already set to 10.
    if (size < found.length) {
        memcpy(*value, found.bytes, size);
        return OSL_OUT_OF_SPACE;
    }
    if (found.length) memcpy(*value, found.bytes, found.length);
    return OSL_OK;
}

oslStatus cfg_get(const cfgKey* key, uint32_t type, void** value, uint32_t size) {
    return cfg_read(key, type, value, size, nullptr);
}

int32_t cfg_getLength(const cfgKey* key) {
    if (!key || !cfg_isStarted()) return -1;
    Locked hold;
    if (cfgCacheElement* element = cfg_cacheFind(key)) return int32_t(element->length);
    uint8_t* copy = nullptr;
    uint32_t length = 0;
    oslStatus st = cfgF_Get(key, &copy, &length);
    free(copy);
    if (st == OSL_OK) return int32_t(length);
    if (st != OSL_NOT_FOUND) return -1;
    const cfgProperty* row = cfg_findProperty(key);
    return row ? int32_t(row->defaultLength) : -1;
}

oslStatus cfg_validate(const cfgKey* key, uint32_t type, const void* value, uint32_t length) {
    const cfgProperty* row = cfg_findProperty(key);
    if (!row) {
        cfg_debugPrint(0, "### Cannot put data that has no match in properties table.\n");
        return OSL_NOT_FOUND;
    }
    if (oslStatus st = cfg_typesCompatible(row->type, type)) return st;
    // A value the flash store would not give back is refused here, not lost
    // at the commit.
    return cfg_valueFault(row, value, length) ? OSL_BAD_DATA : OSL_OK;
}

oslStatus cfg_put(const cfgKey* key, uint32_t type, const void* value, uint32_t length) {
    if (!key || (length && !value)) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    if (oslStatus st = cfg_validate(key, type, value, length)) return st;
    return Store(key, type, value, length, cfg_findProperty(key));
}

oslStatus cfg_resetToDefault(const cfgKey* key) {
    if (!key) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    const cfgProperty* row = cfg_findProperty(key);
    if (!row) return OSL_NOT_FOUND;
    // Caches the default like any other change; the commit then recognises it and deletes the
    // flash entry instead of writing one.
    return Store(key, row->type, cfg_defaultBytes(row), row->defaultLength, row);
}

oslStatus cfg_commitCache(int argument) {
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    if (argument != 0) return OSL_NOT_SUPPORTED;
    {
        Locked hold;
        for (cfgCacheElement* e = head; e; e = e->next) {
            oslStatus st;
            if (cfg_cacheIsDefault(e)) {
                st = cfgF_Delete(&e->key);
                if (st == OSL_NOT_FOUND) st = OSL_OK; // nothing stored to delete
                if (st)
                    cfg_debugPrint(0, "### Error encountered while deleting element from flash.\n");
            } else {
                st = cfgF_Put(&e->key, e->value, e->length);
                if (st)
                    cfg_debugPrint(0, "### Error encountered while putting element into flash.\n");
            }
            // One failure drops everything staged, and the cache keeps all its elements, so the
            // same changes can be committed again.
            if (st) {
                cfgF_ClearStaging();
                return st;
            }
        }
        if (oslStatus st = cfgF_Commit()) {
            cfg_debugPrint(0, "### Error encountered while commiting changes to flash.\n");
            cfgF_ClearStaging();
            return st;
        }
        // Emptied only after flash has accepted everything. The key is queued before FreeElement
        // because it lives inside the element.
        while (cfgCacheElement* e = head) {
            cfg_queueDeferred(&e->key);
            head = e->next;
            FreeElement(e);
        }
    }
    cfg_runDeferred();
    return OSL_OK;
}

oslStatus cfg_rollbackCache(int argument) {
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    if (argument != 0) return OSL_NOT_SUPPORTED;
    Locked hold;
    while (cfgCacheElement* e = head) {
        // The monitor runs while the key is still cached; it may read it.
        cfgKey dropped = e->key;
        cfg_notifyImmediate(&dropped);
        // Looks for `e` again by address, since the monitor may have put elements ahead of it or
        // removed it; if it is gone, nothing is freed.
        for (cfgCacheElement** link = &head; *link; link = &(*link)->next) {
            if (*link == e) {
                *link = e->next;
                FreeElement(e);
                break;
            }
        }
    }
    return OSL_OK;
}

oslStatus cfg_factoryDefaults() {
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    // Pending changes are dropped first, otherwise the commit below would write them into the
    // erased flash.
    oslStatus result = cfg_rollbackCache(0);
    oslStatus st;
    {
        Locked hold;
        st = cfgF_Erase();
    }
    // The first failure is the one returned, but all three steps run: if the erase fails and the
    // commit succeeds, the erase's error comes back.
    if (!result) result = st;
    st = cfg_commitCache(0);
    return result ? result : st;
}
