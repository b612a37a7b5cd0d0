// Application type 6: the screen demonstration, a slide show of bordered
// windows over an 80 x 40 screen "Show", driven by a 100 ms timer.
#pragma once

#include "OpenApps/apps/SlideShow.h"
#include "OpenApps/apps/AppThread.h"
#include "osl/oslMessage.h"
#include "osl/oslTimer.h"

#include <string>

class ShowDemo : public AppThread, public oslReceiver, public oslTimer::TimeoutMsg::Receiver {
public:
    ShowDemo(oslStatus* status, const char* title);
    ~ShowDemo() override;

    // 2 without its timer.
    oslStatus Start() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

private:
    std::string title;
    oslTimer* timer = nullptr;
    SlideShow* show = nullptr;
};
