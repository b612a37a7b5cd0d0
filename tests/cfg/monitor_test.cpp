/*
 * Drives cfg_monitor and cfg_unmonitor through puts, resets, commits and rollbacks and compares
 * what the callbacks were told with the expected key texts. A monitor is a callback with an
 * argument; here the argument mostly points to a recorder that collects key texts under a mutex,
 * and Take empties it, so a check sees just what came since the one before. Immediate monitors are
 * called by the put or rollback, deferred ones by a successful commit. Tests that do not remove
 * their monitors themselves note them in `registered`, and TearDown removes those before the base
 * fixture closes down.
 */
#include "DatabaseFixture.h"

#include "cfg/cfgMonitor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What one monitor heard, in order.
struct Heard {
    std::mutex lock;
    std::vector<std::string> keys;

    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(keys, {});
    }
};

void Record(const cfgKey* key, void* argument) {
    Heard* heard = static_cast<Heard*>(argument);
    std::lock_guard<std::mutex> hold(heard->lock);
    heard->keys.push_back(MemoryStore::Text(*key));
}

using Keys = std::vector<std::string>;

class Monitors : public DatabaseTest {
protected:
    // The recorders were locals of the test body and no longer exist here, so their monitors must
    // go before the base teardown can cause a notification. A pair that a callback has already
    // removed may still be listed; the result is ignored.
    void TearDown() override {
        for (auto& [callback, argument] : registered)
            cfg_unmonitor(callback, argument);
        DatabaseTest::TearDown();
    }
    void Watch(const char* key, bool exact, bool deferred, Heard* heard,
               cfgMonitorCallback callback = &Record) {
        cfgKey k = Key(key);
        ASSERT_EQ(cfg_monitor(&k, callback, exact, deferred, heard), OSL_OK);
        registered.emplace_back(callback, heard);
    }
    std::vector<std::pair<cfgMonitorCallback, void*>> registered;
};

