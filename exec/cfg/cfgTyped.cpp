// Typed reads and writes over cfg_get and cfg_put, and the forms that make
// the key from a format.
#include "cfg/cfgCache.h"
#include "cfg/cfgDebug.h"
#include "lib/Buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Shifts instead of copying memory, so the stored order does not depend on the host: 0x12345678
// becomes 78 56 34 12.
void WriteLE(uint8_t* b, uint32_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

// Reads a 4-byte number; a shorter stored value reads as if zero-extended.
oslStatus GetNumber(const cfgKey* key, uint32_t type, uint32_t* value) {
    uint8_t bytes[4] = {};
    void* buffer = bytes;
    oslStatus st = cfg_get(key, type, &buffer, sizeof bytes);
    if (st == OSL_OK) *value = cfg_readNumber(bytes);
    return st;
}

oslStatus PutNumber(const cfgKey* key, uint32_t type, uint32_t value) {
    uint8_t bytes[4];
    WriteLE(bytes, value);
    return cfg_put(key, type, bytes, sizeof bytes);
}

// Reads the key as an "int" and narrows it. A value that T cannot hold, such as 300 or -1 for
// uint8_t, gives OSL_OUT_OF_SPACE and leaves the caller's variable as it was.
template <class T> oslStatus GetNarrow(const cfgKey* key, T* value) {
    int32_t wide;
    if (oslStatus st = cfg_getInt(key, &wide)) return st;
    if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max())
        return OSL_OUT_OF_SPACE;
    *value = T(wide);
    return OSL_OK;
}

// The key named by a format; false when its text does not fit.
bool KeyFromFormat(cfgKey* key, char (&text)[cfgKEY_TEXT_SIZE], const char* format, va_list args) {
    int n = vsnprintf(text, sizeof text, format, args);
    // vsnprintf returns the length the whole text would need. A result equal to the buffer size
    // already means that the last character was lost to the terminator, and a cut text could name
    // a different key.
    if (n < 0 || n >= int(sizeof text)) return false;
    cfg_stringToKey(key, text);
    return true;
}

} // namespace

oslStatus cfg_getBool(const cfgKey* key, int32_t* value) {
    if (!value) return OSL_BAD_PARAMETER;
    uint32_t stored;
    oslStatus st = GetNumber(key, cfgTYPE_BOOL, &stored);
    // Any stored number other than 0 reads as 1, so callers may compare the result with 1.
    if (st == OSL_OK) *value = stored != 0;
    return st;
}

oslStatus cfg_getInt(const cfgKey* key, int32_t* value) {
    if (!value) return OSL_BAD_PARAMETER;
    uint32_t stored;
    oslStatus st = GetNumber(key, cfgTYPE_INT, &stored);
    if (st == OSL_OK) *value = int32_t(stored);
    return st;
}

oslStatus cfg_getUint(const cfgKey* key, uint32_t* value) {
    if (!value) return OSL_BAD_PARAMETER;
    return GetNumber(key, cfgTYPE_UINT, value);
}

oslStatus cfg_getInt16(const cfgKey* key, int16_t* value) {
    return value ? GetNarrow(key, value) : OSL_BAD_PARAMETER;
}
oslStatus cfg_getUint16(const cfgKey* key, uint16_t* value) {
    return value ? GetNarrow(key, value) : OSL_BAD_PARAMETER;
}
oslStatus cfg_getInt8(const cfgKey* key, int8_t* value) {
    return value ? GetNarrow(key, value) : OSL_BAD_PARAMETER;
}
oslStatus cfg_getUint8(const cfgKey* key, uint8_t* value) {
    return value ? GetNarrow(key, value) : OSL_BAD_PARAMETER;
}

