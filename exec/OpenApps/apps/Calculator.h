// The pop-up calculator: a task of its own with the 25 x 6 screen "Calc",
// called over any application with its hot key 0xE07D, used with the
// keypad or by tapping its buttons; its "APP" button types the result into
// the application underneath.
#pragma once

#include "OpenApps/apps/CalcCore.h"
#include "osl/oslThread.h"
#include "startup/StartupServices.h"

#include <atomic>

struct ScreenRecord;

class Calculator : public oslThread, public StartupService {
public:
    enum { COLUMNS = 25, ROWS = 6 };

    // The one calculator, made on the first call.
    static Calculator* Instance();
    ~Calculator() override;

    // 17 when the thread runs already.
    oslStatus Start() override;
    // Sets the stop flag, wakes the thread with the hot key and waits.
    oslStatus End() override;
    int Main() override;

    // On the calling task's screen: the 26 buttons, and the display.
    static void DrawButtons();
    static void DrawDisplay(const CalcCore& core);
    // The key of the button at (column, row), or 0.
    static uint16_t ButtonAt(int column, int row);

    bool Ready() const { return ready.load(); }

private:
    Calculator();
    void Run();

    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    std::atomic<ScreenRecord*> screen{nullptr};
};
