// The status region's side of the presentation manager: its thread, which
// makes the status screen "INDC" and offers it as the status view, and the
// indicators, the short labels shown in it.
//
// The presentation manager makes the status-region thread at construction,
// starts it from Start and waits until the status screen is the status
// pane (WindowingMsg operation 1, flag 0x10). A status region that cannot
// make its screen says so with PresentationMgr::StatusRegionFailed, so that
// Start does not wait for ever.
//
// The status region itself (view/StatusRegionThread.h, view/Indicator.h)
// answers unless another is installed (tests).
#pragma once

#include "lib/oslStatus.h"
#include "view/KeyMapIndicator.h"

#include <cstdint>

class PresentationMgr;

// One label of the status region, on or off.
class StatusIndicator {
public:
    virtual ~StatusIndicator() = default;
    // 0 off, non-zero on.
    virtual oslStatus SetState(int state) = 0;
    // Whether a tap on the status screen's cell (1-based row and column)
    // hits the label.
    virtual bool HitTest(int row, int column) = 0;
};

// The status-region thread.
class StatusRegionTask {
public:
    virtual ~StatusRegionTask() = default;
    virtual oslStatus Start() = 0;
    // Ends the thread and lets the status screen go.
    virtual oslStatus End() = 0;
};

class StatusRegionServices {
public:
    virtual ~StatusRegionServices() = default;
    // The thread of the owner's status region; null with a status on
    // failure.
    virtual StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) = 0;
    // An indicator with a label (zero-terminated), shown while on.
    virtual StatusIndicator* MakeIndicator(const char16_t* label, uint8_t attribute,
                                           oslStatus* status) = 0;
    // An indicator of several labels sharing one place.
    virtual KeyMapIndicator* MakeMultiLabel(oslStatus* status) = 0;
    // Every indicator takes its place and shows its state (start-up, after
    // the presentation manager has started), or leaves it (shut-down,
    // after the radio manager has ended).
    virtual void ShowAll() = 0;
    virtual void HideAll() = 0;
    // The foreground screen or its soft-key labels changed: the status
    // region draws the labels again (any thread).
    virtual void Changed() {}
};

// Installs a status region (null: the status region itself) and returns the
// previous one.
StatusRegionServices* pmgr_SetStatusRegion(StatusRegionServices* services);
StatusRegionServices* pmgr_StatusRegion();
