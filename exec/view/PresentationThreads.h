// The presentation manager's refresh and idle threads.
#pragma once

#include "view/PresentationMgr.h"

#include "osl/oslTimer.h"

#include <atomic>

// Has the view manager redraw the changed panes at every expiry of its
// 100 ms timer, bound to the "PMGR" screen (the view code needs a current
// screen).
class PresentationMgr::ThreadRefresh : public oslReceiver,
                                       public oslThread,
                                       public ShutdownMsg::Receiver,
                                       public oslTimer::TimeoutMsg::Receiver {
public:
    ThreadRefresh(PresentationMgr* owner, oslStatus* status);
    ~ThreadRefresh() override;

    // The screen the thread binds (the "PMGR" screen), given before Start.
    void SetScreen(ScreenRecord* screen) { bound = screen; }

    oslStatus Start() override;
    // 17 when the thread does not run; else stops and deletes the timer and
    // ends the thread.
    oslStatus End() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(ShutdownMsg* m) override;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

private:
    PresentationMgr* owner;
    oslTimer* timer = nullptr;
    ScreenRecord* bound = nullptr;
    std::atomic<bool> stop{false};
};

// At the lowest priority: runs only when nothing else is ready, and then
// tells the refresh thread that the device is idle.
class PresentationMgr::IdleThread : public oslThread {
public:
    IdleThread();
    ~IdleThread() override;
    oslStatus Start() override;
    oslStatus End() override;
    int Main() override;

private:
    std::atomic<bool> running{false};
};
