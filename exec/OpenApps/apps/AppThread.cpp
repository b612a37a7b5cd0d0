/*
 * Starts and stops a task's thread by handshake: End sets the stop flag before it calls Wake, so a
 * thread that comes out of its wait finds the flag up, and then joins it.
 */
#include "OpenApps/apps/AppThread.h"

#include "win/input.h"

AppThread::AppThread(const char* name) : oslThread(OSL_PRIORITY_NORMAL, 0, name) {}

oslStatus AppThread::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    stop = false;
    return control->StartThread(this);
}

oslStatus AppThread::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    stop = true;
    oslStatus st = Wake();
    if (st != OSL_OK) return st;
    return control->JoinThread();
}

oslStatus AppThread::WakeWithKey(uint16_t key) {
    // The thread may still be making its screen.
    while (!ready.load() && control->IsRunning())
        oslSleep(5);
    if (ScreenRecord* s = screen.load()) scr_putkeys(&key, 1, s);
    return OSL_OK;
}

void AppThread::SetReady(ScreenRecord* own) {
    // Stored before ready, so whoever sees ready true also sees this screen, or null when none was
    // made.
    screen = own;
    ready = true;
}

void AppThread::ClearReady() {
    ready = false;
    screen = nullptr;
}
