// Log lines of the system's tasks and services. Once the console service
// has been made they go to it (queued until it starts, dropped while it
// has no port, as all console output is); before that, and after it is
// deleted, to standard error. Every line is formatted by the system's own
// format engine, so "%S" and "%C" mean 16-bit text wherever it ends up.
#pragma once

#include <cstdarg>

// A sink takes a format of the system's own making and its arguments.
typedef void (*oslLogSink)(const char* format, va_list args);

// Installs a sink (null restores standard error) and returns the previous.
oslLogSink osl_SetLogSink(oslLogSink sink);

// Writes one log line; the text should end in "\n".
void osl_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void osl_VLog(const char* format, va_list args);

// Writes one trace line: a log line for the console's reader alone, never
// written to standard error (before the console is made it is dropped,
// as console output without a port is).
void osl_VTrace(const char* format, va_list args);
