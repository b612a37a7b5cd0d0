/*
 * Checks the contracts of a re-entrant mutex, a counting and a binary semaphore, and two tables of
 * numbered locks. Where blocking matters, a second thread or a timed wait makes it visible, and an
 * atomic flag or counter carries the result back to the test's thread. The numbered-lock test
 * fills both tables to their limit and then deletes every slot, so that it leaves none of them in
 * use.
 */
#include "osl/oslLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Polls `done` for up to ten seconds; generous so a slow machine passes.
template <class F> bool Eventually(F done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, which the loop itself does not check.
    return done();
}

TEST(Mutex, IsReentrantAndExclusive) {
    oslStatus st = 1;
    std::unique_ptr<oslMutex> m(oslMutex::Create(&st));
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(m->Lock(), OSL_OK);
    ASSERT_EQ(m->Lock(), OSL_OK);
    EXPECT_TRUE(m->IsHeldByCaller());

    std::atomic<bool> got{false};
    std::thread other([&] {
        EXPECT_FALSE(m->IsHeldByCaller());
        m->Lock();
        got = true;
        m->Unlock();
    });
    // The test thread holds two levels. This drops it to one, so the other thread must still be
    // blocked in Lock; only the second Unlock lets it in.
    m->Unlock();
    // Without this pause the check could pass merely because the other thread had not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got.load()) << "one unlock of two released the mutex";
    m->Unlock();
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(m->Unlock(), OSL_ERROR) << "unlock by a thread that does not hold it";
}

TEST(Mutex, UnlockAllReleasesEveryLevelAndRelockRestoresThem) {
    oslStatus st;
    std::unique_ptr<oslMutex> m(oslMutex::Create(&st));
    m->Lock();
    m->Lock();
    m->Lock();
    // The caller must keep the returned depth, here 3, because RelockAll needs it to rebuild the
    // same nesting.
    uint32_t levels = m->UnlockAll();
    EXPECT_EQ(levels, 3u);
    EXPECT_FALSE(m->IsHeldByCaller());
    // If any level were left, this thread would block in Lock and the join would never return.
    std::thread([&] {
        m->Lock();
        m->Unlock();
    }).join();
    m->RelockAll(levels);
    EXPECT_TRUE(m->IsHeldByCaller());
    // Three successful unlocks followed by a free mutex prove that the restored depth is exactly
    // 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->Unlock(), OSL_OK);
    EXPECT_FALSE(m->IsHeldByCaller());
    EXPECT_EQ(m->UnlockAll(), 0u);
}

TEST(CountingSemaphore, InitialCountThenBlocksUntilSignalled) {
    oslStatus st;
    std::unique_ptr<oslCountingSemaphore> s(oslCountingSemaphore::Create(&st, 2));
    ASSERT_EQ(st, OSL_OK);
    EXPECT_EQ(s->Wait(), OSL_OK);
    EXPECT_EQ(s->Wait(), OSL_OK);
    // The two waits used up the initial count of 2, so a third has nothing to take.
    EXPECT_EQ(s->WaitFor(20), OSL_TIMED_OUT);
    // A signal with nobody waiting raises the count.
    EXPECT_EQ(s->Signal(), OSL_OK);
    EXPECT_EQ(s->Count(), 1u);
    EXPECT_EQ(s->WaitFor(0), OSL_OK);
}

TEST(CountingSemaphore, SignalsBeforeAnyWaiterRunsReleaseOneWaiterEach) {
    oslStatus st;
    std::unique_ptr<oslCountingSemaphore> s(oslCountingSemaphore::Create(&st, 0));
    const int waiters = 6;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&] {
            s->Wait();
            ++released;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Five signals go to six waiters, perhaps before a woken thread has run. None may be lost or
    // merged, so five get through and one stays blocked.
    for (int i = 0; i < waiters - 1; ++i) s->Signal();
    EXPECT_TRUE(Eventually([&] { return released == waiters - 1; }));
    // Eventually returns as soon as the counter reads 5; this pause leaves time for a surplus
    // release to show up as 6.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), waiters - 1) << "a signal released more than one waiter";
    // The sixth waiter needs its own signal before the joins, or the last join would hang.
    s->Signal();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), waiters);
    EXPECT_EQ(s->Count(), 0u);
}

TEST(BinarySemaphore, SignalsCollapseIntoOne) {
    oslStatus st;
    std::unique_ptr<oslBinarySemaphore> s(oslBinarySemaphore::Create(&st));
    ASSERT_EQ(st, OSL_OK);
    s->Signal();
    s->Signal();
    EXPECT_EQ(s->WaitFor(0), OSL_OK);
    EXPECT_EQ(s->WaitFor(10), OSL_TIMED_OUT);
    std::thread t([&] { s->Signal(); });
    // This passes whether the signal comes before or after the wait begins, because a signal with
    // no waiter is remembered.
    EXPECT_EQ(s->Wait(), OSL_OK);
    t.join();
}

TEST(NumberedLocks, SlotsFillLowestFirstAndTablesAreSeparate) {
    int idx[OSL_NUMBERED_SLOTS];
    for (int i = 0; i < OSL_NUMBERED_SLOTS; ++i) {
        ASSERT_EQ(osl_MutexCreate(&idx[i]), OSL_OK);
        EXPECT_EQ(idx[i], i);
    }
    int extra = -1;
    EXPECT_EQ(osl_MutexCreate(&extra), OSL_REACHED_LIMIT);
    // A full table still writes the index: it becomes one past the last valid slot, not the -1 set
    // above.
    EXPECT_EQ(extra, OSL_NUMBERED_SLOTS);
    EXPECT_EQ(osl_MutexDelete(3), OSL_OK);
    EXPECT_EQ(osl_MutexCreate(&extra), OSL_OK);
    EXPECT_EQ(extra, 3);

    // The semaphore table is its own: as many again fit.
    int sems[OSL_NUMBERED_SLOTS];
    for (int i = 0; i < OSL_NUMBERED_SLOTS; ++i) ASSERT_EQ(osl_SemCreate(1, &sems[i]), OSL_OK);
    EXPECT_EQ(osl_SemWait(sems[5]), OSL_OK);
    EXPECT_EQ(osl_SemSignal(sems[5]), OSL_OK);
    EXPECT_EQ(osl_MutexLock(idx[0]), OSL_OK);
    EXPECT_EQ(osl_MutexLock(idx[0]), OSL_OK);
    EXPECT_EQ(osl_MutexUnlock(idx[0]), OSL_OK);
    EXPECT_EQ(osl_MutexUnlock(idx[0]), OSL_OK);

    for (int i = 0; i < OSL_NUMBERED_SLOTS; ++i) {
        EXPECT_EQ(osl_MutexDelete(i), OSL_OK);
        EXPECT_EQ(osl_SemDelete(i), OSL_OK);
    }
    EXPECT_EQ(osl_MutexLock(0), OSL_BAD_PARAMETER) << "a deleted slot is refused";
}

} // namespace
