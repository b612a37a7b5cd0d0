// Change monitors as the change cache calls them: immediate monitors hear
// of every value that enters the cache or is dropped from it, deferred
// monitors of every key of a successful commit, after the database lock has
// been released.
//
// Until the monitor registry exists nothing is registered, so there is
// nobody to tell.
#pragma once

#include "cfg/cfgKey.h"

// Calls the immediate monitors that match the changed key. Under the lock.
void cfg_notifyImmediate(const cfgKey* key);
// Queues a committed key on the monitors that match it. Under the lock, in
// the cache's descending key order.
void cfg_queueDeferred(const cfgKey* key);
// Calls the deferred monitors for their queued keys and empties every
// queue. After the commit has released the lock.
void cfg_runDeferred();
