/*
 * Keeps a state, a label, a one-shot timer and the time of the last pulse for each of two
 * channels, all under one mutex. Pulse runs on the caller's thread, while timer expiries are
 * queued to the indicator's own thread, where Handle takes the mutex and Expired either runs the
 * timer again or puts the label out. Channel states are the reverse of label states: 0 is lit,
 * anything else is dark.
 */
#include "view/RadioIndicator.h"

#include "view/Indicator.h"

#include <chrono>
#include <mutex>
#include <new>

namespace {

std::mutex instanceLock;
RadioIndicatorOnScreen* instance = nullptr;
std::atomic<uint32_t> pulseLength{0};
std::atomic<uint32_t (*)()> testClock{nullptr};
std::atomic<uint32_t> expiries{0};
// The queue's status: failures of the making are not reported.
oslStatus queueStatus = OSL_OK;

uint32_t PulseLength() {
    const uint32_t ms = pulseLength.load();
    return ms ? ms : 300;
}

uint32_t Now() {
    if (uint32_t (*clock)() = testClock.load()) return clock();
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days. Expired subtracts unsigned values, so a
    // pulse at 0xFFFFFFF0 looked at at 0x10 is still 32 ms old.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

namespace radio_testing {
void SetPulseLength(uint32_t milliseconds) {
    pulseLength = milliseconds;
}
void SetClock(uint32_t (*clock)()) {
    testClock = clock;
}
uint32_t Expiries() {
    return expiries.load();
}
} // namespace radio_testing

RadioIndicatorOnScreen* RadioIndicatorOnScreen::Instance() {
    // Held while the indicator is made, so that two first callers cannot make two.
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == nullptr) {
        instance = new (std::nothrow) RadioIndicatorOnScreen;
        if (instance != nullptr) instance->Start();
    }
    return instance;
}

void RadioIndicatorOnScreen::Destroy() {
    RadioIndicatorOnScreen* gone;
    {
        std::lock_guard<std::mutex> hold(instanceLock);
        gone = instance;
        instance = nullptr;
    }
    // End waits for the thread, so it runs after the lock is released and does not hold up callers
    // of Instance.
    if (gone != nullptr) gone->End();
    delete gone;
}

RadioIndicatorOnScreen::RadioIndicatorOnScreen()
    : oslThread(OSL_PRIORITY_NORMAL, 0, "Radio Indicator"), oslReceiver(&queueStatus),
      pulseMs(PulseLength()) {
    oslStatus st = OSL_OK;
    receive = new (std::nothrow) Indicator(&st, u"Rx", 0);
    if (receive != nullptr && st != OSL_OK) {
        delete receive;
        receive = nullptr;
    }
    transmit = new (std::nothrow) Indicator(&st, u"Tx", 0);
    if (transmit != nullptr && st != OSL_OK) {
        delete transmit;
        transmit = nullptr;
    }
    receiveTimer = new (std::nothrow) oslTimer(&st, this, oslTimer::ONE_SHOT, pulseMs);
    transmitTimer = new (std::nothrow) oslTimer(&st, this, oslTimer::ONE_SHOT, pulseMs);
    mutex = oslMutex::Create(&st);
}

RadioIndicatorOnScreen::~RadioIndicatorOnScreen() {
    // The thread uses the mutex, timers and labels, so it has to be gone before they are deleted.
    // After Destroy has ended it, this call does nothing.
    End();
    delete mutex;
    delete receiveTimer;
    delete transmitTimer;
    delete receive;
    delete transmit;
}

// Other channels are ignored and still give OSL_OK. Pulse and Expired call this with the mutex
// already held, so the mutex must let the same thread lock it again.
oslStatus RadioIndicatorOnScreen::SetState(int channel, int state) {
    if (channel != OSL_RADIO_TX && channel != OSL_RADIO_RX) return OSL_OK;
    if (mutex) mutex->Lock();
    oslTimer* timer = channel == OSL_RADIO_RX ? receiveTimer : transmitTimer;
    Indicator* label = channel == OSL_RADIO_RX ? receive : transmit;
    // Ends the running moment, so a state set directly has no time limit. Pulse therefore has to
    // start the timer after this call, not before.
    if (timer) timer->StopTimer();
    (channel == OSL_RADIO_RX ? receiveState : transmitState) = state;
    if (label) label->SetState(state == 0 ? 1 : 0);
    if (mutex) mutex->Unlock();
    return OSL_OK;
}

void RadioIndicatorOnScreen::GetState(int channel, int* state) {
    if (state == nullptr || (channel != OSL_RADIO_TX && channel != OSL_RADIO_RX)) return;
    if (mutex) mutex->Lock();
    *state = channel == OSL_RADIO_RX ? receiveState : transmitState;
    if (mutex) mutex->Unlock();
}

void RadioIndicatorOnScreen::Pulse(int channel) {
    if (channel != OSL_RADIO_TX && channel != OSL_RADIO_RX) return;
    if (mutex) mutex->Lock();
    const bool rx = channel == OSL_RADIO_RX;
    (rx ? lastReceive : lastTransmit) = Now();
    oslTimer* timer = rx ? receiveTimer : transmitTimer;
    // Lit with its moment running: the expiry finds this pulse.
    if ((rx ? receiveState : transmitState) != 0 || timer == nullptr || !timer->IsRunning()) {
        SetState(channel, 0);
        if (timer) {
            // Expired may have left a shorter rest as the interval, so the full length is set
            // again.
            timer->SetInterval(pulseMs);
            timer->StartTimer();
        }
    }
    if (mutex) mutex->Unlock();
}

// With 300 ms moments and pulses at 0 and 200, the timer runs out at 300 and finds the last pulse
// 100 ms old. It runs for another 200, and the label goes out at 500. The timer needs no null
// test, since Handle has matched it with a message that names one.
void RadioIndicatorOnScreen::Expired(int channel) {
    const bool rx = channel == OSL_RADIO_RX;
    oslTimer* timer = rx ? receiveTimer : transmitTimer;
    // A pulse that came after the expiry has started the moment again.
    if (timer->IsRunning()) return;
    const uint32_t since = Now() - (rx ? lastReceive : lastTransmit);
    // A later pulse keeps the label lit for the rest of its moment.
    if ((rx ? receiveState : transmitState) == 0 && since < pulseMs &&
        timer->SetInterval(pulseMs - since) == OSL_OK && timer->StartTimer() == OSL_OK)
        return;
    // Also reached when the timer cannot be started again, so that the label does not stay lit
    // without one.
    SetState(channel, 1);
}

oslStatus RadioIndicatorOnScreen::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    stop = false;
    return control->StartThread(this);
}

oslStatus RadioIndicatorOnScreen::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Set before the message is sent; otherwise the loop could use up the wake-up, see no stop and
    // wait again.
    stop = true;
    // A timeout that names no timer only wakes the loop.
    oslTimer::TimeoutMsg* wake = new (std::nothrow) oslTimer::TimeoutMsg(nullptr);
    if (wake == nullptr || wake->Send(this) != OSL_OK) {
        delete wake;
        return OSL_NO_MEMORY;
    }
    return control->JoinThread();
}

int RadioIndicatorOnScreen::Main() {
    while (!stop)
        WaitAndDispatch();
    return 0;
}

oslStatus RadioIndicatorOnScreen::Handle(oslTimer::TimeoutMsg* m) {
    if (m->timer != nullptr) {
        ++expiries;
        // Held across the whole decision, so that no pulse can come between looking at its time
        // and putting the label out.
        if (mutex) mutex->Lock();
        if (m->timer == receiveTimer) Expired(OSL_RADIO_RX);
        else if (m->timer == transmitTimer) Expired(OSL_RADIO_TX);
        if (mutex) mutex->Unlock();
    }
    delete m;
    return OSL_OK;
}
