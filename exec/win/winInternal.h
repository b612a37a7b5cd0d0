// Helpers shared by the window library's own sources.
#pragma once

#include "win/ScreenRecord.h"

// The view state of a screen, guarded by the view-state lock.
struct ScreenViewState {
    oslBinarySemaphore* semaphore = nullptr; // signalled when the view is released
    int pendingRequests = 0;                 // requests not yet deleted
    bool held = false;                       // the presentation manager holds a view
    bool orphaned = false;                   // destroyed; freed once nothing refers to it
};

// A new view state (none when out of memory) and its deletion.
ScreenViewState* scr_NewViewState();
void scr_DeleteViewState(ScreenViewState* view);
// Waits until the presentation manager holds no view of the screen and
// every request about it is deleted: true. On time-out the screen is
// marked orphaned (freed later by whoever lets go of it last): false.
bool scr_WaitForViewRelease(ScreenRecord* screen);
// Frees a screen's windows, row stamps and input queue (the record stays).
void scr_FreeContents(ScreenRecord* screen);
// Frees the contents and the record with its lock and view state.
void scr_FreeScreen(ScreenRecord* screen);

// The screen of a "screen or none" argument.
inline ScreenRecord* scr_OrCurrent(ScreenRecord* screen);

// Frees a window that is in no list: its backing store, title and record.
oslStatus win_Free(WindowRecord* window);
// Every window of both lists, without stamping (the screen goes away).
void win_FreeAll(ScreenRecord* screen);
// Stamps the screen rows that the window covers with one new stamp.
void win_StampRows(ScreenRecord* screen, const WindowRecord* window);
// The screen's active window, or none.
inline WindowRecord* scr_ActiveWindow(ScreenRecord* screen) {
    return screen ? screen->active : nullptr;
}

// Writes a line of the window library's console output.
void win_Print(const char* format, ...);

ScreenRecord* getscreen();
inline ScreenRecord* scr_OrCurrent(ScreenRecord* screen) {
    return screen ? screen : getscreen();
}
