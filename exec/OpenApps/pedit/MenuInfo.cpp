/*
 * Describes menu rows and lays them out for a menu level. The item classes hand out their stored
 * constants through virtual getters and choose the shared DataLink that suits them; the base class
 * answers for whatever an item lacks. A Menu builds a level in two passes: CountRows finds the
 * number of rows, the PMenu makes room for them, and FillRows binds one MenuEntry to each. Both
 * passes have to skip the same items and replicas, or the rows would not match the room made.
 * IterativeMenu changes the row order, and SettingsMenu takes its number of rounds from the
 * configuration.
 */
#include "OpenApps/pedit/MenuInfo.h"

#include "OpenApps/pedit/CharsetTree.h"
#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/PMenu.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- MenuItemInfo defaults ------------------------------------------------

bool MenuItemInfo::IsVisible(uint32_t, int) const {
    return true;
}
const char* MenuItemInfo::GetLabel(int) const {
    return nullptr;
}
oslStatus MenuItemInfo::GetKeyTemplate(const char** text) const {
    if (text) *text = nullptr;
    return OSL_NOT_FOUND;
}
bool MenuItemInfo::HasSubmenu() const {
    return false;
}
oslStatus MenuItemInfo::GetSubmenu(int, Menu** menu, const char**) const {
    if (menu) *menu = nullptr;
    return OSL_NOT_FOUND;
}
oslStatus MenuItemInfo::GetNamedList(const NamedList**) const {
    return OSL_NOT_FOUND;
}
unsigned MenuItemInfo::GetReplicaCount() const {
    return 1;
}
int MenuItemInfo::GetFirstReplica() const {
    // Menu::FillRows binds a single row with -1 and does not ask for this. IterativeMenu does use
    // it, so there a "%d" in the key of a single row becomes 1.
    return 1;
}
DataLink* MenuItemInfo::GetDataLink() const {
    const char* key = nullptr;
    // Asks through the virtual getter, so a class that supplies a key gets the keyed link without
    // overriding this method.
    return GetKeyTemplate(&key) == OSL_OK && key ? DataLink::Keyed() : DataLink::Unkeyed();
}
oslStatus MenuItemInfo::GetNumber(int*) const {
    return OSL_NOT_FOUND;
}
oslStatus MenuItemInfo::GetFilterType(int*) const {
    return OSL_NOT_FOUND;
}
bool MenuItemInfo::IsReadOnly() const {
    return false;
}
bool MenuItemInfo::IsMasked() const {
    return false;
}

// ---- item classes -----------------------------------------------------------

namespace {

oslStatus GiveNumber(int number, int* out) {
    if (!out) return OSL_BAD_PARAMETER;
    *out = number;
    return OSL_OK;
}

oslStatus GiveKey(const char* key, const char** out) {
    // The status depends on the key alone, so a null out can be used just to ask whether there is
    // one.
    if (out) *out = key;
    return key ? OSL_OK : OSL_NOT_FOUND;
}

} // namespace

const char* NameInfo::GetLabel(int) const {
    return label;
}

bool SubmenuInfo::HasSubmenu() const {
    return true;
}
oslStatus SubmenuInfo::GetSubmenu(int, Menu** out, const char** prefixOut) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = menu;
    // Without a prefix of its own the item leaves *prefixOut alone, and the submenu goes on under
    // the caller's prefix.
    if (prefix && prefixOut) *prefixOut = prefix;
    return menu ? OSL_OK : OSL_NOT_FOUND;
}

oslStatus DataSubmenuInfo::GetKeyTemplate(const char** text) const {
    return GiveKey(key, text);
}
oslStatus DataInfo::GetKeyTemplate(const char** text) const {
    return GiveKey(key, text);
}

oslStatus StringInfo::GetNumber(int* value) const {
    return GiveNumber(maximum, value);
}
oslStatus StringInfo::GetFilterType(int* value) const {
    return GiveNumber(filter, value);
}
bool ReadOnlyInfo::IsReadOnly() const {
    return true;
}
bool PasswordInfo::IsMasked() const {
    return true;
}

oslStatus NamedDataInfo::GetNamedList(const NamedList** out) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = list;
    // OSL_OK even when the list is null; MenuEntry tests the pointer itself.
    return OSL_OK;
}
DataLink* NamedDataInfo::GetDataLink() const {
    return NamedData::Shared();
}

