#include "cfg/cfgDebug.h"

#include "osl/oslLog.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<int> debugLevel{0};

// The one place where the database's lines leave it: through the OS
// layer's log, which reaches the console once it runs.
void Output(const char* format, va_list args) {
    osl_VLog(format, args);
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
