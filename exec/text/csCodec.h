// Inside the character-set library: the conversions of one loaded set and
// the memory form of double-byte range tables.
#pragma once

#include "text/mapping.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

struct TrieNode;

// The conversions of a loaded set.
class CsCodec {
public:
    virtual ~CsCodec();
    // To UCS-2. When offsets is given it receives, for every unit written,
    // the source offset of the character it came from (both units of a
    // surrogate pair get the same offset); it has room for capacity / 2.
    virtual int Decode(CsBuffer* src, CsBuffer* dst, int mode, uint16_t* offsets) const = 0;
    // From UCS-2.
    virtual int Encode(CsBuffer* src, CsBuffer* dst, int mode) const = 0;
};

// Codecs made from the Unicode-to-bytes trie share the encoder.
class CsTrieCodec : public CsCodec {
public:
    explicit CsTrieCodec(TrieNode* reverse) : reverse(reverse) {}
    ~CsTrieCodec() override;
    int Encode(CsBuffer* src, CsBuffer* dst, int mode) const override;

protected:
    TrieNode* reverse; // character (high byte first) -> byte sequence
};

// Leaf types of the Unicode-to-bytes trie: the result's length in bytes.
enum : uint32_t { CS_LEAF_1 = 2, CS_LEAF_2 = 3, CS_LEAF_3 = 4, CS_LEAF_LONG = 5 };

// One range of a double-byte table in memory. A range without sub-ranges
// maps bytes first..last through chars[table + byte - first]; one with k
// sub-ranges is a lead-byte range: groups[table + byte - first] is the index
// of the first of the k consecutive ranges that decode the next byte.
struct CsRange {
    uint8_t subCount;
    uint8_t first;
    uint8_t last;
    uint8_t level;
    uint32_t table;
};

struct CsRangeTable {
    std::vector<CsRange> ranges; // the top level first
    uint32_t topCount = 0;
    std::vector<uint16_t> chars;
    std::vector<uint32_t> groups;
    uint16_t flags = 0; // CS_RANGE_* below
};

enum : uint16_t {
    CS_RANGE_ASCII = 0x01,    // bytes 0x00-0x7F stand for themselves
    CS_RANGE_CONTROLS = 0x02, // bytes 0x00-0x1F and 0x7F-0x9F stand for themselves
};

enum { CS_MAX_LEVELS = 10 };

// The flags that the top-level ranges give.
uint16_t cs_RangeFlags(const CsRangeTable& t);
bool cs_StandsForItself(uint16_t flags, uint8_t b);

// Reads a type 2 table of `length` bytes; false when it does not read.
bool cs_ParseRanges(const uint8_t* table, size_t length, CsRangeTable* out);
// A seven-bit table set as a range table: one range 0x00-0x7F.
std::shared_ptr<CsRangeTable> cs_get_range_table(const uint16_t* table128);
// The mixed table: a's top level moved into 0x00-0x7F, b's into 0x80-0xFF.
std::shared_ptr<CsRangeTable> cs_merge_range_table(const CsRangeTable& a, const CsRangeTable& b);

// Codec makers; none with *result set (-10, -12) when they fail.
std::shared_ptr<CsCodec> cs_MakeTableCodec(const uint16_t* table256, int setClass, int* result);
std::shared_ptr<CsCodec> cs_MakeRangeCodec(std::shared_ptr<const CsRangeTable> t, int* result);
std::shared_ptr<CsCodec> cs_MakeUtf8Codec(int* result);

// Acts on a source of which `consumed` bytes were converted.
void cs_ApplyMode(CsBuffer* src, size_t consumed, int mode);
// Room left in a destination.
inline size_t cs_Room(const CsBuffer* dst, size_t used) {
    return dst->capacity - used;
}

// UCS-2 units in CsBuffer data, which need not be aligned. Inline: the
// conversions move every character through them.
inline char16_t cs_GetUnit(const uint8_t* p) {
    char16_t c;
    std::memcpy(&c, p, sizeof c);
    return c;
}
inline void cs_PutUnit(uint8_t* p, char16_t c) {
    std::memcpy(p, &c, sizeof c);
}