DataLink* TopBitmenuInfo::GetDataLink() const {
    return TopBitmenuData::Shared();
}

oslStatus BitmenuInfo::GetNumber(int* value) const {
    return GiveNumber(group, value);
}
bool BitmenuInfo::IsReadOnly() const {
    return true;
}
DataLink* BitmenuInfo::GetDataLink() const {
    return BitmenuData::Shared();
}

oslStatus BitInfo::GetNumber(int* value) const {
    return GiveNumber(charset, value);
}
DataLink* BitInfo::GetDataLink() const {
    return BitData::Shared();
}

ReplicatingInfo::ReplicatingInfo(const char* labelFormat, const char* key, int first,
                                 unsigned count)
    : DataInfo(labelFormat, key), first(first), count(count) {
    // The format is already stored as the plain label, so leaving early here still gives every
    // replica a text.
    if (!labelFormat || count == 0) return;
    labels = static_cast<char**>(calloc(count, sizeof(char*)));
    if (!labels) return;
    // One byte is for the terminator and one for a third digit, as "%d" itself already makes room
    // for two. "Port %d" gets 9 bytes, which hold "Port 100"; snprintf cuts a longer number
    // instead of overrunning.
    size_t size = strlen(labelFormat) + 2;
    for (unsigned i = 0; i < count; ++i) {
        labels[i] = static_cast<char*>(malloc(size));
        // The slot stays null and GetLabel falls back to the format for this replica.
        if (!labels[i]) continue;
            // The label formats are the menus' own constant texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(labels[i], size, labelFormat, first + int(i));
#pragma GCC diagnostic pop
    }
}

ReplicatingInfo::~ReplicatingInfo() {
    if (!labels) return;
    for (unsigned i = 0; i < count; ++i)
        free(labels[i]);
    free(labels);
}

const char* ReplicatingInfo::GetLabel(int replica) const {
    // The wider type keeps the subtraction from overflowing and lets a negative index be compared
    // with the unsigned count. With first 1 and count 4, replica 4 gives index 3, while -1 gives
    // -2 and so the format.
    long long i = (long long)replica - first;
    if (!labels || i < 0 || i >= (long long)count || !labels[i]) return label;
    return labels[i];
}
unsigned ReplicatingInfo::GetReplicaCount() const {
    return count;
}
int ReplicatingInfo::GetFirstReplica() const {
    return first;
}

oslStatus ReplicatingNamedInfo::GetNamedList(const NamedList** out) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = list;
    return OSL_OK;
}
DataLink* ReplicatingNamedInfo::GetDataLink() const {
    return NamedData::Shared();
}

oslStatus ReplicatingStringInfo::GetNumber(int* value) const {
    return GiveNumber(maximum, value);
}
oslStatus ReplicatingStringInfo::GetFilterType(int* value) const {
    return GiveNumber(filter, value);
}

DataLink* CustomCharInfo::GetDataLink() const {
    return CustomCharData::Shared();
}

oslStatus BinaryInfo::GetNumber(int* out) const {
    return GiveNumber(value, out);
}
DataLink* BinaryInfo::GetDataLink() const {
    // The argument is what separates a plain value row from the bit-field rows below, which ask
    // for the link with true.
    return BinaryData::Shared(false);
}
DataLink* BitfieldInfo::GetDataLink() const {
    return BinaryData::Shared(true);
}
oslStatus BitfieldSubmenuInfo::GetNumber(int* out) const {
    return GiveNumber(bit, out);
}
DataLink* BitfieldSubmenuInfo::GetDataLink() const {
    return BinaryData::Shared(true);
}

// ---- menus -------------------------------------------------------------------

oslStatus Menu::BuildRows(uint32_t level, const char* prefix, PMenu* pmenu) {
    if (!pmenu) return OSL_BAD_PARAMETER;
    if (count == 0 || !items) return OSL_BAD_DATA;
    uint32_t rows = 0;
    // Counting comes before NewRows, so a refused or empty level returns its error without
    // touching the PMenu's rows. Both passes are virtual, which lets derived menus reuse this
    // sequence.
    if (oslStatus st = CountRows(level, &rows)) return st;
    if (pmenu->NewRows(rows) != OSL_OK) return OSL_NO_MEMORY;
    return FillRows(rows, level, prefix, pmenu);
}

