/*
 * Stores key-value entries in two flash block images, each backed by its own file, with one block
 * active at a time. Init loads and checks both blocks and must succeed before the store accepts
 * work. Put and Delete just queue changes in memory, while lookups walk the active block. Commit
 * retires replaced entries, compacts into the other block when the tail is too short, appends the
 * queue and a new CRC record, then writes the files; a failure brings back the saved images. The
 * functions at the end manage one store for the process.
 */
#include "cfg/cfgFCore.h"

#include "cfg/cfgCache.h"
#include "cfg/cfgFDebug.h"
#include "cfg/cfgFFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Indexed by block number, so entry 0 belongs to the block with letter A and entry 1 to the one
// with letter B.
const char* const kFileNames[2] = {"OpenOVa_100.par", "OpenOVb_100.par"};

// The result may point into the caller's buffer, so it is good for as long as that buffer lives. A
// key that cannot be converted gives an empty text, which keeps the log calls printable.
const char* KeyText(const cfgKey* key, char (&text)[cfgKEY_TEXT_SIZE]) {
    return cfg_keyToString(key, text, sizeof text) ? text : "";
}

} // namespace

cfgFCore::cfgFCore(const char* folder) {
    std::string prefix = folder && *folder ? std::string(folder) + "/" : std::string();
    for (int i = 0; i < 2; ++i) {
        blocks[i].path = prefix + kFileNames[i];
        blocks[i].letter = char('A' + i);
    }
}

// Frees the two rollback images that Init allocates; they are kept between commits.
cfgFCore::~cfgFCore() {
    for (Saved& s : saved)
        free(s.image);
}

// The mask keeps the index within the two blocks: 0 and 1 stay as they are, and 3 would give 1.
const uint8_t* cfgFCore::Image(int block) const {
    return blocks[block & 1].image();
}

// Counts the unused tail behind the closing CRC record, not the room that packing could win back
// from retired entries. With a block of 1000 bytes, an insert point of 600 and a record of 5, the
// result is 395.
uint32_t cfgFCore::Free() const {
    if (!ready) return 0;
    uint32_t end = blocks[active].insertPoint + cfgF_CRC_RECORD_SIZE;
    return end < cfgF_BLOCK_SIZE ? cfgF_BLOCK_SIZE - end : 0;
}

// ---- start -------------------------------------------------------------

void cfgFCore::Fail(const std::string& why) {
    // The first reason is the one kept for the caller; later ones are just printed.
    if (failure.empty()) failure = why;
    cfgF_print("### Configuration: %s.\n", why.c_str());
}

// Fills the block's image from its file. A missing file is replaced by a blank one, and a file of
// the wrong size is set aside and then handled as missing. Other read errors are returned, so an
// unreadable file is not overwritten here.
oslStatus cfgFCore::LoadBlock(Block& b) {
    if (b.device.Create() != OSL_OK) {
        Fail("no memory for flash block " + std::string(1, b.letter));
        return OSL_NO_MEMORY;
    }
    long long size = 0;
    oslStatus st = cfgF_ReadBlockFile(b.path, b.image(), &size);
    if (st == OSL_WRONG_SIZE) {
        char why[64];
        snprintf(why, sizeof why, "%lld bytes long", size);
        cfgF_SetAside(b.path, nullptr, why);
        st = OSL_NOT_FOUND;
    }
    if (st == OSL_NOT_FOUND) {
        // A blank block is all 0xFF. Writing the file at once makes a folder that cannot be
        // written show up during start, not at the first commit.
        memset(b.image(), 0xFF, cfgF_BLOCK_SIZE);
        if (cfgF_WriteBlockFile(b.path, b.image(), cfgF_BLOCK_SIZE) == OSL_OK) return OSL_OK;
        Fail("the flash file \"" + b.path + "\" cannot be made (" + strerror(errno) + ")");
        return OSL_NO_MEMORY;
    }
    if (st != OSL_OK)
        Fail("the flash file \"" + b.path + "\" cannot be read (" +
             (errno ? strerror(errno) : "not a plain file") + ")");
    return st;
}

