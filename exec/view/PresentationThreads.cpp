/*
 * Drives the presentation manager's periodic redraw and its idle mark, each on a thread of its
 * own. For the refresh thread, timer expiries and the stop request arrive as messages in one
 * queue, so redrawing and stopping happen one after the other on that thread. The idle thread has
 * no queue and is stopped by a flag. Start refuses a thread that already runs, and a successful
 * End has waited for it to finish.
 */
#include "view/PresentationThreads.h"

#include "view/ViewManagerAPI.h"
#include "win/screen.h"

#include <new>

PresentationMgr::ThreadRefresh::ThreadRefresh(PresentationMgr* o, oslStatus* status)
    : oslReceiver(status),
      oslThread(OSL_PRIORITY_ABOVE_NORMAL, 0, "PresentationMgr::ThreadRefresh"), owner(o) {
    if (*status != OSL_OK) return;
    if (control == nullptr) {
        *status = OSL_NO_MEMORY;
        return;
    }
    timer = new (std::nothrow) oslTimer(status, this, oslTimer::PERIODIC, 100);
    if (timer == nullptr) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK) owner->Log("ThreadRefresh::ThreadRefresh", "Create Timer failed");
}

PresentationMgr::ThreadRefresh::~ThreadRefresh() {
    // Joins a running thread before its members go. End also clears the timer pointer, so the
    // delete below matters for a thread that never ran.
    End();
    delete timer;
}

oslStatus PresentationMgr::ThreadRefresh::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    stop = false;
    return control->StartThread(this);
}

oslStatus PresentationMgr::ThreadRefresh::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // The stop request is queued because Main may be blocked in WaitAndDispatch, where a flag
    // alone would not wake it.
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (m == nullptr) {
        owner->Log("ThreadRefresh::End", "Error allocating ShutdownMsg");
        return OSL_NO_MEMORY;
    }
    oslStatus st = m->Send(this);
    if (st != OSL_OK) {
        // A message that was not sent still belongs to End.
        delete m;
        owner->Log("ThreadRefresh::End", "Error sending ShutdownMsg");
        return st;
    }
    st = control->JoinThread();
    // Only once the thread is gone: it starts the timer when it begins,
    // which may be just now. Expiries still queued go with the queue.
    if (timer != nullptr) {
        timer->StopTimer();
        delete timer;
        timer = nullptr;
    }
    return st;
}

int PresentationMgr::ThreadRefresh::Main() {
    setscreen(bound);
    if (timer == nullptr || timer->StartTimer() != OSL_OK)
        owner->Log("ThreadRefresh::Main", "StartTimer failed");
    while (!stop)
        if (WaitAndDispatch() != OSL_OK) owner->Log("ThreadRefresh::Main", "Error in processing a message");
    setscreen(nullptr);
    releasetaskvars();
    return 0;
}

oslStatus PresentationMgr::ThreadRefresh::Handle(ShutdownMsg* m) {
    stop = true;
    delete m;
    return OSL_OK;
}

oslStatus PresentationMgr::ThreadRefresh::Handle(oslTimer::TimeoutMsg* m) {
    delete m;
    // Out of memory skips this redraw (logged by the loop); the next tick
    // draws what is still out of date.
    try {
        view_Manager()->Refresh();
    } catch (const std::bad_alloc&) {
        return OSL_NO_MEMORY;
    }
    return OSL_OK;
}

PresentationMgr::IdleThread::IdleThread()
    : oslThread(OSL_PRIORITY_IDLE, 0, "PresentationMgr::IdleThread") {
    view_IdleFlag() = false;
}

PresentationMgr::IdleThread::~IdleThread() {
    End();
}

oslStatus PresentationMgr::IdleThread::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    running = true;
    return control->StartThread(this);
}

oslStatus PresentationMgr::IdleThread::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Main looks at this flag only between its 100 ms sleeps, so the join can take that long or
    // more.
    running = false;
    return control->JoinThread();
}

int PresentationMgr::IdleThread::Main() {
    while (running) {
        // Set on every turn, so that once cleared elsewhere it comes back when this thread next
        // runs.
        view_IdleFlag() = true;
        oslSleep(100);
    }
    return 0;
}
