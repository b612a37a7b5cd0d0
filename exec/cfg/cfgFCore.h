// The flash store on its two blocks, A and B, each an image in memory on a
// simulated flash device and mirrored whole in a file: "OpenOVa_100.par"
// and "OpenOVb_100.par". One block is active and takes new entries at its
// end; a changed value is appended and its old entry marked obsolete; a
// CRC record closes the data after each commit; a commit that does not fit
// after the last CRC record first packs the live entries into the other
// block, which becomes the active one.
//
// Durability: what a commit reports is what the next start reads. After a
// successful commit the block files hold what memory holds (after a swap
// both files are written, the new active block's first), but for a swap
// from B to A whose write of B's file failed: A's file alone decides then.
// A commit that fails after its space test leaves the images as they were
// before it. Files are replaced atomically; a start removes the temporary
// files of writes that a kill cut short, and replaces a damaged file once
// its copy is kept.
//
// Like every store, it runs under the database lock after start-up.
#pragma once

#include "cfg/cfgFDevice.h"
#include "cfg/cfgFFormat.h"
#include "cfg/cfgFlash.h"

#include <string>

class cfgFCore : public cfgFlashStore {
public:
    enum : uint32_t { STAGING_SIZE = 4096, OBSOLETE_MAX = 100 };
    enum { BLOCK_A = 0, BLOCK_B = 1, NO_BLOCK = -1 };

    // The block files in `folder`; the working directory for null or "".
    explicit cfgFCore(const char* folder);
    ~cfgFCore() override;

    // Reads and checks both blocks and picks the active one (cfgF_Init).
    // 0; 2 when a file cannot be made or read; 14 when a block cannot be
    // set up or written. A failure is said in a "###" line and kept in
    // words for Failure().
    oslStatus Init();
    // Why the last Init failed (the first cause), or empty.
    const std::string& Failure() const { return failure; }
    // Writes image A, then image B, to their files and releases both; the
    // first error. The store holds nothing afterwards.
    oslStatus SaveAll();
    // Whether the active block's CRC equals its last CRC record.
    bool CheckCRC();

    oslStatus Get(const cfgKey* key, uint8_t** value, uint32_t* length) override;
    oslStatus Put(const cfgKey* key, const uint8_t* value, uint32_t length) override;
    oslStatus Delete(const cfgKey* key) override;
    oslStatus Commit() override;
    void ClearStaging() override;
    oslStatus Erase() override;
    oslStatus ListKeys(const cfgKey* branch, cfgF_KeyVisitor visit, void* context) override;

    // A test aid of the console: overwrites the two value bytes of the
    // active block's last CRC record with zeros, so that the next check of
    // the block finds it corrupt. 0, or 14 after the store's error line.
    oslStatus CorruptCRC();

    // For inspection (the "cfgf" console command, tests).
    int ActiveBlock() const { return ready ? active : NO_BLOCK; }
    // The block's image (null once released) and its file.
    const uint8_t* Image(int block) const;
    const std::string& FileName(int block) const { return blocks[block & 1].path; }
    // Offset of the block's last CRC record (0 after an erase).
    uint32_t InsertPoint(int block) const { return blocks[block & 1].insertPoint; }
    // The block's live bytes: header, valid entries, the last CRC record.
    uint32_t Stored(int block) const { return blocks[block & 1].stored; }
    // Bytes after the active block's last CRC record.
    uint32_t Free() const;

private:
    struct Block {
        cfgFDevice device;
        std::string path;
        char letter = 'A';
        uint32_t insertPoint = 0;
        uint32_t stored = 0;
        uint8_t* image() const { return device.Memory(); }
    };
    struct Retired {
        uint32_t offset;
        uint32_t length;
    };

    void Fail(const std::string& why);
    oslStatus LoadBlock(Block& b);
    oslStatus InitBlock(Block& b);
    oslStatus FindEndOfData(Block& b);
    void ReportDamagedEntries(const Block& b);

    oslStatus Write(Block& b, uint32_t offset, const uint8_t* bytes, uint32_t n);
    oslStatus MarkActive(Block& b);
    oslStatus MarkFull(Block& b);
    oslStatus MarkObsolete(Block& b);
    oslStatus MarkEntryObsolete(Block& b, uint32_t at);
    oslStatus WriteCRC(Block& b);
    oslStatus EraseBlock(Block& b);
    oslStatus Reinitialize(Block& b);
    oslStatus Pack(Block& from, Block& to);
    oslStatus SaveFile(const Block& b);

    // The first entry of the key (by its encoded bytes) from `from` on, or
    // 0; `sound` asks for one whose value may be used.
    uint32_t FindEntry(const Block& b, const uint8_t* key, uint32_t keyBytes, bool sound,
                       uint32_t from = cfgF_FIRST_ENTRY) const;
    bool IsRetired(uint32_t offset) const;
    // The valid entries of the key that are not queued yet, from `first`
    // on, into `found` (room for what the obsolete list has left); 7 when
    // they do not fit. A damaged block may hold more than one, and one left
    // valid would still be read after the commit.
    oslStatus EntriesToRetire(const Block& b, const uint8_t* key, uint32_t keyBytes, uint32_t first,
                              Retired* found, uint32_t* count) const;
    void Retire(const Retired* found, uint32_t count);
    void CheckAfter(const char* operation);

    void SaveState();
    void RestoreState();

    Block blocks[2];
    int active = BLOCK_A;
    bool ready = false;
    std::string failure;

    uint8_t putBuffer[STAGING_SIZE];
    uint32_t staged = 0;
    Retired obsoleteList[OBSOLETE_MAX];
    uint32_t obsoleteCount = 0;
    uint32_t obsoleteBytes = 0;

    // The images and records as they were before the commit in progress.
    struct Saved {
        uint8_t* image = nullptr;
        uint32_t insertPoint = 0;
        uint32_t stored = 0;
    } saved[2];
    int savedActive = BLOCK_A;
};

// The process's store, made by cfgF_Init; null before and after.
cfgFCore* cfgF_Core();
