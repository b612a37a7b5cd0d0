/*
 * Turns the variadic log calls into va_list ones; both end in text_VLog, which hands them to
 * osl_VLog.
 */
#include "text/textLog.h"

#include "osl/oslLog.h"

void text_VLog(const char* format, va_list args) {
    osl_VLog(format, args);
}

void text_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    text_VLog(format, args);
    va_end(args);
}

void win_DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    text_VLog(format, args);
    va_end(args);
}
