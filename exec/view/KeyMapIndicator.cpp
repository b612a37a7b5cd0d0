/*
 * Makes mapping indicators through a replaceable factory held in an atomic pointer, which is never
 * null because installing null puts the default MultiLabelIndicator maker back.
 */
#include "view/KeyMapIndicator.h"

#include "view/Indicator.h"

#include <atomic>
#include <new>

namespace {

KeyMapIndicator* MakeLabels(oslStatus* status) {
    KeyMapIndicator* indicator = new (std::nothrow) MultiLabelIndicator;
    *status = indicator ? OSL_OK : OSL_NO_MEMORY;
    return indicator;
}

std::atomic<KeyMapIndicatorFactory> factory{&MakeLabels};

} // namespace

KeyMapIndicatorFactory keymgr_SetIndicatorFactory(KeyMapIndicatorFactory f) {
    return factory.exchange(f ? f : &MakeLabels);
}

KeyMapIndicator* keymgr_MakeIndicator(oslStatus* status) {
    oslStatus ignored;
    if (status == nullptr) status = &ignored;
    KeyMapIndicator* indicator = factory.load()(status);
    // Callers get either an indicator with status 0 or null with a failing status: a null result
    // without an error becomes out of memory, and an indicator that came with an error is deleted.
    if (indicator == nullptr && *status == OSL_OK) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK) {
        delete indicator;
        indicator = nullptr;
    }
    return indicator;
}
