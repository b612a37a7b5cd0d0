// The screen registry: every screen that exists, found by its
// four-character id (compared as 4 bytes), and the foreground screen (the
// one that receives keys and data).
//
// It holds the system's own screens and one screen for each of the 20
// applications the start-up can make. The system's screens are reserved
// by their ids before any application starts, so that a session's thread,
// which makes its screen whenever it gets to it, can never take their
// room: while a reserved id has no screen, one free slot is kept for it,
// and only the first screen of that id may take it.
//
// Results are oslStatus values. The registry's lock comes before any
// screen's lock: the finders that lock the screen they return hold the
// registry while they take it, so that the screen cannot be destroyed
// between finding and locking. A screen is unregistered before it is
// freed.
#pragma once

#include "lib/oslStatus.h"

struct ScreenRecord;

enum {
    SCRREG_RESIDENT = 7,  // slots that can be reserved for the system's screens
    SCRREG_SESSIONS = 20, // one for each application of the start-up's list
    SCRREG_SLOTS = SCRREG_RESIDENT + SCRREG_SESSIONS,
};

struct ScreenRegistry;

// The registry, made on first use.
ScreenRegistry* scrreg_Instance();

// Keeps room for one screen with that id, whoever else registers
// meanwhile; reserving an id again changes nothing. 7 when SCRREG_RESIDENT
// ids are reserved already, or no free slot is left to keep.
oslStatus scrreg_Reserve(const char* id);
// Enters the screen in the first free slot, unless the free slots are all
// kept for reserved ids that have no screen and this is not the first
// screen of one of them: 7 then, and when all are taken.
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

namespace scrreg_testing {
// Forgets every reservation (tests that reserve ids of their own).
void ClearReservations();
} // namespace scrreg_testing
