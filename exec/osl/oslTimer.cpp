/*
 * Turns timer expiries into messages for the owner's receiver. StartTimer and StopTimer hand over
 * to the platform control, which reports an expiry through ExpirePeriod; that stamps a TimeoutMsg
 * with the generation of its period and sends it. When the message is dispatched, it reaches the
 * handler only if the shared generation still has that number.
 */
#include "osl/oslTimer.h"

#include <new>

oslStatus oslTimer::TimeoutMsg::Receiver::Handle(TimeoutMsg* message) {
    if (message->timer) message->timer->ExpiryHook();
    delete message;
    return OSL_OK;
}

oslTimer::TimeoutMsg::TimeoutMsg(oslTimer* t) : timer(t) {}

oslStatus oslTimer::TimeoutMsg::Send(Receiver* to) {
    // Set before Receive, since the message may be dispatched on another thread as soon as it is
    // handed over.
    receiver = to;
    if (to == nullptr) return OSL_BAD_PARAMETER;
    return to->Receive(this);
}

oslStatus oslTimer::TimeoutMsg::Dispatch() {
    // A message posted without a timer has no generation and skips the check. With sentGeneration
    // 4 and the counter now at 5, the message is deleted unseen.
    if (receiver == nullptr || (generation && generation->value.load() != sentGeneration)) {
        delete this;
        return OSL_OK;
    }
    return receiver->Handle(this);
}

oslTimer::oslTimer(oslStatus* status, TimeoutMsg::Receiver* r, int m, uint32_t intervalMs)
    : generation(std::make_shared<Generation>()), interval(intervalMs), mode(m), receiver(r) {
    // An interval of 0 (or an unknown mode) would make a periodic timer
    // flood its owner's queue: such a timer is refused as SetInterval and
    // SetMode refuse them, and never runs.
    if (intervalMs == 0 || (m != PERIODIC && m != ONE_SHOT)) {
        if (status) *status = OSL_BAD_PARAMETER;
        return;
    }
    oslStatus st = OSL_OK;
    control = TimerControl::Create(&st, this);
    if (st != OSL_OK) {
        delete control;
        control = nullptr;
    }
    if (status) *status = st;
}

oslTimer::~oslTimer() {
    // Goes before the counter is bumped, so that an expiry sent by the control until then is
    // voided too.
    delete control;
    // Expiries still queued must not reach a handler with a freed timer.
    ++generation->value;
}

oslStatus oslTimer::StartTimer() {
    if (control == nullptr) return OSL_SERVICE_UNAVAILABLE;
    return control->Start();
}

oslStatus oslTimer::StopTimer() {
    if (control == nullptr) return OSL_TIMED_OUT;
    return control->Stop();
}

oslStatus oslTimer::SetInterval(uint32_t ms) {
    if (IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    if (ms == 0) return OSL_BAD_PARAMETER;
    interval = ms;
    return OSL_OK;
}

oslStatus oslTimer::SetMode(int m) {
    if (IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    if (m != PERIODIC && m != ONE_SHOT) return OSL_BAD_PARAMETER;
    mode = m;
    return OSL_OK;
}

void oslTimer::Expire() { ExpirePeriod(generation->value.load()); }

void oslTimer::ExpirePeriod(uint64_t period) {
    TimeoutMsg* m = new (std::nothrow) TimeoutMsg(this);
    if (m == nullptr) return;
    m->generation = generation;
    m->sentGeneration = period;
    // Once Send succeeds, the message belongs to the receiver and must not be touched here.
    if (m->Send(receiver) != OSL_OK) delete m;
}