oslStatus Menu::CountRows(uint32_t level, uint32_t* rows) {
    if (!rows) return OSL_BAD_PARAMETER;
    *rows = 0;
    if (count == 0 || !items) return OSL_NOT_FOUND;
    if (level < minimumLevel) return OSL_ACCESS_DENIED;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] && items[i]->IsVisible(level, int(i))) sum += items[i]->GetReplicaCount();
    if (sum == 0) return OSL_NOT_FOUND;
    *rows = sum;
    return OSL_OK;
}

oslStatus Menu::FillRows(uint32_t rows, uint32_t level, const char* prefix, PMenu* pmenu) {
    uint32_t row = 0;
    for (uint32_t i = 0; i < count && row < rows; ++i) {
        MenuItemInfo* item = items[i];
        if (!item || !item->IsVisible(level, int(i))) continue;
        unsigned replicas = item->GetReplicaCount();
        if (replicas == 1) {
            MenuEntry* entry = nullptr;
            pmenu->GetEntry(int(row++), &entry);
            // The replica -1 marks a row that is not replicated and leaves a "%d" in the key
            // unresolved. Bind's result is kept in the entry and not checked here, since a row
            // without a key, such as a plain submenu, is still a row.
            entry->Bind(item, prefix, -1);
            continue;
        }
        int first = item->GetFirstReplica();
        for (unsigned r = 0; r < replicas && row < rows; ++r) {
            MenuEntry* entry = nullptr;
            pmenu->GetEntry(int(row++), &entry);
            // An item with first 3 and two replicas is bound with 3 and then 4.
            entry->Bind(item, prefix, first + int(r));
        }
    }
    return OSL_OK;
}

uint32_t IterativeMenu::GetIterationCount(uint32_t level) {
    uint32_t most = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] && items[i]->IsVisible(level, int(i)) && items[i]->GetReplicaCount() > most)
            most = items[i]->GetReplicaCount();
    return most;
}

oslStatus IterativeMenu::CountRows(uint32_t level, uint32_t* rows) {
    if (!rows) return OSL_BAD_PARAMETER;
    *rows = 0;
    if (count == 0 || !items) return OSL_NOT_FOUND;
    uint32_t iterations = GetIterationCount(level);
    uint32_t sum = 0;
    for (uint32_t n = 0; n < iterations; ++n)
        for (uint32_t i = 0; i < count; ++i)
            if (items[i] && items[i]->IsVisible(level, int(i)) && items[i]->GetReplicaCount() > n)
                ++sum;
    *rows = sum;
    return OSL_OK;
}

oslStatus IterativeMenu::FillRows(uint32_t rows, uint32_t level, const char* prefix, PMenu* pmenu) {
    uint32_t row = 0;
    // SettingsMenu reads its key again at this point, and the value may have grown since the
    // count; the check of row against rows keeps the filling inside the room made.
    uint32_t iterations = GetIterationCount(level);
    for (uint32_t n = 0; n < iterations && row < rows; ++n)
        for (uint32_t i = 0; i < count && row < rows; ++i) {
            MenuItemInfo* item = items[i];
            // This has to mirror the condition in CountRows, or rows would be left unbound or cut
            // off.
            if (!item || !item->IsVisible(level, int(i)) || item->GetReplicaCount() <= n) continue;
            MenuEntry* entry = nullptr;
            pmenu->GetEntry(int(row++), &entry);
            entry->Bind(item, prefix, item->GetFirstReplica() + int(n));
        }
    return OSL_OK;
}

uint32_t SettingsMenu::GetIterationCount(uint32_t) {
    if (!countKey) return 0;
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    uint32_t value = 0;
    // The value limits the rounds but adds no replicas: for an item with 8 replicas, 2 gives two
    // rows and 12 still gives eight. A key that cannot be read gives a level without rows.
    if (key.SetKey(oslFullPath{countKey}) != OSL_OK || key.GetValue(&value) != OSL_OK) return 0;
    // Bounded, so that a stray value cannot make the level's rows endless.
    return value > PEDIT_REPLICA_LIMIT ? PEDIT_REPLICA_LIMIT : value;
}
