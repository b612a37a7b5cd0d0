// Traffic on the host link, shown to the operator: the host-link code
// pulses a channel whenever data goes out or comes in, and the indicator
// lights that channel for a moment. A build shows it in its own way (this
// system's is a pair of labels in the status region).
#pragma once

#include "lib/oslStatus.h"

enum : int {
    OSL_RADIO_TX = 0, // transmit
    OSL_RADIO_RX = 1, // receive
};

class oslRadioIndicator {
public:
    virtual ~oslRadioIndicator() = default;
    // State 0 active (shown), any other value idle. Other channels are
    // ignored.
    virtual oslStatus SetState(int channel, int state) = 0;
    // The channel's state; other channels leave state untouched.
    virtual void GetState(int channel, int* state) = 0;
    // Active for a moment; a pulse while active starts the moment again.
    virtual void Pulse(int channel) = 0;
};
