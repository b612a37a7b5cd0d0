// Table sets (7-bit and 8-bit) and the encoder shared by every set that
// keeps a Unicode-to-bytes trie.
#include "text/byteTrie.h"
#include "text/csCodec.h"
#include "text/textLog.h"

#include <cstring>
#include <new>

CsCodec::~CsCodec() = default;

CsTrieCodec::~CsTrieCodec() {
    // The codec owns the trie handed to its constructor.
    trie_Free(reverse);
}

// For 10 bytes of which 4 were converted, with capacity 16: CS_MODE_CONSUME moves data on by 4 and
// leaves length 6 and capacity 12; CS_MODE_SHIFT moves the last 6 bytes to the front and keeps
// data and capacity; another mode leaves the source as it is.
void cs_ApplyMode(CsBuffer* src, size_t consumed, int mode) {
    if (consumed > src->length) consumed = src->length;
    if (mode == CS_MODE_CONSUME) {
        src->data += consumed;
        src->length = uint16_t(src->length - consumed);
        // Stops at 0, since the subtraction would wrap round for a capacity smaller than the bytes
        // consumed.
        src->capacity = uint16_t(src->capacity > consumed ? src->capacity - consumed : 0);
    } else if (mode == CS_MODE_SHIFT) {
        if (src->length > consumed) // an empty source may have no data at all
            memmove(src->data, src->data + consumed, src->length - consumed);
        src->length = uint16_t(src->length - consumed);
    }
}

// Takes one unit at a time and stops at the first it cannot finish, so in and out cover whole
// units only and the mode acts on exactly those.
int CsTrieCodec::Encode(CsBuffer* src, CsBuffer* dst, int mode) const {
    size_t in = 0, out = 0;
    int result = CS_OK;
    while (in < src->length) {
        if (src->length - in < 2) { // half a unit: wait for the rest
            result = CS_NO_MEMORY;
            break;
        }
        const char16_t c = cs_GetUnit(src->data + in);
        uint32_t type;
        uintptr_t bytes;
        if (trie_Lookup16(reverse, c, &type, &bytes) != TRIE_OK) {
            result = CS_BAD_PARAMETER;
            break;
        }
        if (type == CS_LEAF_LONG) {
            text_Log("mapping.c: long conversions not implemented\n");
            result = CS_FAILURE;
            break;
        }
        // The leaf's type carries the length: CS_LEAF_2 is 3, so n = 3 - 2 + 1 = 2, and the value
        // 0x8140 goes out as 0x81, 0x40.
        const size_t n = type - CS_LEAF_1 + 1;
        if (cs_Room(dst, out) < n) {
            result = CS_NO_MEMORY;
            break;
        }
        for (size_t k = n; k-- > 0;)
            dst->data[out++] = uint8_t(bytes >> (8 * k));
        in += 2;
    }
    dst->length = uint16_t(out);
    cs_ApplyMode(src, in, mode);
    return result;
}

namespace {

class TableCodec : public CsTrieCodec {
public:
    TableCodec(const uint16_t* table256, int setClass, TrieNode* reverse)
        : CsTrieCodec(reverse), size(setClass == CS_CLASS_7BIT ? 128 : 256) {
        // All 256 entries are copied whatever the class, so the table of a 7-bit set must have
        // them too.
        memcpy(table, table256, sizeof table);
    }

    int Decode(CsBuffer* src, CsBuffer* dst, int mode, uint16_t* offsets) const override {
        size_t in = 0, out = 0;
        int result = CS_OK;
        for (; in < src->length; ++in) {
            const uint8_t b = src->data[in];
            // In a 7-bit set the bytes from 0x80 up count as unmapped, just like entries of
            // 0xFFFF.
            const uint16_t c = b < size ? table[b] : 0xFFFF;
            if (c == 0xFFFF) {
                result = CS_BAD_PARAMETER;
                break;
            }
            if (cs_Room(dst, out) < 2) {
                result = CS_NO_MEMORY;
                break;
            }
            if (offsets) offsets[out / 2] = uint16_t(in);
            cs_PutUnit(dst->data + out, c);
            out += 2;
        }
        dst->length = uint16_t(out);
        cs_ApplyMode(src, in, mode);
        return result;
    }

private:
    uint16_t table[256];
    unsigned size;
};

} // namespace

// Fills the reverse trie first, then makes the codec that takes it over. Until the codec exists,
// each failure has to free the trie here; afterwards the codec's destructor does.
std::shared_ptr<CsCodec> cs_MakeTableCodec(const uint16_t* table256, int setClass, int* result) {
    TrieNode* reverse = trie_Create();
    if (!reverse) {
        text_Log("load_encoding: failed trie_create()!\n");
        *result = CS_NO_MEMORY;
        return nullptr;
    }
    const unsigned size = setClass == CS_CLASS_7BIT ? 128 : 256;
    // Bytes in ascending order, and a leaf is never replaced: when two
    // bytes map to one character, the lower byte wins.
    for (unsigned b = 0; b < size; ++b) {
        if (table256[b] == 0xFFFF) continue;
        if (trie_Insert16(reverse, table256[b], CS_LEAF_1, b) == TRIE_NO_MEMORY) {
            text_Log("mapping: %s: Could not allocate %d bytes\n", "load_encoding",
                     int(sizeof(TrieNode)));
            trie_Free(reverse);
            *result = CS_NO_MEMORY;
            return nullptr;
        }
    }
    TableCodec* codec = new (std::nothrow) TableCodec(table256, setClass, reverse);
    if (!codec) {
        trie_Free(reverse);
        *result = CS_NO_MEMORY;
        return nullptr;
    }
    *result = CS_OK;
    return std::shared_ptr<CsCodec>(codec);
}
