// The character-set registry: descriptions from the "CMAP" chunks, the
// loaded-set slots and the mixed sets.
#include "text/mapping.h"

#include "osl/oslLock.h"
#include "text/byteTrie.h"
#include "text/csCodec.h"
#include "text/csRegistry.h"
#include "text/resData.h"
#include "text/textLog.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A "CMAP" record sits this far into its chunk's payload.
constexpr size_t recordOffset = 96;
// The tag stored beside each index in the id trie. Find and Enter fetch it but do not test it,
// since Enter inserts no other kind of leaf.
constexpr uint32_t leafDescription = 2;
// A delta set names its parent; a chain longer than this is a loop.
constexpr int maxDeltaDepth = 8;

// The first three come from a record's type byte; typeMemRanges is made by MixedDescription and
// typeUtf8 by load_standard_encodings.
enum : uint8_t { typeTable = 0, typeDelta = 1, typeRanges = 2, typeMemRanges = 3, typeUtf8 = 4 };

// ids is never empty, and ids[0] is the primary id: a loaded slot carries it whichever of the ids
// was asked for.
struct Description {
    std::vector<uint16_t> ids;
    std::vector<std::string> names;
    uint8_t type = 0;
    uint8_t setClass = 0;
    std::vector<uint16_t> table; // type 0: 128 or 256 entries
    uint16_t parent = 0;         // type 1
    // Pairs of table index and character. ParseRecord has checked each index against the table
    // size, which FullTable relies on when it writes through them.
    std::vector<std::pair<uint16_t, uint16_t>> delta;
    std::shared_ptr<const CsRangeTable> ranges; // types 2 and 3
};

// An owner's hold on a mixed set: one per successful cs_createmixed, given
// back by cs_releasemixed.
struct MixedHold {
    CsOwner owner;
    int count;
};

// Every owner that asks for the same pair shares the entry, so the ten
// entries bound the distinct pairs in use, not the sessions. An entry
// without holds stays loaded for reuse until another pair takes it over.
struct MixedEntry {
    // Stays true after the last hold is given back, which is what lets the same pair be found and
    // reused.
    bool used = false;
    uint16_t second = 0;
    uint16_t first = 0;
    std::vector<MixedHold> holds;

    bool Held() const { return !holds.empty(); }
    // The pointer goes into holds, so it is good only until a hold is added or erased.
    MixedHold* HoldOf(CsOwner owner) {
        for (MixedHold& h : holds)
            if (h.owner == owner) return &h;
        return nullptr;
    }
    void Take(CsOwner owner) {
        if (MixedHold* h = HoldOf(owner)) ++h->count;
        else holds.push_back({owner, 1});
    }
};

// The trie stores positions in descriptions, so entries are appended or replaced in place, never
// removed singly; ini_chs clears both together.
struct Mapping {
    oslMutex* mutex = nullptr;
    TrieNode* ids = nullptr; // id -> index into descriptions
    std::vector<std::unique_ptr<Description>> descriptions;
    CharsetEntry slots[CS_SLOTS];
    // Parallel to slots. SlotOf counts a slot as loaded only when its charset matches and its
    // codec is set, so the two arrays change together.
    std::shared_ptr<CsCodec> codecs[CS_SLOTS];
    MixedEntry mixed[CS_MIXED_COUNT];
};

Mapping& M() {
    static Mapping m;
    return m;
}

// Holds the registry lock for a scope. ok is false when locking fails and also before ini_chs has
// made the mutex; callers must test it before touching the registry.
class Locked {
public:
    Locked() : ok(M().mutex && M().mutex->Lock() == OSL_OK) {}
    ~Locked() {
        if (ok) M().mutex->Unlock();
    }
    const bool ok;
};

void LogNoMemory(const char* routine, size_t size) {
    text_Log("mapping: %s: Could not allocate %d bytes\n", routine, int(size));
}

// Big-endian, as the records store their numbers: bytes 0x04 0x30 give 0x0430.
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

bool IsDouble(int setClass) {
    return setClass >= 3 && setClass <= 5;
}

