// Double-byte sets: range tables, their merging into mixed sets, and their
// conversions.
#include "text/byteTrie.h"
#include "text/csCodec.h"
#include "text/textLog.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>

namespace {

// Bounds for tables read from the file: far above any real set (the
// largest has a few hundred ranges), low enough to keep memory small.
constexpr size_t maxRanges = 8192;
// Limits the bytes visited at all levels together. Groups may be shared, so a small table can
// spell out far more sequences than it has ranges.
constexpr long maxTrieSteps = 1L << 22;

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Turns stored records into ranges linked by index, depth first: Group reserves a block of
// consecutive ranges, and Record fills one of them and calls Group again for its sub-ranges.
// Offsets are checked against length before they are followed. After a false return the output is
// only partly filled.
class RangeParser {
public:
    RangeParser(const uint8_t* records, size_t length, CsRangeTable* out)
        : base(records), length(length), out(out) {}

    // Reads the k records at `offset` (from the first record) into k
    // consecutive ranges; false when they do not read.
    bool Group(size_t offset, unsigned k, unsigned depth, uint32_t* index) {
        const auto key = std::make_pair(offset, k);
        auto seen = memo.find(key);
        if (seen != memo.end()) {
            *index = seen->second;
            return true;
        }
        if (depth >= CS_MAX_LEVELS || offset > length || 6 * size_t(k) > length - offset ||
            out->ranges.size() + k > maxRanges)
            return false;
        const uint32_t first = uint32_t(out->ranges.size());
        out->ranges.resize(first + k);
        // Set before the records are read: a record whose sub-group is its own group then finds
        // this index instead of opening further copies. Decoding and the reverse walk have their
        // own depth limits for such a loop.
        memo[key] = first;
        for (unsigned j = 0; j < k; ++j)
            if (!Record(offset + 6 * j, depth, first + j)) return false;
        *index = first;
        return true;
    }

private:
    bool Record(size_t at, unsigned depth, uint32_t index) {
        const uint8_t* p = base + at;
        CsRange r{p[0], p[1], p[2], p[3], 0};
        // The record's last two bytes are an offset from the first record. It leads to one 16-bit
        // entry per byte of the range, so 0x81-0x9F needs 31 entries, 62 bytes.
        const size_t table = Get16(p + 4);
        if (r.first > r.last) return false;
        const size_t n = size_t(r.last) - r.first + 1;
        if (table > length || 2 * n > length - table) return false;
        if (r.subCount == 0) {
            r.table = uint32_t(out->chars.size());
            for (size_t i = 0; i < n; ++i)
                out->chars.push_back(Get16(base + table + 2 * i));
        } else {
            // Room for all n indexes is taken first, because the recursion appends groups of its
            // own and this range's entries must stay consecutive.
            r.table = uint32_t(out->groups.size());
            out->groups.resize(out->groups.size() + n);
            for (size_t i = 0; i < n; ++i) {
                uint32_t g;
                // A sub-group's offset counts from this record, not from the first one.
                if (!Group(at + Get16(base + table + 2 * i), r.subCount, depth + 1, &g))
                    return false;
                out->groups[r.table + i] = g;
            }
        }
        // Stored by index and only now: the recursion may have moved the vector's storage, so no
        // reference to the element could be held across it.
        out->ranges[index] = r;
        return true;
    }

    const uint8_t* base;
    size_t length;
    CsRangeTable* out;
    std::map<std::pair<size_t, unsigned>, uint32_t> memo;
};

// Appends a copy of src's ranges, characters and groups to dst, returning
// the index offset of its ranges.
uint32_t Append(CsRangeTable* dst, const CsRangeTable& src) {
    const uint32_t rangeBase = uint32_t(dst->ranges.size());
    const uint32_t charBase = uint32_t(dst->chars.size());
    const uint32_t groupBase = uint32_t(dst->groups.size());
    for (CsRange r : src.ranges) {
        // Ranges without sub-ranges index chars and the others index groups, so each moves by the
        // old size of its own array.
        r.table += r.subCount ? groupBase : charBase;
        dst->ranges.push_back(r);
    }
    dst->chars.insert(dst->chars.end(), src.chars.begin(), src.chars.end());
    // Group entries are range indexes: with 5 ranges already in dst, an entry of 2 becomes 7.
    for (uint32_t g : src.groups)
        dst->groups.push_back(g + rangeBase);
    return rangeBase;
}

// The top-level ranges of src, moved by shift and cut to lo..hi, as copies
// of the ranges appended at rangeBase.
void MoveTop(std::vector<CsRange>* top, const CsRangeTable& src, uint32_t rangeBase,
             const CsRangeTable& merged, int shift, int lo, int hi) {
    for (uint32_t i = 0; i < src.topCount; ++i) {
        CsRange r = merged.ranges[rangeBase + i];
        const int first = std::max(r.first + shift, lo);
        const int last = std::min(r.last + shift, hi);
        if (first > last) continue;
        // Skips the entries of bytes cut off at the low end, and must come before r.first changes:
        // 0x70-0x90 with shift 0 and lo 0x80 moves on by 0x10, so byte 0x80 keeps its entry.
        r.table += uint32_t(first - (r.first + shift));
        r.first = uint8_t(first);
        r.last = uint8_t(last);
        top->push_back(r);
    }
}

class RangeCodec : public CsTrieCodec {
public:
    RangeCodec(std::shared_ptr<const CsRangeTable> t, TrieNode* reverse)
        : CsTrieCodec(reverse), t(std::move(t)) {}