// Walks the entries to find the closing CRC record and sets the block's two counters. insertPoint
// becomes the offset of that record, and stored becomes the bytes in use: the block header, the
// valid entries and the record. On an error both counters keep their former values.
oslStatus cfgFCore::FindEndOfData(Block& b) {
    const uint8_t* image = b.image();
    uint32_t stored = cfgF_FIRST_ENTRY;
    uint32_t at = cfgF_FIRST_ENTRY;
    // The walk looks at the entry after each one, so the first must not read
    // as the end: every other walk (lookups, packing) would stop there.
    bool sound = cfgF_EntryKind(image, at) != cfgF_KIND_END;
    // The loop stops with at on the last entry, because it moves on only when the next one is not
    // the end. That last entry is therefore not yet counted in stored; if it proves to be the CRC
    // record, its fixed size is added below.
    for (uint32_t next;
         sound && cfgF_EntryKind(image, next = cfgF_NextEntry(image, at)) != cfgF_KIND_END;
         at = next)
        if (cfgF_EntryIsValid(image, at)) stored += cfgF_EntryLength(image, at);
    // The data must end in a CRC record that lies whole inside the block;
    // its length, which the CRC does not cover, is not looked at.
    if (!sound || cfgF_EntryKind(image, at) != cfgF_KIND_CRC ||
        at > cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE) {
        cfgF_print("cfgF_FindEndOfData(): Error, invalid flash block\n");
        return OSL_CORRUPT_DATA;
    }
    b.stored = stored + cfgF_CRC_RECORD_SIZE;
    b.insertPoint = at;
    return OSL_OK;
}

// Brings one loaded block into a known state: obsolete blocks stay, full or active ones are
// verified, and others are erased. A corrupt block is marked obsolete instead of failing the
// start, so Init can go on with the other block or with an empty one.
oslStatus cfgFCore::InitBlock(Block& b) {
    uint8_t* image = b.image();
    if (b.device.SetUp() != OSL_OK) {
        cfgF_print("cfgF_InitBlock(): Error in flash block @ %p.\n", static_cast<void*>(image));
        cfgF_print("%s\n", b.device.ErrorText());
        return OSL_HARDWARE_ERROR;
    }
    uint8_t status = image[0];
    oslStatus st = OSL_OK;
    bool kept = false;
    // Contents need no check here, since Pack and Init erase a block through Reinitialize before
    // they use it again.
    if (cfgF_IsObsoleteBlock(status)) {
        // Left as it is.
    } else if (status == cfgF_STATUS_FULL || status == cfgF_STATUS_ACTIVE) {
        const char* why = nullptr;
        if (FindEndOfData(b) != OSL_OK)
            why = "bad structure";
        else if (cfgF_BlockCrc(image, b.insertPoint) !=
                 (uint32_t(image[b.insertPoint + 3]) << 8 | image[b.insertPoint + 4]))
            why = "bad CRC";
        if (why) {
            cfgF_debugPrint(3, "cfgF_InitBlock(): Corrupt block @ %p\n", static_cast<void*>(image));
            kept = cfgF_SetAside(b.path, image, why);
            st = MarkObsolete(b);
        } else if (cfgF_EntryLength(image, b.insertPoint) != cfgF_CRC_RECORD_SIZE) {
            // Later walks step by that length: the record is written again.
            b.stored -= cfgF_CRC_RECORD_SIZE;
            st = b.device.Erase(b.insertPoint, cfgF_CRC_RECORD_SIZE);
            if (!st) st = WriteCRC(b);
        }
    } else {
        cfgF_debugPrint(3, "cfgF_InitBlock(): Unknown status byte, erasing block @ %p\n",
                        static_cast<void*>(image));
        // An erased block holds nothing worth keeping, so a copy is set aside just for other
        // unknown status values.
        if (status != cfgF_STATUS_ERASED) {
            char why[48];
            snprintf(why, sizeof why, "unknown status byte 0x%02x", status);
            kept = cfgF_SetAside(b.path, image, why);
        }
        st = EraseBlock(b);
    }
    // Once its copy is kept, the damaged file is replaced at once: left in
    // place, every start would find it again and keep it once more.
    if (kept && st == OSL_OK) SaveFile(b);
    cfgF_trace("cfgF_InitBlock(): Block @ %p initialized: %s.\n", static_cast<void*>(image),
               st == OSL_OK ? "ok" : "Error");
    return st == OSL_OK ? OSL_OK : OSL_HARDWARE_ERROR;
}

// Logs valid data entries that cannot be decoded. They stay in the block: Get and ListKeys pass
// over them, Pack copies them, and a Put or Delete of a matching key retires them.
void cfgFCore::ReportDamagedEntries(const Block& b) {
    const uint8_t* image = b.image();
    for (uint32_t at = cfgF_FIRST_ENTRY; cfgF_EntryKind(image, at) != cfgF_KIND_END;
         at = cfgF_NextEntry(image, at)) {
        if (!cfgF_EntryIsValid(image, at) || cfgF_EntryKind(image, at) != cfgF_KIND_DATA) continue;
        cfgFEntry entry;
        if (const char* why = cfgF_DecodeEntry(image, at, &entry))
            cfgF_debugPrint(0, "### Flash block %c: entry at offset %u skipped (%s).\n", b.letter,
                            at, why);
    }
}

