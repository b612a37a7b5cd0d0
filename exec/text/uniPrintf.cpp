// Formatted output into 16-bit text objects and arrays, through the
// system's format engine.
#include "lib/oslFormat.h"
#include "text/unistring.h"

#include <cstdarg>
#include <cstring>

namespace {

// Output callback for text objects: appends one unit and reports a failed insert to the engine as
// -1.
int AppendUnit(char16_t code, void* object) {
    unistring* s = static_cast<unistring*>(object);
    return buf_Insert(s, s->length, &code, 2) == 1 ? 0 : -1;
}

// object is the address of the write position, which moves on with each unit. No room is counted,
// so the array must hold the whole result and its terminator.
int StoreUnit(char16_t code, void* object) {
    char16_t** at = static_cast<char16_t**>(object);
    *(*at)++ = code;
    return 0;
}

int Format(void* object, oslFormatOutput output, const void* format, bool wide, size_t length,
           bool objectStrings, va_list args) {
    oslFormatCall call{object, format, wide, length, {}, objectStrings, output};
    // A va_list may be an array type, which cannot be assigned, so the call gets its own copy. It
    // is ended here; the callers end theirs.
    va_copy(call.args, args);
    const int n = osl_vformat(&call);
    va_end(call.args);
    return n;
}

} // namespace

int uni_sprintf(unistring* s, const char* format, ...) {
    if (!s || !format) return -1;
    buf_SetLength(s, 0);
    va_list args;
    va_start(args, format);
    const int n = Format(s, &AppendUnit, format, false, strlen(format), true, args);
    va_end(args);
    return n;
}

int uni_sprintf(unistring* s, const unistring* format, ...) {
    if (!s || !format) return -1;
    // The format may be the object being written.
    unistring* copy = s == format ? buf_Copy(nullptr, format) : nullptr;
    // Without the copy, emptying s below would destroy the format before it is read.
    if (s == format && !copy) return -1;
    const unistring* f = copy ? copy : format;
    buf_SetLength(s, 0);
    va_list args;
    va_start(args, format);
    const int n = Format(s, &AppendUnit, f->data, true, size_t(uni_Count(f)), true, args);
    va_end(args);
    buf_Free(copy);
    return n;
}

int ucs_sprintf(char16_t* array, const char* format, ...) {
    if (!array || !format) return -1;
    char16_t* at = array;
    va_list args;
    va_start(args, format);
    const int n = Format(&at, &StoreUnit, format, false, strlen(format), false, args);
    va_end(args);
    *at = 0;
    return n;
}
