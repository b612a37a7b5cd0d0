#include "view/KeyMapIndicator.h"

#include <atomic>
#include <new>

namespace {

// Shows nothing: the status region that draws labels is not there.
class SilentIndicator : public KeyMapIndicator {
public:
    oslStatus AddLabel(const char16_t*, uint8_t, int) override { return OSL_OK; }
    oslStatus SetState(int) override { return OSL_OK; }
};

KeyMapIndicator* MakeSilent(oslStatus* status) {
    KeyMapIndicator* indicator = new (std::nothrow) SilentIndicator;
    *status = indicator ? OSL_OK : OSL_NO_MEMORY;
    return indicator;
}

std::atomic<KeyMapIndicatorFactory> factory{&MakeSilent};

} // namespace

KeyMapIndicatorFactory keymgr_SetIndicatorFactory(KeyMapIndicatorFactory f) {
    return factory.exchange(f ? f : &MakeSilent);
}

KeyMapIndicator* keymgr_MakeIndicator(oslStatus* status) {
    oslStatus ignored;
    if (status == nullptr) status = &ignored;
    KeyMapIndicator* indicator = factory.load()(status);
    if (indicator == nullptr && *status == OSL_OK) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK) {
        delete indicator;
        indicator = nullptr;
    }
    return indicator;
}
