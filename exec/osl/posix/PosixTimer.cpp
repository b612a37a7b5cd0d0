/*
 * Runs one timer on a thread of its own. Create builds the object and the constructor starts the
 * thread, which stays in Run until the destructor ends and joins it. Start and Stop change running
 * and the generation under guard and wake the thread; Run either sleeps until started or times one
 * period, and calls ExpirePeriod when the interval passes without a change.
 */
#include "osl/posix/PosixTimer.h"

#include <chrono>
#include <new>

oslTimer::TimerControl* oslTimer::TimerControl::Create(oslStatus* status, oslTimer* timer) {
    oslStatus st = OSL_OK;
    PosixTimer* t = new (std::nothrow) PosixTimer(&st, timer);
    // The constructor did not run in this case, so st still holds OSL_OK and has to be set here.
    if (t == nullptr) st = OSL_NO_MEMORY;
    if (st != OSL_OK) {
        delete t;
        t = nullptr;
    }
    if (status) *status = st;
    return t;
}

PosixTimer::PosixTimer(oslStatus* status, oslTimer* t) : timer(t), worker(*this) {
    *status = worker.Start();
}

PosixTimer::~PosixTimer() { worker.End(); }

oslStatus PosixTimer::Worker::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    return control->StartThread(this);
}

oslStatus PosixTimer::Worker::End() {
    // Clears alive before the join; otherwise Run would not leave its loop and JoinThread would
    // wait for ever.
    owner.EndThread();
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    return control->JoinThread();
}

void PosixTimer::EndThread() {
    std::lock_guard<std::mutex> lock(guard);
    alive = false;
    running = false;
    wake.notify_all();
}

oslStatus PosixTimer::Start() {
    std::lock_guard<std::mutex> lock(guard);
    if (running) return OSL_SERVICE_UNAVAILABLE;
    running = true;
    ++timer->CurrentGeneration().value;
    wake.notify_all();
    return OSL_OK;
}

oslStatus PosixTimer::Stop() {
    std::lock_guard<std::mutex> lock(guard);
    // This is also the answer after a one-shot period has run out, as Run clears running itself.
    if (!running) return OSL_TIMED_OUT;
    running = false;
    ++timer->CurrentGeneration().value;
    wake.notify_all();
    return OSL_OK;
}

bool PosixTimer::IsRunning() {
    std::lock_guard<std::mutex> lock(guard);
    return running;
}

int PosixTimer::Run() {
    std::unique_lock<std::mutex> lock(guard);
    oslTimer::Generation& generation = timer->CurrentGeneration();
    while (alive) {
        if (!running) {
            wake.wait(lock, [this] { return running || !alive; });
            continue;
        }
        // One period: a start or stop meanwhile changes the generation and
        // begins again; the interval is read afresh for every period.
        const uint64_t period = generation.value.load();
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(timer->GetInterval());
        bool changed = wake.wait_until(lock, deadline, [&] {
            return !alive || generation.value.load() != period;
        });
        if (changed) continue;
        // Cleared before the lock is dropped, so a Start made during the expiry is accepted
        // instead of being refused as already running.
        if (timer->GetMode() == oslTimer::ONE_SHOT) running = false;
        // Start, Stop and IsRunning all take guard, so holding it here would deadlock if the
        // expiry called them.
        lock.unlock();
        timer->ExpirePeriod(period);
        lock.lock();
    }
    return 0;
}