// Works in two ways. With size 0 the caller receives a new text to release with free(); otherwise
// *buffer must point to size bytes, which are filled and always end up terminated when the status
// is OSL_OK or OSL_OUT_OF_SPACE.
oslStatus cfg_getAsciiString(const cfgKey* key, char** buffer, uint32_t size) {
    if (!buffer) return OSL_BAD_PARAMETER;
    uint32_t length = 0;
    void* target = *buffer;
    oslStatus st = cfg_read(key, cfgTYPE_ASCIISTRING, &target, size, &length);
    if (st != OSL_OK && st != OSL_OUT_OF_SPACE) return st;
    char* text = static_cast<char*>(target);
    if (size == 0) {
        // A stored value need not end in a zero (flash holds what it was
        // given); the caller always gets a terminated text.
        if (length == 0 || text[length - 1] != '\0') {
            // Two stored bytes "ab" without a zero grow to three here; an empty value becomes "".
            char* longer = static_cast<char*>(realloc(text, length + 1));
            if (!longer) {
                // A failed realloc leaves the old block allocated, so it is released here.
                free(text);
                return OSL_NO_MEMORY;
            }
            longer[length] = '\0';
            text = longer;
        }
        *buffer = text;
        return OSL_OK;
    }
    // When the value was too long the buffer is full, so all size bytes count as copied rather
    // than the reported length.
    uint32_t copied = st == OSL_OUT_OF_SPACE ? size : length;
    // A zero anywhere in the copied bytes already ends the text, so nothing needs to be added.
    if (memchr(text, '\0', copied)) return st;
    if (copied < size) {
        text[copied] = '\0';
        return st;
    }
    // The bytes fill the buffer without a zero, so the last one is given up: "abcd" stored without
    // a zero and read with size 4 becomes "abc". The status is OSL_OUT_OF_SPACE even if the read
    // itself succeeded, since a character was lost.
    text[size - 1] = '\0';
    return OSL_OUT_OF_SPACE;
}

oslStatus cfg_getUniString(const cfgKey* key, Buffer** text) {
    if (!text) return OSL_BAD_PARAMETER;
    void* value = nullptr;
    uint32_t length = 0;
    if (oslStatus st = cfg_read(key, cfgTYPE_UNISTRING, &value, 0, &length)) return st;
    Buffer* made = buf_Create(&buf_TextPolicy, length);
    // A text that could not be filled is released and treated like one that could not be created.
    // The caller's pointer is set only after everything has succeeded.
    if (made && cfg_setUnits(made, value, length) != OSL_OK) {
        buf_Free(made);
        made = nullptr;
    }
    free(value);
    if (!made) return OSL_NO_MEMORY;
    *text = made;
    return OSL_OK;
}

oslStatus cfg_setUnits(Buffer* text, const void* value, uint32_t length) {
    // A null value is accepted for a length of 0 or 1, because no whole unit is read then.
    if (!text || (length > 1 && !value)) return OSL_BAD_PARAMETER;
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    // An odd last byte is dropped: 5 bytes give 2 units.
    size_t units = length / 2;
    // A text that already has the right length is overwritten without being resized.
    if (buf_Length(text) != units * 2 &&
        (!buf_Reserve(text, units * 2) || !buf_SetLength(text, units * 2)))
        return OSL_NO_MEMORY;
    // Stored little-endian; the text object holds host-order units.
    for (size_t i = 0; i < units; ++i) {
        char16_t unit = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        memcpy(buf_Data(text) + 2 * i, &unit, 2);
    }
    return OSL_OK;
}

oslStatus cfg_putUniString(const cfgKey* key, const Buffer* text) {
    if (!text || !buf_Data(text)) return OSL_BAD_DATA;
    size_t units = buf_Length(text) / 2;
    // The byte count is passed on as a uint32_t, so a longer text is refused before the cast below
    // could cut it.
    if (units > UINT32_MAX / 2) return OSL_BAD_DATA;
    // malloc(0) may return null, which would look like exhausted memory; an empty text therefore
    // asks for one byte and is stored with length 0.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(units ? units * 2 : 1));
    if (!bytes) return OSL_NO_MEMORY;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit;
        memcpy(&unit, buf_Data(text) + 2 * i, 2);
        bytes[2 * i] = uint8_t(unit);
        bytes[2 * i + 1] = uint8_t(unit >> 8);
    }
    oslStatus st = cfg_put(key, cfgTYPE_UNISTRING, bytes, uint32_t(units * 2));
    free(bytes);
    return st;
}