// Loads and checks both blocks, then settles which one is active. It can be called again: the
// rollback images are reused, and the staged changes are dropped. ready is set at the very end, so
// a failure after it was cleared leaves the store refusing work.
oslStatus cfgFCore::Init() {
    failure.clear();
    // The rollback images are allocated up front so that Commit never has to find memory for them
    // halfway through.
    for (Saved& s : saved)
        if (!s.image && !(s.image = static_cast<uint8_t*>(malloc(cfgF_BLOCK_SIZE)))) {
            Fail("no memory for the flash store");
            return OSL_NO_MEMORY;
        }
    ready = false;
    ClearStaging();
    for (const Block& b : blocks)
        cfgF_RemoveTemporaries(b.path);
    oslStatus a = LoadBlock(blocks[BLOCK_A]);
    oslStatus b = LoadBlock(blocks[BLOCK_B]);
    if (a) return a;
    if (b) return b;
    a = InitBlock(blocks[BLOCK_A]);
    b = InitBlock(blocks[BLOCK_B]);
    if (a || b) {
        Fail(std::string("flash block ") + (a ? 'A' : 'B') + " cannot be set up");
        return OSL_HARDWARE_ERROR;
    }

    oslStatus st = OSL_OK;
    // Block A wins when both say active, which is what Commit relies on when it is interrupted
    // between writing the two files. With neither active, A is started afresh as an empty block.
    if (blocks[BLOCK_A].image()[0] == cfgF_STATUS_ACTIVE) {
        active = BLOCK_A;
    } else if (blocks[BLOCK_B].image()[0] == cfgF_STATUS_ACTIVE) {
        active = BLOCK_B;
    } else {
        active = BLOCK_A;
        st = Reinitialize(blocks[BLOCK_A]);
        if (!st) st = WriteCRC(blocks[BLOCK_A]);
    }
    // Leaves a single live block. The index 1 - active names the other one: 1 for block A, 0 for
    // block B.
    if (!st) st = MarkObsolete(blocks[1 - active]);
    if (st) {
        Fail("the flash blocks cannot be written");
        return OSL_HARDWARE_ERROR;
    }
    ready = true;
    ReportDamagedEntries(blocks[active]);
    return OSL_OK;
}

// ---- writes into a block -------------------------------------------------

oslStatus cfgFCore::Write(Block& b, uint32_t offset, const uint8_t* bytes, uint32_t n) {
    if (n == 0) return OSL_OK;
    // Testing offset first keeps the subtraction from wrapping, and the sum offset + n below then
    // stays within the block.
    if (offset > cfgF_BLOCK_SIZE || n > cfgF_BLOCK_SIZE - offset) return OSL_HARDWARE_ERROR;
    // The device takes whole aligned words: read each, lay the new bytes
    // in, program it back.
    uint32_t end = offset + n;
    // Writing 4 bytes at offset 6 gives end 10 and touches the words at 4 and 8. The first takes
    // bytes[0] and bytes[1] in window[2] and window[3]; the second takes bytes[2] and bytes[3] in
    // window[0] and window[1].
    for (uint32_t word = offset & ~3u; word < end; word += 4) {
        uint32_t value;
        if (b.device.ReadWord(word, &value) != OSL_OK) return OSL_HARDWARE_ERROR;
        // The low eight bits of the value belong to the lowest address, so the window is in image
        // order whatever the byte order of the host.
        uint8_t window[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                             uint8_t(value >> 24)};
        for (uint32_t i = 0; i < 4; ++i)
            if (word + i >= offset && word + i < end) window[i] = bytes[word + i - offset];
        if (b.device.Program(word, window, 4) != OSL_OK) return OSL_HARDWARE_ERROR;
    }
    return OSL_OK;
}

oslStatus cfgFCore::MarkActive(Block& b) {
    const uint8_t header[2] = {cfgF_STATUS_ACTIVE, cfgF_VERSION};
    if (Write(b, 0, header, 2) == OSL_OK) return OSL_OK;
    cfgF_print("cfgFCore-cfgF_MarkBlockActive:                    Error writing to the KVF "
               "flash\n");
    return OSL_HARDWARE_ERROR;
}

oslStatus cfgFCore::MarkFull(Block& b) {
    const uint8_t status = cfgF_STATUS_FULL;
    if (Write(b, 0, &status, 1) == OSL_OK) return OSL_OK;
    cfgF_print("cfgFCore-cfgF_MarkBlockFull:                    Error writing to the  KVF "
               "flash\n");
    return OSL_HARDWARE_ERROR;
}

oslStatus cfgFCore::MarkObsolete(Block& b) {
    // Clears one bit and keeps the others, so the status still shows what the block was before.
    const uint8_t status = uint8_t(b.image()[0] & ~cfgF_STATUS_LIVE_BIT);
    if (Write(b, 0, &status, 1) == OSL_OK) return OSL_OK;
    cfgF_print("cfgF_MarkBlockObsolete(): Error writing to the KVF flash\n");
    return OSL_HARDWARE_ERROR;
}

