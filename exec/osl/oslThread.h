// Threads and task variables.
//
// oslThread is the base of every task and worker thread: a name, a
// priority and a stack size, with Start, End and Main left to the derived
// class. Its platform part, oslThread::ThreadControl, creates, waits for and
// identifies the underlying thread. Task variables give every attached
// thread eight integer slots.
#pragma once

#include "lib/oslStatus.h"

#include <cstddef>
#include <cstdint>

// Thread priorities.
enum : int {
    OSL_PRIORITY_TIME_CRITICAL = 0,
    OSL_PRIORITY_ABOVE_NORMAL = 1,
    OSL_PRIORITY_NORMAL = 2,
    OSL_PRIORITY_IDLE = 3,
};

// Thrown by ExitSelf and by code that must end its own thread from deep
// inside; caught at the thread's entry, so every frame unwinds normally.
struct oslThreadExit {};

class oslThread {
public:
    class ThreadControl {
    public:
        // A new platform thread control, or null when memory is lacking.
        static ThreadControl* Create(int priority, size_t stackSize, const char* name);
        virtual ~ThreadControl() = default;

        // Creates the thread, whose body runs thread->Main().
        virtual oslStatus StartThread(oslThread* thread) = 0;
        // Waits until the thread has ended, then releases it.
        virtual oslStatus JoinThread() = 0;
        // Ends the calling thread at once; only a thread on itself.
        virtual oslStatus ExitSelf() = 0;
        virtual oslStatus IsCurrent(bool* current) = 0;
        // True from a successful StartThread until JoinThread or ExitSelf.
        virtual bool IsRunning() = 0;
    };

    oslThread(int priority, size_t stackSize, const char* name);
    virtual ~oslThread();

    oslThread(const oslThread&) = delete;
    oslThread& operator=(const oslThread&) = delete;

    virtual oslStatus Start() = 0;
    virtual oslStatus End() = 0;
    virtual int Main() = 0;

    ThreadControl* Control() const { return control; }

protected:
    ThreadControl* control;
};

// Suspends the calling thread.
oslStatus oslSleep(uint32_t milliseconds);

// Eight 32-bit slots per attached thread.
class oslTaskVariables {
public:
    enum { SLOTS = 8 };

    // 17 when no thread-local key is left (the object is still returned);
    // null and 2 when memory is lacking.
    static oslTaskVariables* Create(oslStatus* status);
    virtual ~oslTaskVariables() = default;

    virtual oslStatus Attach() = 0;
    virtual oslStatus Detach() = 0;
    virtual oslStatus Clear(uint32_t i) = 0;
    virtual oslStatus Set(uint32_t i, int32_t value) = 0;
    virtual oslStatus Get(uint32_t i, int32_t* value) = 0;
};
