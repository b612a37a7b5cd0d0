// Linux forms of the OS layer's locks.
#pragma once

#include "osl/oslLock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Re-entrant mutex that knows its owner, so a holder can ask whether it
// holds it and release all its levels before waiting elsewhere.
class PosixMutex : public oslMutex {
public:
    oslStatus Lock() override;
    oslStatus Unlock() override;
    bool IsHeldByCaller() const override;
    uint32_t UnlockAll() override;
    void RelockAll(uint32_t levels) override;

private:
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    uint32_t depth = 0; // touched only by the owner
};

class PosixBinarySemaphore : public oslBinarySemaphore {
public:
    oslStatus Wait() override;
    oslStatus WaitFor(uint32_t ms) override;
    oslStatus Signal() override;

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

// A true counting semaphore: every Signal adds a unit and every Wait takes
// one, so no wake-up is lost however many threads wait.
class PosixCountingSemaphore : public oslCountingSemaphore {
public:
    explicit PosixCountingSemaphore(uint32_t initial) : count(initial) {}
    oslStatus Wait() override;
    oslStatus WaitFor(uint32_t ms) override;
    oslStatus Signal() override;
    uint32_t Count() const override;

private:
    mutable std::mutex mutex;
    std::condition_variable cv;
    uint32_t count;
};
