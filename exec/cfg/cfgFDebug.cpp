#include "cfg/cfgFDebug.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<int> debugLevel{0};

void Output(const char* format, va_list args) {
    Buffer* text = buf_Create(nullptr, 0);
    if (!text) return;
    if (buf_VPrintf(text, format, args) >= 0)
        osl_Log("%.*s", int(buf_Length(text)), reinterpret_cast<const char*>(buf_Data(text)));
    buf_Free(text);
}

} // namespace

void cfgF_setDebugLevel(int level) {
    if (level >= 0 && level <= 9) debugLevel = level;
}

int cfgF_getDebugLevel() {
    return debugLevel;
}

void cfgF_debugPrint(int level, const char* format, ...) {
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
