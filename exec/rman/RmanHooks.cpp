/*
 * Holds the process's activity indicator in an atomic pointer. It starts at a do-nothing object
 * and returns to it when null is set, so callers need no null check; the setter does not take
 * ownership.
 */
#include "rman/RmanHooks.h"

#include <atomic>

namespace {

class NoIndicator : public RmanActivityIndicator {
public:
    oslStatus SetState(int, int) override { return OSL_OK; }
    void GetState(int, int*) override {}
    void Pulse(int) override {}
};

NoIndicator noIndicator;
std::atomic<RmanActivityIndicator*> indicator{&noIndicator};

} // namespace

void rman_SetActivityIndicator(RmanActivityIndicator* i) {
    indicator.store(i ? i : &noIndicator);
}

RmanActivityIndicator* rman_ActivityIndicator() {
    return indicator.load();
}
