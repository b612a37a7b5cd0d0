#include "win/MessagePopup.h"

#include "win/ScreenRecord.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace {

std::atomic<uint32_t> keyLooks{20};
std::atomic<uint32_t> keyLookInterval{500};

std::mutex shutdownLock;
std::condition_variable shutdownChanged;
bool shuttingDown = false; // under shutdownLock

bool ShuttingDown() {
    std::lock_guard<std::mutex> hold(shutdownLock);
    return shuttingDown;
}

// Waits the time between two looks for a key; false when the shut-down
// ends the pop-up.
bool PauseBetweenLooks(uint32_t milliseconds) {
    std::unique_lock<std::mutex> hold(shutdownLock);
    return !shutdownChanged.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                     [] { return shuttingDown; });
}

// The screen library's limits.
constexpr int kMaxColumns = 132;
constexpr int kMaxRows = 60;

} // namespace

void messagePopup_testing::SetKeyWait(uint32_t looks, uint32_t milliseconds) {
    keyLooks = looks;
    keyLookInterval = milliseconds;
}

void messagePopup_SetShuttingDown(bool value) {
    {
        std::lock_guard<std::mutex> hold(shutdownLock);
        shuttingDown = value;
    }
    shutdownChanged.notify_all();
}

void showMessagePopup(const char* text) {
    if (ShuttingDown()) return;
    std::unique_ptr<MessagePopupThread> popup(new (std::nothrow)
                                                  MessagePopupThread(text ? text : ""));
    if (!popup || popup->Start() != OSL_OK) return;
    popup->End();
}

MessagePopupThread::MessagePopupThread(const char* t)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "MessagePopup"), text(t) {}

oslStatus MessagePopupThread::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    return control->StartThread(this);
}

oslStatus MessagePopupThread::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    return control->JoinThread();
}

void MessagePopupThread::ScreenSize(const std::string& t, int* columns, int* rows) {
    int lines = 1, longest = 0, current = 0;
    for (char c : t) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else if (++current > longest) {
            longest = current;
        }
    }
    int width = longest + 1;
    if (width < 2) width = 2;
    // A text too large for any screen still shows, wrapped and scrolled.
    *columns = width < kMaxColumns ? width : kMaxColumns;
    *rows = lines < kMaxRows ? lines : kMaxRows;
}

int MessagePopupThread::Main() {
    if (ShuttingDown()) {
        releasetaskvars();
        return 0;
    }
    int columns = 0, rows = 0;
    ScreenSize(text, &columns, &rows);
    if (makescreen(columns, rows, "MPop", "") != 0) {
        releasetaskvars();
        return 1;
    }
    settextbits2(WIN_BITS2_LF | WIN_BITS2_CR | WIN_BITS2_LFCR);
    scr_ViewAdd("", 0, nullptr);
    scr_ViewSetKind(0x20);
    scr_ViewSolo();

    // The texts are the system's own, in ASCII; written as UCS-2 (bytes
    // above ASCII taken as Latin-1) so that no character-set map is needed,
    // with the line feeds acting as the text bits say.
    std::u16string cells;
    cells.reserve(text.size());
    for (unsigned char c : text)
        cells.push_back(char16_t(c));
    selectcharset(CS_ID_UCS2);
    putchs(reinterpret_cast<const char*>(cells.data()), int(cells.size() * sizeof(char16_t)));

    const uint32_t looks = keyLooks.load();
    for (uint32_t i = 0; i < looks && !inputpending(); ++i)
        if (!PauseBetweenLooks(keyLookInterval.load())) break;

    scr_ViewRemove();
    scr_Destroy(); // the waiting key goes with the screen
    releasetaskvars();
    return 0;
}
