// The printf-style engine behind every formatted output of the system:
// into byte buffers, into 16-bit text objects and arrays, onto screens.
//
// It reads an 8-bit or a 16-bit format and an argument list and hands each
// character produced to an output callback, so the same engine writes 8-bit
// and 16-bit text. It allocates nothing.
//
// Conversions: %d %i %u %o %x %X %p %c %C %s %S %n %%, with the flags
// "-+ #0", a width and a precision (digits or "*" from the arguments), and
// one size "h" (16-bit value) or "l" (32-bit value, as without a size).
//   - A "*" width or precision is an int argument. A negative width means
//     left-justify with its magnitude; a negative precision counts as none.
//   - "l" takes a long argument and prints its low 32 bits; without a size
//     an int is taken. "h" takes an int and prints its low 16 bits.
//   - "%p" takes a void*: upper-case hexadecimal, no prefix, no leading zeros.
//   - "%c" is an 8-bit character (an int argument); "%C" a 16-bit code.
//   - "%s" is a const char* (bytes 0-255 are handed on as codes 0-255);
//     "%S" is a 16-bit text: a const Buffer* of UCS-2 code units when the
//     call's objectStrings is true, else a zero-terminated const char16_t*.
//     A null string prints "(null)". The precision limits both.
//   - "%n" takes a pointer argument and stores nothing through it.
//   - "%%", or any other character after the flags, width, precision and
//     size, is produced as it stands.
// A format whose length ends inside a conversion ends the output there.
// The format is always text of the system's own; outside text goes in as an
// argument to "%s" or "%S".
#pragma once

#include <cstdarg>
#include <cstddef>

// Takes one character; returns -1 (any negative value) on failure.
typedef int (*oslFormatOutput)(char16_t code, void* object);

// One formatting call. `args` is consumed: fill it with va_copy and end it
// with va_end after the call, e.g.
//     oslFormatCall call{out, fmt, false, std::strlen(fmt), {}, true, put};
//     va_copy(call.args, args);
//     int n = osl_vformat(&call);
//     va_end(call.args);
struct oslFormatCall {
    void* object;        // handed to the callback with each character
    const void* format;  // const char* or, when wideFormat, const char16_t*
    bool wideFormat;     // format is 16-bit code units
    size_t formatLength; // characters of format to read (need not be terminated)
    va_list args;        // the arguments
    bool objectStrings;  // "%S" takes a const Buffer* (true) or a const char16_t* (false)
    oslFormatOutput output;
};

// The number of characters produced (padding included), or -1 as soon as
// the callback fails; what was output before stays output.
int osl_vformat(oslFormatCall* call);
