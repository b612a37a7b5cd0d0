/*
 * Formats session log lines and makes host bytes printable for them.
 */
#include "OpenApps/kova/KovaLog.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"

#include <cstdarg>
#include <cstdio>

void kova_log(char letter, const char* tag, const char* format, ...) {
    Buffer* text = buf_Create(nullptr, 0);
    if (text == nullptr) return;
    va_list args;
    va_start(args, format);
    int n = buf_VPrintf(text, format, args);
    va_end(args);
    // A negative result from the formatter drops the line, but the buffer is still freed below.
    if (n >= 0) {
        std::string message(reinterpret_cast<const char*>(buf_Data(text)), buf_Length(text));
        osl_Log("%c>%s: %s\n", letter, tag, message.c_str());
    }
    buf_Free(text);
}

std::string kova_Escape(const uint8_t* bytes, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += char(b);
        } else {
            // Four characters and the terminator fill this exactly: byte 0x1B becomes \x1B. The
            // doubled backslash above keeps literal data distinct from such an escape.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}
