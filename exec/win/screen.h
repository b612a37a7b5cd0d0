// Screens: the task calls of the window library.
//
// Every task that shows text makes one screen of its own with makescreen.
// The ordinary calls never take a screen: they act on the calling task's
// screen, found through the task's variable 0, and on that screen's active
// window. Each call that changes a screen holds its lock and raises its
// refresh-inhibit counter for the change, then touches the screen (its
// sequence takes the next stamp) so that the view code redraws it.
//
// Results are library codes (win/winStatus.h) unless a call says it
// returns an oslStatus.
#pragma once

#include "lib/oslStatus.h"
#include "text/mapping.h"
#include "win/ScreenRecord.h"
#include "win/winStatus.h"

#include <cstdint>

// --- The library and the task bindings ---------------------------------

// Once at start-up: the task-variable object and the screen registry; the
// presentation manager and the audio task are reached through their hooks
// (win/winPresentation.h, win/winServices.h). Calling it again does
// nothing. An oslStatus.
oslStatus scr_InitLibrary();

// The calling task's screen, or none.
ScreenRecord* getscreen();
// Binds the calling thread to a screen (none: unbinds). An oslStatus.
oslStatus setscreen(ScreenRecord* screen);
// Releases the calling thread's variable block. An oslStatus.
oslStatus releasetaskvars();

// --- Making and destroying ----------------------------------------------

// Makes the calling task's screen of columns x rows with a 4-character id;
// when suffix is not empty its first character replaces the id's fourth.
// A task that has a screen gets it re-initialised in place (all windows
// replaced by a new window 0 that covers the screen; the view and the
// registry slot stay), or, when that fails, left as it was. -12 for more
// than 132 columns or 60 rows; -10 out of memory or when the registry has
// no room for it (win/scrRegistry.h); -15 when window 0 cannot be made.
int makescreen(int columns, int rows, const char* id, const char* suffix);

// Destroys the calling task's screen: it leaves the registry (and stops
// being the foreground screen), the task's binding is released, and, once
// the presentation manager holds no view of it and has handled every
// request about it, its windows, queue and record are freed. When that
// does not happen within about two seconds the screen is left for the
// manager's release to free. Harmless without a screen.
void scr_Destroy();

// --- Screen state ---------------------------------------------------------

int screencolumns(); // 0 without a screen
int screenrows();
// Copies the 4-character id (not terminated); nothing without a screen.
void getscreenid(char* buffer);
// The screen's character set, or none.
CharsetEntry* getcharset();
// Loads character set id into the screen: 0, or -15.
int selectcharset(uint16_t id);

// Margin rows at the bottom of the view. setmargin returns an oslStatus:
// 3 when size exceeds the columns, 4 without a screen.
oslStatus setmargin(int size);
int marginon(); // -15 when the margin size is 0
int marginoff();

// The font code the task asks for; -15 without a screen.
int setfont(int code);
// Move requests for the view: -15 when the anchor is on with both anchor
// column and row non-zero.
int requestmove();
int requesthmove();

// Raise / lower (never below 0) the refresh-inhibit counter; while it is
// positive the view does not draw the screen. allowscroll touches the
// screen when the scroll-inhibit counter reaches 0.
int inhibitrefresh();
int allowrefresh();
int inhibitscroll();
int allowscroll();

// The anchor: -15 when column exceeds the columns or row the rows.
int setanchor(int column, int row);
int clearanchor();
// The 16-bit access word; -12 without a screen.
int setaccessbits(uint16_t bits);
// Palette indexes 0-7; equal colours make the foreground contrasting.
int setcolours(int foreground, int background);

// Makes the screen with that id the foreground screen (the one that gets
// keys and data) and tells the status region. An oslStatus: 4 when no
// screen has that id.
oslStatus setforeground(const char* id);
// The same; the new foreground screen, or none.
ScreenRecord* scr_SelectForeground(const char* id);
// The same for that screen itself (another may have the same id): 4 when it
// is not registered.
oslStatus scr_SetForegroundScreen(ScreenRecord* screen);

// The configured font size for size ("viewmgr.fontsize.*"), or size.
int mapfontsize(int size);

// --- Console dumps ------------------------------------------------------

// The screen's fields and every window to the console (see win_Dump).
void scr_Dump(ScreenRecord* screen);
// A window's fields and each inner row's text and attributes.
void win_Dump(WindowRecord* window);

namespace scr_testing {
// How long scr_Destroy waits for the view to be released (2000 ms).
void SetViewWaitLimit(uint32_t milliseconds);
} // namespace scr_testing
