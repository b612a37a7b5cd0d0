#include "text/textLog.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"

void text_VLog(const char* format, va_list args) {
    // Formatted by the system's engine; the finished text goes out as an
    // argument, so no outside text can ever act as a format.
    Buffer* text = buf_Create(nullptr, 0);
    if (!text) return;
    if (buf_VPrintf(text, format, args) >= 0)
        osl_Log("%.*s", int(buf_Length(text)), reinterpret_cast<const char*>(buf_Data(text)));
    buf_Free(text);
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
