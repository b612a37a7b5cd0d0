// The radio activity indicator on the status region: "Rx" lights for a
// moment (300 ms) whenever data arrives from the network, "Tx" whenever
// data is sent. The host link only pulses a channel; a one-shot timer per
// channel, handled on the indicator's own thread, puts the label out
// again. Lock order: the indicator's mutex, then the slot mutex.
//
// The host link pulses on every receive and every send, so a pulse while
// the label is lit only notes its time: it neither restarts the timer nor
// touches the label. The expiry then looks at the last pulse and, when a
// whole moment has not passed since, runs the timer again for the rest, so
// the label still goes out a moment after the last pulse.
#pragma once

#include "osl/oslLock.h"
#include "osl/oslMessage.h"
#include "osl/oslRadioIndicator.h"
#include "osl/oslThread.h"
#include "osl/oslTimer.h"

#include <atomic>
#include <cstdint>

class Indicator;

class RadioIndicatorOnScreen : public oslRadioIndicator,
                               public oslThread,
                               public oslReceiver,
                               public oslTimer::TimeoutMsg::Receiver {
public:
    // The one indicator: the first call makes it and starts its thread.
    // Failures are not reported; a part that could not be made shows
    // nothing.
    static RadioIndicatorOnScreen* Instance();
    // Ends and deletes the one indicator (shut-down); the next Instance
    // makes a new one.
    static void Destroy();
    ~RadioIndicatorOnScreen() override;

    oslStatus SetState(int channel, int state) override;
    void GetState(int channel, int* state) override;
    void Pulse(int channel) override;

    oslStatus Start() override;
    oslStatus End() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

private:
    RadioIndicatorOnScreen();
    // Under the mutex: the channel's timer has run out.
    void Expired(int channel);

    std::atomic<bool> stop{false};
    Indicator* receive = nullptr;
    int receiveState = 1;
    Indicator* transmit = nullptr;
    int transmitState = 1;
    oslTimer* receiveTimer = nullptr;
    oslTimer* transmitTimer = nullptr;
    oslMutex* mutex = nullptr;
    uint32_t pulseMs;
    // Clock times (ms) of each channel's last pulse.
    uint32_t lastReceive = 0, lastTransmit = 0;
};

namespace radio_testing {
// How long a pulse lights its label in indicators made from now on
// (300 ms; 0 puts that back).
void SetPulseLength(uint32_t milliseconds);
// The clock of the pulses in milliseconds (null: the process clock again).
void SetClock(uint32_t (*clock)());
// How many timer expiries the indicators have handled.
uint32_t Expiries();
} // namespace radio_testing