// The description stays owned by the registry. Appending others does not move it, since the vector
// holds pointers, but replacing it under its id or running ini_chs again destroys it.
Description* Find(uint16_t id) {
    uint32_t type;
    uintptr_t index;
    if (trie_Lookup16(M().ids, id, &type, &index) != TRIE_OK) return nullptr;
    return index < M().descriptions.size() ? M().descriptions[index].get() : nullptr;
}

// Enters a description under each of its ids (an id already taken keeps
// its set), or, with replace, puts it in place of the one an id names.
int Enter(std::unique_ptr<Description> d, bool replace) {
    Mapping& m = M();
    if (replace) {
        uint32_t type;
        uintptr_t index;
        // The trie already leads from the id to this index, so swapping the object there is
        // enough. An id not yet known falls through to the append below.
        if (trie_Lookup16(m.ids, d->ids[0], &type, &index) == TRIE_OK) {
            m.descriptions[index] = std::move(d);
            return CS_OK;
        }
    }
    const uintptr_t index = m.descriptions.size();
    // Copied because d is moved into the vector before the loop reads the ids.
    const std::vector<uint16_t> ids = d->ids;
    m.descriptions.push_back(std::move(d));
    for (uint16_t id : ids)
        if (trie_Insert16(m.ids, id, leafDescription, index) == TRIE_NO_MEMORY) {
            LogNoMemory("register_encoding", sizeof(TrieNode));
            return CS_NO_MEMORY;
        }
    return CS_OK;
}

// The full table of a table set (type 0, or a delta expanded over its
// parents): 0, or -15 when a parent is missing or unreadable.
int FullTable(const Description& d, uint16_t* table, int depth) {
    // Positions that neither the set nor its parents supply keep 0xFFFF, such as the upper half
    // for a 128-entry table.
    for (int i = 0; i < 256; ++i)
        table[i] = 0xFFFF;
    if (d.type == typeTable) {
        std::copy(d.table.begin(), d.table.end(), table);
        return CS_OK;
    }
    if (d.type != typeDelta) return CS_FAILURE;
    const Description* parent = Find(d.parent);
    if (!parent) {
        text_Log("load_encoding: Couldn't find parent ID 0x%x for delta encoding!\n", d.parent);
        return CS_FAILURE;
    }
    // The parents fill the same array first, root downwards. With a limit of 8, deltas may stand
    // at depths 0 to 7 over a table at depth 8; a set that is its own parent fails on reaching
    // depth 8 instead of recursing for ever.
    if (depth >= maxDeltaDepth || FullTable(*parent, table, depth + 1) != CS_OK) {
        if (depth == 0) // once, for the set asked for
            text_Log("load_encoding: Failed to read maptable from parent (0x%x) for delta "
                     "encoding!\n",
                     d.parent);
        return CS_FAILURE;
    }
    // A 7-bit delta may have an 8-bit parent, whose upper half must not show through.
    if (d.setClass == CS_CLASS_7BIT)
        for (int i = 128; i < 256; ++i)
            table[i] = 0xFFFF;
    // Applied last, so that a delta's characters override the inherited ones.
    for (const auto& [index, c] : d.delta)
        table[index] = c;
    return CS_OK;
}

// The plain function a slot's toUcs2 points to. The cast holds only for the data load_encoding
// stored beside it, a CsCodec; dst is emptied first, so earlier output is not kept.
int DecodeTrampoline(const void* data, CsBuffer* src, CsBuffer* dst, int mode) {
    if (!data || !src || !dst || mode < CS_MODE_KEEP || mode > CS_MODE_SHIFT)
        return CS_BAD_PARAMETER;
    dst->length = 0;
    return static_cast<const CsCodec*>(data)->Decode(src, dst, mode, nullptr);
}

int EncodeTrampoline(const void* data, CsBuffer* src, CsBuffer* dst, int mode) {
    if (!data || !src || !dst || mode < CS_MODE_KEEP || mode > CS_MODE_SHIFT)
        return CS_BAD_PARAMETER;
    dst->length = 0;
    return static_cast<const CsCodec*>(data)->Encode(src, dst, mode);
}

void FreeSlot(int slot) {
    Mapping& m = M();
    m.slots[slot] = CharsetEntry();
    m.codecs[slot].reset();
}

