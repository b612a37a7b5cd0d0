// Inside the database: the change cache and the read path that the
// listing and typed functions share. Callers hold the database lock where
// noted.
#pragma once

#include "cfg/cfg.h"

#include <cstdint>

// One cached value; the cache owns all of it.
struct cfgCacheElement {
    cfgKey key;
    uint32_t type; // the writer's type, not necessarily the row's
    uint8_t* value;
    uint32_t length;
    const cfgProperty* row;
    cfgCacheElement* next;
};

// Whether cfg_init has made the lock.
bool cfg_isStarted();
// The lock itself (null before cfg_init), for code that must wait for
// another thread without holding it.
class oslMutex;
oslMutex* cfg_databaseLock();

// The first element; the list is in descending key order. Under the lock.
cfgCacheElement* cfg_cacheHead();
// The element of `key`, or null. Under the lock.
cfgCacheElement* cfg_cacheFind(const cfgKey* key);
// Whether the element holds its row's default, byte for byte.
bool cfg_cacheIsDefault(const cfgCacheElement* element);

// cfg_get that also reports the length of the value found (when the result
// is 0 or 7).
oslStatus cfg_read(const cfgKey* key, uint32_t type, void** value, uint32_t size, uint32_t* length);
