// Timers: an interval in milliseconds, once or repeatedly; each expiry
// sends an oslTimer::TimeoutMsg to the receiver given at construction,
// normally the owning task, which handles it on its own thread.
//
// Every StartTimer and StopTimer voids the expiries still queued from
// before, so a handler never sees an expiry of a period that was stopped
// or restarted.
#pragma once

#include "osl/oslMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>

class oslTimer {
public:
    enum { PERIODIC = 0, ONE_SHOT = 1 };

    // Shared between a timer and its queued expiries, which may outlive it.
    struct Generation {
        std::atomic<uint64_t> value{0};
    };

    class TimeoutMsg : public oslMessage {
    public:
        class Receiver {
        public:
            virtual ~Receiver() = default;
            virtual oslStatus Receive(TimeoutMsg* message) = 0;
            // The default calls the timer's expiry hook and deletes the message.
            virtual oslStatus Handle(TimeoutMsg* message);
        };

        // `timer` may be null: a task may post one to itself as a signal.
        explicit TimeoutMsg(oslTimer* timer);
        oslStatus Send(Receiver* to);
        // Drops (and deletes) an expiry voided by a later start or stop.
        oslStatus Dispatch() override;

        oslTimer* timer;

    private:
        friend class oslTimer;
        Receiver* receiver = nullptr;
        std::shared_ptr<Generation> generation;
        uint64_t sentGeneration = 0;
    };

    class TimerControl {
    public:
        // A new platform timer control, or null with the failure status.
        static TimerControl* Create(oslStatus* status, oslTimer* timer);
        virtual ~TimerControl() = default;
        virtual oslStatus Start() = 0;
        virtual oslStatus Stop() = 0;
        virtual bool IsRunning() = 0;
    };

    // 3 for an interval of 0 or a mode other than 0 and 1: the timer then
    // never runs (StartTimer answers 17).
    oslTimer(oslStatus* status, TimeoutMsg::Receiver* receiver, int mode, uint32_t intervalMs);
    virtual ~oslTimer();

    oslTimer(const oslTimer&) = delete;
    oslTimer& operator=(const oslTimer&) = delete;

    // 17 when already running.
    oslStatus StartTimer();
    // 5 when not running.
    oslStatus StopTimer();
    // 17 while running; 3 for 0.
    oslStatus SetInterval(uint32_t ms);
    // 17 while running; 3 unless 0 or 1.
    oslStatus SetMode(int mode);
    uint32_t GetInterval() const { return interval.load(); }
    int GetMode() const { return mode.load(); }
    bool IsRunning() const { return control != nullptr && control->IsRunning(); }

    // Sends one expiry to the receiver; a refused message is deleted.
    void Expire();
    // As Expire, for the period that began at `period`: the control calls
    // this so that a stop racing the expiry voids it.
    void ExpirePeriod(uint64_t period);

    virtual oslStatus ExpiryHook() { return OSL_NOT_SUPPORTED; }

    // Bumped by every start and stop; read by the control.
    Generation& CurrentGeneration() { return *generation; }

private:
    std::shared_ptr<Generation> generation;
    TimerControl* control = nullptr;
    std::atomic<uint32_t> interval;
    std::atomic<int> mode;
    TimeoutMsg::Receiver* receiver;
};
