#include "FlashImage.h"

#include "cfg/cfgFDevice.h"
#include "cfg/cfgFFormat.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(FlashFormat, CrcOfTheWorkedExamples) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(cfgF_Crc(0, abc, 3), 0x8394);

    // A fresh block: FE 01, a CRC record at offset 2, erased to the end.
    std::vector<uint8_t> image = FlashImage().Close();
    EXPECT_EQ(cfgF_BlockCrc(image.data(), 2), 0x501E);
    const std::vector<uint8_t> head = {0xFE, 0x01, 0xBF, 0x00, 0x05, 0x50, 0x1E, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 8), head);
}

TEST(FlashFormat, KeysAreRotatedLeb128Words) {
    struct {
        const char* key;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"app.maxnumapps", {0x02, 0xC9, 0x01, 0x8F, 0x01}},
        {"serial.1.mode", {0x03, 0xA1, 0x06, 0x02, 0xD5, 0x01}},
        {"", {0x00}},
        {"app.0", {0x02, 0xC9, 0x01, 0x00}},
        // The largest number: 0x7FFFFFFF rotated is 0xFFFFFFFE, 5 bytes.
        {"app.2147483647", {0x02, 0xC9, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (auto& c : cases) {
        cfgKey key = KeyOf(c.key);
        uint8_t out[cfgF_MAX_KEY_BYTES];
        uint32_t n = cfgF_EncodeKey(&key, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.key;
    }
}

TEST(FlashFormat, DecodingGivesBackTheKeyAndValue) {
    FlashImage image;
    image.Data("app.97.ansi.screen.rownum", Le32(30));
    image.Data("app.2147483647.name", {'x', 0});
    cfgFEntry entry;
    ASSERT_EQ(cfgF_DecodeEntry(image.bytes.data(), 2, &entry), nullptr);
    cfgKey want = KeyOf("app.97.ansi.screen.rownum");
    EXPECT_EQ(cfg_compareKeys(&entry.key, &want), 0);
    ASSERT_EQ(entry.valueLength, 4u);
    EXPECT_EQ(entry.value[0], 30);

    uint32_t second = cfgF_NextEntry(image.bytes.data(), 2);
    ASSERT_EQ(cfgF_DecodeEntry(image.bytes.data(), second, &entry), nullptr);
    want = KeyOf("app.2147483647.name");
    EXPECT_EQ(cfg_compareKeys(&entry.key, &want), 0);

    // Values at their key's limits are sound.
    FlashImage limits;
    limits.Data("app.maxnumapps", Le32(20));
    limits.Data("peekpad.lineoffset", Le32(uint32_t(-25)));
    EXPECT_EQ(cfgF_DecodeEntry(limits.bytes.data(), 2, &entry), nullptr);
    second = cfgF_NextEntry(limits.bytes.data(), 2);
    EXPECT_EQ(cfgF_DecodeEntry(limits.bytes.data(), second, &entry), nullptr);
}

// Every byte may come from a damaged file: each of these is refused, none
// is read past its entry.
TEST(FlashFormat, DamagedEntriesAreRefused) {
    std::vector<uint8_t> app = {0xC9, 0x01};
    // Made to its size at once: growing a one-byte vector by inserts makes
    // g++ 12 see a copy out of bounds where there is none (-Warray-bounds).
    auto key = [&](std::initializer_list<uint8_t> tail) {
        std::vector<uint8_t> b(1 + app.size() + tail.size(), 0x02);
        std::copy(tail.begin(), tail.end(), std::copy(app.begin(), app.end(), b.begin() + 1));
        return b;
    };
    struct {
        const char* what;
        std::vector<uint8_t> body; // after header and length
    } cases[] = {
        {"no depth byte", {}},
        {"depth 11", {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"six-byte word", key({0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {"word above 32 bits", key({0xFF, 0xFF, 0xFF, 0xFF, 0x1F})},
        {"padded word", key({0x82, 0x00})},
        {"word past the entry", {0x02, 0xC9}},
        {"uint of 3 bytes", FlashImage::Body("app.maxnumapps", {1, 2, 3})},
        {"bool of 5 bytes", FlashImage::Body("cfgdbtest.1.boolean", {1, 0, 0, 0, 0})},
        {"IP of 3 bytes", FlashImage::Body("cfgdbtest.1.ipaddress", {10, 0, 0})},
        {"MAC of 5 bytes", FlashImage::Body("cfgdbtest.1.macaddress", {1, 2, 3, 4, 5})},
        {"text without zero", FlashImage::Body("app.1.name", {'a', 'b'})},
        {"empty text", FlashImage::Body("app.1.name", {})},
        // Values no put could have stored.
        {"uint above its maximum", FlashImage::Body("app.maxnumapps", {21, 0, 0, 0})},
        {"int below its minimum", FlashImage::Body("peekpad.lineoffset", {0xE6, 0xFF, 0xFF, 0xFF})},
        {"enum not a choice", FlashImage::Body("cfgdbtest.1.enumerated", {'T', 'r', 'a', 0})},
        {"vlist not a choice", FlashImage::Body("cfgdbtest.1.integerlist", {3, 0, 0, 0})},
    };
    for (auto& c : cases) {
        FlashImage image;
        image.Entry(cfgF_HEADER_DATA, c.body);
        cfgFEntry entry;
        EXPECT_NE(cfgF_DecodeEntry(image.bytes.data(), 2, &entry), nullptr) << c.what;
    }

    // An entry whose length reaches past the block.
    std::vector<uint8_t> image(cfgF_BLOCK_SIZE, 0xFF);
    const uint32_t at = cfgF_BLOCK_SIZE - 6;
    image[at] = cfgF_HEADER_DATA;
    image[at + 1] = 0x00;
    image[at + 2] = 0x20;
    cfgFEntry entry;
    EXPECT_NE(cfgF_DecodeEntry(image.data(), at, &entry), nullptr);
    EXPECT_EQ(cfgF_NextEntry(image.data(), at), 0u);
    // Not even room for a length: the walk ends.
    EXPECT_EQ(cfgF_EntryLength(image.data(), cfgF_BLOCK_SIZE - 2), 0u);
    EXPECT_EQ(cfgF_NextEntry(image.data(), cfgF_BLOCK_SIZE - 2), 0u);
    EXPECT_EQ(cfgF_EntryKind(image.data(), 0), cfgF_KIND_END);
}

TEST(FlashDevice, ErasesRangesAndReadsAlignedWords) {
    cfgFDevice device;
    ASSERT_EQ(device.Create(), OSL_OK);
    ASSERT_EQ(device.SetUp(), OSL_OK);
    std::vector<uint8_t> zeros(16, 0);
    ASSERT_EQ(device.Program(cfgFDevice::SECTOR - 8, zeros.data(), 16), OSL_OK);
    // An erase across a sector boundary keeps the bytes around the range.
    ASSERT_EQ(device.Erase(cfgFDevice::SECTOR - 4, 8), OSL_OK);
    uint32_t word = 0;
    EXPECT_EQ(device.ReadWord(cfgFDevice::SECTOR - 8, &word), OSL_OK);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(device.ReadWord(cfgFDevice::SECTOR - 4, &word), OSL_OK);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(device.ReadWord(cfgFDevice::SECTOR + 4, &word), OSL_OK);
    EXPECT_EQ(word, 0u);

    EXPECT_EQ(device.ReadWord(2, &word), OSL_HARDWARE_ERROR);
    EXPECT_EQ(device.ReadWord(cfgFDevice::SIZE, &word), OSL_HARDWARE_ERROR);
    EXPECT_EQ(device.Erase(cfgFDevice::SIZE - 4, 8), OSL_HARDWARE_ERROR);
    EXPECT_EQ(device.Program(cfgFDevice::SIZE - 1, zeros.data(), 2), OSL_HARDWARE_ERROR);
}

} // namespace
