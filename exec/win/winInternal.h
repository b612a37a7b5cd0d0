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

// The rows of a window that one text call changed. Each is stamped once,
// by Stamp or at the end of the scope, with stamps newer than any given
// before and taken under one lock: the view reads a screen only between
// changes, so a line that changed several times in the call needs no more.
// The holder keeps the screen's lock until the rows are stamped.
class ChangedRows {
public:
    explicit ChangedRows(WindowRecord* w) : window(w) {}
    ~ChangedRows() { Stamp(); }
    ChangedRows(const ChangedRows&) = delete;
    ChangedRows& operator=(const ChangedRows&) = delete;

    void Mark(int row);
    // Rows top to bottom - 1.
    void MarkRange(int top, int bottom);
    void MarkCursorRow() { Mark(window->activeTop + window->cursorRow); }
    void Stamp();

private:
    WindowRecord* window;
    uint64_t rows = 0; // a bit per row of the first 64
    int beyondTop = 0; // rows from 64 on: one span
    int beyondBottom = 0;
};

// Text output at window level inside one call: the caller holds the
// screen's lock and stamps the rows. One character, as win_putwch; a run
// of n characters, as win_putwchs (-12 for no text with n > 0); a new line,
// as win_newline.
void win_PutChar(WindowRecord* window, char16_t c, ChangedRows& rows);
int win_PutRun(WindowRecord* window, const char16_t* text, int n, ChangedRows& rows);
void win_LineFeed(WindowRecord* window, ChangedRows& rows);

// Writes a line of the window library's console output.
void win_Print(const char* format, ...);

ScreenRecord* getscreen();
inline ScreenRecord* scr_OrCurrent(ScreenRecord* screen) {
    return screen ? screen : getscreen();
}
