// The screen registry: every screen that exists, at most 16, found by its
// four-character id (compared as 4 bytes), and the foreground screen (the
// one that receives keys and data).
//
// Results are oslStatus values. The registry's lock comes before any
// screen's lock: the finders that lock the screen they return hold the
// registry while they take it, so that the screen cannot be destroyed
// between finding and locking. A screen is unregistered before it is
// freed.
#pragma once

#include "lib/oslStatus.h"

struct ScreenRecord;

enum { SCRREG_SLOTS = 16 };

struct ScreenRegistry;

// The registry, made on first use.
ScreenRegistry* scrreg_Instance();

// Enters the screen in the first free slot: 7 when all are taken.
oslStatus scrreg_Register(ScreenRecord* screen);
// 4 when the screen is not registered. Clears the foreground screen when it
// is this one.
oslStatus scrreg_Unregister(ScreenRecord* screen);
// A registered screen takes another id (its record's id is its task's to
// change): 4 when the screen is not registered.
oslStatus scrreg_Rename(ScreenRecord* screen, const char* id);
// The screen with that id: 4 when none. The pointer is safe to use only on
// the screen's own task or while something else keeps the screen alive;
// other threads use scrreg_FindLocked.
oslStatus scrreg_Find(const char* id, ScreenRecord** screen);
// The same, but the screen is returned with its lock held (scr_Unlock when
// done).
oslStatus scrreg_FindLocked(const char* id, ScreenRecord** screen);
// The screen in a slot (for the calling task's binding); none when empty.
ScreenRecord* scrreg_Slot(int slot);
// "Screen ids:" and one line "    %.4s" per registered screen, to the
// console.
void scrreg_List();

// Makes the screen with that id the foreground screen: 4 when none has it.
oslStatus scrreg_SetForeground(const char* id, ScreenRecord** screen);
// Makes that screen the foreground screen: 4 when it is not registered.
// Two screens may share an id; a view knows its own screen.
oslStatus scrreg_SetForegroundScreen(ScreenRecord* screen);
// The foreground screen (or none); see scrreg_Find.
ScreenRecord* scrreg_Foreground();
// The foreground screen with its lock held, or none.
ScreenRecord* scrreg_ForegroundLocked();