// Clears the valid bit in the entry's first byte and leaves the length alone, because the walks
// still need it to step over the dead entry. The caller adjusts stored.
oslStatus cfgFCore::MarkEntryObsolete(Block& b, uint32_t at) {
    if (at < cfgF_BLOCK_SIZE) {
        const uint8_t header = uint8_t(b.image()[at] & ~cfgF_HEADER_VALID_BIT);
        if (Write(b, at, &header, 1) == OSL_OK) return OSL_OK;
    }
    cfgF_print("cfgF_MarkFDEObsolete(): Error writing to the  KVF flash\n");
    return OSL_HARDWARE_ERROR;
}

// Writes the closing record at insertPoint, over the data in front of it. insertPoint stays on the
// record, where CheckCRC and the next Commit expect it, while stored grows by its size. Call it
// after the last change to the entries.
oslStatus cfgFCore::WriteCRC(Block& b) {
    uint32_t at = b.insertPoint;
    if (at <= cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE) {
        uint16_t crc = cfgF_BlockCrc(b.image(), at);
        const uint8_t record[cfgF_CRC_RECORD_SIZE] = {cfgF_HEADER_CRC, 0, cfgF_CRC_RECORD_SIZE,
                                                      uint8_t(crc >> 8), uint8_t(crc)};
        if (Write(b, at, record, sizeof record) == OSL_OK) {
            b.stored += cfgF_CRC_RECORD_SIZE;
            return OSL_OK;
        }
    }
    cfgF_print("cfgFCore-cfgF_WriteCRC:                    Error writing CRC to  KVF flash.\n");
    return OSL_HARDWARE_ERROR;
}

oslStatus cfgFCore::CorruptCRC() {
    if (ready) {
        Block& b = blocks[active];
        uint32_t at = b.insertPoint;
        const uint8_t zeros[2] = {0, 0};
        // The zeros go behind the record's header, so its kind and length stay intact and walks
        // can still step over it. The checks make sure that insertPoint really names a CRC record.
        if (at >= cfgF_FIRST_ENTRY && at <= cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE &&
            cfgF_EntryKind(b.image(), at) == cfgF_KIND_CRC &&
            Write(b, at + cfgF_ENTRY_HEADER_SIZE, zeros, sizeof zeros) == OSL_OK)
            return OSL_OK;
    }
    cfgF_print("cfgFCore-cfgF_WriteCRC:Error writing CRC to  KVF flash.\n");
    return OSL_HARDWARE_ERROR;
}

oslStatus cfgFCore::EraseBlock(Block& b) {
    // Both counters are zero even if the erase fails. An insert point of 0 lies before the first
    // entry, so CheckCRC reports such a block as bad until it is set up again.
    b.stored = 0;
    b.insertPoint = 0;
    oslStatus st = b.device.Erase(0, cfgF_BLOCK_SIZE);
    cfgF_debugPrint(5, "EraseFlashBlock(): Erasing Block @ %p .... %s\n",
                    static_cast<void*>(b.image()), st == OSL_OK ? "OK" : "Error!");
    if (st == OSL_OK) return OSL_OK;
    cfgF_debugPrint(0, "EraseFlashBlock(): Error deleting block.\n");
    return OSL_HARDWARE_ERROR;
}

// Makes an empty active block without a closing record. The caller must add entries, if it has
// them, and then call WriteCRC; before that the block would not pass a start.
oslStatus cfgFCore::Reinitialize(Block& b) {
    oslStatus st = EraseBlock(b);
    if (!st) st = MarkActive(b);
    if (st) {
        cfgF_debugPrint(3, "cfgF_ReinitializeBlock(): Error initlializing block.\n");
        return st;
    }
    b.insertPoint = cfgF_FIRST_ENTRY;
    b.stored = cfgF_FIRST_ENTRY;
    return OSL_OK;
}

// Copies the valid data entries of one block into the other, closed up without gaps, and ends them
// with a new CRC record. Retired entries and old CRC records are left behind, which is where the
// space is won. The source is not changed, so marking it full and obsolete is left to Commit.
oslStatus cfgFCore::Pack(Block& from, Block& to) {
    oslStatus st = Reinitialize(to);
    const uint8_t* image = from.image();
    for (uint32_t at = cfgF_FIRST_ENTRY; !st && cfgF_EntryKind(image, at) != cfgF_KIND_END;
         at = cfgF_NextEntry(image, at)) {
        if (!cfgF_EntryIsValid(image, at) || cfgF_EntryKind(image, at) != cfgF_KIND_DATA) continue;
        uint32_t length = cfgF_EntryLength(image, at);
        // The first test rejects an entry that runs past the end of the source. The second keeps
        // room in the target for the CRC record that must follow.
        if (length > cfgF_BLOCK_SIZE - at ||
            to.insertPoint + length > cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE) {
            st = OSL_OUT_OF_SPACE;
            break;
        }
        st = Write(to, to.insertPoint, image + at, length);
        to.insertPoint += length;
        to.stored += length;
    }
    if (!st) st = WriteCRC(to);
    if (st)
        cfgF_debugPrint(
            0, "cfgF_PackFlashBlock(): The flash block could not be compacted and copied.\n");
    return st;
}

