// Inside the text forms of values (cfgUIString.h): one value of one type
// to 8-bit text and back. Parsers take a zero-terminated 8-bit text and
// return false when it does not have the type's form.
#pragma once

#include <cstdint>

enum {
    // Room for any number written: sign, "0x", 32 digits, terminator.
    cfgNUMBER_TEXT_SIZE = 40,
};

// "int": signed decimal for radix 10; for 8 and 16 a "-" for a negative
// value, then "0" or "0x" and the magnitude with at least `width` digits.
void cfg_formatSigned(int32_t value, int radix, int width, char (&out)[cfgNUMBER_TEXT_SIZE]);
// "uint": the same without a sign.
void cfg_formatUnsigned(uint32_t value, int radix, int width, char (&out)[cfgNUMBER_TEXT_SIZE]);

bool cfg_parseBool(const char* text, int32_t* value);
// Optional sign, then decimal, "0x" hexadecimal or "0" octal, within 32
// bits, then nothing but white space.
bool cfg_parseSigned(const char* text, int32_t* value);
// The same without a minus sign.
bool cfg_parseUnsigned(const char* text, uint32_t* value);
// Six numbers of one or two hexadecimal digits joined by ":".
bool cfg_parseMac(const char* text, uint8_t (&bytes)[6]);
// Four decimal numbers of 0 to 255 joined by ".".
bool cfg_parseIp(const char* text, uint8_t (&bytes)[4]);
