// The 16-bit text object and the UCS-2 string routines.
//
// A unistring is a byte buffer (lib/Buffer.h, sized by buf_TextPolicy)
// whose bytes are UCS-2 code units in host order; its length is even and
// counts bytes. A character is a base unit with its combining marks, and
// a surrogate pair is two units that the routines never split.
//
// Routines given none return none, 0 or -1 as their result allows; routines
// that allocate return none when memory runs out. Texts and arrays belong
// to whoever made them; 8-bit results that a routine allocates are
// released with free().
#pragma once

#include "lib/Buffer.h"

#include <cstddef>
#include <cstdint>

typedef Buffer unistring;

// Units of a text object and their number.
inline char16_t* uni_Units(const unistring* s) {
    return s ? reinterpret_cast<char16_t*>(s->data) : nullptr;
}
inline int uni_Count(const unistring* s) {
    return s ? int(s->length / 2) : 0;
}

// --- Text objects and 8-bit text ---------------------------------------

// Each byte of the text becomes one unit (0-255). A new object is made
// when none is given.
unistring* uni_FromAscii(unistring* s, const char* text);
// The same, but a backslash, u and four hexadecimal digits stand for the
// unit they give.
unistring* uni_FromEscaped(unistring* s, const char* text);

// 8-bit text of an object: units 32-126 as bytes, every other unit as
// "\u%04x". Without a buffer one of exactly the needed size is allocated;
// with one, the output stops before a unit that would not fit (size
// counts the terminating 0). The buffer, or none.
char* uni_ToEscaped(char* buffer, const unistring* s, size_t size);
// The same with the backslash escaped too, so that the result reads back
// with uni_FromEscaped: for console output of 16-bit texts.
char* uni_ToEscapedAscii(char* buffer, const unistring* s, size_t size);
// The escaping of uni_ToEscaped for a zero-terminated array into a fixed
// buffer; an escape that does not fit is cut.
char* uni_ToEscapedN(char* buffer, const char16_t* units, size_t size);

// Inserts one unit, or count copies of it, at a unit position (-1, or a
// position past the end, appends). 1, or 0 on failure.
int uni_InsertChar(unistring* s, int position, char16_t unit);
int uni_InsertChars(unistring* s, int position, char16_t unit, int count);

// --- Character boundaries -----------------------------------------------

// Start of the character holding unit index; -1 outside the text.
int uni_CharStart(const unistring* s, int index);
const char16_t* uni_CharStartP(const char16_t* begin, const char16_t* p);
// Start of the previous or next character; -1 at the ends.
int uni_PrevChar(const unistring* s, int index);
int uni_NextChar(const unistring* s, int index);

// --- Canonical order and decomposition ----------------------------------

// Sorts the run of combining marks (at most 32) after the character at
// index by combining class, keeping the order of equal classes.
void uni_ReorderMarks(unistring* s, int index);
// Puts every run of marks of a zero-terminated array in that order.
void uni_ReorderMarksZ(char16_t* units);
// The canonical decomposition of a text (recursive, canonically ordered)
// into s, or a new object when s is none. s may not be source.
unistring* uni_Decompose(unistring* s, const unistring* source);
// The same from a zero-terminated array into an array of n units, always
// terminated: the number of units written before the terminator.
int uni_DecomposeTo(char16_t* output, const char16_t* units, int n);

// --- Numbers ------------------------------------------------------------

// Parse like strtol: separators and the codes 9-13 are skipped, an optional
// sign, "0x" or "0X" for base 0 or 16, a leading 0 for octal with base 0,
// else base 10 (a base outside 2-36 counts as 0). Digits are the decimal
// digits of any script, then a-z and A-Z as 10-35. Overflow saturates to
// 2147483647, or -2147483648 with a minus sign, and the rest of the digits
// is skipped. The end is a unit index: the first unit not parsed (the
// start when there was no number); the object form gives -1 when that is
// the object's end.
int32_t uni_strtoln(const unistring* s, int start, int* end, int base);
int32_t uni_strtol(const char16_t* units, int* end, int base);

// --- Zero-terminated arrays ---------------------------------------------

size_t uni_strlen(const char16_t* s);
// The difference of the first unequal units; 0 when equal.
int uni_strcmp(const char16_t* a, const char16_t* b);
int uni_strncmp(const char16_t* a, const char16_t* b, size_t n);
char16_t* uni_strcpy(char16_t* dst, const char16_t* src);
// Copies at most n units and always terminates: a longer source gives
// n - 1 units and the 0.
char16_t* uni_strncpy(char16_t* dst, const char16_t* src, size_t n);
// Length up to n units that does not split a character.
size_t uni_strnlen_chars(const char16_t* s, size_t n);
// Copies that many units and terminates (dst holds n + 1 units).
char16_t* uni_strncpy_chars(char16_t* dst, const char16_t* src, size_t n);

// --- Formatted output (lib/oslFormat.h) ---------------------------------

// Empties s and formats into it, one unit per character produced; "%S"
// takes 16-bit text objects. The number of characters, or -1.
int uni_sprintf(unistring* s, const char* format, ...);
// The same with a 16-bit format held in a text object.
int uni_sprintf(unistring* s, const unistring* format, ...);
// Writes from the start of an array large enough for the result, then a
// terminating 0; "%S" takes zero-terminated arrays. The count without the 0.
int ucs_sprintf(char16_t* array, const char* format, ...);
