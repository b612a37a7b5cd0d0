// Change monitors: callbacks registered on a key (told of changes of that
// key) or on a branch (told of every changed key below it, the branch
// itself included). Immediate monitors hear of every value that enters the
// change cache or is dropped from it by a rollback, on the thread that made
// the change and under the database lock. Deferred monitors hear of every
// key of a successful commit, once per key in ascending key order, on the
// committing thread after the database lock has been released.
//
// Registration and removal take the database lock; they may be called from
// a callback. Once cfg_unmonitor has returned, its callback is not called
// again with that argument, and no call made on another thread is still in
// progress, so the caller may free the argument.
#pragma once

#include "cfg/cfgKey.h"
#include "lib/oslStatus.h"

// The changed key and the argument given at registration.
typedef void (*cfgMonitorCallback)(const cfgKey* key, void* argument);

// Registers a monitor on `key`: exact for a key monitor, else a branch
// monitor; deferred to hear of commits, else immediate. 0; 2 when memory
// runs out; 17 before cfg_init.
oslStatus cfg_monitor(const cfgKey* key, cfgMonitorCallback callback, bool exact, bool deferred,
                      void* argument);
// Removes the newest monitor with this callback and argument. If a deferred
// call of it runs on another thread, waits for that call to end, with the
// database lock released meanwhile. 0; 4 when there is none; 17.
oslStatus cfg_unmonitor(cfgMonitorCallback callback, void* argument);

// Calls the immediate monitors that match the changed key. Under the lock.
void cfg_notifyImmediate(const cfgKey* key);
// Queues a committed key on the deferred monitors that match it. Under the
// lock, in the cache's descending key order.
void cfg_queueDeferred(const cfgKey* key);
// Calls the deferred monitors for their queued keys and empties every
// queue. After the commit has released the lock.
void cfg_runDeferred();
