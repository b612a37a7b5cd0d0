/*
 * Hands requests about screens to the installed presentation and settles when a screen may be
 * freed. A message built for a screen with a view state counts as pending until it is deleted, and
 * an attached view counts as held until its release. A destroying caller waits for both to end; on
 * time-out it marks the screen orphaned, and the deletion or release that ends the last reference
 * frees it.
 */
#include "win/winPresentation.h"

#include "win/screen.h"
#include "win/winInternal.h"
#include "win/winStatus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Takes every request and does nothing with it.
class StandInPresentation : public winPresentation {
public:
    oslStatus Deliver(WindowingMsg* message) override {
        // Deletion ends the pending count; a message kept here would make a wait on its screen
        // time out.
        delete message;
        return OSL_OK;
    }
    void StatusRegionChanged() override {}
};

StandInPresentation standIn;
std::atomic<winPresentation*> presentation{&standIn};

// Guards every ScreenViewState; a leaf lock.
std::mutex viewStateLock;
// Shared by all screens, so each woken waiter tests its own view again.
std::condition_variable viewStateChanged;
std::atomic<uint32_t> viewWaitLimit{2000};

// Under the view-state lock: whether an orphaned screen can now be freed.
bool Unreferenced(const ScreenViewState* v) {
    return v->orphaned && !v->held && v->pendingRequests == 0;
}

} // namespace

WindowingMsg::WindowingMsg(int op, ScreenRecord* s, int32_t value, uint8_t ch, uint16_t code)
    : op(op), value(value), ch(ch), code(code), screen(s) {
    if (screen == nullptr || screen->view == nullptr) return;
    std::lock_guard<std::mutex> hold(viewStateLock);
    ++screen->view->pendingRequests;
}

WindowingMsg::~WindowingMsg() {
    if (screen == nullptr || screen->view == nullptr) return;
    bool release;
    {
        std::lock_guard<std::mutex> hold(viewStateLock);
        --screen->view->pendingRequests;
        // Decided under the lock, because a waiter may free the screen once it is dropped. For an
        // orphaned screen still held, going from 1 request to 0 gives false, and scr_ViewRelease
        // frees it later.
        release = Unreferenced(screen->view);
    }
    viewStateChanged.notify_all();
    if (release) scr_FreeScreen(screen);
}

winPresentation* win_SetPresentation(winPresentation* p) {
    return presentation.exchange(p ? p : &standIn);
}

winPresentation* win_GetPresentation() {
    return presentation.load();
}

int scr_SendWindowing(int op, ScreenRecord* screen, int32_t value, uint8_t ch, uint16_t code) {
    WindowingMsg* m = new (std::nothrow) WindowingMsg(op, screen, value, ch, code);
    if (m == nullptr) return WIN_NO_MEMORY;
    if (presentation.load()->Deliver(m) != OSL_OK) {
        // The message is still owned here; deleting it also takes back the count its constructor
        // added.
        delete m;
        return WIN_FAILURE;
    }
    return WIN_OK;
}

void scr_StatusRegionChanged() {
    presentation.load()->StatusRegionChanged();
}

oslStatus scr_ViewAttach(ScreenRecord* screen) {
    if (screen == nullptr || screen->view == nullptr) return OSL_BAD_PARAMETER;
    std::lock_guard<std::mutex> hold(viewStateLock);
    ScreenViewState* v = screen->view;
    // Made on the first attach and kept for later ones; if that fails, the view is not marked
    // held.
    if (v->semaphore == nullptr) {
        oslStatus status = OSL_OK;
        v->semaphore = oslBinarySemaphore::Create(&status);
        if (v->semaphore == nullptr) return status != OSL_OK ? status : OSL_NO_MEMORY;
    }
    v->held = true;
    return OSL_OK;
}

void scr_ViewRelease(ScreenRecord* screen) {
    if (screen == nullptr || screen->view == nullptr) return;
    bool release;
    {
        std::lock_guard<std::mutex> hold(viewStateLock);
        ScreenViewState* v = screen->view;
        v->held = false;
        if (v->semaphore != nullptr) v->semaphore->Signal();
        release = Unreferenced(v);
    }
    viewStateChanged.notify_all();
    if (release) scr_FreeScreen(screen);
}

ScreenViewState* scr_NewViewState() {
    return new (std::nothrow) ScreenViewState;
}

void scr_DeleteViewState(ScreenViewState* view) {
    if (view == nullptr) return;
    delete view->semaphore;
    delete view;
}

bool scr_WaitForViewRelease(ScreenRecord* screen) {
    ScreenViewState* v = screen->view;
    if (v == nullptr) return true;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(viewWaitLimit.load());
    std::unique_lock<std::mutex> hold(viewStateLock);
    bool released = viewStateChanged.wait_until(
        hold, deadline, [v] { return !v->held && v->pendingRequests == 0; });
    // Marked under the lock that covered the last test, so no final release can slip between them
    // and leave the screen unfreed.
    if (!released) v->orphaned = true;
    return released;
}

void scr_testing::SetViewWaitLimit(uint32_t milliseconds) {
    viewWaitLimit.store(milliseconds);
}
