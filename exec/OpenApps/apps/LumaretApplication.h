// Application type 3: the falling-blocks game on its screen "Lumr",
// driven by a 17 ms timer.
#pragma once

#include "OpenApps/apps/LumaretGame.h"
#include "OpenApps/apps/AppThread.h"
#include "osl/oslMessage.h"
#include "osl/oslTimer.h"

#include <string>

class LumaretApplication : public AppThread,
                           public oslReceiver,
                           public oslTimer::TimeoutMsg::Receiver {
public:
    enum { COLUMNS = 26, ROWS = 16, TICK_MS = 17 };

    LumaretApplication(oslStatus* status, const char* title);
    ~LumaretApplication() override;

    // 2 without its timer.
    oslStatus Start() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

    // Draws the game on the calling task's screen: the frame and labels
    // (SetUp), then its state.
    class Board : public LumaretGame::Output {
    public:
        void SetUp();
        void Draw() override;
        void ShowCursor() override;
        void Beep() override;
        void Play(int sound) override;
        LumaretGame* game = nullptr;
    };

private:
    std::string title;
    oslTimer* timer = nullptr;
    LumaretGame* game = nullptr;
};
