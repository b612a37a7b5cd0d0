// Hand-made block images for the flash store's tests.
#pragma once

#include "cfg/cfgFFormat.h"

#include <string>
#include <vector>

// Builds the bytes of a flash block by hand, so that tests can give the store images that are
// valid or wrong in a chosen way. A FlashImage starts as an erased block with a status and a
// version; Entry and Data append at the position in at, and Close adds the CRC record and returns
// a copy of the block.
inline cfgKey KeyOf(const char* text) {
    cfgKey key;
    cfg_stringToKey(&key, text);
    return key;
}

// Lowest byte first: 0x12345678 becomes 78 56 34 12.
inline std::vector<uint8_t> Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

class FlashImage {
public:
    explicit FlashImage(uint8_t status = cfgF_STATUS_ACTIVE) : bytes(cfgF_BLOCK_SIZE, 0xFF) {
        bytes[0] = status;
        bytes[1] = cfgF_VERSION;
    }
    // An entry of any header with the given bytes after its length.
    FlashImage& Entry(uint8_t header, const std::vector<uint8_t>& body) {
        uint32_t length = uint32_t(3 + body.size());
        bytes[at] = header;
        // The length counts the three header bytes and is stored high byte first: a body of 300
        // bytes gives 303, stored as 01 2F.
        bytes[at + 1] = uint8_t(length >> 8);
        bytes[at + 2] = uint8_t(length);
        std::copy(body.begin(), body.end(), bytes.begin() + at + 3);
        at += length;
        return *this;
    }
    FlashImage& Data(const char* key, const std::vector<uint8_t>& value,
                     uint8_t header = cfgF_HEADER_DATA) {
        return Entry(header, Body(key, value));
    }
    static std::vector<uint8_t> Body(const char* key, const std::vector<uint8_t>& value) {
        cfgKey k = KeyOf(key);
        uint8_t encoded[cfgF_MAX_KEY_BYTES];
        uint32_t n = cfgF_EncodeKey(&k, encoded);
        std::vector<uint8_t> body(encoded, encoded + n);
        body.insert(body.end(), value.begin(), value.end());
        return body;
    }
    // Closes the data with a CRC record over the image.
    std::vector<uint8_t> Close() {
        bytes[at] = cfgF_HEADER_CRC;
        bytes[at + 1] = 0;
        bytes[at + 2] = cfgF_CRC_RECORD_SIZE;
        // The sum covers the bytes before the CRC record, not the record itself.
        uint16_t crc = cfgF_BlockCrc(bytes.data(), at);
        bytes[at + 3] = uint8_t(crc >> 8);
        bytes[at + 4] = uint8_t(crc);
        return bytes;
    }

    std::vector<uint8_t> bytes;
    uint32_t at = cfgF_FIRST_ENTRY;
};
