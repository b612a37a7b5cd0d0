// The pop-up calculator: a task of its own with the 25 x 6 screen "Calc",
// called over any application with its hot key 0xE07D, used with the
// keypad or by tapping its buttons; its "APP" button types the result into
// the application underneath.
#pragma once

#include "OpenApps/apps/AppThread.h"
#include "OpenApps/apps/CalcCore.h"
#include "startup/StartupServices.h"

class Calculator : public AppThread, public StartupService {
public:
    enum { COLUMNS = 25, ROWS = 6 };

    // The one calculator, made on the first call.
    static Calculator* Instance();
    ~Calculator() override;

    oslStatus Start() override { return AppThread::Start(); }
    // Wakes the thread with the hot key.
    oslStatus End() override { return AppThread::End(); }
    int Main() override;

    // On the calling task's screen: the 26 buttons, and the display.
    static void DrawButtons();
    static void DrawDisplay(const CalcCore& core);
    // The key of the button at (column, row), or 0.
    static uint16_t ButtonAt(int column, int row);

private:
    Calculator();
    void Run();
    oslStatus Wake() override;
};
