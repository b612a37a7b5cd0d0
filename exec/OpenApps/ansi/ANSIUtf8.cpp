#include "OpenApps/ansi/ANSIUtf8.h"

#include <cstddef>

int ANSIUtf8Decoder::Take(uint8_t byte, char16_t out[2]) {
    if (count == 0 && byte < 0x80) {
        out[0] = byte;
        return 1;
    }
    held[count++] = byte;
    uint32_t cp = 0;
    size_t used = 0;
    const int result = cs_utf8char(held, size_t(count), &cp, &used);
    if (result == CS_NO_MEMORY) return 0; // never past four bytes
    const bool broken = result != CS_OK;
    const bool again = broken && count > 1;
    count = 0;
    if (broken) {
        out[0] = 0xFFFD;
        // Every byte before this one was a sound beginning: this byte broke
        // the sequence and may begin the next (alone it never ends one in
        // two units).
        return again ? 1 + Take(byte, out + 1) : 1;
    }
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out[0] = char16_t(0xD800 + (cp >> 10));
        out[1] = char16_t(0xDC00 + (cp & 0x3FF));
        return 2;
    }
    out[0] = char16_t(cp);
    return 1;
}
