// The session's life: its threads, names, host-link reset, the kill path,
// the screen rebuild and a real telnet server.
#include "ansi_support.h"

#include "rman/RmanTask.h"
#include "win/ScreenRecord.h"
#include "win/input.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

class Session : public SessionWorld {};

TEST_F(Session, NamesItsScreenAndConsoleCommandAfterItsLetter) {
    struct Case {
        const char* id;
        uint32_t code;
        const char* name;
    } cases[] = {{"aFirst", 97, "ansi"}, {"cThird", 99, "ansc"}};
    for (const Case& c : cases) {
        Put("app." + std::to_string(c.code) + ".ansi.termno", 7);
        Put("app." + std::to_string(c.code) + ".host.type", 1);
        PutText("app." + std::to_string(c.code) + ".host.addr", "127.0.0.1");
        Put("app." + std::to_string(c.code) + ".host.port", host.Port());
        StartSession(c.id);
        auto conn = AcceptDirect(7);
        ASSERT_TRUE(conn) << c.id;
        ASSERT_NE(term->Screen(), nullptr);
        EXPECT_EQ(UnderScreen([](ScreenRecord& s) { return std::string(s.id, 4); }), c.name);
        EXPECT_EQ(UnderScreen([](ScreenRecord& s) {
                      return std::string(s.title, strnlen(s.title, sizeof s.title));
                  }),
                  c.id + 1);

        log->Clear();
        ASSERT_EQ(console->DispatchLine(std::string(c.name) + " d7"), OSL_OK);
        EXPECT_TRUE(WaitUntil([&] { return term->TraceBits() == 7; }));
        console->DispatchLine(std::string(c.name) + " help");
        EXPECT_TRUE(WaitUntil([&] {
            return log->Contains("ANSI commands:\n") &&
                   log->Contains("  - d[l]:   Set debugging level (7)\n");
        }));
        console->DispatchLine(std::string(c.name) + " d");
        EXPECT_TRUE(WaitUntil([&] { return term->TraceBits() == 0; }));
        StopSession();
        Put("app." + std::to_string(c.code) + ".ansi.termno", 1);
        // Gone with the session: the console no longer knows the name.
        EXPECT_EQ(console->DispatchLine(std::string(c.name) + " d1"), OSL_NOT_FOUND);
    }
}

TEST_F(Session, EndStopsEveryThreadAndClosesTheLink) {
    Configure(9);
    StartSession();
    auto direct = AcceptDirect(9);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(
        WaitUntil([&] { return term->HostThreadRunning() && term->KeyboardThreadRunning(); }));
    ASSERT_EQ(term->End(), OSL_OK);
    EXPECT_EQ(term->State(), ANSI_STATE_ENDED);
    EXPECT_FALSE(term->HostThreadRunning());
    EXPECT_FALSE(term->KeyboardThreadRunning());
    EXPECT_TRUE(direct->Connection().WaitClosed());
    EXPECT_TRUE(log->Contains("a>ANSITerm::Main: Main Thread ending\n"));
    // Settings changed after the end reach nobody.
    Put("app.97.ansi.screen.rownum", 30);
}

TEST_F(Session, KillFromTheHostThreadUnwindsItAndEndsTheSession) {
    Configure(9);
    recorded().onChar = [](ANSITerm& t, int c) {
        if (c == 'K') t.KillAllThreads();
    };
    StartSession();
    auto direct = AcceptDirect(9);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(direct->SendH(B("K")));
    ASSERT_TRUE(WaitEnded(*term));
    EXPECT_TRUE(log->Contains("a>KillAllThreads: Called from Host Thread\n")) << log->Text();
    EXPECT_TRUE(log->Contains("a>HostThread::Exit: Host Thread ending\n"));
    EXPECT_TRUE(log->Contains("a>KeyboardThread::Exit: Keyboard Thread ending\n"));
    EXPECT_TRUE(direct->Connection().WaitClosed());
}

TEST_F(Session, AFailedConnectEndsTheSessionFromItsOwnThread) {
    Put("app.97.ansi.termno", 9); // no host configured for it elsewhere: the open
    Put("app.97.host.type", 7);   // of an unknown host type is refused
    StartSession();
    ASSERT_TRUE(WaitEnded(*term));
    EXPECT_TRUE(log->Contains("a>rinit: Failed to connect to Rman terminal 9\n")) << log->Text();
    EXPECT_TRUE(log->Contains("a>KillAllThreads: Called from Main Thread\n"));
}

