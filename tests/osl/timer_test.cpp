/*
 * Checks timers together with the task that receives their expiries. An expiry travels as a
 * message: Receive puts it in the task's queue and Handle runs later in the task's thread. Much
 * can happen in that gap, so the tests stop, restart or delete the timer while expiries wait. They
 * run in real time, polling for what must happen and sleeping several intervals for what must not.
 */
#include "osl/oslTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Counts the expiries it handles; an optional hook runs in the task's
// thread on each one, as a timer owner's handler would.
class TimerTask : public oslTask, public oslTimer::TimeoutMsg::Receiver {
public:
    explicit TimerTask(oslStatus* st) : oslTask(st, OSL_PRIORITY_NORMAL, "TimerTask") {}
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    // The order matters. The running state is stored before the count goes up, because tests wait
    // on the count and then read the state. The hook comes after the count, so it sees 1 on the
    // first expiry. The handler owns the message and deletes it last.
    oslStatus Handle(oslTimer::TimeoutMsg* m) override {
        if (m->timer) runningWhenHandled = m->timer->IsRunning();
        ++expiries;
        if (onExpiry) onExpiry(m->timer);
        delete m;
        return OSL_OK;
    }
    std::atomic<int> expiries{0};
    std::atomic<bool> runningWhenHandled{false};
    // Not guarded by a lock, so tests set it before they start the task.
    std::function<void(oslTimer*)> onExpiry;
};

// Waits up to about 10 s (1000 sleeps of 10 ms). The final load also counts a value that arrived
// during the last sleep.
bool WaitFor(const std::atomic<int>& value, int atLeast) {
    for (int i = 0; i < 1000 && value.load() < atLeast; ++i) oslSleep(10);
    return value.load() >= atLeast;
}

struct TimerFixture : ::testing::Test {
    void SetUp() override {
        oslStatus st = 1;
        task = std::make_unique<TimerTask>(&st);
        ASSERT_EQ(st, OSL_OK);
    }
    // The timer goes first because it was given a raw pointer to the task. Some tests never start
    // the task, hence the check before End.
    void TearDown() override {
        timer.reset();
        if (task->Control()->IsRunning()) task->End();
    }
    void MakeTimer(int mode, uint32_t ms) {
        oslStatus st = 1;
        timer = std::make_unique<oslTimer>(&st, task.get(), mode, ms);
        ASSERT_EQ(st, OSL_OK);
    }
    std::unique_ptr<TimerTask> task;
    std::unique_ptr<oslTimer> timer;
};

TEST_F(TimerFixture, OneShotExpiresOnceAndIsStoppedWhenHandled) {
    MakeTimer(oslTimer::ONE_SHOT, 20);
    task->Start();
    ASSERT_EQ(timer->StartTimer(), OSL_OK);
    ASSERT_TRUE(WaitFor(task->expiries, 1));
    // Five intervals of 20 ms, enough for a second expiry to show up.
    oslSleep(100);
    EXPECT_EQ(task->expiries.load(), 1);
    EXPECT_FALSE(task->runningWhenHandled.load());
    EXPECT_EQ(timer->StopTimer(), OSL_TIMED_OUT);
}

TEST_F(TimerFixture, PeriodicRunsUntilItsOwnerStopsIt) {
    MakeTimer(oslTimer::PERIODIC, 10);
    task->onExpiry = [&](oslTimer* t) {
        // The count already includes this expiry, so the stop happens in the third one.
        if (task->expiries == 3) {
            EXPECT_EQ(t->StopTimer(), OSL_OK);
        }
    };
    task->Start();
    ASSERT_EQ(timer->StartTimer(), OSL_OK);
    ASSERT_TRUE(WaitFor(task->expiries, 3));
    oslSleep(100);
    EXPECT_EQ(task->expiries.load(), 3) << "an expiry arrived after StopTimer";
}

