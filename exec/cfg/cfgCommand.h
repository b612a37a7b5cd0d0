// The console interpreters of the configuration task: the argument of a
// "cfg" console line (the database) and of a "cfgf" line (the flash
// blocks), with its length. Both run on the configuration task's thread
// and write their results to the console.
#pragma once

#include "cfg/cfgKey.h"

#include <cstddef>

void cfg_Command(const char* text, size_t length);
void cfgF_Command(const char* text, size_t length);

// Whether a "cfg" argument, read exactly as cfg_Command reads it, would
// change the key `root` or a key below it: "erase" changes every key, "put"
// its key, "deltree" its key and every key below. A wildcard word of a
// named key counts as any word.
bool cfg_CommandChangesBelow(const char* text, size_t length, const cfgKey* root);
// Whether a "cfgf" argument writes to the flash blocks ("c", which damages
// the active block's last CRC record so that its keys are lost).
bool cfgF_CommandWrites(const char* text, size_t length);
