/*
 * Holds two process-wide atomic pointers, one to the activity indicator and one to the factory
 * that makes parameter watches; both start at do-nothing defaults, and storing null puts the
 * default back.
 */
#include "OpenApps/Rman/RmanHooks.h"

#include <atomic>
#include <new>

namespace {

class NoIndicator : public RmanActivityIndicator {
public:
    oslStatus SetState(int, int) override { return OSL_OK; }
    void GetState(int, int*) override {}
    void Pulse(int) override {}
};

class NoParameterWatch : public RmanParameterWatch {
public:
    bool ParametersChanged() override { return false; }
};

RmanParameterWatch* MakeNoParameterWatch() {
    // A failed allocation gives null rather than an exception, so whoever calls
    // rman_MakeParameterWatch can get null from the default factory.
    return new (std::nothrow) NoParameterWatch;
}

NoIndicator noIndicator;
std::atomic<RmanActivityIndicator*> indicator{&noIndicator};
std::atomic<RmanParameterWatchFactory> watchFactory{&MakeNoParameterWatch};

} // namespace

void rman_SetActivityIndicator(RmanActivityIndicator* i) {
    indicator.store(i ? i : &noIndicator);
}

RmanActivityIndicator* rman_ActivityIndicator() {
    return indicator.load();
}

void rman_SetParameterWatchFactory(RmanParameterWatchFactory f) {
    watchFactory.store(f ? f : &MakeNoParameterWatch);
}

RmanParameterWatch* rman_MakeParameterWatch() {
    return watchFactory.load()();
}
