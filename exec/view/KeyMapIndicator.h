// The keyboard manager's mapping indicator: the status-region label that
// shows whether key mapping is on (value 1) or off (value 2).
//
// The factory makes a status-region MultiLabelIndicator (view/Indicator.h)
// unless another is installed (tests).
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class KeyMapIndicator {
public:
    virtual ~KeyMapIndicator() = default;
    // Adds a zero-terminated label for a value; all labels share the place
    // of the first one.
    virtual oslStatus AddLabel(const char16_t* label, uint8_t attribute, int value) = 0;
    // Shows the first label of that value (4 when none has it: nothing
    // shown).
    virtual oslStatus SetState(int value) = 0;
};

// Makes the indicator of a new keyboard manager; null with a status on
// failure.
typedef KeyMapIndicator* (*KeyMapIndicatorFactory)(oslStatus* status);

// Installs the factory used from the next keyboard manager on and returns
// the previous one; null restores the status region's.
KeyMapIndicatorFactory keymgr_SetIndicatorFactory(KeyMapIndicatorFactory factory);
// Makes an indicator with the installed factory.
KeyMapIndicator* keymgr_MakeIndicator(oslStatus* status);