    int Decode(CsBuffer* src, CsBuffer* dst, int mode, uint16_t* offsets) const override {
        size_t in = 0, out = 0;
        int result = CS_OK;
        while (in < src->length) {
            uint16_t c;
            size_t used;
            // Decoded before room is checked, so a bad character is reported as such even when the
            // destination is full. The failing character stays in the source, since in has not
            // moved.
            result = One(src->data + in, src->length - in, &c, &used);
            if (result != CS_OK) break;
            if (cs_Room(dst, out) < 2) {
                result = CS_NO_MEMORY;
                break;
            }
            if (offsets) offsets[out / 2] = uint16_t(in);
            cs_PutUnit(dst->data + out, c);
            out += 2;
            in += used;
        }
        dst->length = uint16_t(out);
        cs_ApplyMode(src, in, mode);
        return result;
    }

private:
    // Decodes the character at p: 0, -12 unmapped, -10 cut short, -15 too deep.
    int One(const uint8_t* p, size_t n, uint16_t* c, size_t* used) const {
        if (cs_StandsForItself(t->flags, p[0])) {
            *c = p[0];
            *used = 1;
            return CS_OK;
        }
        uint32_t start = 0, count = t->topCount;
        for (size_t i = 0;; ++i) {
            if (i >= CS_MAX_LEVELS) return CS_FAILURE;
            if (i == n) return CS_NO_MEMORY;
            const uint8_t b = p[i];
            const CsRange* hit = nullptr;
            for (uint32_t k = start; k < start + count; ++k) {
                const CsRange& r = t->ranges[k];
                if (r.first <= b && b <= r.last) {
                    hit = &r;
                    break;
                }
            }
            if (!hit) return CS_BAD_PARAMETER;
            // With a range starting at 0x40 and table 100, byte 0x42 gives entry 102: a character
            // in chars, or in groups the first range for the next byte.
            const uint32_t at = hit->table + (b - hit->first);
            if (hit->subCount == 0) {
                if (t->chars[at] == 0xFFFF) return CS_BAD_PARAMETER;
                *c = t->chars[at];
                *used = i + 1;
                return CS_OK;
            }
            start = t->groups[at];
            count = hit->subCount;
        }
    }

    std::shared_ptr<const CsRangeTable> t;
};

// Fills the Unicode-to-bytes trie from the ranges: every sequence of the
// ranges as character -> bytes, each level checked.
class ReverseBuilder {
public:
    ReverseBuilder(const CsRangeTable& t, TrieNode* reverse) : t(t), reverse(reverse) {}

    // Visits the byte sequences depth first, gathering each in prefix: 0x81 followed by 0x40
    // reaches Leaf as 0x8140 with 2 bytes. The level stored in a range has to equal the depth at
    // which it is reached, so a group shared between two depths is refused.
    int Walk(uint32_t start, uint32_t count, unsigned level, uintptr_t prefix, unsigned bytes) {
        for (uint32_t k = start; k < start + count; ++k) {
            const CsRange& r = t.ranges[k];
            if (r.level != level) {
                text_Log("load_encoding error: Cannotconstruct Unicode-to-DBCS table\n");
                return CS_BAD_PARAMETER;
            }
            // Wider than a byte, so that the loop can end after 0xFF.
            for (unsigned b = r.first; b <= r.last; ++b) {
                if (--steps < 0) {
                    text_Log("load_encoding error: Cannotconstruct Unicode-to-DBCS table\n");
                    return CS_BAD_PARAMETER;
                }
                const uintptr_t seq = prefix << 8 | b;
                const uint32_t at = r.table + (b - r.first);
                int result = CS_OK;
                if (r.subCount == 0) {
                    result = Leaf(t.chars[at], seq, bytes + 1);
                } else if (level + 1 < CS_MAX_LEVELS) {
                    result = Walk(t.groups[at], r.subCount, level + 1, seq, bytes + 1);
                }
                if (result != CS_OK) return result;
            }
        }
        return CS_OK;
    }

    int Leaf(uint16_t c, uintptr_t seq, unsigned bytes) {
        if (c == 0xFFFF) return CS_OK;
        // The type carries the length up to three bytes; longer sequences get CS_LEAF_LONG and no
        // value, and Encode refuses them. A conflict on insertion is no error: the sequence met
        // first keeps the character.
        const uint32_t type = bytes <= 3 ? CS_LEAF_1 + bytes - 1 : CS_LEAF_LONG;
        if (trie_Insert16(reverse, c, type, bytes <= 3 ? seq : 0) == TRIE_NO_MEMORY) {
            text_Log("mapping: %s: Could not allocate %d bytes\n", "load_encoding",
                     int(sizeof(TrieNode)));
            return CS_NO_MEMORY;
        }
        return CS_OK;
    }

private:
    const CsRangeTable& t;
    TrieNode* reverse;
    long steps = maxTrieSteps;
};

} // namespace

