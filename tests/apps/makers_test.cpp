// The start-up's makers of the built-in programs: each makes its task,
// which shows its screen, and ends when asked.
#include "OpenApps/apps/BuiltInMakers.h"
#include "OpenApps/apps/Calculator.h"
#include "OpenApps/apps/CustomCharacters.h"
#include "apps_support.h"
#include "win/scrRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Runs the built-in programs through the makers the start-up would use, looking in the screen
// registry to see them come and go. Each program is made, started, awaited by its screen id, ended
// and deleted, in that order. The tool factories are then checked against the shared instances,
// and the registrations are cleared again so that they do not outlive the test.
bool ScreenExists(const char* id) {
    ScreenRecord* screen = nullptr;
    return scrreg_Find(id, &screen) == OSL_OK;
}

TEST(BuiltInMakers, EachTypeMakesItsProgram) {
    LoadResourceData();
    apps_InstallBuiltInMakers();
    const struct {
        uint32_t type;
        const char* screen;
    } programs[] = {{APP_LUMARET, "Lumr"}, {APP_MAPTEST, "MapT"}, {APP_FONTDEMO, "Font"},
                    {APP_SHOWDEMO, "Show"}};
    for (const auto& p : programs) {
        StartupAppMaker maker = startup_AppMaker(p.type);
        ASSERT_NE(maker, nullptr) << p.type;
        StartupAppRequest request{3, p.type, "Demo", 0};
        oslStatus st = 1;
        oslThread* program = maker(request, &st);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(program->Start(), OSL_OK);
        bool shown = false;
        // The screen appears some time after Start returns, so it is polled for at most 500 times
        // 10 ms, about five seconds.
        for (int i = 0; i < 500 && !shown; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            shown = ScreenExists(p.screen);
        }
        EXPECT_TRUE(shown) << p.screen;
        EXPECT_EQ(program->End(), OSL_OK) << p.screen;
        // Checked without waiting: by the time End returns, the screen must already be out of the
        // registry.
        EXPECT_FALSE(ScreenExists(p.screen));
        delete program;
    }
    for (uint32_t type : {APP_ANSI, APP_KOVA, APP_CONSOLE})
        EXPECT_EQ(startup_AppMaker(type), nullptr) << type; // made elsewhere

    oslStatus st = 1;
    EXPECT_EQ(startup_ToolFactory(STARTUP_TOOL_CALCULATOR)(&st), Calculator::Instance());
    EXPECT_EQ(st, OSL_OK);
    EXPECT_EQ(startup_ToolFactory(STARTUP_TOOL_CUSTOMCHARS)(&st), CustomCharacters::Instance(5));
    for (uint32_t type : {APP_LUMARET, APP_MAPTEST, APP_FONTDEMO, APP_SHOWDEMO})
        startup_SetAppMaker(type, nullptr);
    startup_SetToolFactory(STARTUP_TOOL_CUSTOMCHARS, nullptr);
    startup_SetToolFactory(STARTUP_TOOL_CALCULATOR, nullptr);
}

} // namespace
