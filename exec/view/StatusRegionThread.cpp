/*
 * Makes the status screen, draws the foreground screen's soft-key labels on it and turns taps into
 * keys. The constructor reads the settings and works out the layout; Main then makes the screen,
 * starts the touch thread and draws once for each wake-up from ind_Wait. DrawSoftKeys records
 * where each label lies, and the touch thread looks a tap up in that table through LabelAt, both
 * under the slot mutex. A service object at the end hands out the region and its indicators.
 */
#include "view/StatusRegionThread.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "text/colour.h"
#include "text/uniTable.h"
#include "view/Indicator.h"
#include "view/KeyboardMgr.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

namespace {

const char* const kWhere = "StatusRegionThread::StatusRegionThread";
std::atomic<uint32_t> drawings{0};
std::atomic<uint32_t> labelsWritten{0};

// The categories a soft-key label may begin with: punctuation, numbers,
// space separators, letters and symbols.
bool Printable(char16_t c) {
    // The category number selects one bit of the mask, so it has to be below 32 for the shift to
    // be defined.
    return ((1u << uni_Category(c)) & 0xFFCFF00u) != 0;
}

// Whether the status screen already shows the cells in the attribute from
// (column, row) on; the caller holds the slot mutex, under which alone the
// status screen is written.
bool Shows(ScreenRecord* screen, int column, int row, const char16_t* cells, int n,
           uint8_t attribute) {
    ScreenLock hold(screen);
    const WindowRecord* w = screen->active;
    // Cells outside the active window count as not shown, which makes Put try to write them. Four
    // cells from column 9 end in column 12, so they pass with 12 inner columns and fail with 11.
    if (w == nullptr || row < 1 || row > w->activeBottom - w->activeTop || column < 1 ||
        column - 1 + n > w->innerColumns)
        return false;
    const TextLine& line = w->lines[w->activeTop + row - 1];
    for (int i = 0; i < n; ++i) {
        // Columns are counted from 1 here, but from 0 within a line.
        const uint32_t at = uint32_t(column - 1 + i);
        if (line_GetChar(&line, at) != cells[i] || line_GetAttr(&line, at) != attribute)
            return false;
    }
    return true;
}

// Writes the cells unless the status screen shows them already, so that a
// drawing that changes nothing stamps nothing; whether it wrote.
bool Put(ScreenRecord* screen, int column, int row, const char16_t* cells, int n,
         uint8_t attribute) {
    if (Shows(screen, column, row, cells, n, attribute)) return false;
    if (scr_movecursor(screen, column, row) != 0) return false;
    scr_setattr(screen, attribute);
    scr_putwchs(screen, cells, n);
    return true;
}

} // namespace

// A failure of the thread control, the touch thread or ind_Init fails the construction through the
// status. Trouble with the settings is only logged: an unreadable value leaves its member as it
// was, and a missing keyboard branch turns the soft keys off.
PresentationMgr::StatusRegionThread::StatusRegionThread(PresentationMgr* o, oslStatus* status)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "PresentationMgr::StatusRegionThread"), owner(o) {
    *status = OSL_OK;
    if (control == nullptr) {
        *status = OSL_NO_MEMORY;
        return;
    }
    {
        oslStatus unset;
        oslBranch keyboard(&unset);
        const oslStatus st = keyboard.SetRoot("system.keyboard");
        if (st != OSL_OK) {
            owner->Log(kWhere, "SetRoot to key /cfgID_system/cfgID_keyboard failed");
            softKeys = false;
        } else {
            // Gives the first status that failed; the value may be used only with OSL_OK.
            auto read = [&](const char* name, bool* value) {
                oslStatus unnamed;
                oslKey key(&unnamed, &keyboard);
                oslStatus s = key.SetKey(name);
                if (s == OSL_OK) s = key.GetValue(value);
                return s;
            };
            bool on = true;
            if (read("indicators", &on) == OSL_OK) indicators = on;
            else owner->Log(kWhere, "GetValue to key /cfgID_system/cfgID_keyboard/cfgID_indicators failed");
            if (read("softkeys", &on) == OSL_OK) softKeys = on;
            else owner->Log(kWhere, "GetValue to key /cfgID_system/cfgID_keyboard/cfgID_softkeys failed");
        }
    }
    // Only made here. It is started in Main, because it takes over the current screen of the
    // thread that starts it.
    touch = new (std::nothrow) Touch(this, status);
    if (touch == nullptr || *status != OSL_OK) {
        owner->Log(kWhere, "Failed to start touch thread");
        *status = OSL_NO_MEMORY;
        return;
    }
    if (ind_Init() != 0) {
        *status = OSL_ERROR;
        return;
    }
    int rows = 0;
    // The row count is not used further, since Rows works the height out from the settings.
    ind_GetGeometry(&rows, &width);
    softKeyRows = softkey_Rows();
    // The label table and the text buffer have MAX_LABELS entries, so a larger count would run
    // past them.
    labelCount = std::min<int>(softkey_LabelCount(), MAX_LABELS);
    fontCode = softkey_FontCode();
    // Indicators take row 1 and soft keys follow. With indicators and two soft-key rows, the keys
    // start in row 2 and Rows gives 3; without indicators they start in row 1.
    indicatorRows = indicators ? 1 : 0;
    if (!softKeys) softKeyRows = 0;
    firstSoftKeyRow = softKeys ? indicatorRows + 1 : 0;
}

