// Linux timer control: one thread per timer waiting on the steady clock.
#pragma once

#include "osl/oslTimer.h"

#include <condition_variable>
#include <mutex>

class PosixTimer : public oslTimer::TimerControl {
public:
    PosixTimer(oslStatus* status, oslTimer* timer);
    ~PosixTimer() override;

    oslStatus Start() override;
    oslStatus Stop() override;
    bool IsRunning() override;

private:
    class Worker : public oslThread {
    public:
        explicit Worker(PosixTimer& t) : oslThread(OSL_PRIORITY_NORMAL, 0, "oslTimer"), owner(t) {}
        oslStatus Start() override;
        oslStatus End() override;
        int Main() override { return owner.Run(); }

    private:
        PosixTimer& owner;
    };

    int Run();
    void EndThread();

    oslTimer* timer;
    std::mutex guard;
    std::condition_variable wake;
    bool running = false;
    // Read and written under guard, like running. Once false it stays false, and Run returns.
    bool alive = true;
    // Declared last, so the mutex, condition variable and flags exist before its thread starts and
    // outlive it on destruction.
    Worker worker;
};
