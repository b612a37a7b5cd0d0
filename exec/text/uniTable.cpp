/*
 * Expands the packed property table into a trie that leads from a character to its record in
 * uni_TablePool, and answers property questions from that record. ReadSegments locates the
 * records, Build hands them out to characters in ascending order, and the finished trie is
 * published through one atomic pointer. Each question then looks its character up afresh. Category
 * predicates test the top five bits of the flags word; case mappings, digit values and combining
 * classes share one data word, whose meaning the kind bits select.
 */
#include "text/uniTable.h"

#include "text/byteTrie.h"
#include "text/uniTableData.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Flags word of a record.
constexpr uint16_t hasDecomposition = 0x0002;
// Bits 3 to 5 say how to read the data word; zero means the record has none. A kind names the
// mapping stored, so kindUpper marks a character that has an upper-case form.
constexpr uint16_t kindMask = 0x0038;
enum : uint16_t {
    kindCombining = 0x08,
    kindDigit = 0x10,
    kindUpper = 0x18,
    kindLower = 0x20,
    kindBoth = 0x28,
};

constexpr uint32_t leafRecord = 2;

struct Record {
    uint16_t flags = 0;
    uint16_t data = 0;
    const uint16_t* decomposition = nullptr;
    int decompositionCount = 0;
};

std::atomic<TrieNode*> table{nullptr};
std::mutex buildLock;

struct PoolRecord {
    uint32_t start;
    uint32_t words;
};

// Record number -> place in the pool, from the segment list: each segment
// runs up to the next one's first record, the last to the end of the pool.
bool ReadSegments(std::vector<PoolRecord>* out) {
    std::vector<PoolRecord> segments; // {first record number, words}
    for (size_t s = 0; uni_TableSegments[s] != 0xFFFF; s += 2)
        segments.push_back({uni_TableSegments[s], uni_TableSegments[s + 1] / 2u});
    uint32_t at = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const uint32_t words = segments[i].words;
        if (segments[i].start != out->size() || words == 0) return false;
        // The last segment has no successor, so what is left of the pool gives its record count.
        // With 12 words left and 3 words a record, a segment starting at record 40 ends before
        // record 44.
        const uint32_t end = i + 1 < segments.size()
                                 ? segments[i + 1].start
                                 : segments[i].start + (uni_TablePoolWords - at) / words;
        for (uint32_t n = segments[i].start; n < end; ++n) {
            if (at + words > uni_TablePoolWords) return false;
            out->push_back({at, words});
            at += words;
        }
    }
    return at == uni_TablePoolWords;
}

// Walks the character stream; -10 when memory runs out, -15 when the
// compiled-in table does not read (it is generated, so this is a build fault).
int Build(TrieNode* root, const std::vector<PoolRecord>& records) {
    uint32_t counter = 0;
    auto assign = [&](uint32_t number) {
        if (number >= records.size() || counter > 0xFFFF) return -15;
        // The pool position sits above an 8-bit word count, and Lookup splits the value the same
        // way, so a record must stay below 256 words.
        const uintptr_t value = uintptr_t(records[number].start) << 8 | records[number].words;
        const int r = trie_Insert16(root, uint16_t(counter++), leafRecord, value);
        return r == TRIE_NO_MEMORY ? -10 : r == TRIE_OK ? 0 : -15;
    };
    for (size_t i = 0; i < uni_TableStreamWords;) {
        const uint16_t w = uni_TableStream[i++];
        // The top four bits choose the step. 0x0005 gives record 5 to the next character; 0x8003
        // then 0x0005 gives it to the next three; 0xA003 then 0x0005 gives them records 5, 6 and
        // 7; 0xD001 skips 0x1001 characters, leaving them without a record.
        const uint16_t tag = w & 0xF000;
        int r = 0;
        if (w == 0xF000) {
            return 0;
        } else if (tag < 0x1000) {
            r = assign(w);
        } else if (tag == 0x8000 || tag == 0xA000) {
            if (i == uni_TableStreamWords) return -15;
            const uint32_t number = uni_TableStream[i++];
            const uint32_t step = tag == 0xA000 ? 1 : 0;
            for (uint32_t k = 0; k < (w & 0x0FFFu) && r == 0; ++k)
                r = assign(number + k * step);
        } else if (tag == 0xC000 || tag == 0xD000) {
            counter += w & 0x1FFFu;
        } else {
            return -15;
        }
        if (r != 0) return r;
    }
    return -15;
}

