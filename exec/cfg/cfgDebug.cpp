#include "cfg/cfgDebug.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<int> debugLevel{0};

// The one place where the database's lines leave it: through the OS
// layer's log, which reaches the console once it runs.
void Output(const char* format, va_list args) {
    Buffer* text = buf_Create(nullptr, 0);
    if (!text) return;
    if (buf_VPrintf(text, format, args) >= 0)
        osl_Log("%.*s", int(buf_Length(text)), reinterpret_cast<const char*>(buf_Data(text)));
    buf_Free(text);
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
