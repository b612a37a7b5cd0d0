// An ANSI application configured through the configuration database is
// made and started by the start-up's application list, and ended with it.
#include "OpenApps/ansi/ANSIApplication.h"
#include "ansi_support.h"
#include "startup/Startup.h"

#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

// Makes the start-up list able to build ANSI sessions: SetUp registers the maker for APP_ANSI and
// sets the start-up pause to zero. Both are set through free functions and are not members of the
// fixture, so TearDown has to undo them itself.
class StartupList : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        startup_testing::SetPause(0);
        startup_SetAppMaker(APP_ANSI, &ansi_MakeApplication);
    }
    void TearDown() override {
        startup_SetAppMaker(APP_ANSI, nullptr);
        startup_testing::SetPause(500);
        SessionWorld::TearDown();
    }
};

TEST_F(StartupList, MakesTheConfiguredSessionAndEndsItWithTheList) {
    Put("app.1.type", APP_ANSI);
    PutText("app.1.name", "Orders");
    Put("app.1.pid", 'c'); // its settings are under app.99
    Put("app.99.ansi.termno", 5);
    Put("app.99.host.type", 1);
    PutText("app.99.host.addr", "127.0.0.1");
    Put("app.99.host.port", host.Port());

    oslStatus st = 1;
    auto apps = std::make_unique<StartupApps>(&st);
    EXPECT_EQ(st, OSL_OK) << log->Text();
    // The cast gives null for an empty slot as well as for an application of another type, so the
    // assertion below covers both.
    auto* session = dynamic_cast<ANSITerm*>(apps->Slot(1));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Letter(), 'c');
    EXPECT_STREQ(session->Name(), "Orders");
    auto link = AcceptDirect(5);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->SendH(B("hello")));
    EXPECT_TRUE(recorded().WaitForChars(u"hello"));

    apps.reset(); // ends and deletes every application
    EXPECT_TRUE(link->Connection().WaitClosed());
    EXPECT_TRUE(log->Contains("c>ANSITerm::Main: Main Thread ending\n"));
}

// A session that finds no room for its screen ends, and says so on the
// console and through the Display Menu's list of applications without one.
TEST_F(StartupList, ASessionWithoutRoomForItsScreenIsListedAsHavingNone) {
    std::promise<void> done;
    // Each helper thread holds a copy of this future, so a single set_value releases them all.
    std::shared_future<void> finish(done.get_future());
    std::vector<std::thread> others;
    int made = 0;
    // Takes screens one at a time, each on its own thread, until makescreen fails. If it never
    // failed, the loop would still end at success number SCRREG_SLOTS + 1.
    for (bool room = true; room;) {
        std::promise<bool> result;
        std::future<bool> got = result.get_future();
        others.emplace_back([finish, result = std::move(result)]() mutable {
            const bool ok = makescreen(10, 2, "Othr", "") == 0;
            // The result must be given before the wait: the loop blocks on it, and the wait ends
            // only after the loop is done.
            result.set_value(ok);
            finish.wait();
            if (ok) scr_Destroy();
            else releasetaskvars();
        });
        room = got.get() && ++made <= SCRREG_SLOTS;
    }
    Configure(5);
    // The first character becomes the session's letter and the rest its name, hence "Orders" in
    // the messages below.
    StartSession("aOrders");
    EXPECT_TRUE(WaitEnded(*term));
    EXPECT_TRUE(log->Contains("makescreen: failed to register screen\n"));
    EXPECT_TRUE(log->Contains("makescreen: no screen for application \"Orders\" (ansi)\n"))
        << log->Text();
    const std::vector<NoScreenNote> missing = scr_ViewsWithoutScreen();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(std::string(missing[0].id, 4), "ansi");
    EXPECT_STREQ(missing[0].title, "Orders");
    // The helpers keep their screens up to here, so the session finds no room. Joining them before
    // this call would block forever.
    done.set_value();
    for (auto& t : others)
        t.join();
    StopSession();
}

// The maker is called directly, without the list. The 27-character name is cut after the "t" of
// "than", its sixteenth character.
TEST(AnsiApplication, TheSessionTakesTheLetterAndAtMostSixteenCharactersOfTheName) {
    const StartupAppRequest request{3, APP_ANSI, "A name of more than sixteen", 'b'};
    oslStatus st = 1;
    std::unique_ptr<oslThread> made(ansi_MakeApplication(request, &st));
    ASSERT_EQ(st, OSL_OK);
    auto* session = dynamic_cast<ANSITerm*>(made.get());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Letter(), 'b');
    EXPECT_STREQ(session->Name(), "A name of more t");
}

} // namespace