TEST_F(TimerFixture, OneShotRestartedFromItsHandlerExpiresAgain) {
    MakeTimer(oslTimer::ONE_SHOT, 10);
    task->onExpiry = [&](oslTimer* t) {
        // Expiries 1 and 2 restart the timer and the third does not, which makes three in all.
        if (task->expiries < 3) {
            EXPECT_EQ(t->StartTimer(), OSL_OK);
        }
    };
    task->Start();
    timer->StartTimer();
    ASSERT_TRUE(WaitFor(task->expiries, 3));
    oslSleep(60);
    EXPECT_EQ(task->expiries.load(), 3);
}

TEST_F(TimerFixture, StatusesOfStartStopAndSetters) {
    // Ten seconds, so that the timer does not expire while the statuses are checked.
    MakeTimer(oslTimer::ONE_SHOT, 10000);
    EXPECT_EQ(timer->StopTimer(), OSL_TIMED_OUT);
    EXPECT_EQ(timer->SetInterval(0), OSL_BAD_PARAMETER);
    EXPECT_EQ(timer->SetMode(2), OSL_BAD_PARAMETER);
    EXPECT_EQ(timer->SetInterval(5000), OSL_OK);
    EXPECT_EQ(timer->SetMode(oslTimer::PERIODIC), OSL_OK);
    EXPECT_EQ(timer->GetInterval(), 5000u);
    EXPECT_EQ(timer->GetMode(), oslTimer::PERIODIC);
    ASSERT_EQ(timer->StartTimer(), OSL_OK);
    EXPECT_EQ(timer->StartTimer(), OSL_SERVICE_UNAVAILABLE);
    EXPECT_EQ(timer->SetInterval(10), OSL_SERVICE_UNAVAILABLE);
    EXPECT_EQ(timer->SetMode(oslTimer::ONE_SHOT), OSL_SERVICE_UNAVAILABLE);
    EXPECT_EQ(timer->StopTimer(), OSL_OK);
}

TEST_F(TimerFixture, ATimerOfNoIntervalIsRefusedAndNeverRuns) {
    // Two refusals: a valid mode with interval 0, and the unknown mode 2 with a valid 10 ms.
    for (int mode : {int(oslTimer::PERIODIC), 2}) {
        oslStatus st = 0;
        oslTimer t(&st, task.get(), mode, mode == 2 ? 10 : 0);
        EXPECT_EQ(st, OSL_BAD_PARAMETER);
        EXPECT_EQ(t.StartTimer(), OSL_SERVICE_UNAVAILABLE);
        EXPECT_FALSE(t.IsRunning());
    }
}

TEST_F(TimerFixture, ARestartVoidsExpiriesStillQueued) {
    MakeTimer(oslTimer::PERIODIC, 5);
    // The task is not running yet, so expiries pile up in its queue.
    timer->StartTimer();
    for (int i = 0; i < 1000 && task->PendingCount() < 3; ++i) oslSleep(5);
    ASSERT_GE(task->PendingCount(), 3u);
    timer->StopTimer();
    // The timer is running again when the old expiries are handled, so its running state cannot
    // tell them apart. With 60 s to the next expiry, anything counted within 100 ms is an old one.
    timer->SetInterval(60000);
    timer->StartTimer();
    task->Start();
    oslSleep(100);
    EXPECT_EQ(task->expiries.load(), 0) << "a stale expiry reached the handler";
}

TEST_F(TimerFixture, ExpiriesOfADeletedTimerNeverReachTheHandler) {
    MakeTimer(oslTimer::PERIODIC, 5);
    timer->StartTimer();
    for (int i = 0; i < 1000 && task->PendingCount() < 2; ++i) oslSleep(5);
    // The queued messages were made for a timer that is now gone, and Handle would call IsRunning
    // through their pointer.
    timer.reset();
    task->Start();
    oslSleep(50);
    EXPECT_EQ(task->expiries.load(), 0);
}

} // namespace
