// The console interpreters of the configuration task: the argument of a
// "cfg" console line (the database) and of a "cfgf" line (the flash
// blocks), with its length. Both run on the configuration task's thread
// and write their results to the console.
#pragma once

#include <cstddef>

void cfg_Command(const char* text, size_t length);
void cfgF_Command(const char* text, size_t length);
