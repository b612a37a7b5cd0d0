// The console on a pseudo-terminal mapped as COM1: the test types on the
// master side and reads back exactly what the console writes.
#include "osl/oslConsole.h"
#include "osl/oslLog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using osltest::Pty;

// Collects the console lines delivered to one application name.
class CommandInbox : public ConsoleCommandMsg::Receiver {
public:
    explicit CommandInbox(std::string tag = "") : tag(std::move(tag)) {}
    oslStatus Receive(ConsoleCommandMsg* m) override {
        std::string args;
        m->GetArgs(&args, true);
        std::string entry = tag + m->GetName() + "|" + args;
        delete m;
        // Notified under the lock: the test may destroy the inbox as soon as
        // its wait returns.
        std::lock_guard<std::mutex> g(lock);
        got.push_back(entry);
        changed.notify_all();
        return OSL_OK;
    }
    oslStatus Handle(ConsoleCommandMsg* m) override {
        delete m;
        return OSL_OK;
    }
    std::vector<std::string> WaitFor(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, osltest::kDeadline, [&] { return got.size() >= n; });
        return got;
    }

private:
    std::string tag;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> got;
};

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        setenv("ORVALIS_COM1", pty.path.c_str(), 1);
        oslStatus st = 1;
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        // 115200 8N1, no flow, 20 ms input time-out.
        port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
        ASSERT_EQ(st, OSL_OK);
    }
    void TearDown() override {
        delete console; // closes and deletes the attached port
        unsetenv("ORVALIS_COM1");
    }
    void AttachAndStart() {
        ASSERT_EQ(console->AttachPort(port), OSL_OK);
        ASSERT_EQ(console->Start(), OSL_OK);
        Expect("\r\033[K\r\n >"); // the fresh prompt of the empty line
    }
    // Reads exactly what `expected` holds and compares.
    void Expect(const std::string& expected) {
        EXPECT_EQ(Pty::Receive(pty.master, expected.size()), expected);
    }
    void Type(const std::string& keys) { pty.Send(keys); }

    Pty pty;
    oslConsoleTask* console = nullptr;
    oslSerialPort* port = nullptr;
};

TEST_F(Console, OutputLinesAreFramedAndRedrawThePrompt) {
    AttachAndStart();
    struct {
        const char* text;
        const char* wire;
    } cases[] = {
        {"abc", "\r\033[Kabc\r\n >"},
        {"a\nb\n", "\r\033[Ka\r\nb\r\n >"},
        {"", "\r\033[K\r\n >"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(oslConsoleTask::Printf(console, "%s", c.text), OSL_OK);
        Expect(c.wire);
    }
    // A half-typed line reappears under the output, cursor where it was.
    Type("xyz\033[D\033[D");
    Expect("xyz\033[D\033[D");
    oslConsoleTask::Printf(console, "n=%d", 5);
    Expect("\r\033[Kn=5\r\n >xyz\033[2D");
}

// A port slower than the lines (nothing reads the pseudo-terminal here):
// the lines beyond the bound are dropped and counted, a line says how many,
// and End does not wait for all that is left.
TEST_F(Console, OutputBeyondTheBoundIsDroppedAndCounted) {
    // A write that stalls gives up after 200 ms here.
    delete port;
    oslStatus st = 1;
    port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 200, 256, 0, &st);
    ASSERT_EQ(st, OSL_OK);
    AttachAndStart();
    const std::string text(200, 'x');
    auto flood = [&] {
        unsigned long dropped = 0;
        for (int i = 0; i < 12000; ++i) {
            const oslStatus st = oslConsoleTask::Printf(console, "%s", text.c_str());
            if (st == OSL_OUT_OF_SPACE)
                ++dropped;
            else
                EXPECT_EQ(st, OSL_OK);
        }
        return dropped;
    };
    const unsigned long dropped = flood();
    EXPECT_GT(dropped, 0u);
    EXPECT_LE(console->PendingCount(),
              oslConsoleTask::OUTPUT_BOUND / (text.size() + 2 + oslConsoleTask::LINE_COST) + 1);
    // Read, what waited arrives and then the note.
    const std::string note = "s>Console: " + std::to_string(dropped) + " lines dropped\r\n";
    std::string seen;
    auto end = std::chrono::steady_clock::now() + 3 * osltest::kDeadline;
    while (seen.find(note) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[1 << 16];
        const ssize_t n = read(pty.master, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, size_t(n));
    }
    EXPECT_NE(seen.find(note), std::string::npos) << seen.substr(seen.size() - 200);

    // Full again, and nothing reads: End still returns.
    flood();
    std::promise<oslStatus> ended;
    std::future<oslStatus> result = ended.get_future();
    std::thread([&] { ended.set_value(console->End()); }).detach();
    if (result.wait_for(3 * osltest::kDeadline) != std::future_status::ready) {
        fprintf(stderr, "End waited for the console's output\n");
        std::_Exit(1); // the ending thread cannot be got back
    }
    EXPECT_EQ(result.get(), OSL_OK);
}