oslStatus cfgFCore::SaveFile(const Block& b) {
    // A block whose image was never created has nothing to write and counts as saved.
    if (!b.image()) return OSL_OK;
    return cfgF_WriteBlockFile(b.path, b.image(), cfgF_BLOCK_SIZE);
}

// ---- reads -----------------------------------------------------------------

uint32_t cfgFCore::FindEntry(const Block& b, const uint8_t* key, uint32_t keyBytes, bool sound,
                             uint32_t from) const {
    const uint8_t* image = b.image();
    for (uint32_t at = from; cfgF_EntryKind(image, at) != cfgF_KIND_END;
         at = cfgF_NextEntry(image, at)) {
        if (!cfgF_EntryIsValid(image, at) || cfgF_EntryKind(image, at) != cfgF_KIND_DATA) continue;
        uint32_t length = cfgF_EntryLength(image, at);
        // The length is checked at both ends before comparing, so memcmp reads neither past a
        // short entry nor past the block.
        if (length < cfgF_ENTRY_HEADER_SIZE + keyBytes || length > cfgF_BLOCK_SIZE - at ||
            memcmp(image + at + cfgF_ENTRY_HEADER_SIZE, key, keyBytes) != 0)
            continue;
        cfgFEntry entry;
        if (!sound || !cfgF_DecodeEntry(image, at, &entry)) return at;
    }
    return 0;
}

// Checks the whole block after an operation, at debug levels above 2. The outcome is logged and
// does not change the operation's result.
void cfgFCore::CheckAfter(const char* operation) {
    if (cfgF_getDebugLevel() > 2 && !CheckCRC())
        cfgF_debugPrint(3, "%s(): CRC has become invalid\n", operation);
}

// Recomputes the checksum over the active block and compares it with the stored one. A store that
// is not ready, or an insert point with no room for a record, counts as failed.
bool cfgFCore::CheckCRC() {
    if (!ready) return false;
    const Block& b = blocks[active];
    uint32_t at = b.insertPoint;
    if (at < cfgF_FIRST_ENTRY || at > cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE) return false;
    const uint8_t* image = b.image();
    return cfgF_BlockCrc(image, at) == (uint32_t(image[at + 3]) << 8 | image[at + 4]);
}

// Hands out a copy that the caller must free with free. It searches the active block, so a value
// queued by Put is found after Commit. On failure neither output is touched.
oslStatus cfgFCore::Get(const cfgKey* key, uint8_t** value, uint32_t* length) {
    if (!key || !value || !length) return OSL_BAD_PARAMETER;
    char text[cfgKEY_TEXT_SIZE];
    if (cfgF_getDebugLevel() >= 7)
        cfgF_debugPrint(7, "cfgF_Get() Getting: %s\n", KeyText(key, text));
    if (!ready) return OSL_NOT_FOUND;
    uint8_t encoded[cfgF_MAX_KEY_BYTES];
    uint32_t keyBytes = cfgF_EncodeKey(key, encoded);
    const Block& b = blocks[active];
    uint32_t at = FindEntry(b, encoded, keyBytes, true);
    oslStatus st = OSL_NOT_FOUND;
    if (at) {
        uint32_t n = cfgF_EntryLength(b.image(), at) - cfgF_ENTRY_HEADER_SIZE - keyBytes;
        // An empty value still gets one byte, because malloc(0) may return null and would look
        // like a lack of memory.
        uint8_t* copy = static_cast<uint8_t*>(malloc(n ? n : 1));
        if (!copy) {
            cfgF_print("cfgF_Get(): Error alocating memory\n");
            st = OSL_NO_MEMORY;
        } else {
            if (n) memcpy(copy, b.image() + at + cfgF_ENTRY_HEADER_SIZE + keyBytes, n);
            *value = copy;
            *length = n;
            st = OSL_OK;
        }
    }
    CheckAfter("cfgF_Get");
    return st;
}

