/*
 * Builds one menu row from its MenuEntry: the value is read through the entry, shown in the field
 * that suits the row's editor kind, and written back the same way when an edit is finished. Commit
 * and RefreshItem cast the value field by kind, so the two have to change together. A key runs
 * from HandleKey through the filter and the field to Finish, and loss of the focus ends in Finish
 * as well. When a read or a field fails, an ERROR field stands in and the error flag keeps those
 * casts from being reached.
 */
#include "OpenApps/pedit/ConfigItem.h"

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/Fields.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/TextFields.h"
#include "OpenApps/pedit/peditLog.h"
#include "win/input.h"
#include "win/keycodes.h"

#include <cstdlib>
#include <new>

namespace {

// One flag for the rows of every level, so a change is still known after the row that made it has
// been deleted with its level.
bool unsavedChanges = false;

const char kError[] = "ERROR";
const char kSubmenuMark[] = {char(PEDIT_SUBMENU_MARK), '\0'};

// Plain range tests do not depend on the locale and are defined for any 16-bit key, which isalnum
// is not.
bool IsAsciiAlnum(uint16_t key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

} // namespace

void pedit_markChanged() {
    unsavedChanges = true;
}

// Reading clears the flag: a second call with no change in between returns false, so the caller
// has to keep the answer.
bool pedit_takeChanged() {
    bool was = unsavedChanges;
    unsavedChanges = false;
    return was;
}

// BuildField's own status is dropped here; what counts is whether both fields exist, be they ERROR
// fields or not. With no ring passed, a local null stands in and a radio row is made without a
// neighbour.
ConfigItem::ConfigItem(MenuEntry* e, int labelColumns, oslStatus* status, RadioButtonField** ring)
    : entry(e), labelWidth(labelColumns) {
    RadioButtonField* none = nullptr;
    BuildField(ring ? ring : &none);
    // The blank column that SetPosition leaves between label and value is not counted.
    width = labelWidth + (value ? value->GetWidth() : 0);
    if (status) *status = label && value ? OSL_OK : OSL_NO_MEMORY;
}

// A row deleted while it has the focus never went through Unfocus, so secret input is turned off
// here; otherwise it would stay on for the rows that follow.
ConfigItem::~ConfigItem() {
    if (secret) scr_SetSecretInput(false);
    delete label;
    delete value;
}

// Either allocation may give null, so callers test the pointers afterwards. Once error is set,
// value is a DummyField whatever kind says, and no cast by kind may follow.
void ConfigItem::ShowError(bool labelToo) {
    if (labelToo) {
        delete label;
        label = new (std::nothrow) DummyField(kError, nullptr);
    }
    delete value;
    value = new (std::nothrow) DummyField(kError, nullptr);
    error = true;
}

// The old fields are deleted and nulled before anything is made, so an early return leaves no
// dangling pointer. A null entry still gives a row: the label is empty and EDITOR_NONE makes
// MakeValue answer OSL_NOT_SUPPORTED, which shows as an ERROR value.
oslStatus ConfigItem::BuildField(RadioButtonField** ring) {
    const char* text = entry ? entry->GetLabel() : nullptr;
    tracks = entry ? entry->TracksChanges() : true;
    filter = 0;
    error = false;
    delete label;
    label = nullptr;
    delete value;
    value = nullptr;
    oslStatus st = OSL_OK;
    label = new (std::nothrow) DummyField(text ? text : "", &st);
    if (!label) {
        pedit_debugPrint("BuildField", "Error allocating Label");
        return OSL_NO_MEMORY;
    }
    // kind has not been read yet and keeps its former value, -1 in a new row. The error flag set
    // by ShowError is what keeps that value from being used.
    if (st != OSL_OK) {
        pedit_debugPrint("BuildField", "Error %s initialising Label", osl_StatusText(st));
        ShowError(true);
        return st;
    }
    kind = entry ? entry->GetEditorKind() : EDITOR_NONE;
    // Saved before the reset so that MakeValue can still link to it. With rows radio A, radio B,
    // number, radio C, B is linked to A, the number clears the ring, and C gets null and begins a
    // new one.
    RadioButtonField* before = *ring;
    // Each run of radio-button rows of a level is one ring.
    *ring = nullptr;
    st = MakeValue(kind == EDITOR_RADIO ? &before : nullptr);
    // Only a radio field that was really made becomes the ring. After a failure value is replaced
    // by a DummyField, which the next row must not link to.
    if (kind == EDITOR_RADIO && st == OSL_OK) *ring = static_cast<RadioButtonField*>(value);
    if (st != OSL_OK) ShowError(false);
    return st;
}

// The field for the row's kind, its value read through the entry.
oslStatus ConfigItem::MakeValue(RadioButtonField** ring) {
    // read is the status of the entry's getter, made that of the field's constructor. Both are
    // judged after the switch, read first: a failed read makes no field, so a null value must not
    // be taken for lack of memory then.
    oslStatus read = OSL_OK, made = OSL_OK;
    switch (kind) {
    case EDITOR_SIGNED: {
        int32_t v = 0, minimum = 0, maximum = 0;
        read = entry->GetIntValue(&v, &minimum, &maximum);
        // IntField takes the maximum before the minimum, the reverse of the getter's order. Both
        // have the same type, so the compiler would not notice a swap.
        if (!read) value = new (std::nothrow) IntField<int>(v, maximum, minimum, &made);
        break;
    }
    case EDITOR_UNSIGNED: {
        uint32_t v = 0, minimum = 0, maximum = 0;
        read = entry->GetUIntValue(&v, &minimum, &maximum);
        if (!read) value = new (std::nothrow) IntField<unsigned int>(v, maximum, minimum, &made);
        break;
    }
    case EDITOR_CUSTOMCHAR: {
        uint32_t v = 0, minimum = 0, maximum = 0;
        read = entry->GetUIntValue(&v, &minimum, &maximum);
        // The field holds 16-bit values, so the limit is capped before the cast, which would turn
        // 0x10000 into 0. A stored value above 0xFFFF gets no field at all: cut to 16 bits,
        // 0x10041 would appear as 0x0041, the letter A.
        if (maximum > 0xFFFF) maximum = 0xFFFF;
        if (!read && v > 0xFFFF) made = OSL_BAD_PARAMETER;
        if (!read && !made)
            value = new (std::nothrow)
                CustomCharField(uint16_t(v), uint16_t(maximum), uint16_t(minimum), label, &made);
        break;
    }
    case EDITOR_BOOLEAN:
    case EDITOR_RADIO:
    case EDITOR_BOOLMENU: {
        bool state = false;
        read = entry->GetState(&state);
        if (read) break;
        if (kind == EDITOR_BOOLEAN)
            value = new (std::nothrow) BooleanField(state, &made);
        else if (kind == EDITOR_RADIO)
            value = new (std::nothrow) RadioButtonField(state, ring ? *ring : nullptr, &made);
        else
            value = new (std::nothrow) BooleanMenu(state, &made);
        break;
    }
    case EDITOR_CHOICE:
    case EDITOR_SECURITY: {
        // The names stay where the entry keeps them and are not freed here, unlike the text of the
        // two string kinds.
        const char(*labels)[32] = nullptr;
        int count = 0, index = 0;
        read = entry->GetChoices(&labels, &count, &index);
        if (read) break;
        if (kind == EDITOR_CHOICE)
            value = new (std::nothrow) AlphaField(labels, count, index, &made);
        else
            value = new (std::nothrow) SecurityField(entry, labels, count, index, &made);
        break;
    }
    case EDITOR_UNISTRING: {
        unistring* text = nullptr;
        int maximum = 0;
        // The read also sets filter, which PreFilter applies to the row's keys. Kinds without text
        // leave it at the 0 set by BuildField.
        read = entry->GetUniStringValue(&text, &maximum, &filter);
        if (!read) value = new (std::nothrow) UniStringField(text, maximum, &made);
        // The buffer is the row's to free on every path, also after a failed read, so the field
        // must not hold on to the pointer.
        buf_Free(text);
        break;
    }
    case EDITOR_STRING: {
        char* text = nullptr;
        int maximum = 0;
        read = entry->GetStringValue(&text, &maximum, &filter);
        if (!read) value = new (std::nothrow) StringField(text, maximum, &made, entry->IsMasked());
        free(text);
        break;
    }
    case EDITOR_SUBMENU:
        value = new (std::nothrow) DummyField(kSubmenuMark, &made);
        break;
    case EDITOR_IP: {
        IpAddr address;
        read = entry->GetIpValue(&address);
        if (!read) value = new (std::nothrow) IPField(address, &made);
        break;
    }
    case EDITOR_LABEL:
        value = new (std::nothrow) DummyField("", &made);
        break;
    default:
        read = OSL_NOT_SUPPORTED;
        break;
    }
    if (read) {
        pedit_debugPrint("BuildField", "Error %s performing GetValue for type %d",
                         osl_StatusText(read), kind);
        return read;
    }
    if (!value) {
        pedit_debugPrint("BuildField", "Error allocating field");
        return OSL_NO_MEMORY;
    }
    // A field that reports a failed construction is not kept; value returns to null and BuildField
    // puts an ERROR field in its place.
    if (made) {
        pedit_debugPrint("BuildField", "Error %s building field of type %d", osl_StatusText(made),
                         kind);
        delete value;
        value = nullptr;
        return made;
    }
    return OSL_OK;
}

// The error flag is tested before kind is used, because an ERROR row can still carry the kind of
// the field it failed to make.
oslStatus ConfigItem::Commit() {
    if (error || !value || !entry) return OSL_BAD_DATA;
    oslStatus st = OSL_OK;
    switch (kind) {
    case EDITOR_SIGNED:
        st = entry->SetIntValue(static_cast<IntField<int>*>(value)->GetValue());
        break;
    case EDITOR_UNSIGNED:
        st = entry->SetUIntValue(static_cast<IntField<unsigned int>*>(value)->GetValue());
        break;
    case EDITOR_CUSTOMCHAR:
        st = entry->SetUIntValue(static_cast<CustomCharField*>(value)->GetValue());
        break;
    case EDITOR_BOOLEAN:
    case EDITOR_RADIO:
    case EDITOR_BOOLMENU:
        // The fields of all three kinds are read through BooleanField, so each has to derive from
        // it.
        st = entry->SetState(static_cast<BooleanField*>(value)->GetState());
        break;
    case EDITOR_CHOICE:
        st = entry->SetChoice(static_cast<AlphaField*>(value)->GetIndex());
        break;
    case EDITOR_UNISTRING: {
        auto* field = static_cast<UniStringField*>(value);
        // The entry wants a unistring while the field offers bare units and a count, so a
        // temporary is filled. Its length is in bytes, two for each unit: 5 units take 10 bytes.
        unistring* text = buf_Create(&buf_TextPolicy, size_t(field->GetCount()) * 2);
        if (!text || !buf_SetLength(text, size_t(field->GetCount()) * 2)) {
            st = OSL_NO_MEMORY;
        } else {
            for (int i = 0; i < field->GetCount(); ++i)
                uni_Units(text)[i] = field->GetUnits()[i];
            st = entry->SetUniStringValue(text);
        }
        buf_Free(text);
        break;
    }
    case EDITOR_STRING:
        st = entry->SetStringValue(static_cast<StringField*>(value)->GetText());
        break;
    case EDITOR_IP:
        st = entry->SetIpValue(static_cast<IPField*>(value)->GetAddress());
        break;
    // A submenu row has no value, and SecurityField was given the entry itself, so nothing is
    // written here for either.
    case EDITOR_SUBMENU:
    case EDITOR_SECURITY:
        break;
    default:
        st = OSL_NOT_SUPPORTED;
        break;
    }
    if (st) pedit_debugPrint("Commit", "Error %s saving type %d", osl_StatusText(st), kind);
    return st;
}

// SecurityField keeps an entry pointer of its own and would go on using the former entry if it
// were not told.
void ConfigItem::SetEntry(MenuEntry* e) {
    entry = e;
    if (!error && kind == EDITOR_SECURITY) static_cast<SecurityField*>(value)->SetEntry(e);
}

// While the kind still fits, the existing field is loaded with the new value, so the field and its
// place in a ring survive the refresh.
oslStatus ConfigItem::RefreshItem(MenuEntry* e) {
    SetEntry(e);
    if (!entry) return OSL_BAD_PARAMETER;
    tracks = entry->TracksChanges();
    // A row that failed, or whose kind is no longer the same, is made anew.
    // One that still shows "ERROR" was logged and is no failure of the
    // refresh, so that the rows after it are refreshed too.
    if (error || entry->GetEditorKind() != kind) {
        // Saved because BuildField clears error and may set it again; the return below compares
        // the two.
        bool wasError = error;
        RadioButtonField* none = nullptr;
        oslStatus st = BuildField(&none);
        // Fields just made have no position yet and take it from the row.
        if (label && value) {
            label->SetPosition(column, row);
            value->SetPosition(column + labelWidth + 1, row);
            width = labelWidth + value->GetWidth();
        }
        return wasError && error ? OSL_OK : st;
    }
    oslStatus st = OSL_OK;
    switch (kind) {
    case EDITOR_SIGNED: {
        int32_t v = 0, minimum = 0, maximum = 0;
        // The limits are read because the getter returns them with the value; the field keeps
        // those it was made with.
        st = entry->GetIntValue(&v, &minimum, &maximum);
        if (!st) st = static_cast<IntField<int>*>(value)->SetValue(v);
        break;
    }
    case EDITOR_UNSIGNED:
    case EDITOR_CUSTOMCHAR: {
        uint32_t v = 0, minimum = 0, maximum = 0;
        st = entry->GetUIntValue(&v, &minimum, &maximum);
        // A character value above 0xFFFF is refused before the cast, as in MakeValue.
        if (!st && kind == EDITOR_UNSIGNED)
            st = static_cast<IntField<unsigned int>*>(value)->SetValue(v);
        else if (!st)
            st = v > 0xFFFF ? OSL_REACHED_LIMIT
                            : static_cast<CustomCharField*>(value)->SetValue(uint16_t(v));
        break;
    }
    case EDITOR_BOOLEAN:
    case EDITOR_RADIO:
    case EDITOR_BOOLMENU: {
        bool state = false;
        st = entry->GetState(&state);
        if (!st) static_cast<BooleanField*>(value)->SetState(state);
        break;
    }
    case EDITOR_CHOICE:
    case EDITOR_SECURITY: {
        const char(*labels)[32] = nullptr;
        int count = 0, index = 0;
        st = entry->GetChoices(&labels, &count, &index);
        // SecurityField is handled here as an AlphaField, its base. Only the index is set; the
        // names given at construction stay.
        if (!st) st = static_cast<AlphaField*>(value)->SetIndex(index);
        break;
    }
    case EDITOR_UNISTRING: {
        unistring* text = nullptr;
        int maximum = 0;
        st = entry->GetUniStringValue(&text, &maximum, &filter);
        if (!st) st = static_cast<UniStringField*>(value)->SetText(text);
        buf_Free(text);
        break;
    }
    case EDITOR_STRING: {
        char* text = nullptr;
        int maximum = 0;
        st = entry->GetStringValue(&text, &maximum, &filter);
        if (!st) st = static_cast<StringField*>(value)->SetText(text);
        free(text);
        break;
    }
    case EDITOR_IP: {
        IpAddr address;
        st = entry->GetIpValue(&address);
        if (!st) static_cast<IPField*>(value)->SetAddress(address);
        break;
    }
    case EDITOR_SUBMENU:
    case EDITOR_LABEL:
        break;
    default:
        st = OSL_NOT_SUPPORTED;
        break;
    }
    if (st) pedit_debugPrint("RefreshItem", "Error %s with Type %d", osl_StatusText(st), kind);
    return st;
}

// Under the alphanumeric filter Enter, Delete and the clear-field key pass too, so that an edit
// can be finished or corrected. An unknown filter lets no key through.
bool ConfigItem::PreFilter(uint16_t key) {
    switch (filter) {
    case PEDIT_FILTER_ANY:
    case PEDIT_FILTER_ANY2:
        return true;
    case PEDIT_FILTER_ALNUM:
        if (key == KEY_ENTER || key == KEY_DELETE || key == KEY_CLEAR_FIELD) return true;
        return IsAsciiAlnum(key);
    default:
        pedit_debugPrint("PreFilter", "Unknown Filter Type %d", filter);
        return false;
    }
}

// Does nothing unless the field has a finished change, so it can be called after every key and on
// every loss of focus.
oslStatus ConfigItem::Finish() {
    if (!value || !value->TakeChange()) return OSL_OK;
    if (tracks) pedit_markChanged();
    return Commit();
}

void ConfigItem::Draw() {
    if (label) label->Draw();
    if (value) value->Draw();
}

// secret is set only when the screen accepted the switch (0), so Unfocus and the destructor undo
// just what this row turned on. Testing it first lets RefreshMenu focus the same row again without
// a second switch.
void ConfigItem::Focus() {
    if (!secret && entry && entry->IsMasked()) secret = scr_SetSecretInput(true) == 0;
    if (label) {
        label->Draw();
        listbox_paintField(label, true);
    }
    if (value) value->Focus();
}

void ConfigItem::Unfocus() {
    if (secret) scr_SetSecretInput(false);
    secret = false;
    if (label) listbox_paintField(label, false);
    if (!value) return;
    // The field loses the focus before Finish runs, since leaving it can complete an edit that
    // Finish then writes.
    value->Unfocus();
    Finish();
}

// Read-only is tested first, so such a row answers OSL_ACCESS_DENIED to any key, whatever its
// filter. A key the field rejects returns the field's status and commits nothing.
oslStatus ConfigItem::HandleKey(uint16_t key) {
    if (entry && entry->IsReadOnly()) return OSL_ACCESS_DENIED;
    if (!PreFilter(key)) return OSL_BAD_PARAMETER;
    if (!value) return OSL_BAD_PARAMETER;
    oslStatus st = value->HandleKey(key);
    if (st != OSL_OK) return st;
    // A write the configuration refuses is the key's result (the error
    // sound).
    return Finish();
}

// The value starts one column after the label's width: a row at column 2 with a label width of 10
// has its value at column 13.
void ConfigItem::SetPosition(int c, int r) {
    ListBoxItem::SetPosition(c, r);
    if (label) label->SetPosition(c, r);
    if (value) value->SetPosition(c + labelWidth + 1, r);
}

oslStatus ConfigItem::TakeRefusal() {
    return value ? value->TakeRefusal() : OSL_OK;
}

bool ConfigItem::IsEditing() const {
    return value && value->IsEditing();
}

// The character goes to the field alone; a change it completes is written by the Finish of a later
// key or of Unfocus.
oslStatus ConfigItem::InsertChar(char16_t c) {
    if (entry && entry->IsReadOnly()) return OSL_ACCESS_DENIED;
    return value ? value->InsertChar(c) : OSL_BAD_PARAMETER;
}
