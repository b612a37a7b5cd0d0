#include "view/RadioIndicator.h"

#include "view/Indicator.h"

#include <mutex>
#include <new>

namespace {

std::mutex instanceLock;
RadioIndicatorOnScreen* instance = nullptr;
std::atomic<uint32_t> pulseLength{0};
// The queue's status: failures of the making are not reported.
oslStatus queueStatus = OSL_OK;

uint32_t PulseLength() {
    const uint32_t ms = pulseLength.load();
    return ms ? ms : 300;
}

} // namespace

namespace radio_testing {
void SetPulseLength(uint32_t milliseconds) {
    pulseLength = milliseconds;
}
} // namespace radio_testing

RadioIndicatorOnScreen* RadioIndicatorOnScreen::Instance() {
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
    if (gone != nullptr) gone->End();
    delete gone;
}

RadioIndicatorOnScreen::RadioIndicatorOnScreen()
    : oslThread(OSL_PRIORITY_NORMAL, 0, "Radio Indicator"), oslReceiver(&queueStatus) {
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
    receiveTimer = new (std::nothrow) oslTimer(&st, this, oslTimer::ONE_SHOT, PulseLength());
    transmitTimer = new (std::nothrow) oslTimer(&st, this, oslTimer::ONE_SHOT, PulseLength());
    mutex = oslMutex::Create(&st);
}

RadioIndicatorOnScreen::~RadioIndicatorOnScreen() {
    End();
    delete mutex;
    delete receiveTimer;
    delete transmitTimer;
    delete receive;
    delete transmit;
}

oslStatus RadioIndicatorOnScreen::SetState(int channel, int state) {
    if (channel != OSL_RADIO_TX && channel != OSL_RADIO_RX) return OSL_OK;
    if (mutex) mutex->Lock();
    oslTimer* timer = channel == OSL_RADIO_RX ? receiveTimer : transmitTimer;
    Indicator* label = channel == OSL_RADIO_RX ? receive : transmit;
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
    SetState(channel, 0);
    oslTimer* timer = channel == OSL_RADIO_RX ? receiveTimer : transmitTimer;
    if (timer) timer->StartTimer();
    if (mutex) mutex->Unlock();
}

oslStatus RadioIndicatorOnScreen::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    stop = false;
    return control->StartThread(this);
}

oslStatus RadioIndicatorOnScreen::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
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
    if (m->timer != nullptr && m->timer == receiveTimer) SetState(OSL_RADIO_RX, 1);
    else if (m->timer != nullptr && m->timer == transmitTimer) SetState(OSL_RADIO_TX, 1);
    delete m;
    return OSL_OK;
}