TEST_F(Monitors, KeyAndBranchMonitorsHearWhatTheyMatch) {
    Heard key, branch, other;
    Watch("app.97.ansi.screen.rownum", true, false, &key);
    Watch("app.97.ansi", false, false, &branch);
    Watch("app.98", false, false, &other);

    ASSERT_EQ(PutUint("app.97.ansi.screen.rownum", 30), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.screen.colnum", 100), OSL_OK);
    cfgKey termno = Key("app.97.ansi.termno");
    ASSERT_EQ(cfg_resetToDefault(&termno), OSL_OK);
    EXPECT_EQ(key.Take(), Keys{"app.97.ansi.screen.rownum"});
    EXPECT_EQ(branch.Take(), (Keys{"app.97.ansi.screen.rownum", "app.97.ansi.screen.colnum",
                                   "app.97.ansi.termno"}));
    EXPECT_EQ(other.Take(), Keys{});
    // A value that fails validation enters nothing and tells nobody.
    EXPECT_EQ(PutUint("app.97.ansi.screen.rownum", 1000), OSL_BAD_DATA);
    EXPECT_EQ(key.Take(), Keys{});
}

TEST_F(Monitors, AMonitorOnAShorterKeyJoinsAGroupAndAllAreReached) {
    Heard screen, kbdmode, ansi;
    Watch("app.97.ansi.screen", false, false, &screen);
    Watch("app.97.ansi.kbdmode", false, false, &kbdmode);
    // The common prefix of the two longer keys comes last, so a put of screen.rownum must reach
    // the first monitor and this one, but not the kbdmode one between them.
    Watch("app.97.ansi", false, false, &ansi);
    ASSERT_EQ(PutUint("app.97.ansi.screen.rownum", 30), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.kbdmode.delkey", 8), OSL_OK);
    EXPECT_EQ(screen.Take(), Keys{"app.97.ansi.screen.rownum"});
    EXPECT_EQ(kbdmode.Take(), Keys{"app.97.ansi.kbdmode.delkey"});
    EXPECT_EQ(ansi.Take(), (Keys{"app.97.ansi.screen.rownum", "app.97.ansi.kbdmode.delkey"}));
}

TEST_F(Monitors, DeferredMonitorsHearEachCommittedKeyInAscendingOrder) {
    Heard deferred, immediate;
    Watch("app.97", false, true, &deferred);
    Watch("app.97", false, false, &immediate);
    ASSERT_EQ(PutUint("app.97.ansi.screen.rownum", 30), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.termno", 5), OSL_OK);
    ASSERT_EQ(PutAscii("app.97.name", "x"), OSL_OK);
    // Outside app.97: it is committed with the others but must not show up in either recorder,
    // hence 3 immediate keys from 4 puts.
    ASSERT_EQ(PutUint("app.98.type", 1), OSL_OK);
    EXPECT_EQ(deferred.Take(), Keys{});
    EXPECT_EQ(immediate.Take().size(), 3u);

    // The failed commit must keep the puts in the cache, because the successful one below still
    // reports the three keys.
    store.failCommit = OSL_HARDWARE_ERROR;
    EXPECT_EQ(cfg_commitCache(0), OSL_HARDWARE_ERROR);
    EXPECT_EQ(deferred.Take(), Keys{}) << "a failed commit tells nobody";

    store.failCommit = OSL_OK;
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    // Neither the order of the puts, which was rownum, termno, name, nor the alphabet: name comes
    // before ansi.
    EXPECT_EQ(deferred.Take(),
              (Keys{"app.97.name", "app.97.ansi.termno", "app.97.ansi.screen.rownum"}));
    EXPECT_EQ(immediate.Take(), Keys{}) << "a commit is not a put";
}

struct Reader {
    Heard heard;
    std::vector<uint32_t> seen;
};

// Reads the key it is told of, which a rollback still holds in the cache.
void ReadBack(const cfgKey* key, void* argument) {
    Reader* reader = static_cast<Reader*>(argument);
    uint32_t value = 0;
    // The status is ignored; a key that had already been dropped would not read back the value
    // put, for example the default 24 instead of 30 for rownum.
    cfg_getUint(key, &value);
    reader->seen.push_back(value);
    Record(key, &reader->heard);
}

TEST_F(Monitors, RollbackTellsOfEveryDroppedKeyWhileItIsStillCached) {
    ASSERT_EQ(PutUint("app.97.ansi.screen.rownum", 30), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.screen.colnum", 100), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.termno", 5), OSL_OK);
    Reader reader;
    cfgKey branch = Key("app.97.ansi");
    // Registered after the puts, so the three calls counted below can only come from the rollback.
    ASSERT_EQ(cfg_monitor(&branch, &ReadBack, false, false, &reader), OSL_OK);
    registered.emplace_back(&ReadBack, &reader);
    ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
    EXPECT_EQ(reader.heard.Take().size(), 3u);
    std::sort(reader.seen.begin(), reader.seen.end());
    EXPECT_EQ(reader.seen, (std::vector<uint32_t>{5, 30, 100}));
}

TEST_F(Monitors, RemovalTakesTheMonitorOfThatCallbackAndArgument) {
    Heard a, b;
    cfgKey key = Key("app.97.ansi.termno");
    // Same key and callback, different argument: the argument alone decides which of the two is
    // removed. Neither goes into `registered`, as both are removed by hand below.
    ASSERT_EQ(cfg_monitor(&key, &Record, true, false, &a), OSL_OK);
    ASSERT_EQ(cfg_monitor(&key, &Record, true, false, &b), OSL_OK);
    EXPECT_EQ(cfg_unmonitor(&Record, &a), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.termno", 5), OSL_OK);
    EXPECT_EQ(a.Take(), Keys{});
    EXPECT_EQ(b.Take(), Keys{"app.97.ansi.termno"});
    EXPECT_EQ(cfg_unmonitor(&Record, &a), OSL_NOT_FOUND);
    EXPECT_EQ(cfg_unmonitor(&Record, &b), OSL_OK);
    EXPECT_EQ(cfg_unmonitor(&ReadBack, &b), OSL_NOT_FOUND);
}

// Callbacks that change the registry while a notification is under way.
struct Remover {
    Heard heard;
    std::vector<void*> removeArguments;
};

void RemoveOthers(const cfgKey* key, void* argument) {
    Remover* r = static_cast<Remover*>(argument);
    Record(key, &r->heard);
    // An entry may be this call's own argument. Such a removal runs inside the call it would have
    // to wait for, so it must return without waiting.
    for (void* other : r->removeArguments)
        cfg_unmonitor(&RemoveOthers, other);
}

TEST_F(Monitors, CallbacksMayRemoveMonitorsOfTheSameNotification) {
    Remover first, second, third;
    cfgKey key = Key("app.97.ansi.termno");
    // Newest first: `third` runs first and removes itself and `second`.
    for (Remover* r : {&first, &second, &third}) {
        ASSERT_EQ(cfg_monitor(&key, &RemoveOthers, true, false, r), OSL_OK);
        registered.emplace_back(&RemoveOthers, r);
    }
    third.removeArguments = {&third, &second};
    ASSERT_EQ(PutUint("app.97.ansi.termno", 5), OSL_OK);
    EXPECT_EQ(third.heard.Take().size(), 1u);
    EXPECT_EQ(second.heard.Take().size(), 0u);
    EXPECT_EQ(first.heard.Take().size(), 1u);
    ASSERT_EQ(PutUint("app.97.ansi.termno", 6), OSL_OK);
    EXPECT_EQ(third.heard.Take().size(), 0u);
    EXPECT_EQ(first.heard.Take().size(), 1u);

    // The same in a deferred pass.
    Remover deferredOne, deferredTwo;
    deferredTwo.removeArguments = {&deferredOne, &deferredTwo};
    for (Remover* r : {&deferredOne, &deferredTwo}) {
        ASSERT_EQ(cfg_monitor(&key, &RemoveOthers, true, true, r), OSL_OK);
        registered.emplace_back(&RemoveOthers, r);
    }
    // The puts above left termno uncommitted in the cache, which gives this commit a key to tell
    // of. deferredTwo was registered last, runs first and removes deferredOne before its turn.
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(deferredTwo.heard.Take().size(), 1u);
    EXPECT_EQ(deferredOne.heard.Take().size(), 0u);
}

// A deferred call runs on the committing thread without the lock; a
// removal on another thread meanwhile returns only once the call is over,
// so the argument may be freed after it.
struct Blocking {
    std::mutex lock;
    std::condition_variable changed;
    // The callback sets `entered` and the test sets `release`, both under `lock`, because the
    // waits on `changed` test them. `done` is atomic instead, as the remover reads it without the
    // lock.
    bool entered = false;
    bool release = false;
    std::atomic<bool> done{false};
};

void BlockUntilReleased(const cfgKey* key, void* argument) {
    Blocking* b = static_cast<Blocking*>(argument);
    std::unique_lock<std::mutex> hold(b->lock);
    b->entered = true;
    b->changed.notify_all();
    b->changed.wait(hold, [&] { return b->release; });
    hold.unlock();
    uint32_t value = 0;
    cfg_getUint(key, &value); // the database is free for the callback
    b->done = true;
}

TEST_F(Monitors, RemovalWaitsForADeferredCallOnAnotherThread) {
    auto* blocking = new Blocking;
    cfgKey key = Key("app.97.ansi.termno");
    ASSERT_EQ(cfg_monitor(&key, &BlockUntilReleased, true, true, blocking), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.termno", 5), OSL_OK);

    std::thread committer([] { cfg_commitCache(0); });
    {
        // The removal must start while the callback is inside, so the test waits here until it has
        // entered, at most ten seconds.
        std::unique_lock<std::mutex> hold(blocking->lock);
        ASSERT_TRUE(blocking->changed.wait_for(hold, std::chrono::seconds(10),
                                               [&] { return blocking->entered; }));
    }
    std::atomic<bool> callOverWhenRemoved{false};
    std::thread remover([&] {
        cfg_lock(); // a caller that holds the lock itself
        // The callback still has to get through cfg_getUint, so the wait in here must not keep the
        // database locked, or both threads would stand still.
        EXPECT_EQ(cfg_unmonitor(&BlockUntilReleased, blocking), OSL_OK);
        cfg_unlock();
        // Read before the delete; false would mean that the removal returned while the callback
        // was still running.
        callOverWhenRemoved = blocking->done.load();
        delete blocking; // what the repository does with a registration
    });
    // Give the removal every chance to return too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // Notified under the lock: once the callback is released the
        // removal returns and the condition variable is deleted.
        std::lock_guard<std::mutex> hold(blocking->lock);
        blocking->release = true;
        blocking->changed.notify_all();
    }
    remover.join();
    committer.join();
    EXPECT_TRUE(callOverWhenRemoved);
}

} // namespace