bool cs_StandsForItself(uint16_t flags, uint8_t b) {
    if ((flags & CS_RANGE_ASCII) && b < 0x80) return true;
    return (flags & CS_RANGE_CONTROLS) && (b < 0x20 || (b >= 0x7F && b <= 0x9F));
}

// Looks at the top level only. A single range 0xA1-0xFE gives both flags, as does an empty table;
// 0x81-0x9F gives CS_RANGE_ASCII alone, because it touches the upper controls; 0x21-0x7E gives
// CS_RANGE_CONTROLS alone.
uint16_t cs_RangeFlags(const CsRangeTable& t) {
    uint16_t flags = 0;
    if (t.topCount == 0 || t.ranges[0].first >= 0x80) flags |= CS_RANGE_ASCII;
    bool low = false;
    for (uint32_t i = 0; i < t.topCount; ++i) {
        const CsRange& r = t.ranges[i];
        if (r.first < 0x20 || (r.first < 0xA0 && r.last > 0x7E)) low = true;
    }
    if (!low) flags |= CS_RANGE_CONTROLS;
    return flags;
}

// Needs an empty out: the top level is later read from index 0, and the first group lands there
// only then.
bool cs_ParseRanges(const uint8_t* table, size_t length, CsRangeTable* out) {
    if (length < 2) return false;
    const unsigned count = Get16(table);
    RangeParser parser(table + 2, length - 2, out);
    uint32_t top;
    if (!parser.Group(0, count, 0, &top)) return false;
    out->topCount = count;
    out->flags = cs_RangeFlags(*out);
    return true;
}

std::shared_ptr<CsRangeTable> cs_get_range_table(const uint16_t* table128) {
    auto t = std::make_shared<CsRangeTable>();
    t->ranges.push_back({0, 0x00, 0x7F, 0, 0});
    t->topCount = 1;
    t->chars.assign(table128, table128 + 128);
    t->flags = cs_RangeFlags(*t);
    return t;
}

std::shared_ptr<CsRangeTable> cs_merge_range_table(const CsRangeTable& a, const CsRangeTable& b) {
    auto merged = std::make_shared<CsRangeTable>();
    // Room for the moved top level first; the copies of both tables follow.
    CsRangeTable body;
    const uint32_t baseA = Append(&body, a);
    const uint32_t baseB = Append(&body, b);
    // A table may come in either half: a top range 0xA1-0xFE of a becomes 0x21-0x7E. The first
    // range decides the shift for the whole table.
    const int shiftA = a.topCount && a.ranges[0].first >= 0x80 ? -0x80 : 0;
    const int shiftB = b.topCount && b.ranges[0].first < 0x80 ? 0x80 : 0;
    std::vector<CsRange> top;
    MoveTop(&top, a, baseA, body, shiftA, 0x00, 0x7F);
    MoveTop(&top, b, baseB, body, shiftB, 0x80, 0xFF);
    const uint32_t topCount = uint32_t(top.size());
    // The moved ranges must lead, as decoding starts at index 0. They share chars and groups with
    // the body, whose ranges now sit topCount higher; only group entries hold range indexes, so
    // only they are raised.
    merged->ranges = top;
    merged->topCount = topCount;
    for (CsRange r : body.ranges)
        merged->ranges.push_back(r);
    merged->chars = std::move(body.chars);
    // The body's ranges moved up by the new top level.
    for (uint32_t g : body.groups)
        merged->groups.push_back(g + topCount);
    merged->flags = cs_RangeFlags(*merged);
    return merged;
}

std::shared_ptr<CsCodec> cs_MakeRangeCodec(std::shared_ptr<const CsRangeTable> t, int* result) {
    TrieNode* reverse = trie_Create();
    if (!reverse) {
        text_Log("load_encoding: failed trie_create()!\n");
        *result = CS_NO_MEMORY;
        return nullptr;
    }
    *result = CS_OK;
    // Done before the ranges, so that a byte standing for itself keeps its character when a range
    // maps to it too.
    for (unsigned b = 0; b < 256 && *result == CS_OK; ++b) {
        if (cs_StandsForItself(t->flags, uint8_t(b)) &&
            trie_Insert16(reverse, uint16_t(b), CS_LEAF_1, b) == TRIE_NO_MEMORY)
            *result = CS_NO_MEMORY;
    }
    if (*result == CS_OK) *result = ReverseBuilder(*t, reverse).Walk(0, t->topCount, 0, 0, 0);
    RangeCodec* codec = *result == CS_OK ? new (std::nothrow) RangeCodec(t, reverse) : nullptr;
    if (!codec) {
        trie_Free(reverse);
        if (*result == CS_OK) *result = CS_NO_MEMORY;
        return nullptr;
    }
    return std::shared_ptr<CsCodec>(codec);
}