// A port that waits for room without limit (output time-out 0) while
// nothing reads: End still returns, though a write is waiting when it comes.
TEST_F(Console, EndDoesNotWaitForAWriteThatFindsNoRoom) {
    delete port;
    oslStatus st = 1;
    port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 0, 256, 0, &st);
    ASSERT_EQ(st, OSL_OK);
    AttachAndStart();
    // Far more than the pseudo-terminal holds: the console thread waits.
    const std::string text(64 * 1024, 'y');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(oslConsoleTask::Printf(console, "%s", text.c_str()), OSL_OK);
    std::promise<oslStatus> ended;
    std::future<oslStatus> result = ended.get_future();
    std::thread([&] { ended.set_value(console->End()); }).detach();
    if (result.wait_for(3 * osltest::kDeadline) != std::future_status::ready) {
        fprintf(stderr, "End waited for a write with no room\n");
        std::_Exit(1); // the ending thread cannot be got back
    }
    EXPECT_EQ(result.get(), OSL_OK);
}

TEST_F(Console, ServiceLogLinesReachTheConsoleOnceItExists) {
    AttachAndStart();
    osl_Log("s>COM%d: %s\n", 3, "read error");
    Expect("\r\033[Ks>COM3: read error\r\n >");
}

TEST_F(Console, WithoutAPortOutputIsDropped) {
    EXPECT_EQ(oslConsoleTask::Printf(console, "%s", "lost"), OSL_OK);
    EXPECT_EQ(console->PendingCount(), 0u);
    int number = 0;
    EXPECT_EQ(console->PortNumber(&number), OSL_NOT_CONFIGURED);
    delete port;
}

TEST_F(Console, LinesGoToTheRegisteredTaskByTheirFirstWord) {
    CommandInbox cfg;
    ASSERT_EQ(console->Register("cfg", true, &cfg), OSL_OK);
    AttachAndStart();
    int number = 0;
    EXPECT_EQ(console->PortNumber(&number), OSL_OK);
    EXPECT_EQ(number, 1);
    Type("cfg  show   all  \r");
    Expect("cfg  show   all  \r\n >");
    EXPECT_EQ(cfg.WaitFor(1), std::vector<std::string>{"cfg|show   all"});
    // Unknown names go nowhere; the prompt still comes back.
    Type("nosuch x\r");
    Expect("nosuch x\r\n >");
}

TEST_F(Console, RegistrationRules) {
    CommandInbox first("1:"), second("2:"), third("3:");
    EXPECT_EQ(console->Register("mapt", false, &first), OSL_OK);
    EXPECT_EQ(console->Register("mapt", false, &second), OSL_OK);
    EXPECT_EQ(console->Register("mapt", true, &third), OSL_ACCESS_DENIED);
    // Newest first.
    console->DispatchLine("mapt go");
    EXPECT_EQ(first.WaitFor(1), std::vector<std::string>{"1:mapt|go"});
    EXPECT_EQ(second.WaitFor(1), std::vector<std::string>{"2:mapt|go"});

    CommandInbox old("old:"), fresh("new:");
    EXPECT_EQ(console->Register("PMGR", true, &old), OSL_OK);
    EXPECT_EQ(console->Register("PMGR", true, &fresh), OSL_OK);
    console->DispatchLine("  PMGR  k 1  ");
    EXPECT_EQ(fresh.WaitFor(1), std::vector<std::string>{"new:PMGR|k 1"});
    EXPECT_EQ(console->Unregister(&fresh), OSL_OK);
    EXPECT_EQ(console->Unregister(&fresh), OSL_NOT_FOUND);
    EXPECT_EQ(console->DispatchLine("PMGR k"), OSL_NOT_FOUND);

    // A name longer than 31 characters is cut; the rest of the word goes.
    CommandInbox longName;
    std::string name31(31, 'n');
    console->Register(name31.c_str(), true, &longName);
    console->DispatchLine(name31 + "TAIL arg");
    EXPECT_EQ(longName.WaitFor(1), std::vector<std::string>{name31 + "|arg"});

    // Registered under the cut form too: replacing a longer name again
    // replaces it, and only the newest receiver gets its lines.
    CommandInbox before("before:"), after("after:");
    std::string name40(40, 'm');
    EXPECT_EQ(console->Register(name40.c_str(), true, &before), OSL_OK);
    EXPECT_EQ(console->Register(name40.c_str(), true, &after), OSL_OK);
    console->DispatchLine(name40 + " x");
    EXPECT_EQ(after.WaitFor(1), std::vector<std::string>{"after:" + name40.substr(0, 31) + "|x"});
    EXPECT_EQ(console->Unregister(&before), OSL_NOT_FOUND);
    delete port;
}

