// A session connected to a TCP-direct test host under the real
// presentation manager: the host's text is on the session's screen as the
// console command "PMGR s<id>" dumps it.
#include "../view/presentation_support.h"
#include "ansi_support.h"

#include "rman/RmanTask.h"
#include "text/resData.h"

#include <gtest/gtest.h>

namespace {

using namespace pmgrtest;

// Runs a session under the presentation manager and follows the host's text from the TCP link to
// the screen and on into the console's dump, read through a pseudo-terminal. TearDown() ends the
// session first, then the repository task, then the base fixture's world.
class SessionUnderPresentation : public PresentationTest {
protected:
    void TearDown() override {
        term.reset();
        oslStatus st;
        delete RmanTask::Instance(&st);
        PresentationTest::TearDown();
    }
    // What the console shows until `text` has come (or the deadline).
    std::string ConsoleUntil(const std::string& text) {
        std::string got;
        // Passing the deadline is no failure here: what came so far is returned, and the caller's
        // checks fail and show it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
            got += Pty::Receive(pty.master, 1);
        return got;
    }

    LowPortHost host;
    std::unique_ptr<ANSITerm> term;
};

TEST_F(SessionUnderPresentation, TheHostsTextIsInTheScreenDump) {
    res_UseFile(ORVALIS_QILDATA);
    ASSERT_EQ(ini_chs(), OSL_OK);
    rman_SetSettings(nullptr);
    // The settings must be stored before the terminal is made and started, as they tell it where
    // to connect.
    SessionWorld::Put("app.97.ansi.termno", 7);
    SessionWorld::Put("app.97.host.type", 1);
    SessionWorld::PutText("app.97.host.addr", "127.0.0.1");
    SessionWorld::Put("app.97.host.port", host.Port());
    ansi_SetInterpreterFactory(nullptr);
    oslStatus st = OSL_OK;
    term = std::make_unique<ANSITerm>(&st, "aSession");
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(term->Start(), OSL_OK);
    auto conn = host.Accept(10000);
    ASSERT_TRUE(conn);
    DirectHost direct(std::move(conn));
    Frame greeting;
    ASSERT_TRUE(direct.Next(&greeting, 10000));

    ASSERT_TRUE(direct.SendH(B("\x1b[2;3HShown by the host")));
    ASSERT_TRUE(WaitUntil([&] {
        // The session's mutex is taken before the screen's lock, and the screen may still be null
        // at this point.
        oslLockGuard hold(term->Mutex());
        ScreenRecord* s = term->Screen();
        if (s == nullptr) return false;
        ScreenLock lock(s);
        // Row 2 is lines[1]. Text from column 3 leaves two blank cells before its 17 characters,
        // so 19 cells are used.
        return line_UsedLength(&s->active->lines[1]) == 19;
    }));
    // The argument is "s" followed by the id "ansi".
    pty.Send("PMGR sansi\r");
    const std::string dump = ConsoleUntil("Done.");
    EXPECT_NE(dump.find("id: ansi"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Shown by the host"), std::string::npos) << dump;
}

} // namespace
