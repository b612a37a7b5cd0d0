// The device start-up and shut-down, and the application list.
//
// system_Startup brings the device software up in a fixed order and
// system_Shutdown takes it down in the reverse order; both run on the
// program's first thread. The application list StartupApps makes the
// parameter editor and the configured applications 1-20, each a task of
// its own, and owns them.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslThread.h"

#include <cstdarg>
#include <cstdint>

class StartupApps {
public:
    enum { SLOTS = 21 }; // 0 the parameter editor, 1-20 the applications

    // Sets the current security level from its default, then makes the
    // editor and the applications, 500 ms apart; the first error ends the
    // list. The status is that error (0 when there was none).
    explicit StartupApps(oslStatus* status);
    // Ends and deletes every task, slot 0 first.
    ~StartupApps();

    StartupApps(const StartupApps&) = delete;
    StartupApps& operator=(const StartupApps&) = delete;

    oslThread* Slot(int i) const { return i >= 0 && i < SLOTS ? slots[i] : nullptr; }

    // " >StartupApps::<context>: <message>\n" to the console.
    static void Report(const char* context, const char* format, ...);

private:
    oslStatus MakeList();
    oslStatus StartupPEdit();
    oslStatus CreateTerminal(int j, uint32_t type);
    oslStatus CreateProgram(int j, uint32_t type, const char* name);

    oslThread* slots[SLOTS] = {};
};

struct StartupInfo {
    // "ansi" or "kova" after the type of application 1, else empty (four
    // zero bytes); read by the view manager.
    char firstAppScreenId[4];
    StartupApps* startupApps;
};
extern StartupInfo startupInfo;

// 0; the repository's status when the configuration cannot be opened:
// that is said on standard error and on the console, what was made is taken
// down again, and the program is to end.
oslStatus system_Startup();
void system_Shutdown();

namespace startup_testing {
// The pause before the editor and before each application (500 ms).
void SetPause(uint32_t milliseconds);
} // namespace startup_testing