// Calls the visitor for decodable entries under the branch. A nonzero result from the visitor ends
// the walk and is returned. The key lives in a local entry, so a visitor that needs it later must
// copy it.
oslStatus cfgFCore::ListKeys(const cfgKey* branch, cfgF_KeyVisitor visit, void* context) {
    if (!branch || !visit) return OSL_BAD_PARAMETER;
    if (!ready) return OSL_OK;
    const uint8_t* image = blocks[active].image();
    for (uint32_t at = cfgF_FIRST_ENTRY; cfgF_EntryKind(image, at) != cfgF_KIND_END;
         at = cfgF_NextEntry(image, at)) {
        if (!cfgF_EntryIsValid(image, at) || cfgF_EntryKind(image, at) != cfgF_KIND_DATA) continue;
        cfgFEntry entry;
        if (cfgF_DecodeEntry(image, at, &entry) || cfg_isPrefix(branch, &entry.key) != 0) continue;
        if (oslStatus st = visit(&entry.key, context)) return st;
    }
    return OSL_OK;
}

// ---- staging and commit ------------------------------------------------------

bool cfgFCore::IsRetired(uint32_t offset) const {
    for (uint32_t i = 0; i < obsoleteCount; ++i)
        if (obsoleteList[i].offset == offset) return true;
    return false;
}

// Collects the entries under the key that are not queued for retirement yet, starting from one
// already found. It writes to the caller's array and not to the queue, so a caller can still give
// up without undoing anything.
oslStatus cfgFCore::EntriesToRetire(const Block& b, const uint8_t* key, uint32_t keyBytes,
                                    uint32_t first, Retired* found, uint32_t* count) const {
    *count = 0;
    for (uint32_t at = first; at;
         at = FindEntry(b, key, keyBytes, false, cfgF_NextEntry(b.image(), at))) {
        // An entry already queued must not be added again, or its length would be counted twice in
        // obsoleteBytes and Commit would overrate the free space.
        if (IsRetired(at)) continue;
        if (obsoleteCount + *count == OBSOLETE_MAX) return OSL_OUT_OF_SPACE;
        found[(*count)++] = {at, cfgF_EntryLength(b.image(), at)};
    }
    return OSL_OK;
}

// Has no limit check of its own; EntriesToRetire has already made sure that the list can take
// these entries.
void cfgFCore::Retire(const Retired* found, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        obsoleteList[obsoleteCount++] = found[i];
        obsoleteBytes += found[i].length;
    }
}

// Builds the complete entry, header, key and value, and appends it to the staging buffer; flash is
// untouched until Commit. Older entries under the key are queued for retirement in the same step.
// A failure leaves the queue as it was.
oslStatus cfgFCore::Put(const cfgKey* key, const uint8_t* value, uint32_t length) {
    if (!key || (length && !value)) return OSL_BAD_PARAMETER;
    char text[cfgKEY_TEXT_SIZE];
    if (cfgF_getDebugLevel() >= 5)
        cfgF_debugPrint(5, "cfgF_Put(): Putting: %s\n", KeyText(key, text));
    if (!ready) return OSL_SERVICE_UNAVAILABLE;
    // No entry longer than the staging buffer can be staged; this also
    // keeps the entry's 16-bit length from overflowing.
    if (length > STAGING_SIZE) return OSL_OUT_OF_SPACE;
    uint8_t* entry = static_cast<uint8_t*>(malloc(length + 63));
    if (!entry) {
        cfgF_print("cfgF_Put(): Error allocating memory.\n");
        return OSL_NO_MEMORY;
    }
    uint32_t keyBytes = cfgF_EncodeKey(key, entry + cfgF_ENTRY_HEADER_SIZE);
    uint32_t entryLength = cfgF_ENTRY_HEADER_SIZE + keyBytes + length;
    entry[0] = cfgF_HEADER_DATA;
    // The length covers header, key and value and is stored high byte first: 300 becomes 1 and 44.
    entry[1] = uint8_t(entryLength >> 8);
    entry[2] = uint8_t(entryLength);
    if (length) memcpy(entry + cfgF_ENTRY_HEADER_SIZE + keyBytes, value, length);

    const Block& b = blocks[active];
    uint32_t at = FindEntry(b, entry + cfgF_ENTRY_HEADER_SIZE, keyBytes, false);
    if (at && cfgF_EntryLength(b.image(), at) == entryLength &&
        memcmp(b.image() + at + cfgF_ENTRY_HEADER_SIZE, entry + cfgF_ENTRY_HEADER_SIZE,
               keyBytes + length) == 0) {
        free(entry);
        CheckAfter("cfgF_Put");
        return OSL_OK; // already stored as it is
    }
    Retired found[OBSOLETE_MAX];
    uint32_t count = 0;
    oslStatus st = EntriesToRetire(b, entry + cfgF_ENTRY_HEADER_SIZE, keyBytes, at, found, &count);
    // staged never exceeds the buffer size, so the subtraction cannot wrap. With a buffer of 1000
    // and 900 staged, an entry of 100 fits and one of 101 does not. Both limits are tested before
    // Retire, so an old value is not given up for a new one that was refused.
    if (!st && entryLength > STAGING_SIZE - staged) st = OSL_OUT_OF_SPACE;
    if (!st) {
        Retire(found, count);
        memcpy(putBuffer + staged, entry, entryLength);
        staged += entryLength;
    }
    free(entry);
    CheckAfter("cfgF_Put");
    return st;
}

