// The configuration side of the presentation manager: the view settings,
// the security levels and the permission word, the level indicator, the
// macro texts, and the configuration monitors that keep them current.
//
// The presentation manager makes its settings object during its
// construction (after the keyboard manager and its indicators exist, so
// that the object can set the level indicator and the mapping toggle) and
// hands it every MonitorMsg on its own thread. The settings of
// view/PresentationParams.h are made unless a test installs another
// factory.
#pragma once

#include "cfg/MonitorMsg.h"
#include "lib/oslStatus.h"

class PresentationMgr;

class PresentationSettings {
public:
    virtual ~PresentationSettings() = default;
    // A monitor notification (view settings, security levels, user
    // permissions, macros). Owns and deletes the message; 12 for a key it
    // does not handle.
    virtual oslStatus Handle(MonitorMsg* message) = 0;
};

// Reads every setting, registers the monitors (to deliver to the owner's
// MonitorMsg receiver) and sets the permission word; the status becomes
// part of the presentation manager's construction status. Null with a
// status on failure.
typedef PresentationSettings* (*PresentationSettingsFactory)(PresentationMgr* owner,
                                                             oslStatus* status);
// Installs the factory used by the next presentation manager (null: the
// real settings) and returns the previous one.
PresentationSettingsFactory pmgr_SetSettingsFactory(PresentationSettingsFactory factory);
PresentationSettings* pmgr_MakeSettings(PresentationMgr* owner, oslStatus* status);
