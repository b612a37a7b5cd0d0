// Small independent helpers: ASCII case-blind comparison, the
// comma-separated hexadecimal text of byte strings, a fixed-width hex
// number reader, the build date code, the assertion report and a wait
// without end.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 when the zero-terminated texts are equal with A-Z and a-z taken as the
// same; otherwise the difference of the first unequal characters as they
// stand (signed 8-bit), so only the test for 0 means anything.
int stricmp_ascii(const char* a, const char* b);

// Each byte as two lower-case hex digits, joined by ",": {0x00, 0xFF}
// gives "00,ff". The empty text for count 0. A new text to release with
// free(); none when memory runs out.
char* hex_FromBytes(const uint8_t* bytes, size_t count);
// The bytes of pairs of hex digits (either case) joined by single ",":
// "1b,04" gives {0x1B, 0x04}. None (count untouched) when the text is none
// or empty, a pair is cut short, a character is not a hex digit, a
// separator is not ",", or memory runs out. New bytes to release with free().
uint8_t* hex_ToBytes(const char* text, size_t* count);
// Reads exactly n hex digits (either case, 1 <= n <= 8) into *value and
// returns false. Returns true (failure, value untouched) for no text, n out
// of range, or a non-digit or the end of the text among the first n.
bool hex_ReadNumber(const char* text, uint32_t* value, int n);

// The five-character code of a build date ("Mmm dd yyyy") and time
// ("hh:mm:ss"): the month as "a" (January) to "l" (a space when not
// recognised), the day's two digits (a leading space as "0"), the year's
// last digit, and "n" plus the sum of the hour's two digits.
void util_DateCode(const char* date, const char* time, char out[6]);
// The code of this library's own build.
const char* util_BuildDateCode();

// Prints "Assertion failed: (<condition>) file <file>, line <line>" to the
// error output and ends the program.
[[noreturn]] void util_AssertionFailed(const char* condition, const char* file, int line);

// Blocks the calling thread for good, on an event that nothing sets.
[[noreturn]] void util_WaitForever();
