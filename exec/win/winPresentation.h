// What the window library asks of the presentation manager, and what the
// presentation manager tells it about a screen's view.
//
// Requests about a screen's view travel as WindowingMsg through the
// installed winPresentation. Until the presentation manager installs
// itself, a stand-in takes every request, does nothing with it and reports
// success, and has no views.
//
// The presentation manager calls scr_ViewAttach when it makes a screen a
// view and scr_ViewRelease when it lets the view go; scr_Destroy waits (at
// most about two seconds) until no view of the screen is held and every
// request about it has been handled (deleted), so that the screen is never
// freed while the manager still reads it. When it gives up waiting, the
// last of these (the release, or the deletion of the last request) frees
// the screen: the manager calls scr_ViewRelease and deletes requests
// without holding the screen's lock.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslMessage.h"

#include <cstdint>

struct ScreenRecord;

// A request of the window library about a screen's view.
class WindowingMsg : public oslMessageOf<WindowingMsg> {
public:
    enum : int {
        VIEW_ADD = 0,    // screen, value: font code
        VIEW_KIND = 1,   // screen, ch: 0x10 status view, 0x20 system view
        VIEW_FLAGS = 2,  // no screen, code: the view permission word
        VIEW_REMOVE = 3, // screen: release its view
        VIEW_SOLO = 4,   // screen: show it alone as a pop-up (again: end it)
        VIEW_NO_SCREEN = 5, // no screen: an application could not make one
    };

    // The screen must exist; it is not freed before the message is deleted.
    WindowingMsg(int op, ScreenRecord* screen, int32_t value, uint8_t ch, uint16_t code);
    ~WindowingMsg() override;

    ScreenRecord* GetScreen() const { return screen; }

    int op;
    int32_t value;
    uint8_t ch;
    uint16_t code;

private:
    ScreenRecord* const screen;
};

class winPresentation {
public:
    virtual ~winPresentation() = default;
    // Hands a request over. On 0 the message is the receiver's, which
    // deletes it when done; on any other status it stays the caller's.
    virtual oslStatus Deliver(WindowingMsg* message) = 0;
    // The foreground screen changed: the status region redraws.
    virtual void StatusRegionChanged() = 0;
};

// Installs the presentation manager's side (null puts the stand-in back)
// and returns the previous one.
winPresentation* win_SetPresentation(winPresentation* presentation);
// The installed one, or the stand-in.
winPresentation* win_GetPresentation();

// Builds a request and delivers it: 0 delivered; -10 when the message
// cannot be made; -15 when delivery fails (the message is deleted).
int scr_SendWindowing(int op, ScreenRecord* screen, int32_t value, uint8_t ch, uint16_t code);
// Tells the status region to redraw.
void scr_StatusRegionChanged();

// The manager holds a view of the screen: makes its view semaphore when it
// has none (2 when it cannot be made) and marks the view held.
oslStatus scr_ViewAttach(ScreenRecord* screen);
// The manager released the screen's view: marks it released and signals
// the view semaphore. A screen whose destruction gave up waiting is freed
// here once nothing refers to it any more.
void scr_ViewRelease(ScreenRecord* screen);
