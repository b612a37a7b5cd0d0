/*
 * Connects menu rows to configuration keys: a link chooses the row's editor kind and translates
 * between the stored value and the state or choice on screen. The links hold no row data beyond a
 * fixed flag; the entry comes with each call, so one shared object can serve many rows. The base
 * link goes by the key's type, and the derived ones replace the kind, and where needed the value
 * methods, for named choices, characters, and numbers or bits.
 */
#include "OpenApps/pedit/DataLink.h"

#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"

// A submenu outweighs the key's type: any keyed row that has one becomes EDITOR_BOOLMENU. A type
// not listed gives EDITOR_NONE, which ConfigItem shows as an ERROR value.
int DataLink::GetEditorKind(int32_t keyType, bool hasSubmenu) {
    if (!hasKey) return hasSubmenu ? EDITOR_SUBMENU : EDITOR_LABEL;
    if (hasSubmenu) return EDITOR_BOOLMENU;
    switch (keyType) {
    case oslKEY_INT8:
    case oslKEY_INT16:
    case oslKEY_INT32:
        return EDITOR_SIGNED;
    case oslKEY_UINT8:
    case oslKEY_UINT16:
    case oslKEY_UINT32:
        return EDITOR_UNSIGNED;
    case oslKEY_IP:
        return EDITOR_IP;
    case oslKEY_BOOL:
    case oslKEY_BINARY:
        return EDITOR_BOOLEAN;
    case oslKEY_UNISTRING:
        return EDITOR_UNISTRING;
    case oslKEY_ASCIISTRING:
        return EDITOR_STRING;
    default:
        return EDITOR_NONE;
    }
}

// The key is touched only when the entry's status is OSL_OK; any other status is reported as
// OSL_ACCESS_DENIED, not passed on.
oslStatus DataLink::GetState(MenuEntry* entry, bool* state) {
    if (!entry || entry->GetStatus() != OSL_OK) return OSL_ACCESS_DENIED;
    return entry->GetKey()->GetValue(state);
}

oslStatus DataLink::SetState(MenuEntry* entry, bool state) {
    if (!entry || entry->GetStatus() != OSL_OK) return OSL_ACCESS_DENIED;
    return entry->GetKey()->SetValue(state);
}

// The base link knows no named values; a link of kind EDITOR_CHOICE has to override this and
// SetChoice.
oslStatus DataLink::GetChoiceIndex(MenuEntry*, const NamedList*, int*) {
    return OSL_NOT_FOUND;
}

oslStatus DataLink::SetChoice(MenuEntry*, const NamedList*, int) {
    return OSL_NOT_FOUND;
}

void DataLink::OnEnter(MenuEntry*) {}

void DataLink::OnLeave() {}

// The object is made on the first call and lives until the program ends, so callers must not
// delete it.
DataLink* DataLink::Keyed() {
    static DataLink link(true);
    return &link;
}

DataLink* DataLink::Unkeyed() {
    static DataLink link(false);
    return &link;
}

// ---- NamedData ---------------------------------------------------------------

int NamedData::GetEditorKind(int32_t, bool) {
    return EDITOR_CHOICE;
}

// The first match wins: in the values 5, 9, 5 the value 5 is found at index 0. The index is
// written only on a match.
oslStatus NamedData::FindValue(uint32_t value, const NamedList* list, int* index) {
    if (!list || !index || !list->values) return OSL_NOT_FOUND;
    for (int i = 0; i < list->count; ++i)
        if (list->values[i] == value) {
            *index = i;
            return OSL_OK;
        }
    return OSL_NOT_FOUND;
}