// Builds a slot's conversions from a description.
int load_encoding(int slot, const Description& d) {
    int result = CS_OK;
    std::shared_ptr<CsCodec> codec;
    try {
        switch (d.type) {
        case typeTable:
        case typeDelta: {
            uint16_t table[256];
            result = FullTable(d, table, 0);
            // A delta is flattened here, so the codec is made from a complete table and the parent
            // need not be loaded in a slot itself.
            if (result == CS_OK) codec = cs_MakeTableCodec(table, d.setClass, &result);
            break;
        }
        case typeRanges:
        case typeMemRanges:
            codec = cs_MakeRangeCodec(d.ranges, &result);
            break;
        case typeUtf8:
            codec = cs_MakeUtf8Codec(&result);
            break;
        default:
            result = CS_FAILURE;
        }
    } catch (const std::bad_alloc&) {
        LogNoMemory("load_encoding", 0);
        result = CS_NO_MEMORY;
    }
    // The slot is written only once its codec exists, so a failed load leaves it free.
    if (result != CS_OK) return result;
    Mapping& m = M();
    CharsetEntry& e = m.slots[slot];
    m.codecs[slot] = codec;
    e.toUcs2 = &DecodeTrampoline;
    e.toUcs2Data = codec;
    e.fromUcs2 = &EncodeTrampoline;
    e.fromUcs2Data = codec;
    // The primary id, not the alias asked for: SlotOf searches by it, which keeps two aliases from
    // loading one set twice.
    e.charset = d.ids[0];
    e.spare = 0;
    return CS_OK;
}

// Takes a primary id; an alias finds nothing even when its set is loaded.
int SlotOf(uint16_t loadedId) {
    for (int i = 0; i < CS_SLOTS; ++i)
        if (M().slots[i].charset == loadedId && M().codecs[i]) return i;
    return -1;
}

// Reads a record; false when it does not read.
bool ParseRecord(const uint8_t* rec, size_t length, Description* d) {
    if (length < 6) return false;
    // The record starts with the id count, name count, type and class; byte 5 is the table's
    // offset from the record's start. The ids follow at byte 6, two bytes each, then the
    // zero-terminated names: with two ids the names start at 10.
    const size_t idCount = rec[0], nameCount = rec[1], tableAt = rec[5];
    d->type = rec[2];
    d->setClass = rec[3];
    if (idCount == 0 || 6 + 2 * idCount > length || tableAt > length) return false;
    for (size_t i = 0; i < idCount; ++i)
        d->ids.push_back(Get16(rec + 6 + 2 * i));
    size_t at = 6 + 2 * idCount;
    for (size_t i = 0; i < nameCount; ++i) {
        // The search stops at the record's end, so an unterminated name fails instead of running
        // on.
        const void* end = at < length ? memchr(rec + at, 0, length - at) : nullptr;
        if (!end) return false;
        const size_t n = static_cast<const uint8_t*>(end) - (rec + at);
        d->names.emplace_back(reinterpret_cast<const char*>(rec + at), n);
        at += n + 1;
    }
    const uint8_t* table = rec + tableAt;
    const size_t tableLength = length - tableAt;
    const bool tableClass = d->setClass == CS_CLASS_7BIT || d->setClass == CS_CLASS_8BIT;
    const size_t entries = d->setClass == CS_CLASS_7BIT ? 128 : 256;
    switch (d->type) {
    case typeTable:
        if (!tableClass || tableLength < 2 * entries) return false;
        for (size_t i = 0; i < entries; ++i)
            d->table.push_back(Get16(table + 2 * i));
        return true;
    case typeDelta: {
        if (!tableClass || tableLength < 4) return false;
        d->parent = Get16(table);
        const size_t pairs = Get16(table + 2);
        // The check above ensures at least 4 bytes, so the subtraction cannot wrap. Three pairs
        // need 4 + 12 = 16 bytes.
        if (4 * pairs > tableLength - 4) return false;
        for (size_t i = 0; i < pairs; ++i) {
            const uint16_t index = Get16(table + 4 + 4 * i);
            if (index >= entries) return false;
            d->delta.emplace_back(index, Get16(table + 6 + 4 * i));
        }
        return true;
    }
    case typeRanges: {
        if (d->setClass < 3 || d->setClass > 5) return false;
        auto ranges = std::make_shared<CsRangeTable>();
        if (!cs_ParseRanges(table, tableLength, ranges.get())) return false;
        d->ranges = ranges;
        return true;
    }
    default: // memory forms and UTF-8 are never read from the file
        return false;
    }
}

} // namespace

