// The process-wide stamp counter.
//
// Every change of a screen, of a screen row's window stack or of a line
// takes the next counter value as its stamp; the view code redraws what
// carries a stamp newer than what it drew. Stamps start at 1 and grow by 1
// with every use, wrapping at 2^32. The value 0 is never handed out: a
// screen that was made and never changed has sequence 0, and a change must
// never look like that.
//
// The counter's lock is a leaf lock, taken last (after a screen's lock); it
// exists for the whole run, so that a screen stamped before the
// presentation manager is built, or after it is gone, never reaches a
// deleted lock.
#pragma once

#include <cstdint>

struct ScreenRecord;

// Kept for the presentation manager's construction and destruction order;
// the counter works without them.
void scr_StampInit();
void scr_StampDone();

// Adds 1 to the counter (skipping 0 when it wraps) and returns the value.
uint32_t scr_NextStamp();
// n stamps in one step under one lock, as n calls of scr_NextStamp would
// give them, oldest first.
void scr_NextStamps(uint32_t* stamps, int n);

// Whether stamp a is newer than stamp b: a > b, or a < b with the
// difference b - a above 2,592,000,000 (the counter wrapped since b).
bool scr_StampIsNewer(uint32_t a, uint32_t b);

// The process clock of the screen records: monotonic milliseconds.
uint32_t scr_Clock();

// sequence := the next stamp, clock := the process clock. The caller holds
// the screen's lock.
void scr_Touch(ScreenRecord* screen);

namespace scr_testing {
// Sets the counter so that the next stamp is value + 1 (tests of the
// wrap-around).
void SetStampCounter(uint32_t value);
} // namespace scr_testing
