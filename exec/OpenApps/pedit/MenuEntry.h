// One row of the open menu level: its item, its link, its replica and the
// configuration key its template resolves to. The rows (ConfigItem.h) read
// and write their values through these typed calls; every call first
// returns the entry's status when it is not 0.
#pragma once

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "lib/IpAddr.h"
#include "text/unistring.h"

#include <cstdint>

class DataLink;
class MenuItemInfo;
struct NamedList;

// Signed and unsigned values are shown in at most 9 digits.
constexpr int32_t PEDIT_INT_LIMIT = 999999999;
// Replica numbers in key names stop here.
constexpr int PEDIT_REPLICA_LIMIT = 999;

class MenuEntry {
public:
    MenuEntry();
    ~MenuEntry();
    MenuEntry(const MenuEntry&) = delete;
    MenuEntry& operator=(const MenuEntry&) = delete;

    // Resolves the item's key template with the prefix (for '#') and the
    // replica number (for "%d") and binds the key: 0; 4 for an item without
    // key; 9 when the name is refused, also one that still holds '#'.
    oslStatus Bind(const MenuItemInfo* item, const char* prefix, int replica);

    oslStatus GetStatus() const { return status; }
    const char* GetKeyName() const { return keyName; }
    const char* GetLabel() const;
    const MenuItemInfo* GetInfo() const { return info; }
    DataLink* GetDataLink() const { return link; }
    oslKey* GetKey() { return &key; }
    int GetIndex() const { return replica; }
    bool IsReadOnly() const;
    bool IsMasked() const;
    // The field the row needs (DataLink.h); 13 without a link.
    int GetEditorKind();
    // False for the current security level and the serial-port test
    // switches, which reset themselves.
    bool TracksChanges() const;

    // Limits from the properties table, held within 9 digits.
    oslStatus GetIntValue(int32_t* value, int32_t* minimum, int32_t* maximum);
    oslStatus GetUIntValue(uint32_t* value, uint32_t* minimum, uint32_t* maximum);
    // A new zeroed buffer of maximum + 1 bytes that the caller frees (a
    // longer value comes cut short); maximum is the item's number (16 when
    // none), filter its filter type (0 when none).
    oslStatus GetStringValue(char** text, int* maximum, int* filter);
    // A new text object that the caller frees.
    oslStatus GetUniStringValue(unistring** text, int* maximum, int* filter);
    oslStatus GetIpValue(IpAddr* value);
    oslStatus GetState(bool* state);
    // The list's labels and count, and the index of the value (0 when the
    // link sets none).
    oslStatus GetChoices(const char (**labels)[32], int* count, int* index);

    oslStatus SetIntValue(int32_t value);
    oslStatus SetUIntValue(uint32_t value);
    oslStatus SetStringValue(const char* text);
    oslStatus SetUniStringValue(const unistring* text);
    oslStatus SetIpValue(const IpAddr& value);
    oslStatus SetState(bool state);
    // 4 without a list, 9 for an index past it, 15 without a link.
    oslStatus SetChoice(int index);

private:
    void FreeName();

    char* keyName = nullptr;
    bool ownsName = false;
    const MenuItemInfo* info = nullptr;
    DataLink* link = nullptr;
    int replica = -1;
    oslStatus branchStatus = OSL_OK;
    oslBranch branch;
    oslKey key;
    oslStatus status = OSL_NOT_FOUND;
};