// Returns a slot index, or a negative code. It takes no lock itself, so the caller must hold it.
// Loaded sets are not evicted: with no free slot the result is CS_NO_MEMORY.
int cs_LoadSet(uint16_t id) {
    const Description* d = Find(id);
    if (!d) return CS_FAILURE;
    const int loaded = SlotOf(d->ids[0]);
    if (loaded >= 0) return loaded;
    for (int i = 0; i < CS_SLOTS; ++i) {
        if (M().slots[i].charset != CS_ID_FREE) continue;
        const int result = load_encoding(i, *d);
        return result == CS_OK ? i : result;
    }
    return CS_NO_MEMORY;
}

// slot must be a valid index, as cs_LoadSet returns. The codec remains the registry's and may go
// when the slot is freed.
const CsCodec* cs_SlotCodec(int slot) {
    return M().codecs[slot].get();
}

bool cs_Lock() {
    return M().mutex && M().mutex->Lock() == OSL_OK;
}
// Call only after cs_Lock returned true; the mutex is not tested here.
void cs_Unlock() {
    M().mutex->Unlock();
}

// Takes no lock: ini_chs calls it with the lock already held. It fails until ini_chs has made the
// trie.
int register_encoding(const uint8_t* record, size_t length) {
    if (!record || !M().ids) return CS_BAD_PARAMETER;
    try {
        auto d = std::make_unique<Description>();
        if (!ParseRecord(record, length, d.get())) return CS_BAD_PARAMETER;
        return Enter(std::move(d), false);
    } catch (const std::bad_alloc&) {
        LogNoMemory("register_encoding", length);
        return CS_NO_MEMORY;
    }
}

int load_standard_encodings() {
    if (!M().ids) return CS_BAD_PARAMETER;
    try {
        auto d = std::make_unique<Description>();
        d->ids = {CS_ID_UTF8};
        d->names = {"UTF-8"};
        d->type = typeUtf8;
        d->setClass = CS_CLASS_UTF8;
        return Enter(std::move(d), false);
    } catch (const std::bad_alloc&) {
        LogNoMemory("load_standard_encodings", sizeof(Description));
        return CS_NO_MEMORY;
    }
}

oslStatus ini_chs() {
    Mapping& m = M();
    // Made once and kept by later calls. Nothing guards this step, so the first call must finish
    // before other threads use the registry.
    if (!m.mutex) {
        oslStatus status;
        m.mutex = oslMutex::Create(&status);
        if (!m.mutex || status != OSL_OK) {
            delete m.mutex;
            m.mutex = nullptr;
            text_Log("MapOSL: Could not create mutex.\n");
            return status != OSL_OK ? status : OSL_NO_MEMORY;
        }
    }
    Locked lock;
    if (!lock.ok) return OSL_ERROR;
    // Start again from nothing; screens keep their copies of slots.
    for (int i = 0; i < CS_SLOTS; ++i)
        FreeSlot(i);
    for (MixedEntry& e : m.mixed)
        e = MixedEntry();
    // Cleared along with the trie, whose indexes would otherwise point into an empty vector.
    m.descriptions.clear();
    trie_Free(m.ids);
    m.ids = trie_Create();
    if (!m.ids) {
        LogNoMemory("ini_chs", sizeof(TrieNode));
        return OSL_NO_MEMORY;
    }

    // A missing or unreadable chunk is reported in the result but does not stop the set-up: the
    // other chunks and UTF-8 are still entered.
    oslStatus status = OSL_OK;
    resHandle h = res_FindChunk("CMAP", 0);
    if (!h) {
        text_Log("\nini_chs: no handle!\n");
        status = OSL_NOT_FOUND;
    }
    for (int n = 1; h; h = res_FindChunk("CMAP", h), ++n) {
        const uint8_t* data = res_ChunkData(h);
        const uint32_t length = res_ChunkLength(h);
        if (!data) {
            text_Log("\nini_chs: no header!\n");
            break;
        }
        const int r = length > recordOffset
                          ? register_encoding(data + recordOffset, length - recordOffset)
                          : CS_BAD_PARAMETER;
        if (r == CS_NO_MEMORY) return OSL_NO_MEMORY;
        if (r != CS_OK) {
            text_Log("### ini_chs: character-set chunk %d does not read; left out\n", n);
            status = OSL_CORRUPT_DATA;
        }
    }
    // Entered after the chunks, so a chunk that already claimed the UTF-8 id keeps it.
    if (load_standard_encodings() != CS_OK) return OSL_NO_MEMORY;
    return status;
}

