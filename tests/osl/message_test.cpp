/*
 * Exercises the path of a message through a task: Send passes it to the receiver, Receive posts it
 * to the queue, and Handle consumes it once the task has been started. Ownership follows the
 * status: after a successful Send the receiving side frees the message, after a failed one the
 * sender still has to. A live-object counter shared by the tests exposes leaks, so each test has
 * to bring it back to zero.
 */
#include "osl/oslMessage.h"
#include "osl/oslMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<int> liveMessages{0};

class NumberMsg : public oslMessageOf<NumberMsg> {
public:
    explicit NumberMsg(int v) : value(v) { ++liveMessages; }
    ~NumberMsg() override { --liveMessages; }
    int value;
};

class RecordingTask : public oslTask, public NumberMsg::Receiver {
public:
    explicit RecordingTask(oslStatus* st) : oslTask(st, OSL_PRIORITY_NORMAL, "Recorder") {}
    oslStatus Receive(NumberMsg* m) override { return Post(m); }
    oslStatus Handle(NumberMsg* m) override {
        {
            // Seen copies the list from the test's thread while the task may be running, so both
            // sides take the lock.
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(m->value);
        }
        // A handler may post to its own queue.
        if (m->value == 100) {
            NumberMsg* again = new NumberMsg(101);
            // A refused Send leaves the message with its sender, so it is freed here.
            if (again->Send(this) != OSL_OK) delete again;
        }
        delete m;
        return OSL_OK;
    }
    std::vector<int> Seen() {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }

private:
    std::mutex lock;
    std::vector<int> seen;
};

TEST(Task, MessagesPostedBeforeStartAreHandledInOrder) {
    oslStatus st = 1;
    auto task = std::make_unique<RecordingTask>(&st);
    ASSERT_EQ(st, OSL_OK);
    for (int v : {1, 2, 3}) {
        NumberMsg* m = new NumberMsg(v);
        ASSERT_EQ(m->Send(task.get()), OSL_OK);
    }
    // Nothing is consumed before Start, so all three messages are still queued.
    EXPECT_EQ(task->PendingCount(), 3u);
    ASSERT_EQ(task->Start(), OSL_OK);
    EXPECT_EQ(task->Start(), OSL_SERVICE_UNAVAILABLE);
    NumberMsg* m = new NumberMsg(100);
    ASSERT_EQ(m->Send(task.get()), OSL_OK);
    // The shut-down message queues behind everything sent so far, but the
    // re-post from the handler may land after it; wait for it first.
    while (task->Seen().size() < 5) oslSleep(1);
    EXPECT_EQ(task->End(), OSL_OK);
    EXPECT_EQ(task->Seen(), (std::vector<int>{1, 2, 3, 100, 101}));
    EXPECT_EQ(task->PendingCount(), 0u);
    EXPECT_EQ(task->End(), OSL_SERVICE_UNAVAILABLE);
    EXPECT_EQ(liveMessages.load(), 0);
}

TEST(Task, EndOfANeverStartedTaskIs17AndQueuedMessagesDieWithTheTask) {
    oslStatus st;
    auto task = std::make_unique<RecordingTask>(&st);
    EXPECT_EQ(task->End(), OSL_SERVICE_UNAVAILABLE);
    for (int v = 0; v < 4; ++v) {
        NumberMsg* m = new NumberMsg(v);
        ASSERT_EQ(m->Send(task.get()), OSL_OK);
    }
    EXPECT_EQ(liveMessages.load(), 4);
    // Handle never runs for these four messages, so destroying the task has to free them.
    task.reset();
    EXPECT_EQ(liveMessages.load(), 0);
}

TEST(Task, RestartsAfterEnd) {
    oslStatus st;
    RecordingTask task(&st);
    ASSERT_EQ(task.Start(), OSL_OK);
    ASSERT_EQ(task.End(), OSL_OK);
    EXPECT_TRUE(task.IsStopped());
    ASSERT_EQ(task.Start(), OSL_OK);
    NumberMsg* m = new NumberMsg(9);
    ASSERT_EQ(m->Send(&task), OSL_OK);
    // End must let the queued message be handled before it returns, because Seen is read next
    // without any waiting.
    ASSERT_EQ(task.End(), OSL_OK);
    EXPECT_EQ(task.Seen(), (std::vector<int>{9}));
}

TEST(Message, SendToNobodyStaysWithTheSender) {
    NumberMsg* m = new NumberMsg(1);
    EXPECT_EQ(m->Send(nullptr), OSL_BAD_PARAMETER);
    delete m;
    EXPECT_EQ(liveMessages.load(), 0);
}

} // namespace
