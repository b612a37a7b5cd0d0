// The flash store as the change cache sees it: the committed values, one
// for every key whose value differs from its default. The cache is its only
// writer: it stages the puts and deletes of one commit, then commits them.
// Every call is made under the database lock.
//
// The store is an object behind this interface so that the database can run
// on the real flash blocks (cfgFCore, started by cfgF_Init) or, in tests, on
// a store in memory. Until a store is installed, a stand-in holds nothing:
// reads find nothing and staging gives 17, so a commit fails and the cache
// keeps its values.
#pragma once

#include "cfg/cfgKey.h"
#include "lib/oslStatus.h"

#include <cstdint>
#include <string>

// Called for each listed key; a status other than 0 ends the listing, which
// then returns that status.
typedef oslStatus (*cfgF_KeyVisitor)(const cfgKey* key, void* context);

class cfgFlashStore {
public:
    virtual ~cfgFlashStore() = default;

    // A new copy of the stored bytes (the caller frees it with free()) and
    // their length; 4 when no value is stored for the key, 2.
    virtual oslStatus Get(const cfgKey* key, uint8_t** value, uint32_t* length) = 0;
    // Stages a new value for the next commit; storing the value already
    // stored stages nothing. 0, 2, or 7 when the staging is full.
    virtual oslStatus Put(const cfgKey* key, const uint8_t* value, uint32_t length) = 0;
    // Queues the key's stored value to be removed at the next commit; 0, 4
    // when none is stored, 7 when the queue is full.
    virtual oslStatus Delete(const cfgKey* key) = 0;
    // Writes what is staged and queued; 0, 2, 7 or 14. Staging is empty
    // afterwards, whatever happened.
    virtual oslStatus Commit() = 0;
    // Drops what is staged and queued.
    virtual void ClearStaging() = 0;
    // Removes every stored value (factory defaults); the next commit makes it
    // lasting. 0 or 14.
    virtual oslStatus Erase() = 0;
    // Visits the key of every stored value whose first words are `branch`'s
    // (every key for an empty branch), in the store's own order.
    virtual oslStatus ListKeys(const cfgKey* branch, cfgF_KeyVisitor visit, void* context) = 0;
};

// Installs the store the database uses (not owned) and returns the previous
// one; null puts the stand-in back.
cfgFlashStore* cfgF_SetStore(cfgFlashStore* store);

oslStatus cfgF_Get(const cfgKey* key, uint8_t** value, uint32_t* length);
oslStatus cfgF_Put(const cfgKey* key, const uint8_t* value, uint32_t length);
oslStatus cfgF_Delete(const cfgKey* key);
oslStatus cfgF_Commit();
void cfgF_ClearStaging();
oslStatus cfgF_Erase();
oslStatus cfgF_ListKeys(const cfgKey* branch, cfgF_KeyVisitor visit, void* context);

// The process's flash store on the block files "OpenOVa_100.par" and
// "OpenOVb_100.par" in the working directory. cfgF_Init reads and checks
// both blocks and installs the store (0; 2 when a file cannot be made or
// read; 14 when a block cannot be written); cfgF_SaveAll writes both images
// to their files, releases them and takes the store out again (the first
// error). Both run while no other task uses the database.
oslStatus cfgF_Init();
oslStatus cfgF_SaveAll();
// Why the last cfgF_Init failed, in words (for example that a block file
// cannot be made, and the system's reason); empty after one that did not.
std::string cfgF_InitFailure();
// Whether the active block's CRC equals its last CRC record; false without
// a store.
bool cfgF_CheckCRC();
// Tests only: the folder of the block files for the next cfgF_Init (null or
// "" for the working directory).
void cfgF_SetFolder(const char* folder);
