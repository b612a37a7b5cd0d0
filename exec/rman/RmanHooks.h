// The radio manager's link to the radio activity indicator, which is built
// elsewhere: a small interface with a process-wide stand-in that does
// nothing, until start-up installs the real one.
#pragma once

#include "osl/oslRadioIndicator.h"

// Traffic on the host link. Channel 0 is transmit, channel 1 receive; a
// pulse lights the channel's indicator for a moment.
enum : int {
    RMAN_ACTIVITY_TX = 0,
    RMAN_ACTIVITY_RX = 1,
};

// The portable indicator (osl/oslRadioIndicator.h); the status region's
// is installed by the device start-up.
using RmanActivityIndicator = oslRadioIndicator;

// Null restores the stand-in. The indicator must outlive every socket.
void rman_SetActivityIndicator(RmanActivityIndicator* indicator);
RmanActivityIndicator* rman_ActivityIndicator();
