// Log lines of the OS layer's own services (serial ports, timers, the
// registry). They go to the console once the console service runs; until
// then, and when no console exists, to standard error.
#pragma once

#include <cstdarg>

// A sink takes a format of the system's own making and its arguments.
typedef void (*oslLogSink)(const char* format, va_list args);

// Installs a sink (null restores standard error) and returns the previous.
oslLogSink osl_SetLogSink(oslLogSink sink);

// Writes one log line; the text should end in "\n".
void osl_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