TEST_F(Console, AnEmptyLineListsTheNames) {
    AttachAndStart();
    Type(" \r");
    Expect(
        " \r\n >\r\033[K\r\nApplication Names ...\r\n >\r\033[K    No Applications found.\r\n >");
    CommandInbox a, b;
    console->Register("mapt", false, &a);
    console->Register("mapt", false, &b);
    console->Register("cfg", true, &a);
    Type("\r");
    Expect("\r\n >\r\033[K\r\nApplication Names ...\r\n >\r\033[Kmapt\r\n >\r\033[Kcfg\r\n >");
}

TEST_F(Console, LineEditingOverwriteInsertAndErase) {
    CommandInbox t;
    console->Register("t", true, &t);
    AttachAndStart();
    // Overwrite: t a b, left, X -> "t aX".
    Type("t ab\033[DX\r");
    Expect("t ab\033[DX\r\n >");
    // Insert mode (ESC [ B toggles): t a b, left, X -> "t aXb".
    Type("\033[Bt ab\033[DX\r");
    Expect("t ab\033[DX\0337b\0338\r\n >");
    // Erase at the end and inside the line (DEL and BS).
    Type("t abc\x7f");
    Expect("t abc\b \b");
    Type("\033[D\b\r");
    Expect("\033[D\b\0337b \0338\r\n >");
    EXPECT_EQ(t.WaitFor(3), (std::vector<std::string>{"t|aX", "t|aXb", "t|b"}));
    // Ctrl-C drops the line.
    Type("t gone\x03");
    Expect("t gone^C\r\n >");
}

TEST_F(Console, HistoryRecallsTheLastLine) {
    CommandInbox t;
    console->Register("t", true, &t);
    AttachAndStart();
    Type("\033[Az"); // nothing entered yet: the arrow does nothing
    Expect("z");
    Type("\x15");
    Expect("^U\r\n >");
    Type("t one\r");
    Expect("t one\r\n >");
    Type("\033[A\r");
    Expect("\r\033[K >t one\r\n >");
    EXPECT_EQ(t.WaitFor(2), (std::vector<std::string>{"t|one", "t|one"}));
}

TEST_F(Console, TheTypedLineIsCapped) {
    CommandInbox t;
    console->Register("t", true, &t);
    AttachAndStart();
    std::string keys = "t " + std::string(oslConsoleTask::MAX_LINE + 50, 'k');
    Type(keys);
    Expect(keys.substr(0, oslConsoleTask::MAX_LINE));
    Type("\r");
    Expect("\r\n >");
    auto got = t.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), std::string("t|").size() + oslConsoleTask::MAX_LINE - 2);
}

TEST_F(Console, DetachWhileRunningLeavesThePortToItsOwner) {
    AttachAndStart();
    EXPECT_EQ(console->AttachPort(port), OSL_SERVICE_UNAVAILABLE) << "attach while running";
    EXPECT_EQ(console->DetachPort(), OSL_OK);
    uint32_t mode = 0;
    EXPECT_EQ(port->GetOpenMode(&mode), OSL_ACCESS_DENIED) << "the port was closed";
    EXPECT_EQ(oslConsoleTask::Printf(console, "%s", "after"), OSL_OK);
    EXPECT_EQ(console->End(), OSL_OK);
    delete port;
}

// Stands for the console's loop taking its ShutdownMsg: ends the loop on
// the console thread, then holds that thread until a detach was asked for
// (or has returned), so the detach falls between the loop's end and the join.
class EndLoopThenHold : public oslMessage {
public:
    EndLoopThenHold(oslConsoleTask* c, std::shared_ptr<std::atomic<int>> s)
        : console(c), state(std::move(s)) {}
    oslStatus Dispatch() override {
        static_cast<ShutdownMsg::Receiver*>(console)->Handle(new ShutdownMsg);
        *state = 1; // the loop is over
        auto end = std::chrono::steady_clock::now() + osltest::kDeadline;
        while (*state < 3 && console->PendingCount() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delete this;
        return OSL_OK;
    }

private:
    oslConsoleTask* console;
    std::shared_ptr<std::atomic<int>> state;
};

TEST_F(Console, DetachBetweenTheLoopsEndAndTheJoinReturns) {
    AttachAndStart();
    // 0 start, 1 loop over, 2 detach asked, 3 detach returned.
    auto state = std::make_shared<std::atomic<int>>(0);
    ASSERT_EQ(console->Post(new EndLoopThenHold(console, state)), OSL_OK);
    auto end = std::chrono::steady_clock::now() + osltest::kDeadline;
    while (*state < 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(*state, 1);
    oslConsoleTask* c = console;
    // Detached: a detach that never returns must not hold the test.
    std::thread([c, state] {
        *state = 2;
        c->DetachPort();
        *state = 3;
    }).detach();
    end = std::chrono::steady_clock::now() + osltest::kDeadline;
    while (*state < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(*state, 3) << "DetachPort did not return";
    uint32_t mode = 0;
    EXPECT_EQ(port->GetOpenMode(&mode), OSL_ACCESS_DENIED) << "the port was closed";
    EXPECT_EQ(console->End(), OSL_OK);
    delete port;
}

} // namespace
