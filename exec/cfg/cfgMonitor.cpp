#include "cfg/cfgMonitor.h"

#include "cfg/cfgCache.h"
#include "cfg/cfgDebug.h"
#include "osl/oslLock.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

// Monitors are kept in groups, newest first; a group's key is a prefix of
// the key of every monitor in it, so a change need only look into groups
// whose key is a prefix of the changed key.
//
// A notification first collects the monitors it will call and holds each
// of them; only then are the callbacks made. So a callback may register or
// remove monitors, and a deferred call may run while other threads do, yet
// no monitor is freed while a pass may still touch it: a removed monitor is
// freed by whoever lets go of it last.

namespace {

struct QueuedKey {
    cfgKey key;
    QueuedKey* next;
};

struct Monitor {
    cfgMonitorCallback callback;
    void* argument;
    cfgKey key;
    bool exact;
    bool deferred;
    bool pending = false;
    QueuedKey* queue = nullptr; // newest first
    Monitor* next = nullptr;
    int holds = 0;   // passes (and waiting removals) that still use it
    int calling = 0; // its callbacks in progress, on any thread
    bool removed = false;
};

struct Group {
    cfgKey key;
    Monitor* monitors;
    Group* next;
};

// Guarded by the database lock.
Group* groups = nullptr;

// The monitors whose callbacks run on this thread now, innermost first: a
// removal made from inside a callback must not wait for that callback.
struct CallFrame {
    const Monitor* monitor;
    CallFrame* outer;
};
thread_local CallFrame* callsHere = nullptr;

// Counts ended calls, so that a removal can wait for one on another thread.
std::mutex endedLock;
std::condition_variable ended;
uint64_t endedCalls = 0;

class Locked {
public:
    Locked() { cfg_lock(); }
    ~Locked() { cfg_unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void FreeKeys(QueuedKey* key) {
    while (key) {
        QueuedKey* next = key->next;
        delete key;
        key = next;
    }
}

bool Matches(const Monitor* m, const cfgKey* key) {
    return m->exact ? cfg_compareKeys(&m->key, key) == 0 : cfg_isPrefix(&m->key, key) == 0;
}

// Under the lock.
void Release(Monitor* m) {
    if (--m->holds == 0 && m->removed) {
        FreeKeys(m->queue);
        delete m;
    }
}

void BeginCall(Monitor* m, CallFrame* frame) {
    ++m->calling;
    *frame = {m, callsHere};
    callsHere = frame;
}

void EndCall(Monitor* m, CallFrame* frame) {
    callsHere = frame->outer;
    --m->calling;
    {
        std::lock_guard<std::mutex> hold(endedLock);
        ++endedCalls;
    }
    ended.notify_all();
}

int CallsOnThisThread(const Monitor* m) {
    int n = 0;
    for (const CallFrame* f = callsHere; f; f = f->outer)
        n += f->monitor == m;
    return n;
}

// The monitors one pass will call, each held, with the keys for it.
class Pass {
public:
    struct Item {
        Monitor* monitor;
        QueuedKey* keys;
    };

    Pass() : items(few) {}
    ~Pass() {
        if (items != few) free(items);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Under the lock; false when memory runs out.
    bool Add(Monitor* m, QueuedKey* keys) {
        if (count == capacity) {
            int grown = capacity * 2;
            Item* more = static_cast<Item*>(malloc(sizeof(Item) * size_t(grown)));
            if (!more) return false;
            for (int i = 0; i < count; ++i)
                more[i] = items[i];
            if (items != few) free(items);
            items = more;
            capacity = grown;
        }
        items[count++] = {m, keys};
        ++m->holds;
        return true;
    }

    Item* items;
    int count = 0;

private:
    Item few[8];
    int capacity = 8;
};

} // namespace

oslStatus cfg_monitor(const cfgKey* key, cfgMonitorCallback callback, bool exact, bool deferred,
                      void* argument) {
    if (!key || !callback) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    Monitor* m = new (std::nothrow) Monitor;
    if (!m) return OSL_NO_MEMORY;
    m->callback = callback;
    m->argument = argument;
    m->key = *key;
    m->exact = exact;
    m->deferred = deferred;
    Locked hold;
    for (Group* g = groups; g; g = g->next) {
        bool groupHolds = cfg_isPrefix(&g->key, key) == 0;
        bool keyHolds = cfg_isPrefix(key, &g->key) == 0;
        if (!groupHolds && !keyHolds) continue;
        m->next = g->monitors;
        g->monitors = m;
        if (keyHolds) g->key = *key;
        return OSL_OK;
    }
    Group* g = new (std::nothrow) Group{*key, m, groups};
    if (!g) {
        delete m;
        return OSL_NO_MEMORY;
    }
    groups = g;
    return OSL_OK;
}

oslStatus cfg_unmonitor(cfgMonitorCallback callback, void* argument) {
    oslMutex* lock = cfg_databaseLock();
    if (!lock) return OSL_SERVICE_UNAVAILABLE;
    Locked hold;
    Monitor* found = nullptr;
    for (Group** link = &groups; *link && !found;) {
        Group* g = *link;
        for (Monitor** m = &g->monitors; *m; m = &(*m)->next) {
            if ((*m)->callback == callback && (*m)->argument == argument) {
                found = *m;
                *m = found->next;
                break;
            }
        }
        if (found && !g->monitors) {
            *link = g->next;
            delete g;
        } else {
            link = &g->next;
        }
    }
    if (!found) return OSL_NOT_FOUND;
    found->removed = true;
    found->pending = false;
    FreeKeys(found->queue);
    found->queue = nullptr;
    // A deferred call on another thread may still use the argument: wait
    // for it to end, without the lock, which that callback may need.
    ++found->holds;
    while (found->calling > CallsOnThisThread(found)) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(endedLock);
            seen = endedCalls;
        }
        uint32_t levels = lock->UnlockAll();
        {
            std::unique_lock<std::mutex> g(endedLock);
            ended.wait(g, [&] { return endedCalls != seen; });
        }
        lock->RelockAll(levels);
    }
    Release(found);
    return OSL_OK;
}

void cfg_notifyImmediate(const cfgKey* key) {
    if (!key) return;
    Locked hold;
    Pass pass;
    for (Group* g = groups; g; g = g->next) {
        if (cfg_isPrefix(&g->key, key) != 0) continue;
        for (Monitor* m = g->monitors; m; m = m->next)
            if (!m->deferred && Matches(m, key) && !pass.Add(m, nullptr))
                cfg_debugPrint(0, "### Out of memory while notifying monitors.\n");
    }
    for (int i = 0; i < pass.count; ++i) {
        Monitor* m = pass.items[i].monitor;
        if (!m->removed) {
            CallFrame frame;
            BeginCall(m, &frame);
            m->callback(key, m->argument);
            EndCall(m, &frame);
        }
        Release(m);
    }
}

void cfg_queueDeferred(const cfgKey* key) {
    if (!key) return;
    Locked hold;
    for (Group* g = groups; g; g = g->next) {
        if (cfg_isPrefix(&g->key, key) != 0) continue;
        for (Monitor* m = g->monitors; m; m = m->next) {
            if (!m->deferred || !Matches(m, key)) continue;
            QueuedKey* queued = new (std::nothrow) QueuedKey{*key, m->queue};
            if (!queued) {
                cfg_debugPrint(0, "### Out of memory while queueing a monitor.\n");
                continue;
            }
            m->queue = queued;
            m->pending = true;
        }
    }
}

void cfg_runDeferred() {
    Pass pass;
    {
        Locked hold;
        for (Group* g = groups; g; g = g->next) {
            for (Monitor* m = g->monitors; m; m = m->next) {
                if (!m->pending) continue;
                if (!pass.Add(m, m->queue)) {
                    cfg_debugPrint(0, "### Out of memory while notifying monitors.\n");
                    FreeKeys(m->queue);
                }
                m->queue = nullptr;
                m->pending = false;
            }
        }
    }
    // Keys arrived in descending order, each at the head of its queue: so
    // every monitor hears of its keys in ascending order.
    for (int i = 0; i < pass.count; ++i) {
        Monitor* m = pass.items[i].monitor;
        for (QueuedKey* k = pass.items[i].keys; k; k = k->next) {
            CallFrame frame;
            {
                Locked hold;
                if (m->removed) break;
                BeginCall(m, &frame);
            }
            m->callback(&k->key, m->argument);
            Locked hold;
            EndCall(m, &frame);
        }
        FreeKeys(pass.items[i].keys);
        Locked hold;
        Release(m);
    }
}
