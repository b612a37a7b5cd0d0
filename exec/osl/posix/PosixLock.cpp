/*
 * Implements the mutex and the two semaphores over the C++ standard library. The mutex keeps an
 * owner and a depth beside a plain std::mutex, which is locked at the first level and released at
 * the last. The semaphores keep their state under a mutex and wait with a predicate, so a signal
 * given before the wait is kept and a spurious wake-up does no harm.
 */
#include "osl/posix/PosixLock.h"

#include <chrono>
#include <new>

oslMutex* oslMutex::Create(oslStatus* status) {
    oslMutex* m = new (std::nothrow) PosixMutex;
    if (status) *status = m ? OSL_OK : OSL_NO_MEMORY;
    return m;
}

oslBinarySemaphore* oslBinarySemaphore::Create(oslStatus* status) {
    oslBinarySemaphore* s = new (std::nothrow) PosixBinarySemaphore;
    if (status) *status = s ? OSL_OK : OSL_NO_MEMORY;
    return s;
}

oslCountingSemaphore* oslCountingSemaphore::Create(oslStatus* status, uint32_t initialCount) {
    oslCountingSemaphore* s = new (std::nothrow) PosixCountingSemaphore(initialCount);
    if (status) *status = s ? OSL_OK : OSL_NO_MEMORY;
    return s;
}

oslStatus PosixMutex::Lock() {
    const std::thread::id self = std::this_thread::get_id();
    // Relaxed order is enough: only this thread stores its own id, so the comparison holds just
    // when it already has the mutex.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return OSL_OK;
    }
    mutex.lock();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
    return OSL_OK;
}

oslStatus PosixMutex::Unlock() {
    if (!IsHeldByCaller()) return OSL_ERROR;
    if (--depth == 0) {
        // Cleared before the unlock; done afterwards, it could wipe out the id of the next holder.
        owner.store(std::thread::id(), std::memory_order_relaxed);
        mutex.unlock();
    }
    return OSL_OK;
}

bool PosixMutex::IsHeldByCaller() const {
    return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// Gives the number of levels for RelockAll to restore, or 0 when the caller does not hold the
// mutex.
uint32_t PosixMutex::UnlockAll() {
    if (!IsHeldByCaller()) return 0;
    uint32_t levels = depth;
    depth = 0;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    mutex.unlock();
    return levels;
}

void PosixMutex::RelockAll(uint32_t levels) {
    if (levels == 0) return;
    Lock();
    // Lock has already counted one level: for 3 levels, depth goes from 1 to 3.
    depth += levels - 1;
}

oslStatus PosixBinarySemaphore::Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return signalled; });
    signalled = false;
    return OSL_OK;
}

oslStatus PosixBinarySemaphore::WaitFor(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled; }))
        return OSL_TIMED_OUT;
    signalled = false;
    return OSL_OK;
}

// Notified under the lock: a waiter that returns may delete the semaphore
// at once, and a notify after the unlock would touch freed memory.
oslStatus PosixBinarySemaphore::Signal() {
    std::lock_guard<std::mutex> lock(mutex);
    // A second Signal before a Wait changes nothing, as the flag holds one wake-up at most.
    signalled = true;
    cv.notify_one();
    return OSL_OK;
}

oslStatus PosixCountingSemaphore::Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return count > 0; });
    --count;
    return OSL_OK;
}

oslStatus PosixCountingSemaphore::WaitFor(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return count > 0; }))
        return OSL_TIMED_OUT;
    --count;
    return OSL_OK;
}

oslStatus PosixCountingSemaphore::Signal() {
    std::lock_guard<std::mutex> lock(mutex); // held while notifying, as above
    // Refused at the top, because a wrap to 0 would lose all the stored units.
    if (count == UINT32_MAX) return OSL_REACHED_LIMIT;
    ++count;
    cv.notify_one();
    return OSL_OK;
}

uint32_t PosixCountingSemaphore::Count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}