oslStatus cfg_putBool(const cfgKey* key, int32_t value) {
    return PutNumber(key, cfgTYPE_BOOL, value != 0);
}

oslStatus cfg_putInt(const cfgKey* key, int32_t value) {
    // The bit pattern is kept, so -1 is stored as ff ff ff ff and cfg_getInt turns it back into
    // -1.
    return PutNumber(key, cfgTYPE_INT, uint32_t(value));
}

oslStatus cfg_putUint(const cfgKey* key, uint32_t value) {
    return PutNumber(key, cfgTYPE_UINT, value);
}

oslStatus cfg_putAsciiString(const cfgKey* key, const char* text) {
    if (!text) return OSL_BAD_PARAMETER;
    // The terminator is stored and counted, so "" takes one byte.
    return cfg_put(key, cfgTYPE_ASCIISTRING, text, uint32_t(strlen(text) + 1));
}

// Copies the raw bytes together with their type, without a detour through text. The new key is
// written only after length, type and value of the old one have all been read.
oslStatus cfg_cloneValue(const cfgKey* from, const cfgKey* to) {
    if (!from || !to) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Cloning parameter length.\n");
    int32_t length = cfg_getLength(from);
    // The length serves only as a test that the source has a value; the put uses the count that
    // cfg_read reports.
    if (length < 0) return OSL_NOT_FOUND;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Cloning parameter type.\n");
    uint32_t type;
    if (oslStatus st = cfg_getType(from, &type)) return st;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Cloning parameter value.\n");
    void* value = nullptr;
    uint32_t got = 0;
    if (oslStatus st = cfg_read(from, type, &value, 0, &got)) return st;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Putting new parameter.\n");
    oslStatus st = cfg_put(to, type, value, got);
    free(value);
    return st;
}

// Builds the key from a printf format and reads it. Every failure, including a key text that does
// not fit, is also printed to standard output.
oslStatus cfg_getFmt(uint32_t type, void** value, uint32_t size, const char* format, ...) {
    char text[cfgKEY_TEXT_SIZE];
    cfgKey key;
    va_list args;
    va_start(args, format);
    bool made = KeyFromFormat(&key, text, format, args);
    va_end(args);
    oslStatus st = made ? cfg_get(&key, type, value, size) : OSL_BAD_PARAMETER;
    if (st) printf("Failed to get %s key \"%s\".\n", cfg_typeName(type), text);
    return st;
}

oslStatus cfg_putFmt(uint32_t type, const void* value, uint32_t length, const char* format, ...) {
    char text[cfgKEY_TEXT_SIZE];
    cfgKey key;
    va_list args;
    va_start(args, format);
    bool made = KeyFromFormat(&key, text, format, args);
    va_end(args);
    oslStatus st = made ? cfg_put(&key, type, value, length) : OSL_BAD_PARAMETER;
    if (st) printf("Failed to put %s key \"%s\".\n", cfg_typeName(type), text);
    return st;
}

// Builds the key like the two functions above, but a failure is only returned and not printed.
oslStatus cfg_validateFmt(uint32_t type, const void* value, uint32_t length, const char* format,
                          ...) {
    char text[cfgKEY_TEXT_SIZE];
    cfgKey key;
    va_list args;
    va_start(args, format);
    bool made = KeyFromFormat(&key, text, format, args);
    va_end(args);
    return made ? cfg_validate(&key, type, value, length) : OSL_BAD_PARAMETER;
}
