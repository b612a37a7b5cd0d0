/*
 * Runs short lambdas as threads to check starting, joining, priorities and a thread's exit from
 * inside, then the variable slots kept per thread. The lambdas report through locals captured by
 * reference, so a test has to join, or wait for the exit, before those locals go out of scope. A
 * started thread stays "running" until it is joined or ends itself with ExitSelf. After either, a
 * join is refused.
 */
#include "osl/oslThread.h"
#include "osl/posix/PosixThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

// A thread whose Main runs a function.
template <class F> class FnThread : public oslThread {
public:
    // The name has 25 characters, beyond the 15 that Linux keeps for a thread, so each thread made
    // here also carries an over-long name.
    explicit FnThread(F f, int priority = OSL_PRIORITY_NORMAL)
        : oslThread(priority, 0, "a-rather-long-thread-name"), fn(f) {}
    oslStatus Start() override { return control->StartThread(this); }
    oslStatus End() override { return control->JoinThread(); }
    // The body gets the thread itself, so that it can reach its own Control().
    int Main() override { return fn(this); }

private:
    F fn;
};

template <class F> std::unique_ptr<FnThread<F>> MakeThread(F f, int priority = 2) {
    return std::make_unique<FnThread<F>>(f, priority);
}

TEST(Thread, StartTwiceIsRefusedAndAReturnedMainRunsUntilJoined) {
    std::atomic<bool> ran{false};
    auto t = MakeThread([&](oslThread*) {
        ran = true;
        return 5;
    });
    ASSERT_NE(t->Control(), nullptr);
    EXPECT_FALSE(t->Control()->IsRunning());
    ASSERT_EQ(t->Start(), OSL_OK);
    EXPECT_EQ(t->Start(), OSL_ACCESS_DENIED);
    while (!ran) oslSleep(1);
    // `ran` is set before Main returns. The pause lets Main finish, otherwise the next check could
    // pass just because the body was still at work.
    oslSleep(10);
    EXPECT_TRUE(t->Control()->IsRunning()) << "Main returned but the thread was not joined";
    EXPECT_EQ(t->End(), OSL_OK);
    EXPECT_FALSE(t->Control()->IsRunning());
    EXPECT_EQ(static_cast<PosixThreadControl*>(t->Control())->ExitCode(), 5);
    EXPECT_EQ(t->End(), OSL_ACCESS_DENIED) << "join without a thread";
    // A joined control can start again.
    ran = false;
    EXPECT_EQ(t->Start(), OSL_OK);
    EXPECT_EQ(t->End(), OSL_OK);
}

TEST(Thread, IsCurrentTellsTheThreadApart) {
    // -1 means the body never ran, as opposed to 0 for "not current".
    std::atomic<int> inside{-1};
    auto t = MakeThread([&](oslThread* self) {
        bool cur = false;
        self->Control()->IsCurrent(&cur);
        inside = cur ? 1 : 0;
        return 0;
    });
    // Starts true so that the false expected at the end has to be written by a call.
    bool cur = true;
    EXPECT_EQ(t->Control()->IsCurrent(&cur), OSL_ACCESS_DENIED);
    ASSERT_EQ(t->Start(), OSL_OK);
    EXPECT_EQ(t->Control()->IsCurrent(&cur), OSL_OK);
    EXPECT_FALSE(cur);
    t->End();
    EXPECT_EQ(inside.load(), 1);
}

TEST(Thread, PriorityOutsideTheRangeIsABadParameter) {
    auto t = MakeThread([](oslThread*) { return 0; }, 4);
    // No thread exists after this status, so there is nothing to join.
    EXPECT_EQ(t->Start(), OSL_BAD_PARAMETER);
    EXPECT_FALSE(t->Control()->IsRunning());
}

// Refuses a priority that compares less than normal, which above normal does; idle and normal get
// 0.
int RefuseRaising(int priority) { return priority < OSL_PRIORITY_NORMAL ? EPERM : 0; }

