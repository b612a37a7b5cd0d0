// The vector scans against the byte-at-a-time answers: every length up to
// past two vectors, with the one stop at every position, so that the
// vector steps, the overlapping last step and the short tail all count.
#include "lib/byteScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

size_t Reference(const std::vector<uint8_t>& bytes, bool (*stop)(uint8_t)) {
    size_t i = 0;
    while (i < bytes.size() && !stop(bytes[i]))
        ++i;
    return i;
}

TEST(ByteScan, EachScanFindsTheFirstStopAtEveryLengthAndPosition) {
    struct Case {
        const char* what;
        uint8_t plain;
        std::vector<uint8_t> stops;
        size_t (*scan)(const uint8_t*, size_t);
        bool (*stop)(uint8_t);
    };
    const Case cases[] = {
        {"printable", 'a', {0x1F, 0x7F, 0x80, 0xFF, 0x00, 0x1B},
         [](const uint8_t* p, size_t n) { return scan_Printable(p, n); },
         [](uint8_t c) { return c < 0x20 || c > 0x7E; }},
        {"printable 8-bit", 0xE9, {0x1F, 0x7F, 0x80, 0x9F, 0x00, 0x1B, 0x9B},
         [](const uint8_t* p, size_t n) { return scan_Printable8(p, n); },
         [](uint8_t c) { return c < 0x20 || (c > 0x7E && c < 0xA0); }},
        {"two bytes", 'a', {'E', 0x90},
         [](const uint8_t* p, size_t n) { return scan_Until2(p, n, 'E', 0x90); },
         [](uint8_t c) { return c == 'E' || c == 0x90; }},
    };
    for (const Case& c : cases) {
        for (size_t n = 0; n <= 40; ++n) {
            std::vector<uint8_t> bytes(n, c.plain);
            ASSERT_EQ(c.scan(bytes.data(), n), n) << c.what << " " << n;
            for (uint8_t s : c.stops) {
                for (size_t at = 0; at < n; ++at) {
                    std::vector<uint8_t> with = bytes;
                    with[at] = s;
                    // A second stop further on must not be found instead.
                    if (at + 5 < n) with[at + 5] = s;
                    ASSERT_EQ(c.scan(with.data(), n), Reference(with, c.stop))
                        << c.what << " n " << n << " stop " << int(s) << " at " << at;
                }
            }
        }
    }
    // Bytes from 0x80 are no printable ASCII, and no stop of the other.
    const uint8_t high[] = {'x', 0xA0, 0x9B};
    EXPECT_EQ(scan_Printable(high, 3), 1u);
    EXPECT_EQ(scan_Until2(high, 3, 'E', 0x90), 3u);
    const uint8_t halves[] = {'x', 0xA0, 0xFF, 0x7E, 0x20, 0x9F};
    EXPECT_EQ(scan_Printable8(halves, 6), 5u);
}

TEST(ByteScan, WideningKeepsEveryByte) {
    for (size_t n = 0; n <= 40; ++n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(0x20 + i * 7);
        std::u16string out(n + 1, u'#');
        scan_Widen(bytes.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], char16_t(bytes[i])) << n << " " << i;
        EXPECT_EQ(out[n], u'#') << n; // nothing written past the end
    }
}

TEST(ByteScan, ANumberOfUpToEightDigitsIsReadInOneStep) {
    // Every count of digits, each followed by every other kind of byte,
    // and 8 digits with nothing after them.
    const char* const digits = "90817263";
    for (int k = 0; k <= 8; ++k) {
        for (const uint8_t after : {uint8_t(';'), uint8_t('H'), uint8_t('/'), uint8_t(':'),
                                    uint8_t(0x00), uint8_t(0xFA), uint8_t(0xFF), uint8_t('0' + 0x80)}) {
            uint8_t bytes[8];
            for (int i = 0; i < 8; ++i)
                bytes[i] = i < k ? uint8_t(digits[i]) : i == k ? after : uint8_t('5');
            uint32_t expected = 0;
            for (int i = 0; i < k; ++i)
                expected = expected * 10 + uint32_t(digits[i] - '0');
            int count = -1;
            ASSERT_EQ(scan_Number8(bytes, &count), expected) << k << " " << int(after);
            EXPECT_EQ(count, k) << k << " " << int(after);
        }
    }
    const uint8_t zeros[] = {'0', '0', '0', '0', '0', '0', '0', '7'};
    int count = 0;
    EXPECT_EQ(scan_Number8(zeros, &count), 7u);
    EXPECT_EQ(count, 8);
}

} // namespace
