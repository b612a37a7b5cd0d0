/*
 * Formats into a Buffer by handing osl_vformat a callback that appends one byte per character, so
 * the text grows in place.
 */
#include "lib/Buffer.h"
#include "lib/oslFormat.h"

#include <cstring>

namespace {

// Bytes hold 8-bit characters only: anything wider shows as ".".
int appendByte(char16_t code, void* object) {
    uint8_t byte = code > 0xFF ? '.' : static_cast<uint8_t>(code);
    auto* buf = static_cast<Buffer*>(object);
    return buf_Insert(buf, buf->length, &byte, 1) ? 0 : -1;
}

} // namespace

int buf_VPrintf(Buffer* buf, const char* format, va_list args) {
    if (!buf || !format) return -1;
    // Arguments must not point into buf's own data: it is emptied here, may move, and is
    // overwritten while they are read.
    buf_SetLength(buf, 0);
    oslFormatCall call{buf, format, false, std::strlen(format), {}, true, appendByte};
    va_copy(call.args, args);
    int n = osl_vformat(&call);
    va_end(call.args);
    return n;
}

int buf_Printf(Buffer* buf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = buf_VPrintf(buf, format, args);
    va_end(args);
    return n;
}