TEST(Thread, ARefusedPriorityStillRunsTheThread) {
    // The setter is shared by all threads of the process. The checks before it is put back are
    // EXPECTs, which carry on after a failure, so the restore is still reached.
    auto previous = PosixThreadControl::SetPrioritySetter(&RefuseRaising);
    std::atomic<bool> ran{false};
    auto t = MakeThread(
        [&](oslThread*) {
            ran = true;
            return 0;
        },
        OSL_PRIORITY_ABOVE_NORMAL);
    // Unlike a bad parameter, this status comes with a running thread that still has to be joined.
    EXPECT_EQ(t->Start(), OSL_SETPRIORITY_FAILED);
    EXPECT_TRUE(t->Control()->IsRunning());
    EXPECT_EQ(t->End(), OSL_OK);
    EXPECT_TRUE(ran.load());
    PosixThreadControl::SetPrioritySetter(previous);

    // Idle needs no privilege.
    auto idle = MakeThread([](oslThread*) { return 0; }, OSL_PRIORITY_IDLE);
    EXPECT_EQ(idle->Start(), OSL_OK);
    EXPECT_EQ(idle->End(), OSL_OK);
}

TEST(Thread, ExitSelfUnwindsAndReleasesTheControl) {
    struct Guard {
        std::atomic<bool>* flag;
        ~Guard() { *flag = true; }
    };
    std::atomic<bool> unwound{false}, after{false};
    auto t = MakeThread([&](oslThread* self) {
        Guard g{&unwound};
        self->Control()->ExitSelf();
        after = true;
        return 0;
    });
    // No join is possible after ExitSelf, so the test polls for both the released control and the
    // destructor of `g`, whichever comes first.
    ASSERT_EQ(t->Start(), OSL_OK);
    while (t->Control()->IsRunning()) oslSleep(1);
    while (!unwound) oslSleep(1);
    EXPECT_FALSE(after.load());
    EXPECT_EQ(t->End(), OSL_ACCESS_DENIED);
    EXPECT_EQ(t->Control()->ExitSelf(), OSL_ACCESS_DENIED) << "only a running thread on itself";
}

TEST(TaskVariables, SlotsPerThread) {
    oslStatus st = 1;
    std::unique_ptr<oslTaskVariables> tv(oslTaskVariables::Create(&st));
    ASSERT_EQ(st, OSL_OK);
    int32_t v = 0;
    EXPECT_EQ(tv->Get(3, &v), OSL_SERVICE_UNAVAILABLE) << "no block yet";
    // Slot 9 is out of range and there is no block either; the status shows which check wins.
    EXPECT_EQ(tv->Get(9, &v), OSL_BAD_PARAMETER) << "slot checked first";
    EXPECT_EQ(tv->Detach(), OSL_SERVICE_UNAVAILABLE);
    ASSERT_EQ(tv->Attach(), OSL_OK);
    // A fresh block has no value in slot 3 until Set; Clear brings that state back.
    EXPECT_EQ(tv->Get(3, &v), OSL_BAD_PARAMETER);
    EXPECT_EQ(tv->Set(3, 42), OSL_OK);
    EXPECT_EQ(tv->Get(3, &v), OSL_OK);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(tv->Set(8, 1), OSL_BAD_PARAMETER);
    EXPECT_EQ(tv->Attach(), OSL_OK) << "second attach keeps the block";
    EXPECT_EQ(tv->Get(3, &v), OSL_OK);
    EXPECT_EQ(v, 42);

    // Another thread has its own block.
    auto t = MakeThread([&](oslThread*) {
        int32_t x = 0;
        EXPECT_EQ(tv->Get(3, &x), OSL_SERVICE_UNAVAILABLE);
        EXPECT_EQ(tv->Attach(), OSL_OK);
        // Same object and same slot as the 42 above, which has to survive this 7.
        EXPECT_EQ(tv->Set(3, 7), OSL_OK);
        return 0;
    });
    t->Start();
    t->End();
    EXPECT_EQ(tv->Get(3, &v), OSL_OK);
    EXPECT_EQ(v, 42);

    EXPECT_EQ(tv->Clear(3), OSL_OK);
    EXPECT_EQ(tv->Get(3, &v), OSL_BAD_PARAMETER);
    EXPECT_EQ(tv->Clear(3), OSL_BAD_PARAMETER);
    EXPECT_EQ(tv->Detach(), OSL_OK);
    EXPECT_EQ(tv->Set(0, 1), OSL_SERVICE_UNAVAILABLE);
}

} // namespace