TEST_F(Session, HostResetMakesAFreshSessionAndReopensWithTheNewTerminalNumber) {
    Configure(5);
    StartSession();
    auto first = AcceptDirect(5);
    ASSERT_TRUE(first);
    // The number changes while running: the link keeps the one it opened with.
    Put("app.97.ansi.termno", 6);
    ASSERT_TRUE(WaitUntil([&] { return Current().termNo == 6; }));
    EXPECT_EQ(term->LinkTermNo(), 5);

    ASSERT_TRUE(first->SendType('A', {}));
    EXPECT_TRUE(first->Connection().WaitClosed());
    auto second = AcceptDirect(6);
    ASSERT_TRUE(second);
    EXPECT_TRUE(WaitUntil([&] { return term->LinkTermNo() == 6; })); // set once Open returns
    EXPECT_EQ(UnderSession([&] { return term->SessionCount(); }), 1);
    // The host thread still runs on the new link.
    ASSERT_TRUE(second->SendH(B("after")));
    EXPECT_TRUE(recorded().WaitForChars(u"after"));
}

TEST_F(Session, RebuildEndsTheKeyboardThreadWhileItWaitsForTheMutex) {
    Configure(5);
    // The keyboard thread takes a key and then needs the session mutex,
    // which the host thread holds while it rebuilds the screen.
    recorded().onChar = [](ANSITerm& t, int c) {
        if (c != 'R') return;
        const uint16_t key = 'x';
        scr_putkeys(&key, 1, t.Screen());
        InputQueue* queue = &t.Screen()->input;
        WaitUntil([&] {
            inq_Lock(queue);
            const bool pending = inq_Pending(queue);
            inq_Unlock(queue);
            return !pending;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // As a reset does: a session made from the template, then the screen.
        t.CurrentSession()->params = t.Template();
        t.BuildScreen(t.Name(), 0);
    };
    StartSession();
    auto direct = AcceptDirect(5);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(WaitUntil([&] { return recorded().keyboardRuns == 1; }));
    Put("app.97.ansi.screen.rownum", 30);
    ASSERT_TRUE(WaitUntil([&] { return term->RebuildPending(); }));
    auto rows = [&] { return UnderScreen([](ScreenRecord& s) { return s.rows; }); };
    EXPECT_EQ(rows(), 24); // not before the rebuild

    ASSERT_TRUE(direct->SendH(B("R")));
    EXPECT_TRUE(WaitUntil([&] { return rows() == 30 && !term->RebuildPending(); })) << log->Text();
    // A new keyboard thread came up on the rebuilt screen.
    EXPECT_TRUE(WaitUntil([&] { return recorded().keyboardRuns == 2; }));
    EXPECT_TRUE(log->Contains("a>KeyboardThread::Exit: Keyboard Thread ending\n"));
}

TEST_F(Session, RebuildsInQuickSuccessionLeaveAKeyboardThread) {
    Configure(5);
    // Each rebuild ends the keyboard thread and asks the session thread to
    // start a new one; the next rebuild (a column switch and a reset in one
    // host message) may end that one while it is still being started.
    recorded().onChar = [](ANSITerm& t, int c) {
        if (c != 'R') return;
        for (int i = 0; i < 1000; ++i) {
            t.CurrentSession()->params.rows = uint16_t(i % 2 == 0 ? 25 : 24);
            t.SetRebuild();
            t.BuildScreen(t.Name(), 0);
            // The next rebuild comes as the start begins (a spin: a sleep
            // would miss the moment).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!t.KeyboardThreadRunning() && std::chrono::steady_clock::now() < until) {
            }
        }
    };
    StartSession();
    auto direct = AcceptDirect(5);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(WaitUntil([&] { return recorded().keyboardRuns == 1; }));
    ASSERT_TRUE(direct->SendH(B("R.")));
    ASSERT_TRUE(recorded().WaitForChars(u"R."));
    // The keys still reach the host.
    ASSERT_TRUE(WaitUntil([&] { return term->KeyboardThreadRunning(); })) << log->Text();
    const uint16_t key = 'k';
    ASSERT_EQ(scr_putkeys(&key, 1, term->Screen()), 1);
    Bytes sent;
    ASSERT_TRUE(direct->NextR(&sent));
    EXPECT_EQ(sent, B("k"));
}

// --- A real telnet server ----------------------------------------------------

TEST_F(Session, TalksToARealTelnetServer) {
    if (access(TELNETD, X_OK) != 0) GTEST_SKIP() << TELNETD << " is not installed";
    Configure(8, 0);
    StartSession();
    auto conn = host.Accept(10000);
    ASSERT_TRUE(conn);
    const bool asRoot = geteuid() == 0;
    // Without root the login program cannot work: cat echoes instead.
    pid_t server = StartTelnetServer(conn->Fd(), asRoot ? nullptr : "/bin/cat");
    conn.reset();
    if (server == 0) GTEST_SKIP() << TELNETD << " could not be started";
    if (asRoot) {
        EXPECT_TRUE(recorded().WaitForChars(u"login: ", 20000)) << log->Text();
    } else {
        const uint16_t keys[] = {'e', 'c', 'h', 'o', '-', 'm', 'e', '\r'};
        scr_putkeys(keys, 8, term->Screen());
        EXPECT_TRUE(recorded().WaitForChars(u"echo-me", 20000));
    }
    StopSession();
    StopTelnetServer(server);
}

} // namespace