// Queues the retirement of the entries under the key in the active block; they stay readable until
// Commit. A key without an entry there gives OSL_NOT_FOUND.
oslStatus cfgFCore::Delete(const cfgKey* key) {
    if (!key) return OSL_BAD_PARAMETER;
    char text[cfgKEY_TEXT_SIZE];
    if (cfgF_getDebugLevel() >= 5)
        cfgF_debugPrint(5, "cfgF_Delete(): Deleting %s\n", KeyText(key, text));
    if (!ready) return OSL_NOT_FOUND;
    uint8_t encoded[cfgF_MAX_KEY_BYTES];
    uint32_t keyBytes = cfgF_EncodeKey(key, encoded);
    const Block& b = blocks[active];
    uint32_t at = FindEntry(b, encoded, keyBytes, false);
    Retired found[OBSOLETE_MAX];
    uint32_t count = 0;
    oslStatus st = OSL_NOT_FOUND;
    if (at && (st = EntriesToRetire(b, encoded, keyBytes, at, found, &count)) == OSL_OK)
        Retire(found, count);
    CheckAfter("cfgF_Delete");
    return st;
}

void cfgFCore::ClearStaging() {
    staged = 0;
    obsoleteCount = 0;
    obsoleteBytes = 0;
}

// Copies both blocks with their counters, since a commit that swaps blocks changes both. The
// images must already have been allocated by Init.
void cfgFCore::SaveState() {
    for (int i = 0; i < 2; ++i) {
        memcpy(saved[i].image, blocks[i].image(), cfgF_BLOCK_SIZE);
        saved[i].insertPoint = blocks[i].insertPoint;
        saved[i].stored = blocks[i].stored;
    }
    savedActive = active;
}

// Puts back what SaveState took, counters and active index included. It works on the images in
// memory and does not write the files.
void cfgFCore::RestoreState() {
    for (int i = 0; i < 2; ++i) {
        blocks[i].device.Program(0, saved[i].image, cfgF_BLOCK_SIZE);
        blocks[i].insertPoint = saved[i].insertPoint;
        blocks[i].stored = saved[i].stored;
    }
    active = savedActive;
}

// Applies the queued changes as one step: retire, make room, append, close with a CRC record,
// save. The queue is emptied whether this succeeds or not, so after a failure the caller has to
// repeat its Put and Delete calls.
oslStatus cfgFCore::Commit() {
    cfgF_debugPrint(5, "cfgF_Commit(): Committing data in memory.\n");
    if (!ready) {
        ClearStaging();
        return OSL_SERVICE_UNAVAILABLE;
    }
    Block* current = &blocks[active];
    // The old CRC record stays in the block as a dead entry, so its size within stored and that of
    // the new record both count. With a block of 1000, 900 stored and 60 to be retired, 160
    // remain; with a record of 5, staging 154 passes and 155 is refused.
    if (staged + cfgF_CRC_RECORD_SIZE >= cfgF_BLOCK_SIZE - current->stored + obsoleteBytes) {
        cfgF_debugPrint(0, "cfgF_Commit(): Insufficient space to commit data.\n");
        ClearStaging();
        return OSL_OUT_OF_SPACE;
    }
    // From here on a failure puts both images back as they were.
    SaveState();
    oslStatus st = OSL_OK;
    // Retiring comes before packing because Pack copies what is still valid; in the other order
    // the replaced entries would move along.
    for (uint32_t i = 0; i < obsoleteCount && !st; ++i) {
        st = MarkEntryObsolete(*current, obsoleteList[i].offset);
        current->stored -= obsoleteList[i].length;
    }
    const int previous = active;
    // The total is known to fit by now; this asks whether it fits behind the current CRC record.
    // If not, the dead entries are squeezed out by moving to the other block.
    if (!st && staged + cfgF_CRC_RECORD_SIZE >
                   cfgF_BLOCK_SIZE - (current->insertPoint + cfgF_CRC_RECORD_SIZE)) {
        cfgF_debugPrint(4, "cfgF_Commit(): Current block is full, swapping.\n");
        Block& other = blocks[1 - active];
        st = Pack(*current, other);
        if (!st) st = MarkFull(*current);
        if (!st) st = MarkObsolete(*current);
        if (!st) {
            active = 1 - active;
            current = &other;
        }
    }
    if (!st) {
        // The old CRC record must stop being the end of the data, so it is marked obsolete and the
        // new entries go behind it. After a swap this is the record that Pack has just written.
        st = MarkEntryObsolete(*current, current->insertPoint);
        current->stored -= cfgF_CRC_RECORD_SIZE;
        current->insertPoint += cfgF_CRC_RECORD_SIZE;
    }
    if (!st) {
        st = Write(*current, current->insertPoint, putBuffer, staged);
        if (st) cfgF_print("cfgF_putBuffer::writeToFlash(): Error writing to the KVF flash.\n");
        // The counters move even if the write failed, which does no harm because RestoreState
        // resets them.
        current->insertPoint += staged;
        current->stored += staged;
    }
    if (!st) st = WriteCRC(*current);
    ClearStaging();
    // The new active block first: until the old one is written too, both
    // files say active and a start takes block A, never a mix. From A to B
    // that is the state before this commit, so the commit holds only once
    // A's file is written as well; from B to A it is the new state, which
    // holds as soon as A's file is written, whatever becomes of B's.
    if (!st) st = SaveFile(*current);
    if (!st && active != previous) {
        oslStatus old = SaveFile(blocks[previous]);
        if (active == BLOCK_B) st = old;
    }
    if (st) {
        RestoreState();
        cfgF_debugPrint(3, "cfgF_Commit(): There was an error commiting the data\n");
    }
    return st;
}

