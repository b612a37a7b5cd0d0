/*
 * Formats the flash store's printf-style lines and hands them to the OS layer's log or trace
 * output, with an atomic level, initially 0, filtering only the lines that carry a level.
 */
#include "cfg/cfgFDebug.h"

#include "osl/oslLog.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<int> debugLevel{0};

void Output(const char* format, va_list args) {
    osl_VLog(format, args);
}

} // namespace

void cfgF_setDebugLevel(int level) {
    if (level >= 0 && level <= 9) debugLevel = level;
}

int cfgF_getDebugLevel() {
    return debugLevel;
}

void cfgF_debugPrint(int level, const char* format, ...) {
    // At level 3, lines of level 3 or lower pass and 4 is dropped before any formatting.
    if (level > debugLevel) return;
    va_list args;
    va_start(args, format);
    Output(format, args);
    va_end(args);
}

void cfgF_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Output(format, args);
    va_end(args);
}

void cfgF_trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    osl_VTrace(format, args);
    va_end(args);
}
