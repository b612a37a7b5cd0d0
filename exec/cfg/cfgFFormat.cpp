/*
 * Converts keys and entries between their stored bytes and usable form, and computes the CRC that
 * closes a block. Each function works on a whole block image passed in and keeps no state beyond a
 * constant table. A walk starts at the first entry and follows cfgF_NextEntry until it gives 0,
 * which the kind and validity tests also take as the end. Decoding goes from the length field to
 * the key and then the value, each step relying on the bounds checked before it.
 */
#include "cfg/cfgFFormat.h"

#include "cfg/cfgProperties.h"

#include <array>

namespace {

// For each byte, its value shifted into the high byte and then through 8
// steps of shifting left with 0xA001 folded in for each bit shifted out.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            bool out = (v & 0x8000) != 0;
            v = (v << 1) & 0xFFFF;
            if (out) v ^= 0xA001;
        }
        table[i] = uint16_t(v);
    }
    return table;
}

constexpr std::array<uint16_t, 256> crcTable = MakeCrcTable();
// Index 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts the bit out
// and leaves 0xA001. A changed table would no longer match CRC records already in block files.
static_assert(crcTable[1] == 0xA001 && crcTable[2] == 0xE003 && crcTable[3] == 0x4002 &&
              crcTable[255] == 0xA0B1);

// Key-word ids become odd and numbers even.
uint32_t RotateLeft(uint32_t w) {
    return w << 1 | w >> 31;
}
uint32_t RotateRight(uint32_t w) {
    return w >> 1 | w << 31;
}

// Reads one word from [*p, end): at most 5 bytes, the last without bit 7,
// in its shortest form and within 32 bits.
const char* DecodeWord(const uint8_t** p, const uint8_t* end, uint32_t* word) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (*p >= end) return "a key word runs past the entry";
        uint8_t b = *(*p)++;
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (b & 0x80) continue;
        // Four bytes carry 28 bits, so a fifth may add only 4. A final zero byte is padding: 0x85
        // 0x00 would be a second spelling of 0x05, and keys compared by their encoded bytes would
        // then miss each other.
        if ((i == 4 && b > 0x0F) || (i > 0 && b == 0)) return "over-long number in the key";
        *word = RotateRight(v);
        return nullptr;
    }
    return "over-long number in the key";
}

// Whether the value is one its row allows; a key of another build is kept
// as it is.
const char* CheckValue(const cfgKey* key, const uint8_t* value, uint32_t length) {
    const cfgProperty* row = cfg_findProperty(key);
    return row ? cfg_valueFault(row, value, length) : nullptr;
}

} // namespace

// The whole state is in the returned value, so summing two pieces in turn equals one run over
// both; cfgF_BlockCrc uses this to step over the record.
uint16_t cfgF_Crc(uint16_t crc, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        crc = uint16_t(crcTable[((crc >> 8) ^ bytes[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

uint16_t cfgF_BlockCrc(const uint8_t* image, uint32_t record) {
    // Past offset 65,531 no record fits, so the whole image is summed; this also keeps the length
    // subtraction below from wrapping.
    if (record > cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE) return cfgF_Crc(0, image, cfgF_BLOCK_SIZE);
    uint16_t crc = cfgF_Crc(0, image, record);
    uint32_t after = record + cfgF_CRC_RECORD_SIZE;
    return cfgF_Crc(crc, image + after, cfgF_BLOCK_SIZE - after);
}

uint32_t cfgF_EncodeKey(const cfgKey* key, uint8_t* out) {
    int depth = cfg_keyDepth(key);
    uint32_t n = 0;
    out[n++] = uint8_t(depth);
    for (int i = 0; i < depth; ++i) {
        // The number 100 becomes 200 and is written as 0xC8 0x01: the low seven bits with the
        // continuation bit, then the rest.
        uint32_t v = RotateLeft(key->words[i]);
        while (v >= 0x80) {
            out[n++] = uint8_t(v | 0x80);
            v >>= 7;
        }
        out[n++] = uint8_t(v);
    }
    return n;
}

cfgFKind cfgF_EntryKind(const uint8_t* image, uint32_t at) {
    if (at == 0 || at >= cfgF_BLOCK_SIZE) return cfgF_KIND_END;
    // Bit 7 is ignored, so an obsolete entry keeps its kind: 0x9F and 0x1F are both data, while an
    // erased 0xFF gives the end.
    return cfgFKind((image[at] >> 5) & 3);
}

bool cfgF_EntryIsValid(const uint8_t* image, uint32_t at) {
    return at != 0 && at < cfgF_BLOCK_SIZE && (image[at] & cfgF_HEADER_VALID_BIT) != 0;
}

uint32_t cfgF_EntryLength(const uint8_t* image, uint32_t at) {
    if (at == 0 || at > cfgF_BLOCK_SIZE - cfgF_ENTRY_HEADER_SIZE) return 0;
    return uint32_t(image[at + 1]) << 8 | image[at + 2];
}

uint32_t cfgF_NextEntry(const uint8_t* image, uint32_t at) {
    uint32_t length = cfgF_EntryLength(image, at);
    if (length < cfgF_ENTRY_HEADER_SIZE) return 0;
    uint32_t next = at + length;
    return next >= cfgF_BLOCK_SIZE ? 0 : next;
}

const char* cfgF_DecodeKey(const uint8_t* image, uint32_t at, cfgKey* key, uint32_t* keyBytes) {
    uint32_t length = cfgF_EntryLength(image, at);
    if (length < cfgF_ENTRY_HEADER_SIZE + 1) return "entry too short for a key";
    // A nonzero length means the offset is at most 65,533, so this subtraction cannot wrap.
    if (length > cfgF_BLOCK_SIZE - at) return "entry runs past the block";
    const uint8_t* start = image + at + cfgF_ENTRY_HEADER_SIZE;
    const uint8_t* p = start;
    const uint8_t* end = image + at + length;
    uint8_t depth = *p++;
    if (depth > cfgMAX_DEPTH) return "key deeper than 10 words";
    // Decoded into a local, so the caller's key and byte count stay untouched on failure.
    cfgKey decoded{};
    decoded.words[0] = cfgID_NULL;
    for (int i = 0; i < depth; ++i)
        if (const char* why = DecodeWord(&p, end, &decoded.words[i])) return why;
    decoded.depth = depth;
    *key = decoded;
    *keyBytes = uint32_t(p - start);
    return nullptr;
}

const char* cfgF_DecodeEntry(const uint8_t* image, uint32_t at, cfgFEntry* entry) {
    cfgKey key;
    uint32_t keyBytes = 0;
    if (const char* why = cfgF_DecodeKey(image, at, &key, &keyBytes)) return why;
    const uint8_t* value = image + at + cfgF_ENTRY_HEADER_SIZE + keyBytes;
    // Cannot go negative, as the key was decoded within the entry: length 8 with a 3-byte key
    // leaves 2 value bytes.
    uint32_t valueLength = cfgF_EntryLength(image, at) - cfgF_ENTRY_HEADER_SIZE - keyBytes;
    if (const char* why = CheckValue(&key, value, valueLength)) return why;
    entry->key = key;
    entry->keyBytes = keyBytes;
    // Points into the image, not to a copy, so it is good only while the image stays in place and
    // unchanged.
    entry->value = value;
    entry->valueLength = valueLength;
    return nullptr;
}
