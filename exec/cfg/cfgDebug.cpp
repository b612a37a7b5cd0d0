#include "cfg/cfgDebug.h"

#include "osl/oslLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<int> debugLevel{0};

// The one place where the database's lines leave it.
void Output(const char* format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    osl_Log("%s", text);
}

} // namespace

void cfg_setDebugLevel(int level) {
    if (level < 0 || level > cfgDEBUG_MAX) {
        cfg_debugPrint(0, "cfg_setDebugLevel: Debug level %d is invalid.\n", level);
        return;
    }
    debugLevel = level;
}

int cfg_getDebugLevel() {
    return debugLevel;
}

void cfg_debugPrint(int level, const char* format, ...) {
    if (level > debugLevel) return;
    va_list args;
    va_start(args, format);
    Output(format, args);
    va_end(args);
}

void cfg_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Output(format, args);
    va_end(args);
}
