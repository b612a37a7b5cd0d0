/*
 * Works on bit spans in packed rows. Filling and inverting mask the first partial byte, run over
 * whole bytes and mask the rest; copying reads each piece with bits_Read and places it with
 * PutBits, since source and target may be aligned differently.
 */
#include "display/pixelBits.h"

namespace {

// The mask of n bits from bit offset of a byte (n <= 8 - offset).
inline uint8_t Mask(int offset, int n) {
    // For n 3 at offset 2, 0xFF00 >> 3 leaves 0xE0 in the low byte, which shifts to 0x38.
    return uint8_t(uint8_t((0xFF00 >> n) & 0xFF) >> offset);
}

// Writes the n high bits of `value` (n <= 8 - offset) at bit offset of a byte.
inline void PutBits(uint8_t* byte, int offset, int n, uint8_t value) {
    const uint8_t mask = Mask(offset, n);
    *byte = uint8_t((*byte & ~mask) | ((value >> offset) & mask));
}

} // namespace

uint8_t bits_Read(const uint8_t* src, size_t bit, int n) {
    const uint8_t* p = src + bit / 8;
    const int offset = int(bit % 8);
    unsigned window = unsigned(p[0]) << 8;
    // The second byte is read only when the span crosses into it, so the last pixel of a row never
    // reads past its end.
    if (offset + n > 8) window |= p[1];
    return uint8_t((window >> (16 - offset - n)) & ((1u << n) - 1));
}

void bits_Fill(uint8_t* row, size_t bit, size_t count, uint8_t pattern) {
    uint8_t* p = row + bit / 8;
    int offset = int(bit % 8);
    if (offset) {
        // A span ending inside this byte leaves count 0 for the steps below.
        const int n = count < size_t(8 - offset) ? int(count) : 8 - offset;
        const uint8_t m = Mask(offset, n);
        *p = uint8_t((*p & ~m) | (pattern & m));
        ++p;
        count -= n;
    }
    for (; count >= 8; count -= 8)
        *p++ = pattern;
    if (count) {
        const uint8_t m = Mask(0, int(count));
        *p = uint8_t((*p & ~m) | (pattern & m));
    }
}

void bits_Invert(uint8_t* row, size_t bit, size_t count) {
    uint8_t* p = row + bit / 8;
    int offset = int(bit % 8);
    if (offset) {
        const int n = count < size_t(8 - offset) ? int(count) : 8 - offset;
        *p++ ^= Mask(offset, n);
        count -= n;
    }
    for (; count >= 8; count -= 8)
        *p++ ^= 0xFF;
    if (count) *p ^= Mask(0, int(count));
}

void bits_Copy(uint8_t* dst, size_t dstBit, const uint8_t* src, size_t srcBit, size_t count) {
    while (count) {
        const int offset = int(dstBit % 8);
        // Each piece stops at the target's byte boundary, so PutBits changes one byte.
        const int n = count < size_t(8 - offset) ? int(count) : 8 - offset;
        const uint8_t v = bits_Read(src, srcBit, n);
        PutBits(dst + dstBit / 8, offset, n, uint8_t(v << (8 - n)));
        dstBit += n;
        srcBit += n;
        count -= n;
    }
}
