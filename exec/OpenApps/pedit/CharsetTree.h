// The character-set tree's links. A character-set key K holds a set id;
// the groups through which the operator reached it are stored in the eight
// unsigned keys K.path.48 to K.path.55. The tree's top row
// (TopBitmenuData) loads K and its path when it is entered; group rows
// (BitmenuData) show 'Y' when the stored path passes through them and push
// their group when entered; set rows (BitData) are radio buttons that
// write K and the path of groups entered so far.
//
// One TopBitmenuData serves every tree: the editor shows one path of
// levels, so only one tree is open at a time.
#pragma once

#include "OpenApps/pedit/DataLink.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <cstdint>

constexpr int PEDIT_CHARSET_PATH = 8;
// The key word of path entry 0 (K.path.48).
constexpr uint32_t PEDIT_PATH_FIRST_WORD = 48;

class TopBitmenuData : public DataLink {
public:
    TopBitmenuData();
    ~TopBitmenuData() override;

    // The top row shows only the submenu mark.
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    // Loads the tree from the entry's key and its path.
    void OnEnter(MenuEntry* entry) override;
    // Leaving the level that holds the top row: the tree is unloaded and
    // its key name freed.
    void OnLeave() override;

    // For the group and set rows.
    bool IsLoaded() const { return loaded; }
    uint32_t GetCurrentValue() const { return current; }
    // The stored path's entry at the working depth (0 past the path).
    uint32_t GetStoredAtDepth() const;
    // Enters a group; at depth 8 the tree becomes unloaded.
    void Push(uint32_t group);
    // Leaves a group; at depth 0 the tree becomes unloaded.
    void Pop();
    // Writes the set and the working path: 4 when the tree is not loaded,
    // 15 (with the old values written back) when a write fails.
    oslStatus Select(uint32_t charset);

    static TopBitmenuData* Shared();

protected:
    // Writes one value below K: the key itself (-1) or path entry i.
    virtual oslStatus Put(int pathIndex, uint32_t value);

private:
    oslStatus Bind(int pathIndex);
    oslStatus Get(int pathIndex, uint32_t* value);

    char* keyName = nullptr;
    uint32_t stored[PEDIT_CHARSET_PATH] = {};
    uint32_t working[PEDIT_CHARSET_PATH] = {};
    uint32_t current = 0;
    uint32_t depth = 0;
    bool loaded = false;
    oslStatus branchStatus = OSL_OK;
    oslBranch branch;
    oslKey key;
};

// A set row: on when the tree is loaded and holds this set.
class BitData : public DataLink {
public:
    explicit BitData(TopBitmenuData* top) : DataLink(false), top(top) {}
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    oslStatus GetState(MenuEntry* entry, bool* state) override;
    // On selects the row's set; off is refused (10).
    oslStatus SetState(MenuEntry* entry, bool state) override;
    void OnLeave() override;

    static BitData* Shared();

protected:
    TopBitmenuData* top;
};

// A group row: on when the stored path passes through it; read-only.
class BitmenuData : public BitData {
public:
    using BitData::BitData;
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    oslStatus GetState(MenuEntry* entry, bool* state) override;
    // Refused (10).
    oslStatus SetState(MenuEntry* entry, bool state) override;
    void OnEnter(MenuEntry* entry) override;

    static BitmenuData* Shared();
};
