// The status region's thread: it makes the status screen "INDC" (one row
// of indicators above the soft-key rows), offers it as the status view and
// draws the soft-key labels of the foreground screen whenever the
// indicators are signalled. Its touch thread turns taps on the status
// screen into keys: the product name opens the pop-up toolbar, "Enter"
// sends Enter, a soft-key label sends its function key.
#pragma once

#include "osl/oslThread.h"
#include "view/PresentationMgr.h"
#include "view/StatusRegion.h"

#include <atomic>
#include <cstdint>

class PresentationMgr::StatusRegionThread : public StatusRegionTask, public oslThread {
public:
    class Touch;

    enum { MAX_LABELS = 12 };
    // A label's cells: on row, first column <= column < end column.
    struct LabelRect {
        int row, first, end;
        bool used;
    };

    // Reads the settings (failures logged, defaults kept), makes the touch
    // thread (2 when it cannot) and the slot store.
    StatusRegionThread(PresentationMgr* owner, oslStatus* status);
    ~StatusRegionThread() override;

    oslStatus Start() override;
    // Ends the thread, which ends the touch thread and lets the status
    // screen go.
    oslStatus End() override;
    int Main() override;

    PresentationMgr* Owner() const { return owner; }
    // The label whose rectangle holds the cell (1-based), or -1.
    int LabelAt(int row, int column);
    // The rows of the status screen it makes.
    int Rows() const;

private:
    void DrawSoftKeys(ScreenRecord* screen);

    bool indicators = true;
    bool softKeys = false;
    int width = 0;
    int softKeyRows = 0;
    int indicatorRows = 1;
    int firstSoftKeyRow = 0;
    int labelCount = 0;
    int fontCode = 0;
    std::atomic<bool> running{false};
    PresentationMgr* owner;
    Touch* touch = nullptr;
    LabelRect labels[MAX_LABELS] = {};
};

class PresentationMgr::StatusRegionThread::Touch : public oslThread {
public:
    Touch(StatusRegionThread* owner, oslStatus* status);
    ~Touch() override;
    // Takes the calling thread's screen (the status screen) and starts.
    oslStatus Start() override;
    oslStatus End() override;
    int Main() override;

private:
    StatusRegionThread* owner;
    ScreenRecord* screen = nullptr;
    std::atomic<bool> stop{false};
};

// The status region behind the presentation manager's interface.
StatusRegionServices* pmgr_RealStatusRegion();

namespace status_testing {
// How many times the soft-key labels have been drawn (or found to have no
// room), so that a test can wait for a drawing.
uint32_t SoftKeyDrawings();
// How many labels those drawings have written to the status screen.
uint32_t LabelsWritten();
} // namespace status_testing
