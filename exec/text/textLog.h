// Log lines of the text library (character-set maps, resource data file,
// the display code's debug output).
//
// They go through the OS layer's log hook, which reaches the console once
// the console service runs. Formats are always the library's own.
#pragma once

#include <cstdarg>

void text_Log(const char* format, ...);
void text_VLog(const char* format, va_list args);

// The display code's debug and error output to the console.
void win_DebugPrintf(const char* format, ...);
