// The console application as the device start-up makes it (application
// type 7), with the presentation manager running: its screen is seen
// through the manager's "PMGR s<id>" dump, typed on the screen itself.
#include "console_screen.h"

#include "OpenApps/apps/ConsoleApplication.h"
#include "cfg/cfg.h"
#include "startup/Startup.h"
#include "view/KeyboardMgr.h"
#include "view/PresentationMgr.h"

#include <gtest/gtest.h>

namespace {

class StartedConsole : public ::testing::Test, public ConsoleView {
protected:
    void SetUp() override {
        oslStatus st = 1;
        keyboard = KeyboardMgr::Instance(&st); // the window makes it
        ASSERT_EQ(st, OSL_OK);
        manager = PresentationMgr::Instance(&st);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->Start(), OSL_OK);
        apps_InstallConsoleApplication();
        startup_testing::SetPause(1);
    }
    void TearDown() override {
        delete list;
        startup_SetAppMaker(APP_CONSOLE, nullptr);
        startup_testing::SetPause(500);
        manager->End();
        delete manager;
        delete keyboard;
        cfg_rollbackCache(0);
    }
    static void Put(const char* key, uint32_t value) {
        cfgKey k{};
        ASSERT_EQ(cfg_putUint(cfg_stringToKey(&k, key), value), OSL_OK) << key;
    }

    KeyboardMgr* keyboard = nullptr;
    PresentationMgr* manager = nullptr;
    StartupApps* list = nullptr;
};

TEST_F(StartedConsole, TheApplicationListMakesItAndItsScreenDumpsThroughPmgr) {
    Put("app.2.type", APP_CONSOLE);
    cfgKey name{};
    ASSERT_EQ(cfg_putAsciiString(cfg_stringToKey(&name, "app.2.name"), "Debug"), OSL_OK);
    oslStatus st = 1;
    list = new StartupApps(&st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_NE(list->Slot(2), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return scrreg_Find("Cnsl", &screen) == OSL_OK; }));
    ASSERT_TRUE(WaitForRow("Connection to console task succeeded."));
    ASSERT_TRUE(WaitForRow(" >"));

    // The manager's dump goes to the log; its closing line to the console,
    // which is this screen.
    LogCapture log;
    Type("PMGR sCnsl\r");
    ASSERT_TRUE(WaitForRow("Done."));
    const std::string dump = log.Text();
    EXPECT_NE(dump.find("    id: Cnsl\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("    title: Debug\n"), std::string::npos);
    EXPECT_NE(dump.find("    rows: 60\n    columns: 132\n"), std::string::npos);
    EXPECT_NE(dump.find("            text: Connection to console task succeeded.\n"),
              std::string::npos);
    EXPECT_NE(dump.find("            text:  >PMGR sCnsl\n"), std::string::npos);
}

} // namespace