// Empties the active block in memory, leaving just a header and a CRC record. The file keeps the
// old contents until a later Commit or SaveAll writes it.
oslStatus cfgFCore::Erase() {
    if (!ready) return OSL_HARDWARE_ERROR;
    // Queued entries would point into the erased block.
    ClearStaging();
    Block& b = blocks[active];
    oslStatus st = Reinitialize(b);
    if (!st) st = WriteCRC(b);
    return st ? OSL_HARDWARE_ERROR : OSL_OK;
}

// Writes both blocks and closes the store. The second block is tried even when the first fails,
// and the first error is returned. Changes not yet committed are dropped, and Init is needed
// before further use.
oslStatus cfgFCore::SaveAll() {
    oslStatus first = OSL_OK;
    for (Block& b : blocks) {
        oslStatus st = SaveFile(b);
        if (!first) first = st;
        b.device.Release();
    }
    ready = false;
    ClearStaging();
    return first;
}

// ---- the process's store -------------------------------------------------------

namespace {

std::string folder;
std::atomic<cfgFCore*> processStore{nullptr};
std::string initFailure; // written and read while no other task uses the store

} // namespace

// Takes effect at the next cfgF_Init that creates a store; one already running keeps its paths.
void cfgF_SetFolder(const char* path) {
    folder = path ? path : "";
}

cfgFCore* cfgF_Core() {
    return processStore.load();
}

std::string cfgF_InitFailure() {
    return initFailure;
}

// Creates the store unless one exists, in which case it succeeds without doing anything. The store
// is published after its own Init has succeeded, so others do not see one half set up.
oslStatus cfgF_Init() {
    if (processStore.load()) return OSL_OK;
    initFailure.clear();
    cfgFCore* store = new (std::nothrow) cfgFCore(folder.c_str());
    if (!store) {
        initFailure = "no memory for the flash store";
        return OSL_NO_MEMORY;
    }
    oslStatus st = store->Init();
    if (st) {
        // The reason is copied before the store that holds it is deleted.
        initFailure = store->Failure();
        delete store;
        return st;
    }
    processStore = store;
    cfgF_SetStore(store);
    return OSL_OK;
}

// Saves, withdraws and deletes the process's store; without one there is nothing to do. Pointers
// obtained earlier from cfgF_Core are invalid afterwards.
oslStatus cfgF_SaveAll() {
    cfgFCore* store = processStore.load();
    if (!store) return OSL_OK;
    bool locked = cfg_lock() == OSL_OK;
    oslStatus st = store->SaveAll();
    // Installing null also returns the store that was in place, which shows whether it was this
    // one.
    cfgFlashStore* installed = cfgF_SetStore(nullptr);
    if (installed != store) cfgF_SetStore(installed); // another store was put in its place
    processStore = nullptr;
    if (locked) cfg_unlock();
    delete store;
    return st;
}

bool cfgF_CheckCRC() {
    // Any task may ask while another commits: the blocks are read under
    // the database lock, like every other read of the store.
    bool locked = cfg_lock() == OSL_OK;
    // Loaded after locking, because cfgF_SaveAll clears the pointer under the same lock before it
    // deletes the store.
    cfgFCore* store = processStore.load();
    bool sound = store && store->CheckCRC();
    if (locked) cfg_unlock();
    return sound;
}