int cs_class(uint16_t id) {
    Locked lock;
    if (!lock.ok) return CS_CLASS_NONE;
    const Description* d = Find(id);
    return d ? int(d->setClass) : int(CS_CLASS_NONE);
}

bool cs_isdoublebyte(uint16_t id) {
    return IsDouble(cs_class(id));
}

int cs_select(uint16_t id, CsOwner owner, CharsetEntry* entry) {
    if (!entry) return CS_FAILURE;
    // The entry is the caller's own, so this needs no lock.
    if (entry->charset == id) return CS_OK;
    if (id == CS_ID_UCS2) {
        entry->charset = CS_ID_UCS2;
        return CS_OK;
    }
    Locked lock;
    if (!lock.ok) return CS_FAILURE;
    // A mixed id can later stand for another pair, so only an owner with a hold on the entry may
    // select it.
    if (id >= CS_ID_MIXED && id < CS_ID_MIXED + CS_MIXED_COUNT) {
        MixedEntry& e = M().mixed[id - CS_ID_MIXED];
        if (!e.used || e.HoldOf(owner) == nullptr) return CS_FAILURE;
    }
    const int slot = cs_LoadSet(id);
    if (slot < 0) return CS_FAILURE;
    *entry = M().slots[slot];
    return CS_OK;
}

