// The message pop-up: a blocking message box for tasks that have no screen
// of their own. The text is shown alone on the display until a key is
// pressed or ten seconds have passed; the caller waits the whole time.
#pragma once

#include "osl/oslThread.h"

#include <cstdint>
#include <string>

// Shows the text ("\n" separates its lines) and returns once the pop-up
// has gone.
void showMessagePopup(const char* text);

// The shut-down ends every pop-up shown at once, and one asked for after
// it is not shown at all, so that no caller holds the shut-down up for the
// pop-up's ten seconds; the start-up lets them show again.
void messagePopup_SetShuttingDown(bool shuttingDown);

// The pop-up's own thread: a screen "MPop" sized to the text.
class MessagePopupThread : public oslThread {
public:
    explicit MessagePopupThread(const char* text);

    oslStatus Start() override;
    // Waits until the pop-up has gone.
    oslStatus End() override;
    int Main() override;

    // The screen's size for a text: one row per line, one column more than
    // the longest line (at least 2), within the screen limits.
    static void ScreenSize(const std::string& text, int* columns, int* rows);

private:
    std::string text;
};

namespace messagePopup_testing {
// How often and how long apart the pop-up looks for a key (20 x 500 ms).
void SetKeyWait(uint32_t looks, uint32_t milliseconds);
} // namespace messagePopup_testing
