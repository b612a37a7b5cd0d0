// Application type 6: the screen demonstration, a slide show of bordered
// windows over an 80 x 40 screen "Show", driven by a 100 ms timer.
#pragma once

#include "OpenApps/apps/SlideShow.h"
#include "osl/oslMessage.h"
#include "osl/oslThread.h"
#include "osl/oslTimer.h"

#include <atomic>
#include <string>

class ShowDemo : public oslThread, public oslReceiver, public oslTimer::TimeoutMsg::Receiver {
public:
    ShowDemo(oslStatus* status, const char* title);
    ~ShowDemo() override;

    oslStatus Start() override;
    // Sets the stop flag and waits; the next tick wakes the thread.
    oslStatus End() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

    bool Ready() const { return ready.load(); }

private:
    std::string title;
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    oslTimer* timer = nullptr;
    SlideShow* show = nullptr;
};
