// The start and end that the built-in programs' tasks share: a stop flag
// that the thread's loop looks at, a ready flag for once its screen is set
// up, and a way to wake the thread from whatever it waits on.
#pragma once

#include "osl/oslThread.h"

#include <atomic>

struct ScreenRecord;

class AppThread : public oslThread {
public:
    explicit AppThread(const char* name);

    // 2 without a thread control, 17 when the thread runs already.
    oslStatus Start() override;
    // 17 when the thread does not run; else sets the stop flag, wakes the
    // thread and waits for it (a wake-up's failure is returned at once).
    oslStatus End() override;

    // Whether the screen is set up (or could not be made).
    bool Ready() const { return ready.load(); }

protected:
    // The thread learns of the stop flag. The default waits: a timer's
    // next tick wakes it.
    virtual oslStatus Wake() { return OSL_OK; }
    // Wake for a thread blocked on its screen's input: once its screen
    // exists, the key goes into its queue.
    oslStatus WakeWithKey(uint16_t key);
    // The task's screen is set up: Ready, and what WakeWithKey wakes.
    void SetReady(ScreenRecord* own);
    // The screen goes away.
    void ClearReady();

    std::atomic<bool> stop{false};

private:
    std::atomic<bool> ready{false};
    std::atomic<ScreenRecord*> screen{nullptr};
};