namespace {

// The description of a new mixed set of a and b (neither 8-bit).
int MixedDescription(const Description& a, const Description& b, uint16_t id,
                     std::unique_ptr<Description>* out) {
    auto d = std::make_unique<Description>();
    d->ids = {id};
    d->names = {"mixed"};
    // Two single-byte sets fit one 256-entry table: a's lower half stays in place and b's moves up
    // by 128, so byte 0xE1 gives b's character at 0x61.
    if (!IsDouble(a.setClass) && !IsDouble(b.setClass)) {
        if (a.setClass == CS_CLASS_UTF8 || b.setClass == CS_CLASS_UTF8) return CS_BAD_PARAMETER;
        uint16_t low[256], high[256];
        if (FullTable(a, low, 0) != CS_OK || FullTable(b, high, 0) != CS_OK) return CS_FAILURE;
        d->type = typeTable;
        d->setClass = CS_CLASS_8BIT;
        d->table.assign(low, low + 128);
        d->table.insert(d->table.end(), high, high + 128);
        // The C1 control range maps to itself, replacing what b's first 32 positions put there.
        for (uint16_t c = 0x80; c <= 0x9F; ++c)
            d->table[c] = c;
    } else {
        // a and b may be one description (a set mixed with itself, or two
        // ids of one record): each half is worked out on its own.
        const Description* halves[2] = {&a, &b};
        std::shared_ptr<const CsRangeTable> tables[2];
        for (int i = 0; i < 2; ++i) {
            const Description* s = halves[i];
            if (s->setClass == CS_CLASS_DOUBLE_MIXED || s->setClass == CS_CLASS_UTF8)
                return CS_BAD_PARAMETER;
            tables[i] = s->ranges;
            // A single-byte half is turned into a range table, so that both halves can be merged
            // in one form.
            if (!IsDouble(s->setClass)) {
                uint16_t table[256];
                if (FullTable(*s, table, 0) != CS_OK) return CS_FAILURE;
                tables[i] = cs_get_range_table(table);
            }
            if (!tables[i]) return CS_FAILURE;
        }
        d->type = typeMemRanges;
        // This class is refused above, and the 8-bit class of the other branch is refused by
        // CreateMixed, so a mixed set cannot be mixed again.
        d->setClass = CS_CLASS_DOUBLE_MIXED;
        d->ranges = cs_merge_range_table(*tables[0], *tables[1]);
    }
    *out = std::move(d);
    return CS_OK;
}

int CreateMixed(uint16_t first, uint16_t second, uint16_t* id, CsOwner owner) {
    Mapping& m = M();
    const Description* a = Find(first);
    const Description* b = Find(second);
    if (!a || !b || a->setClass == CS_CLASS_8BIT || b->setClass == CS_CLASS_8BIT) return CS_FAILURE;
    // The order of the pair counts: first and second swapped make a different entry.
    for (int k = 0; k < CS_MIXED_COUNT; ++k) {
        MixedEntry& e = m.mixed[k];
        if (!e.used || e.first != first || e.second != second) continue;
        if (SlotOf(uint16_t(CS_ID_MIXED + k)) >= 0) {
            e.Take(owner);
            *id = uint16_t(CS_ID_MIXED + k);
            return CS_OK;
        }
        e = MixedEntry(); // its set is gone
    }
    int k = -1;
    // An unused entry is preferred, lowest first; failing that, the highest one without holds.
    // With all in use and only 3 and 7 unheld, 7 is taken.
    for (int i = 0; i < CS_MIXED_COUNT && k < 0; ++i)
        if (!m.mixed[i].used) k = i;
    for (int i = CS_MIXED_COUNT - 1; i >= 0 && k < 0; --i)
        if (!m.mixed[i].Held()) k = i;
    if (k < 0) return CS_NO_MEMORY;
    const uint16_t mixedId = uint16_t(CS_ID_MIXED + k);

    std::unique_ptr<Description> d;
    // Built before anything is torn down, so a pair that cannot be mixed leaves the old entry and
    // its set intact.
    int result = MixedDescription(*a, *b, mixedId, &d);
    if (result != CS_OK) return result;
    // The entry is taken over: its old set goes, and so does its slot.
    m.mixed[k] = MixedEntry();
    // The new set has the same id, so with the old slot still loaded cs_LoadSet would return the
    // old pair's codec.
    const int old = SlotOf(mixedId);
    if (old >= 0) FreeSlot(old);
    result = Enter(std::move(d), true);
    if (result != CS_OK) return result;
    const int slot = cs_LoadSet(mixedId);
    if (slot < 0) return slot;
    // Marked used only after the set has loaded; on an earlier failure the entry stays unused for
    // a later call.
    m.mixed[k].used = true;
    m.mixed[k].first = first;
    m.mixed[k].second = second;
    m.mixed[k].Take(owner);
    *id = mixedId;
    return CS_OK;
}

} // namespace

int cs_createmixed(uint16_t first, uint16_t second, uint16_t* id, CsOwner owner) {
    if (!id) return CS_BAD_PARAMETER;
    // Declared outside the try block, so the lock is still held while a failed allocation is
    // handled.
    Locked lock;
    if (!lock.ok) return CS_FAILURE;
    try {
        return CreateMixed(first, second, id, owner);
    } catch (const std::bad_alloc&) {
        LogNoMemory("cs_merge_range_table", 0);
        return CS_NO_MEMORY;
    }
}

int cs_releasemixed(uint16_t id, CsOwner owner) {
    if (id < CS_ID_MIXED || id >= CS_ID_MIXED + CS_MIXED_COUNT) return CS_BAD_PARAMETER;
    Locked lock;
    if (!lock.ok) return CS_FAILURE;
    MixedEntry& e = M().mixed[id - CS_ID_MIXED];
    MixedHold* h = e.HoldOf(owner);
    if (h == nullptr) return CS_FAILURE;
    // Only the owner's last release drops its hold. The set stays loaded even when no holds
    // remain, ready for the same pair to be asked for again.
    if (--h->count == 0) e.holds.erase(e.holds.begin() + (h - e.holds.data()));
    return CS_OK;
}
