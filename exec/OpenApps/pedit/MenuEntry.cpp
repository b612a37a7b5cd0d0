/*
 * Connects one menu row to the configuration value behind it. Bind has to come first: it turns the
 * item's key template into a full name, sets the key and records a status that the typed calls for
 * numbers, texts and addresses check before they touch the key. States and choices go through the
 * item's DataLink instead, which receives this entry and can therefore serve rows that have no
 * key. Bind may be called again for another item, since it releases the earlier name first.
 */
#include "OpenApps/pedit/MenuEntry.h"

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The template with '#' replaced by the prefix and a "%d" (or "%u", "%i")
// by the replica number; none when neither applies or memory runs out.
// Built by hand, so that no text of a key name is ever used as a format.
char* ResolveName(const char* tmpl, const char* prefix, int replica) {
    // Only the first '#' and the first '%' are considered; later ones are copied as they stand.
    const char* hash = strchr(tmpl, '#');
    bool usePrefix = hash && prefix;
    const char* percent = strchr(tmpl, '%');
    bool useIndex =
        percent && replica >= 0 && (percent[1] == 'd' || percent[1] == 'u' || percent[1] == 'i');
    if (!usePrefix && !useIndex) return nullptr;
    // The two characters of "%d" give way to at most three digits, hence one extra byte.
    // "serial.%d.mode" has 14 characters, so 16 bytes are taken, just enough for "serial.999.mode"
    // and its terminator. The '#' that the prefix replaces stays counted as a spare byte.
    size_t size = strlen(tmpl) + (usePrefix ? strlen(prefix) : 0) + (useIndex ? 1 : 0) + 1;
    char* name = static_cast<char*>(malloc(size));
    if (!name) return nullptr;
    char number[16];
    // The cap holds the number to the three digits that the size above allows for. A negative
    // replica is printed too but not copied, as useIndex is false then.
    snprintf(number, sizeof number, "%d",
             replica > PEDIT_REPLICA_LIMIT ? PEDIT_REPLICA_LIMIT : replica);
    char* out = name;
    for (const char* p = tmpl; *p;) {
        if (usePrefix && p == hash) {
            size_t n = strlen(prefix);
            memcpy(out, prefix, n);
            out += n;
            ++p;
        } else if (useIndex && p == percent) {
            size_t n = strlen(number);
            memcpy(out, number, n);
            out += n;
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    return name;
}

} // namespace

// The class declares branchStatus before branch and key, so it is initialised before their
// constructors are given its address. Keep that order.
MenuEntry::MenuEntry() : branch(&branchStatus), key(&branchStatus, &branch) {}

MenuEntry::~MenuEntry() {
    FreeName();
}

void MenuEntry::FreeName() {
    // The name may be the item's own template, which must not be freed; ownsName tells the two
    // cases apart.
    if (ownsName) free(keyName);
    keyName = nullptr;
    ownsName = false;
}

oslStatus MenuEntry::Bind(const MenuItemInfo* item, const char* prefix, int replicaIndex) {
    FreeName();
    info = item;
    replica = replicaIndex;
    // Set before the key is resolved, so that a row whose status ends as OSL_NOT_FOUND still has a
    // link for its state, choices and editor kind.
    link = item ? item->GetDataLink() : nullptr;
    const char* tmpl = nullptr;
    if (!item || item->GetKeyTemplate(&tmpl) != OSL_OK || !tmpl) return status = OSL_NOT_FOUND;
    if (char* made = ResolveName(tmpl, prefix, replica)) {
        keyName = made;
        ownsName = true;
    } else {
        // Nothing was replaced, so the item's template is borrowed. The cast only fits the
        // member's type; the text is not written to.
        keyName = const_cast<char*>(tmpl);
    }
    // A '#' left over would bind the properties table's wildcard row.
    if (strchr(keyName, '#')) return status = OSL_BAD_DATA;
    status = key.SetKey(oslFullPath{keyName}) == OSL_OK ? OSL_OK : OSL_BAD_DATA;
    return status;
}

const char* MenuEntry::GetLabel() const {
    return info ? info->GetLabel(replica) : nullptr;
}

bool MenuEntry::IsReadOnly() const {
    return info && info->IsReadOnly();
}

bool MenuEntry::IsMasked() const {
    return info && info->IsMasked();
}

int MenuEntry::GetEditorKind() {
    if (!link) return EDITOR_NONE;
    // A row without a usable key still asks its link, with this type standing for no key.
    int32_t type = PEDIT_UNBOUND_TYPE;
    if (status == OSL_OK && key.GetType(&type) != OSL_OK) type = PEDIT_UNBOUND_TYPE;
    return link->GetEditorKind(type, info && info->HasSubmenu());
}

bool MenuEntry::TracksChanges() const {
    if (!keyName) return true;
    if (strcasecmp(keyName, "system.security.current") == 0) return false;
    // Both words may stand anywhere in the name and in either case: "serial.2.selftest" is not
    // tracked, "serial.2.mode" is.
    return !(strcasestr(keyName, "serial") && strcasestr(keyName, "test"));
}

// ---- typed access ------------------------------------------------------------

oslStatus MenuEntry::GetIntValue(int32_t* value, int32_t* minimum, int32_t* maximum) {
    if (status) return status;
    if (!value || !minimum || !maximum) return OSL_BAD_PARAMETER;
    if (oslStatus st = key.GetValue(value)) return st;
    if (oslStatus st = key.GetLimits(minimum, maximum)) return st;
    // Only the limits are narrowed, the value comes back as read. Limits of -2147483648 and
    // 2147483647 become -999999999 and 999999999.
    if (*maximum > PEDIT_INT_LIMIT) *maximum = PEDIT_INT_LIMIT;
    if (*minimum < -PEDIT_INT_LIMIT) *minimum = -PEDIT_INT_LIMIT;
    return OSL_OK;
}

oslStatus MenuEntry::GetUIntValue(uint32_t* value, uint32_t* minimum, uint32_t* maximum) {
    if (status) return status;
    if (!value || !minimum || !maximum) return OSL_BAD_PARAMETER;
    if (oslStatus st = key.GetValue(value)) return st;
    if (oslStatus st = key.GetLimits(minimum, maximum)) return st;
    if (*maximum > uint32_t(PEDIT_INT_LIMIT)) *maximum = PEDIT_INT_LIMIT;
    return OSL_OK;
}

namespace {

void TextLimits(const MenuItemInfo* info, int* maximum, int* filter) {
    if (!info || info->GetNumber(maximum) != OSL_OK) *maximum = 16;
    // A negative length would turn into a huge size when GetStringValue casts it to size_t.
    if (*maximum < 0) *maximum = 0;
    if (!info || info->GetFilterType(filter) != OSL_OK) *filter = PEDIT_FILTER_ANY;
}

} // namespace

oslStatus MenuEntry::GetStringValue(char** text, int* maximum, int* filter) {
    if (status) return status;
    if (!text || !maximum || !filter) return OSL_BAD_PARAMETER;
    TextLimits(info, maximum, filter);
    char* buffer = static_cast<char*>(calloc(size_t(*maximum) + 1, 1));
    if (!buffer) return OSL_NO_MEMORY;
    oslStatus st = key.GetValue(&buffer, uint32_t(*maximum) + 1);
    // OSL_OUT_OF_SPACE means that the value was longer than the row allows; the shortened text is
    // still handed out. On other errors the buffer is freed here and *text stays untouched.
    if (st != OSL_OK && st != OSL_OUT_OF_SPACE) {
        free(buffer);
        return st;
    }
    *text = buffer;
    return OSL_OK;
}

oslStatus MenuEntry::GetUniStringValue(unistring** text, int* maximum, int* filter) {
    if (status) return status;
    if (!text || !maximum || !filter) return OSL_BAD_PARAMETER;
    TextLimits(info, maximum, filter);
    unistring* value = nullptr;
    if (oslStatus st = key.GetValue(&value)) return st;
    // The count is in 16-bit units but the length is set in bytes: a maximum of 16 cuts the text
    // to 32 bytes.
    if (uni_Count(value) > *maximum) buf_SetLength(value, size_t(*maximum) * 2);
    *text = value;
    return OSL_OK;
}

oslStatus MenuEntry::GetIpValue(IpAddr* value) {
    if (status) return status;
    return key.GetValue(value);
}

oslStatus MenuEntry::GetState(bool* state) {
    // The entry's status is not checked here, because the link may work without a key.
    if (!link) return OSL_NOT_FOUND;
    return link->GetState(this, state);
}

oslStatus MenuEntry::GetChoices(const char (**labels)[32], int* count, int* index) {
    if (!labels || !count || !index) return OSL_BAD_PARAMETER;
    const NamedList* list = nullptr;
    if (!info || info->GetNamedList(&list) != OSL_OK) return OSL_NOT_FOUND;
    if (!list) return OSL_NO_MEMORY;
    *labels = list->labels;
    *count = list->count;
    *index = 0;
    // Labels, count and index 0 are already filled in, so they hold even when the link is absent
    // or fails.
    if (!link) return OSL_NOT_FOUND;
    return link->GetChoiceIndex(this, list, index);
}

oslStatus MenuEntry::SetIntValue(int32_t value) {
    if (status) return status;
    return key.SetValue(value, oslKEY_INT32);
}

oslStatus MenuEntry::SetUIntValue(uint32_t value) {
    if (status) return status;
    return key.SetValue(value, oslKEY_UINT32);
}

oslStatus MenuEntry::SetStringValue(const char* text) {
    if (status) return status;
    return key.SetValue(text);
}

oslStatus MenuEntry::SetUniStringValue(const unistring* text) {
    if (status) return status;
    return key.SetValue(text);
}

oslStatus MenuEntry::SetIpValue(const IpAddr& value) {
    if (status) return status;
    return key.SetValue(value);
}

oslStatus MenuEntry::SetState(bool state) {
    if (!link) return OSL_NOT_FOUND;
    return link->SetState(this, state);
}

oslStatus MenuEntry::SetChoice(int index) {
    const NamedList* list = nullptr;
    if (!info || info->GetNamedList(&list) != OSL_OK || !list) return OSL_NOT_FOUND;
    // A list of 4 takes the indexes 0 to 3; the link is not called with one outside the list.
    if (index < 0 || index >= list->count) return OSL_BAD_DATA;
    if (!link) return OSL_ACCESS_DENIED;
    return link->SetChoice(this, list, index);
}
