// An ANSI application configured through the configuration database is
// made and started by the start-up's application list, and ended with it.
#include "OpenApps/ansi/ANSIApplication.h"
#include "ansi_support.h"
#include "startup/Startup.h"

#include <gtest/gtest.h>

namespace {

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
