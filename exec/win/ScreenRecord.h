// The screen and window records, and the screen's lock.
//
// A screen is a character-cell grid (at most 132 columns by 60 rows) on
// which stacked windows lie; each window keeps its text in a backing store
// of TextLine records (win/TextLine.h). A screen belongs to the task that
// made it (win/screen.h); the view code reads it from its own thread.
//
// The screen's lock: every call that changes a screen or one of its
// windows holds the screen's lock for the whole change (and raises the
// refresh-inhibit counter while it lasts). A reader on another thread (the
// view redraw) takes the lock with scr_Lock before it reads any field,
// window or line of the screen and releases it with scr_Unlock; while it
// holds the lock no line is freed, moved or half-written. The lock is
// re-entrant. Nobody blocks (on a queue, a semaphore, another task) while
// holding it.
//
// Lock order, outermost first: the view mutex; the screen registry; one
// screen's lock (never two at once); that screen's input-queue mutex; the
// message queues; the view-state lock and the stamp counter; the display
// lock. So a caller that holds a screen's lock never calls the registry
// (scrreg_*, setforeground); nor does it read the configuration or call on
// the presentation manager's views.
//
// Window lists: `next` points to the window beneath, `previous` to the
// window above. The visible list runs from visibleTop down to
// visibleBottom (the base window, drawn first); the hidden list from
// hiddenTop down.
#pragma once

#include "osl/oslLock.h"
#include "text/mapping.h"
#include "text/unistring.h"
#include "win/InputQueue.h"
#include "win/TextLine.h"

#include <cstdint>

struct ScreenRecord;

// Text processing bits #1.
enum : uint32_t {
    WIN_BITS1_WRAP = 0x01,
    WIN_BITS1_SCROLL = 0x02,
    WIN_BITS1_INSERT = 0x04,
    WIN_BITS1_DEFAULT = 0x03,
};

// Text processing bits #2.
enum : uint32_t {
    WIN_BITS2_LF = 0x01,   // line feed: new line
    WIN_BITS2_CR = 0x02,   // carriage return: column 1
    WIN_BITS2_LFCR = 0x04, // line feed also returns
    WIN_BITS2_TAB = 0x08,  // tab to the next multiple of 8
    WIN_BITS2_BELL = 0x10, // bell sounds
    WIN_BITS2_DEL = 0x20,  // delete is a destructive backspace
    WIN_BITS2_DEFAULT = 0x0B,
};

struct WindowRecord {
    WindowRecord* next;     // the window beneath in its list
    WindowRecord* previous; // the window above
    unistring* title;       // or none
    bool visible;
    int column; // upper left corner on the screen, 0-based
    int row;
    int columns; // outer size
    int rows;
    int border; // 0 or 1
    int innerColumns;
    int innerRows;
    int activeTop; // rows of the inner area, 0-based, bottom excluded
    int activeBottom;
    uint32_t id;
    int scrollTop; // inside the active region, bottom excluded
    int scrollBottom;
    uint32_t textBits1;
    uint32_t textBits2;
    uint8_t attribute;    // written with each character
    int cursorColumn;     // 0-based, inner area
    int cursorRow;        // 0-based, from activeTop
    TextLine* lines;      // innerRows lines of innerColumns cells, then an end record
    ScreenRecord* screen; // the screen the window lies on
};

// The line of the cursor's row.
inline TextLine* win_CurrentLine(WindowRecord* w) {
    return &w->lines[w->activeTop + w->cursorRow];
}

struct ScreenRecord {
    int columns; // 1-132
    int rows;    // 1-60
    int marginSize;
    bool marginOn;
    int scrollInhibit;  // never below 0
    int refreshInhibit; // never below 0; the view skips the screen while positive
    int fontRequested;
    bool hMoveRequest;
    bool vMoveRequest;
    uint32_t nextWindowId;
    WindowRecord* visibleTop;
    WindowRecord* visibleBottom;
    WindowRecord* active; // the window text calls act on
    WindowRecord* hiddenTop;
    uint32_t clock;       // scr_Clock at the last change
    uint32_t sequence;    // stamp of the last change; 0 until the first
    uint32_t* rowStamps;  // per row: the last change of the window stack over it
    uint32_t lastRefresh; // kept by the view code
    CharsetEntry charset; // id 31: none
    char title[16];       // not necessarily terminated
    InputQueue input;
    bool anchorOn;
    int anchorColumn;
    int anchorRow;
    char id[4]; // not terminated
    uint16_t accessBits;
    int foreground; // palette indexes 0-7
    int background;

    // Kept by the library.
    oslMutex* lock;
    int registrySlot; // -1 when not registered
    // The view semaphore and what the presentation manager holds of the
    // screen (win/winPresentation.h); under its own lock, not the screen's.
    struct ScreenViewState* view;
};

// The screen's lock, for readers on other threads and for the library's
// own changes. Null is ignored.
void scr_Lock(ScreenRecord* screen);
void scr_Unlock(ScreenRecord* screen);

// Holds a screen's lock for a scope.
class ScreenLock {
public:
    explicit ScreenLock(ScreenRecord* s) : screen(s) { scr_Lock(screen); }
    ~ScreenLock() { scr_Unlock(screen); }
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

private:
    ScreenRecord* screen;
};

// One change of a screen: holds its lock and its refresh-inhibit counter
// raised for the scope.
// Without a screen it does nothing, inline: callers that already hold the
// change pass none for every step.
class ScreenChange {
public:
    explicit ScreenChange(ScreenRecord* s) : screen(s) {
        if (screen != nullptr) Begin();
    }
    ~ScreenChange() {
        if (screen != nullptr) End();
    }
    ScreenChange(const ScreenChange&) = delete;
    ScreenChange& operator=(const ScreenChange&) = delete;

private:
    void Begin();
    void End();
    ScreenRecord* screen;
};
