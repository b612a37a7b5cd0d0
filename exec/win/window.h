// Windows of the calling task's screen: making, stacking, moving and
// destroying them, their regions, and the pop-up window calls.
//
// All act on the calling task's screen ("window id" is a window's id on
// it). A window that becomes visible or hidden has the screen rows it
// covers stamped with one new stamp; every change touches the screen.
// Results are oslStatus values where the call says so, else library codes.
#pragma once

#include "lib/oslStatus.h"
#include "text/unistring.h"
#include "win/ScreenRecord.h"

#include <cstdint>

// A window of columns x rows (outer size) in no list, or none. Any window
// of the same id is destroyed first. The border is 1 only when asked for
// and both sizes exceed 2. Not visible, at (0, 0), bits #1 3, bits #2 11,
// attribute 0, cursor (0, 0), active and scroll regions the whole inner
// area, no title.
WindowRecord* win_CreateWindow(int columns, int rows, int border, uint32_t id);
// Opens a window at (column, row) (1-based) of that size, visible or
// hidden, as the active window, with a copy of the title (or none). Id 0
// takes the next window id; a given id at or above it moves it past. The
// new window takes the active window's text bits and attribute. None when
// it would not fit on the screen.
WindowRecord* win_Open(int column, int row, int columns, int rows, const unistring* title,
                       uint32_t id, int border, bool visible);

// Link a window that is in no list at the top of the visible / hidden
// list and make it the active window (screen none: the calling task's).
// A window still in a list is taken out of it first.
void win_Show(ScreenRecord* screen, WindowRecord* window);
void win_Hide(ScreenRecord* screen, WindowRecord* window);

// The window with that id: the visible list from the top, then the hidden
// list; none when absent.
WindowRecord* win_Find(uint32_t id);
// Takes the window out of its list: when it was active the top visible
// window becomes active; when it was visible it is marked hidden and its
// rows are stamped. None when absent.
WindowRecord* win_ExtractWindow(uint32_t id);

// Frees a window (none: window id, taken out of its list first; 4 when
// absent). A window given that is still in a list is taken out first. An
// oslStatus.
oslStatus win_DestroyWindow(WindowRecord* window, uint32_t id);
// Every window of both lists; 3 without a screen. An oslStatus.
oslStatus win_DestroyAll(ScreenRecord* screen);

// oslStatus results; 4 when window id is absent.
oslStatus win_Select(uint32_t id);
oslStatus win_ShowHide(uint32_t id, int show);
// Moves the window to (column, row), 0-based, keeping it visible or
// hidden.
oslStatus win_Move(uint32_t id, int column, int row);
// Active and scroll region of the active window := rows top to bottom
// (1-based, inclusive), cursor to (1, 1). 4 without screen or window, 3
// unless 0 < top < bottom <= inner rows. An oslStatus.
oslStatus win_SetRegion(int top, int bottom);
// win_SetRegion as a library code; left and right are not used.
int setregion(int left, int top, int right, int bottom);
// Scroll region := rows top to bottom counted from the active top (1-based,
// inclusive): -12 unless it lies inside the active region; -15 without
// screen or window.
int setscrollregion(int top, int bottom);
// setscrollregion on that window of a screen whose change the caller holds
// (the caller touches the screen when it returns 0).
int win_SetScrollRegion(WindowRecord* window, int top, int bottom);

// A bordered, hidden window of that size at (1, 1) with the 8-bit title;
// the top visible window stays active. Its id, or 0 when a size is not
// within 1 to the screen's.
uint32_t createpopup(int columns, int rows, uint32_t id, const char* title);
// Moves window id to (column, row) (1-based; column 1 to columns - 1, row 1
// to rows - 1) and shows it on top. The window, or none.
WindowRecord* showwindowat(uint32_t id, int column, int row);
// Hides window id; the top visible window becomes active. The window, or
// none.
WindowRecord* hidewindow(uint32_t id);
// Hides every visible window except window 0; the top visible window
// becomes active.
int popwall();
// Takes out and destroys window id; 4 when absent. An oslStatus.
oslStatus destroywindow(uint32_t id);