// Null when the build failed; nothing is stored then, so the next lookup tries again.
const TrieNode* Table() {
    const TrieNode* t = table.load(std::memory_order_acquire);
    if (!t) {
        uni_InitTable();
        t = table.load(std::memory_order_acquire);
    }
    return t;
}

Record Lookup(char16_t c) {
    Record rec;
    uint32_t type;
    uintptr_t value;
    if (trie_Lookup16(Table(), c, &type, &value) != TRIE_OK) return rec;
    const uint16_t* words = uni_TablePool + (value >> 8);
    const int count = int(value & 0xFF);
    rec.flags = words[0];
    int used = 1;
    // Optional parts follow the flags in fixed order. A four-word record with a kind and a
    // decomposition has its data in word 1 and two units in words 2 and 3.
    if (rec.flags & kindMask) rec.data = words[used++];
    if (rec.flags & hasDecomposition && count > used) {
        rec.decomposition = words + used;
        rec.decompositionCount = count - used;
    }
    return rec;
}

// Bit n of a mask stands for category n: decimal digits are category 13, hence 0x2000.
bool InMask(char16_t c, uint32_t mask) {
    return (1u << uni_Category(c)) & mask;
}

} // namespace

int uni_InitTable() {
    std::lock_guard<std::mutex> guard(buildLock);
    if (table.load(std::memory_order_acquire)) return 0;
    TrieNode* root = trie_Create();
    if (!root) return -10;
    int r;
    try {
        std::vector<PoolRecord> records;
        r = ReadSegments(&records) ? Build(root, records) : -15;
    } catch (const std::bad_alloc&) {
        r = -10;
    }
    if (r != 0) {
        trie_Free(root);
        return r;
    }
    // The release pairs with the acquire in Table, so a thread that sees the pointer also sees the
    // filled trie.
    table.store(root, std::memory_order_release);
    return 0;
}

int uni_Category(char16_t c) {
    return Lookup(c).flags >> 11;
}

bool uni_IsMark(char16_t c) {
    return InMask(c, 0xE0);
}
bool uni_IsDigit(char16_t c) {
    return InMask(c, 0x2000);
}
bool uni_IsSpace(char16_t c) {
    return InMask(c, 0x70000);
}
bool uni_IsControl(char16_t c) {
    return InMask(c, 0x2);
}
bool uni_IsUpper(char16_t c) {
    return InMask(c, 0x80000);
}
bool uni_IsLower(char16_t c) {
    return InMask(c, 0x100000);
}
bool uni_IsLetter(char16_t c) {
    return InMask(c, 0xF84000);
}
bool uni_IsPrintable(char16_t c) {
    return InMask(c, 0xFFCFF00);
}
bool uni_IsFormat(char16_t c) {
    return InMask(c, 0x4);
}
bool uni_IsPunct(char16_t c) {
    return InMask(c, 0x1F00);
}
bool uni_IsNumber(char16_t c) {
    return InMask(c, 0xE000);
}
bool uni_IsGraphic(char16_t c) {
    return InMask(c, 0xFF8FF00);
}
bool uni_IsAlnum(char16_t c) {
    return InMask(c, 0xF86000);
}

int uni_DigitValue(char16_t c) {
    const Record r = Lookup(c);
    return (r.flags & kindMask) == kindDigit ? r.data : 0;
}

char16_t uni_ToUpper(char16_t c) {
    const Record r = Lookup(c);
    switch (r.flags & kindMask) {
    case kindUpper:
        // The sum wraps at 16 bits, so the data word can hold a negative distance: 0x61 plus
        // 0xFFE0 gives 0x41.
        return char16_t(c + r.data);
    case kindBoth:
        // Both distances share the word as signed bytes, upper in the low one. With 0x01FF, U+01C5
        // becomes U+01C4 here and U+01C6 in uni_ToLower.
        return char16_t(c + int8_t(r.data & 0xFF));
    default:
        return c;
    }
}

char16_t uni_ToLower(char16_t c) {
    const Record r = Lookup(c);
    switch (r.flags & kindMask) {
    case kindLower:
        return char16_t(c + r.data);
    case kindBoth:
        return char16_t(c + int8_t(r.data >> 8));
    default:
        return c;
    }
}

int uni_CombiningClass(char16_t c) {
    const Record r = Lookup(c);
    return (r.flags & kindMask) == kindCombining ? (r.data & 0xFF) : 0;
}

int uni_Decomposition(char16_t c, const uint16_t** units) {
    const Record r = Lookup(c);
    if (units) *units = r.decomposition;
    return r.decompositionCount;
}
