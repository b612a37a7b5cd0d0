// The radio manager's two links to subsystems that are built elsewhere:
// the radio activity indicator and the radio-parameter watch. Each is a
// small interface with a process-wide stand-in that does nothing, until
// start-up installs the real one.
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

// Watches the radio parameters for the radio manager's loop, which asks
// after every pass over its sessions; once it answers true the radio
// manager closes every link and stops for good.
class RmanParameterWatch {
public:
    virtual ~RmanParameterWatch() = default;
    virtual bool ParametersChanged() = 0;
};

// Makes the watch when the radio manager's loop starts; the loop deletes
// it when it ends. Null restores the stand-in, which never reports a change.
typedef RmanParameterWatch* (*RmanParameterWatchFactory)();
void rman_SetParameterWatchFactory(RmanParameterWatchFactory factory);
RmanParameterWatch* rman_MakeParameterWatch();
