#include "text/textLog.h"

#include "osl/oslLog.h"

#include <cstdio>

void text_VLog(const char* format, va_list args) {
    // The log hook takes a format; hand it the finished text so that no
    // outside text can ever act as one.
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    osl_Log("%s", line);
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
