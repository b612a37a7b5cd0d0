// Bit-span operations on packed pixel rows. A span is given in bits (a
// pixel of a 4-bit display is 4 bits), from the most significant bit of the
// row's first byte; bits outside the span are left as they were. Work goes
// a byte at a time, with masks for the partial bytes at the ends.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets the span to the bits of `pattern` at the same positions of each byte
// (0x00 or 0xFF for 1-bit pixels, colour * 0x11 for 4-bit ones).
void bits_Fill(uint8_t* row, size_t bit, size_t count, uint8_t pattern);
// Inverts every bit of the span.
void bits_Invert(uint8_t* row, size_t bit, size_t count);
// Copies `count` bits from src at srcBit to dst at dstBit. The two spans
// must not overlap (copy through a scratch row when they do).
void bits_Copy(uint8_t* dst, size_t dstBit, const uint8_t* src, size_t srcBit, size_t count);
// Reads n <= 8 bits at a bit position, right-aligned.
uint8_t bits_Read(const uint8_t* src, size_t bit, int n);
