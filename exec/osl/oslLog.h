// Log lines of the system's tasks and services. They go to the console
// once the console service runs; until then, and when no console exists,
// to standard error. Every line is formatted by the system's own format
// engine, so "%S" and "%C" mean 16-bit text wherever the line ends up.
#pragma once

#include <cstdarg>

// A sink takes a format of the system's own making and its arguments.
typedef void (*oslLogSink)(const char* format, va_list args);

// Installs a sink (null restores standard error) and returns the previous.
oslLogSink osl_SetLogSink(oslLogSink sink);

// Writes one log line; the text should end in "\n".
void osl_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void osl_VLog(const char* format, va_list args);