PresentationMgr::StatusRegionThread::~StatusRegionThread() {
    End();
    delete touch;
}

int PresentationMgr::StatusRegionThread::Rows() const {
    // At least one row, because the screen is made even when indicators and soft keys are both
    // off.
    return std::max(1, indicatorRows + softKeyRows);
}

oslStatus PresentationMgr::StatusRegionThread::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Set before the thread starts, or Main could find it false and leave its loop at once.
    running = true;
    return control->StartThread(this);
}

oslStatus PresentationMgr::StatusRegionThread::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // The thread ends its touch thread (it started it) and lets the status
    // screen go.
    running = false;
    // Wakes Main from ind_Wait. The flag is cleared first, so that the woken loop sees it and
    // leaves without drawing.
    ind_Signal();
    return control->JoinThread();
}

int PresentationMgr::StatusRegionThread::Main() {
    int result = makescreen(std::max(1, width), Rows(), "INDC", "");
    if (result != 0) {
        owner->StatusRegionFailed(result == -10 ? OSL_NO_MEMORY : OSL_ERROR);
        releasetaskvars();
        return 0;
    }
    ScreenRecord* own = getscreen();
    if (indicators || softKeys) scr_ViewAdd(nullptr, fontCode, nullptr);
    setanchor(1, 1);
    // Always declared: the presentation manager's start waits for it.
    scr_ViewSetKind(0x10);
    selectcharset(10);
    ind_SetWindow(own);
    // Started from this thread, whose current screen is now the status screen.
    if (touch != nullptr) touch->Start();
    while (running) {
        ind_Wait();
        if (!running) break;
        if (softKeys) DrawSoftKeys(own);
    }
    // The touch thread reads input from this screen and the indicators are bound to it, so both
    // let go before the screen is destroyed.
    if (touch != nullptr) touch->End();
    ind_SetWindow(nullptr);
    scr_ViewRemove();
    scr_Destroy();
    releasetaskvars();
    return 0;
}

// Gives the label's index from 0, or -1 when the tap hits none. The end column is not part of the
// label: one at column 1 that is 9 wide has end 10, so a tap on the gap in column 10 misses.
int PresentationMgr::StatusRegionThread::LabelAt(int row, int column) {
    ind_Lock();
    int found = -1;
    for (int j = 0; j < MAX_LABELS && found < 0; ++j) {
        const LabelRect& r = labels[j];
        if (r.used && r.row == row && r.first <= column && column < r.end) found = j;
    }
    ind_Unlock();
    return found;
}

void PresentationMgr::StatusRegionThread::DrawSoftKeys(ScreenRecord* screen) {
    // The foreground screen's labels first: its lock is not taken under
    // the slot mutex.
    char16_t texts[MAX_LABELS][INQ_LABEL_CELLS] = {};
    if (ScreenRecord* front = scrreg_ForegroundLocked()) {
        for (int j = 0; j < labelCount; ++j)
            inq_FindLabel(&front->input, uint16_t(KEY_F1 + j), texts[j]);
        scr_Unlock(front);
    }
    const int columns = std::max(1, width);
    // With 80 columns and 16 labels in 2 rows, each row takes 8 labels of 80 / 8 - 1 = 9 cells,
    // one column being left for the gap. They start at columns 1, 11 and so on up to 71.
    const int perRow = softKeyRows > 0 ? labelCount / softKeyRows : 0;
    const int labelWidth = perRow > 0 ? columns / perRow - 1 : 0;
    ind_Lock();
    // Cleared before the width test, so that taps find no old labels when none are drawn.
    for (LabelRect& r : labels)
        r = LabelRect{};
    // A narrow status area leaves no cell for a label: none is drawn.
    if (labelWidth > 0) {
        int row = firstSoftKeyRow, column = 1;
        std::u16string cells;
        for (int j = 0; j < labelCount; ++j) {
            // Recorded whether or not Put writes, since an unchanged label must still answer taps.
            labels[j] = {row, column, column + labelWidth, true};
            // Filled with spaces to the full width, so that a short text wipes out the rest of a
            // longer one.
            cells.assign(size_t(labelWidth), u' ');
            const char16_t* text = texts[j];
            // A text that begins with an unprintable character is replaced by the key's name, such
            // as F3 for index 2. An empty text takes the other branch and leaves the label blank.
            if (text[0] != 0 && !Printable(text[0])) {
                char name[16];
                snprintf(name, sizeof name, "F%d", j + 1);
                for (int i = 0; name[i] != 0 && i < labelWidth; ++i)
                    cells[size_t(i)] = char16_t(name[i]);
            } else {
                // Bounded by the buffer as well as the label, so a text that fills all its cells
                // needs no terminator.
                for (int i = 0; text[i] != 0 && i < labelWidth && i < INQ_LABEL_CELLS; ++i)
                    cells[size_t(i)] = text[i];
            }
            if (Put(screen, column, row, cells.data(), labelWidth, 32)) ++labelsWritten;
            int next = column + labelWidth + 1;
            // Starts a new row when the next label would not fit whole. In the 80-column example,
            // the label at 71 gives next = 81, which would end at 89.
            if (next + labelWidth - 1 > columns) {
                next = 1;
                ++row;
            } else if (j + 1 < labelCount) {
                // The gap is blanked only between two labels of a row, not after the last one.
                Put(screen, column + labelWidth, row, u" ", 1, 0);
            }
            column = next;
        }
    }
    ind_Unlock();
    ++drawings;
}

