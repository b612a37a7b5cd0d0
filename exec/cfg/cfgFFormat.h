// The bytes of a flash block, as they are in memory and in the block files.
//
// A block is 65,536 bytes: a status byte, a version byte (1), then entries
// one after another up to erased bytes (0xFF). Every entry starts with a
// header byte (bit 7 valid, bits 6-5 kind, bits 4-0 set) and its length
// (16 bits, high byte first), which counts those 3 bytes. A data entry
// then holds the key's depth, its words (each rotated left by one bit and
// written as an unsigned LEB128 number) and the value bytes; a CRC record
// holds the block CRC, high byte first. The last entry is a valid CRC
// record; every earlier CRC record is obsolete.
//
// Every byte of a block may come from a damaged file, so everything here
// reads byte by byte, checks each length against the entry and the block,
// and never reads outside the block.
#pragma once

#include "cfg/cfgKey.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    cfgF_BLOCK_SIZE = 65536,
    cfgF_FIRST_ENTRY = 2, // after the status and version bytes
    cfgF_CRC_RECORD_SIZE = 5,
    cfgF_ENTRY_HEADER_SIZE = 3, // header byte and length
    // The depth byte and ten words of at most 5 bytes.
    cfgF_MAX_KEY_BYTES = 1 + 5 * cfgMAX_DEPTH,
};

enum : uint8_t {
    cfgF_STATUS_ERASED = 0xFF,
    cfgF_STATUS_ACTIVE = 0xFE,
    cfgF_STATUS_FULL = 0xFC,
    cfgF_STATUS_LIVE_BIT = 0x04, // cleared: the block is obsolete
    cfgF_VERSION = 1,
    cfgF_HEADER_DATA = 0x9F,
    cfgF_HEADER_CRC = 0xBF,
    cfgF_HEADER_VALID_BIT = 0x80, // cleared: the entry is obsolete
};

enum cfgFKind { cfgF_KIND_DATA = 0, cfgF_KIND_CRC = 1, cfgF_KIND_OTHER = 2, cfgF_KIND_END = 3 };

inline bool cfgF_IsObsoleteBlock(uint8_t status) {
    return (status & cfgF_STATUS_LIVE_BIT) == 0;
}

// The store's own CRC-16, continued from `crc` over `n` bytes (start at 0).
uint16_t cfgF_Crc(uint16_t crc, const uint8_t* bytes, size_t n);
// The block CRC: every byte of the image but the 5 of the CRC record at
// `record`.
uint16_t cfgF_BlockCrc(const uint8_t* image, uint32_t record);

// Writes the key's depth byte and words into `out` (cfgF_MAX_KEY_BYTES)
// and returns how many bytes that took.
uint32_t cfgF_EncodeKey(const cfgKey* key, uint8_t* out);

// Walking a block. Offset 0 stands for "no further entry": its status byte
// reads as the end of data, whatever it holds.
cfgFKind cfgF_EntryKind(const uint8_t* image, uint32_t at);
bool cfgF_EntryIsValid(const uint8_t* image, uint32_t at);
// The entry's length field; 0 when the entry has no room for it.
uint32_t cfgF_EntryLength(const uint8_t* image, uint32_t at);
// The entry after the one at `at`, or 0 when there is none: a length too
// small for the entry's own header, or an entry that reaches the block's
// end, ends the walk.
uint32_t cfgF_NextEntry(const uint8_t* image, uint32_t at);

// A data entry taken apart.
struct cfgFEntry {
    cfgKey key;
    uint32_t keyBytes; // the depth byte and the words
    const uint8_t* value;
    uint32_t valueLength;
};

// Reads only the key of the data entry at `at`: its words and how many
// bytes they take with the depth byte. Null when the key is sound, else why
// it cannot be used.
const char* cfgF_DecodeKey(const uint8_t* image, uint32_t at, cfgKey* key, uint32_t* keyBytes);

// Takes the data entry at `at` apart and checks it: the key must have at
// most 10 words, each at most 32 bits in its shortest form, inside the
// entry; for a key the properties table knows, the value must be one that
// a put could have stored (cfg_valueFault: its stored form, limits and
// choices). Null when the entry is sound, else why it cannot be used.
const char* cfgF_DecodeEntry(const uint8_t* image, uint32_t at, cfgFEntry* entry);