// Looks up the stored value first and the key's default second. With values 0, 1, 2, a stored 7
// and a default of 1, the result is index 1. The key is not written, so the 7 stays stored until a
// choice is set.
oslStatus NamedData::GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index) {
    if (!entry || !list || !index) return OSL_BAD_PARAMETER;
    oslKey* key = entry->GetKey();
    uint32_t value = 0;
    if (entry->GetStatus() == OSL_OK && key->GetValue(&value) == OSL_OK &&
        FindValue(value, list, index) == OSL_OK)
        return OSL_OK;
    // A stored value that is not offered shows the default's name.
    if (entry->GetStatus() == OSL_OK && key->GetDefault(&value) == OSL_OK &&
        FindValue(value, list, index) == OSL_OK)
        return OSL_OK;
    return OSL_BAD_DATA;
}

// What is stored is the value at the index, not the index: with values 10, 20, 30, index 2 stores
// 30 and index 3 is refused.
oslStatus NamedData::SetChoice(MenuEntry* entry, const NamedList* list, int index) {
    if (!entry || !list || !list->values || index < 0 || index >= list->count)
        return OSL_BAD_PARAMETER;
    if (entry->GetStatus() != OSL_OK) return entry->GetStatus();
    return entry->GetKey()->SetValue(list->values[index], oslKEY_UINT32);
}

NamedData* NamedData::Shared() {
    static NamedData link;
    return &link;
}

// ---- CustomCharData ------------------------------------------------------------

int CustomCharData::GetEditorKind(int32_t, bool) {
    return EDITOR_CUSTOMCHAR;
}

CustomCharData* CustomCharData::Shared() {
    static CustomCharData link;
    return &link;
}

// ---- BinaryData ------------------------------------------------------------------

int BinaryData::GetEditorKind(int32_t, bool hasSubmenu) {
    // Without the mask the row stands for one number out of several, hence a radio button; with
    // it, for bits that are switched on their own.
    if (!mask) return EDITOR_RADIO;
    return hasSubmenu ? EDITOR_BOOLMENU : EDITOR_BOOLEAN;
}

namespace {

// The row's number comes from its menu info as an int; a negative one wraps, so -1 becomes
// 0xFFFFFFFF.
oslStatus RowNumber(MenuEntry* entry, uint32_t* number) {
    int value = 0;
    if (!entry->GetInfo() || entry->GetInfo()->GetNumber(&value) != OSL_OK) return OSL_NOT_FOUND;
    *number = uint32_t(value);
    return OSL_OK;
}

} // namespace

// For a stored 6 and row number 4, a masked row is on because 6 & 4 is not 0, and a plain row is
// off because 6 is not 4. A number with several bits counts as on when any of them is set.
oslStatus BinaryData::GetState(MenuEntry* entry, bool* state) {
    if (!entry || !state || entry->GetStatus() != OSL_OK) return OSL_ACCESS_DENIED;
    uint32_t number = 0, value = 0;
    if (oslStatus st = RowNumber(entry, &number)) return st;
    if (oslStatus st = entry->GetKey()->GetValue(&value)) return st;
    *state = mask ? (value & number) != 0 : value == number;
    return OSL_OK;
}

oslStatus BinaryData::SetState(MenuEntry* entry, bool state) {
    if (!entry || entry->GetStatus() != OSL_OK) return OSL_ACCESS_DENIED;
    uint32_t number = 0, value = 0;
    if (oslStatus st = RowNumber(entry, &number)) return st;
    if (!mask) {
        // A radio row cannot be switched off by itself, since no other number would be known to
        // store; choosing another row replaces it.
        if (!state) return OSL_ACCESS_DENIED;
        return entry->GetKey()->SetValue(number, oslKEY_UINT32);
    }
    // The value is read first so that the bits of other rows survive: from 5, turning on 2 stores
    // 7 and turning off 4 stores 1.
    if (oslStatus st = entry->GetKey()->GetValue(&value)) return st;
    value = state ? value | number : value & ~number;
    return entry->GetKey()->SetValue(value, oslKEY_UINT32);
}

BinaryData* BinaryData::Shared(bool mask) {
    static BinaryData plain(false);
    static BinaryData masked(true);
    return mask ? &masked : &plain;
}
