// Scans over host bytes, sixteen at a time where the processor has the
// vector instructions for it: host text comes in stretches of a few dozen
// bytes between control sequences, and a byte-at-a-time loop ends each one
// with a branch it cannot foresee.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan_detail {

// The first stop in p[0, n) a byte at a time: n when there is none.
template <typename Scalar> inline size_t Bytewise(const uint8_t* p, size_t n, Scalar isStop) {
    size_t i = 0;
    while (i < n && !isStop(p[i]))
        ++i;
    return i;
}

#if defined(__SSE2__)
// One bit per byte of the 16 at p that ends a stretch.
template <typename Stops> inline unsigned Mask(const uint8_t* p, Stops stops) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return unsigned(_mm_movemask_epi8(stops(v))) & 0xFFFFu;
}

// The first stop in p[0, n): n when there is none. The last 16 bytes are
// read once more from n - 16, so that no byte past n is read.
template <typename Stops, typename Scalar>
inline size_t Scan(const uint8_t* p, size_t n, Stops stops, Scalar isStop) {
    if (n < 16) return Bytewise(p, n, isStop);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const unsigned m = Mask(p + i, stops);
        if (m != 0) return i + size_t(__builtin_ctz(m));
    }
    if (i == n) return n;
    const size_t from = n - 16;
    const unsigned m = Mask(p + from, stops) >> (i - from);
    return m != 0 ? i + size_t(__builtin_ctz(m)) : n;
}
#endif

} // namespace scan_detail

// The number of leading bytes in 0x20 to 0x7E, printable ASCII.
inline size_t scan_Printable(const uint8_t* p, size_t n) {
    auto isStop = [](uint8_t c) { return uint8_t(c - 0x20) >= 0x5F; };
#if defined(__SSE2__)
    return scan_detail::Scan(
        p, n,
        [](__m128i v) {
            // Signed: bytes from 0x80 are below 0x20 as well.
            const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
            return _mm_xor_si128(in, _mm_set1_epi8(-1));
        },
        isStop);
#else
    return scan_detail::Bytewise(p, n, isStop);
#endif
}

// The number of leading bytes in 0x20 to 0x7E and 0xA0 to 0xFF, the
// printable bytes of an 8-bit set's two halves.
inline size_t scan_Printable8(const uint8_t* p, size_t n) {
    auto isStop = [](uint8_t c) { return uint8_t(c - 0x20) >= 0x5F && c < 0xA0; };
#if defined(__SSE2__)
    return scan_detail::Scan(
        p, n,
        [](__m128i v) {
            // Signed: 0x20-0x7E lie above 0x1F, 0xA0-0xFF from -0x60 to -1.
            const __m128i ascii = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                                _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
            const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-0x61)),
                                                _mm_cmplt_epi8(v, _mm_setzero_si128()));
            return _mm_xor_si128(_mm_or_si128(ascii, upper), _mm_set1_epi8(-1));
        },
        isStop);
#else
    return scan_detail::Bytewise(p, n, isStop);
#endif
}

// The number of leading bytes other than a and b.
inline size_t scan_Until2(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
    auto isStop = [a, b](uint8_t c) { return c == a || c == b; };
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(char(a));
    const __m128i vb = _mm_set1_epi8(char(b));
    return scan_detail::Scan(
        p, n,
        [va, vb](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)); },
        isStop);
#else
    return scan_detail::Bytewise(p, n, isStop);
#endif
}

// Bytes widened to UCS-2 units.
inline void scan_Widen(const uint8_t* p, char16_t* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    if (i + 8 <= n) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        i += 8;
    }
#endif
    for (; i < n; ++i)
        out[i] = char16_t(p[i]);
}

// The leading decimal digits of the 8 bytes at p as a number, and in
// *count how many there are: 8 when all 8 are digits (the number may go on
// past them). In a few steps, without a branch per digit: the parameters
// of a host's control sequences are numbers of one to three digits, and a
// loop over them ends each with a branch it cannot foresee. The count,
// which the caller waits for, comes first.
inline uint32_t scan_Number8(const uint8_t* p, int* count) {
    uint64_t x = 0;
    __builtin_memcpy(&x, p, 8);
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) x = __builtin_bswap64(x);
    // The digits become 0-9, every other byte 10 or more, which adding
    // 0x76 or its own top bit marks (a carry out of a byte only reaches the
    // bytes after it, past the first that is no digit).
    const uint64_t t = x ^ 0x3030303030303030ull;
    const uint64_t stops = (t | (t + 0x7676767676767676ull)) & 0x8080808080808080ull;
    const int k = stops == 0 ? 8 : __builtin_ctzll(stops) / 8;
    *count = k;
    if (k == 0) return 0;
    // The digits moved up, so that the bytes after them go and leading
    // zeros come in; then pairs, fours and eights of digits are combined
    // (the first byte holds the first digit).
    uint64_t v = t << (8 * (8 - k));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return uint32_t(v);
}