namespace status_testing {
uint32_t SoftKeyDrawings() {
    return drawings.load();
}
uint32_t LabelsWritten() {
    return labelsWritten.load();
}
} // namespace status_testing

// --- The touch thread ---------------------------------------------------------

PresentationMgr::StatusRegionThread::Touch::Touch(StatusRegionThread* o, oslStatus* status)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "PresentationMgr::StatusRegionThread::Touch"), owner(o) {
    *status = control ? OSL_OK : OSL_NO_MEMORY;
}

PresentationMgr::StatusRegionThread::Touch::~Touch() {
    End();
}

oslStatus PresentationMgr::StatusRegionThread::Touch::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // The caller's current screen is the one whose taps are read, so Start belongs on the thread
    // that made it.
    screen = getscreen();
    stop = false;
    return control->StartThread(this);
}

oslStatus PresentationMgr::StatusRegionThread::Touch::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Set before the key is queued, so that a reader woken without a key finds it.
    stop = true;
    const uint16_t quit = KEY_TOUCH_STOP;
    // A full queue still wakes the reader, which then sees the stop flag.
    // Without a screen the thread has left by itself.
    if (screen != nullptr && scr_putkeys(&quit, 1, screen) != 1) wakeinput(1, screen);
    return control->JoinThread();
}

int PresentationMgr::StatusRegionThread::Touch::Main() {
    setscreen(screen);
    PresentationMgr* manager = owner->Owner();
    KeyboardMgr* keyboard = manager->Keyboard();
    while (!stop && screen != nullptr) {
        const int key = getinput();
        // The flag is tested too, because the wake-up for a full queue brings no stop key.
        if (key == KEY_TOUCH_STOP || stop) break;
        // Without a keyboard manager taps are dropped, but the loop goes on reading so that it
        // still meets the stop key.
        if (key != KEY_TAP_CELL || keyboard == nullptr) continue;
        int32_t column = 0, row = 0;
        lasteventparams(&column, &row);
        StatusIndicator* product = manager->ProductIndicator();
        StatusIndicator* enter = manager->EnterIndicator();
        int label;
        // The first hit wins: the product label, then the enter label, then the soft keys. Label
        // index 0 sends KEY_F1, and the following ones count up from it.
        if (product != nullptr && product->HitTest(row, column)) keyboard->SendKey(KEY_TOOLBAR, 1);
        else if (enter != nullptr && enter->HitTest(row, column)) keyboard->SendKey(13, 1);
        else if ((label = owner->LabelAt(row, column)) >= 0)
            keyboard->SendKey(uint16_t(KEY_F1 + label), 1);
    }
    setscreen(nullptr);
    releasetaskvars();
    return 0;
}

// --- The services ---------------------------------------------------------------

namespace {

// Turns a half-made object into a null result: when the constructor reported a failure, the object
// is deleted here and the caller sees only the status. The callers set the status to OSL_OK first,
// because MultiLabelIndicator does not take one and the test would otherwise read an unset value.
template <class T> T* Made(T* made, oslStatus* status) {
    if (made == nullptr) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK) {
        delete made;
        made = nullptr;
    }
    return made;
}

class StatusRegion : public StatusRegionServices {
public:
    StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) override {
        *status = OSL_OK;
        return Made(new (std::nothrow) PresentationMgr::StatusRegionThread(owner, status), status);
    }
    StatusIndicator* MakeIndicator(const char16_t* label, uint8_t attribute, oslStatus* status) override {
        *status = OSL_OK;
        return Made(new (std::nothrow) Indicator(status, label, attribute), status);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* status) override {
        *status = OSL_OK;
        return Made(new (std::nothrow) MultiLabelIndicator, status);
    }
    void ShowAll() override { Indicator::ShowAll(); }
    void HideAll() override { Indicator::HideAll(); }
    // Only wakes the status thread, which does the drawing itself; the caller does not wait for
    // it.
    void Changed() override { ind_Signal(); }
};

StatusRegion real;

} // namespace

// The object is static, so the result is never null and must not be deleted.
StatusRegionServices* pmgr_RealStatusRegion() {
    return &real;
}
