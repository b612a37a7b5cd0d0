// The OS layer's locks: a re-entrant mutex, a binary semaphore and a
// counting semaphore, each made by a factory so that portable code never
// names the platform class. For code written as plain functions, a
// numbered interface keeps up to 64 mutexes and 64 counting semaphores in
// tables and hands out slot numbers.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class oslMutex {
public:
    static oslMutex* Create(oslStatus* status);
    virtual ~oslMutex() = default;

    // Re-entrant: the holder may lock again and must unlock as often.
    virtual oslStatus Lock() = 0;
    virtual oslStatus Unlock() = 0;

    // Whether the calling thread holds this mutex.
    virtual bool IsHeldByCaller() const = 0;
    // Releases every level the caller holds and returns how many there
    // were (0 when the caller does not hold it), so that a thread can wait
    // for another one without keeping the lock; RelockAll takes them back.
    virtual uint32_t UnlockAll() = 0;
    virtual void RelockAll(uint32_t levels) = 0;
};

class oslBinarySemaphore {
public:
    static oslBinarySemaphore* Create(oslStatus* status);
    virtual ~oslBinarySemaphore() = default;

    // Blocks until signalled. Signals given while nobody waits collapse
    // into one.
    virtual oslStatus Wait() = 0;
    // As Wait, but gives up with 5 "Timed Out" after `ms` milliseconds.
    virtual oslStatus WaitFor(uint32_t ms) = 0;
    virtual oslStatus Signal() = 0;
};

class oslCountingSemaphore {
public:
    static oslCountingSemaphore* Create(oslStatus* status, uint32_t initialCount);
    virtual ~oslCountingSemaphore() = default;

    // Takes one unit, blocking while none is available.
    virtual oslStatus Wait() = 0;
    // As Wait, but gives up with 5 "Timed Out" after `ms` milliseconds.
    virtual oslStatus WaitFor(uint32_t ms) = 0;
    // Adds one unit; exactly one waiter is released for each signal.
    virtual oslStatus Signal() = 0;
    virtual uint32_t Count() const = 0;
};

// Holds an oslMutex for the life of a scope.
class oslLockGuard {
public:
    explicit oslLockGuard(oslMutex* m) : mutex(m) {
        if (mutex) mutex->Lock();
    }
    ~oslLockGuard() {
        if (mutex) mutex->Unlock();
    }
    oslLockGuard(const oslLockGuard&) = delete;
    oslLockGuard& operator=(const oslLockGuard&) = delete;

private:
    oslMutex* mutex;
};

// Numbered locks. Slot numbers are 0-63; callers pass only numbers that a
// create returned and that were not deleted since. Each screen's input
// queue takes a mutex and a semaphore, and a screen made again takes its
// new ones before it lets the old ones go: the tables hold twice as many
// as there can be screens (win/InputQueue.cpp checks it).
enum { OSL_NUMBERED_SLOTS = 64 };

oslStatus osl_SyncInit();
oslStatus osl_MutexCreate(int* index);
oslStatus osl_MutexDelete(int i);
oslStatus osl_MutexLock(int i);
oslStatus osl_MutexUnlock(int i);
oslStatus osl_SemCreate(uint32_t initialCount, int* index);
oslStatus osl_SemDelete(int i);
oslStatus osl_SemWait(int i);
oslStatus osl_SemSignal(int i);
