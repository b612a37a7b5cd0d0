/*
 * Turns key presses into edits of text, of numbers side by side and of IPv4 addresses. HandleKey
 * edits the buffer and updates the screen, while modified records an edit in progress; Enter and
 * Unfocus copy it into changed, which marks a finished edit. Unfocus writes changed afresh, so a
 * change finished with Enter has to be collected before the focus leaves. The number fields hold
 * no text of their own: they pass keys to the current part, gather the parts' changes in
 * partChanged and report them as their own.
 */
#include "OpenApps/pedit/TextFields.h"

#include "win/keycodes.h"
#include "win/textOutput.h"

#include <array>
#include <cstring>
#include <new>

// ---- StringField ---------------------------------------------------------------

StringField::StringField(const char* value, int max, oslStatus* status, bool mask)
    : maximum(max), masked(mask) {
    oslStatus st = OSL_OK;
    if (max < 0 || max >= PEDIT_TEXT_SIZE || !value || strlen(value) > size_t(max)) {
        st = OSL_BAD_PARAMETER;
        // A bad limit is forced into 0 to 111, leaving a byte for the end mark: 112 becomes 111.
        // The text then stays empty and the status tells of the failure.
        maximum = max < 0 ? 0 : max >= PEDIT_TEXT_SIZE ? PEDIT_TEXT_SIZE - 1 : max;
    } else {
        length = int(strlen(value));
        memcpy(text, value, size_t(length) + 1);
    }
    position = length;
    width = maximum;
    if (status) *status = st;
}

void StringField::Echo(int at, char c) {
    char shown = masked ? '*' : c;
    pedit_putText(column + at, row, &shown, 1);
}

void StringField::Draw() {
    EraseArea();
    if (!masked) {
        pedit_putText(column, row, text, length);
    } else {
        char stars[PEDIT_TEXT_SIZE];
        memset(stars, '*', size_t(length));
        pedit_putText(column, row, stars, length);
    }
    movecursor(column + position, row);
}

void StringField::Focus() {
    ClearChange();
    position = length;
    Draw();
    listbox_paintField(this, true);
    Arm();
}

// The text ends at the cursor, not at length, because Delete only blanks a character and leaves
// length alone. With "abcd" and two Deletes the buffer holds "ab" and two blanks, position is 2
// and length 4; the cut here gives "ab".
void StringField::Unfocus() {
    listbox_paintField(this, false);
    text[position] = '\0';
    length = position;
    changed = modified;
}

void StringField::ClearField() {
    modified = true;
    EraseArea();
    listbox_paintField(this, false);
    // Only the cursor goes back; text and length keep the old value until Enter or Unfocus cuts at
    // the cursor.
    position = 0;
}

oslStatus StringField::HandleKey(uint16_t key) {
    switch (key) {
    case KEY_ENTER:
        listbox_paintField(this, true);
        text[position] = '\0';
        length = position;
        Arm();
        changed = modified;
        modified = false;
        return OSL_OK;
    case KEY_DELETE:
        Fire();
        if (position > 0) {
            --position;
            movecursor(column + position, row);
            scr_putwch(nullptr, u' ');
            movecursor(column + position, row);
            text[position] = ' ';
        }
        modified = true;
        return OSL_OK;
    case KEY_CLEAR_FIELD:
        if (!Fire()) ClearField();
        modified = true;
        return OSL_OK;
    case KEY_LEFT:
    case KEY_RIGHT:
        return OSL_OK;
    default:
        break;
    }
    // Key 0 only wakes the editor at shut-down; it is no character.
    if (key == 0 || key >= 256) return OSL_BAD_PARAMETER;
    Fire();
    // In a full field the character is dropped, yet the key still counts as handled and the field
    // as modified.
    if (position < maximum) {
        text[position] = char(key);
        Echo(position, char(key));
        ++position;
        if (position > length) {
            length = position;
            text[length] = '\0';
        }
    }
    modified = true;
    return OSL_OK;
}

oslStatus StringField::SetText(const char* value) {
    if (!value) return OSL_BAD_PARAMETER;
    // A value of exactly the maximum is what a full field stores.
    int n = int(strnlen(value, PEDIT_TEXT_SIZE));
    // The bounded count is 112 for any longer text and maximum is at most 111, so an oversized
    // value is refused before the copy.
    if (n > maximum) return OSL_REACHED_LIMIT;
    if (n < length) EraseArea();
    memcpy(text, value, size_t(n));
    text[n] = '\0';
    length = position = n;
    return OSL_OK;
}

// ---- UniStringField ---------------------------------------------------------------

UniStringField::UniStringField(const unistring* value, int max, oslStatus* status) {
    maximum = max < 0 ? 0 : max >= PEDIT_TEXT_SIZE ? PEDIT_TEXT_SIZE - 1 : max;
    width = maximum;
    oslStatus st = SetText(value);
    if (status) *status = st;
}

oslStatus UniStringField::SetText(const unistring* value) {
    int n = uni_Count(value);
    // The test is against the buffer, not maximum: a text of 50 units in a field of 20 is kept
    // whole, Draw shows the first 20, and InsertChar refuses more.
    if (n >= PEDIT_TEXT_SIZE) return OSL_BAD_PARAMETER;
    if (n < count) EraseArea();
    if (n > 0) memcpy(units, uni_Units(value), size_t(n) * 2);
    count = n;
    return OSL_OK;
}

void UniStringField::Draw() {
    EraseArea();
    pedit_putUnits(column, row, units, count < width ? count : width);
}

void UniStringField::Focus() {
    ClearChange();
    Draw();
    listbox_paintField(this, true);
    Arm();
}

void UniStringField::Unfocus() {
    listbox_paintField(this, false);
    changed = modified;
}

void UniStringField::ClearField() {
    modified = true;
    EraseArea();
    listbox_paintField(this, false);
    count = 0;
}

oslStatus UniStringField::InsertChar(char16_t c) {
    Fire();
    if (count >= maximum) return OSL_REACHED_LIMIT;
    units[count] = c;
    pedit_putUnits(column + count, row, &c, 1);
    ++count;
    modified = true;
    return OSL_OK;
}

oslStatus UniStringField::HandleKey(uint16_t key) {
    switch (key) {
    case KEY_ENTER:
        listbox_paintField(this, true);
        Arm();
        changed = modified;
        modified = false;
        return OSL_OK;
    case KEY_DELETE:
        Fire();
        if (count > 0) {
            --count;
            pedit_putUnits(column + count, row, u" ", 1);
            movecursor(column + count, row);
            units[count] = u' ';
        }
        modified = true;
        return OSL_OK;
    case KEY_CLEAR_FIELD:
        Fire();
        ClearField();
        return OSL_OK;
    case KEY_TAP_CELL:
        return OSL_NOT_SUPPORTED;
    case KEY_LEFT:
    case KEY_RIGHT:
        return OSL_OK;
    default:
        if (key == 0) return OSL_BAD_PARAMETER;
        // Codes of 256 and above are text here; a unit equal to one of the key codes above gets in
        // only by calling InsertChar directly.
        return InsertChar(char16_t(key));
    }
}

// ---- IntArrayField ---------------------------------------------------------------

IntArrayField::IntArrayField(int minimum, int maximum, const int* values, int n, const char* sep,
                             oslStatus* status)
    : separator(sep ? sep : ""), separatorLength(int(strlen(sep ? sep : ""))) {
    oslStatus st = OSL_OK;
    // Counts the columns of a number, the sign included: -12 gives 3. The wide type lets the
    // smallest int be negated without overflow.
    auto digits = [](long long v) {
        int d = v < 0 ? 2 : 1;
        for (v = v < 0 ? -v : v; v >= 10; v /= 10)
            ++d;
        return d;
    };
    int a = digits(minimum), b = digits(maximum);
    partWidth = a > b ? a : b;
    // n is tested first because it is the divisor. Four parts of 0 to 255 get 111 / 4 = 27 columns
    // each and need 3.
    if (n <= 0 || !values || 111 / n < partWidth) st = OSL_BAD_PARAMETER;
    for (int i = 0; st == OSL_OK && i < n; ++i)
        if (values[i] < minimum || values[i] > maximum) st = OSL_BAD_PARAMETER;
    if (st == OSL_OK) {
        parts = new (std::nothrow) IntField<int>*[size_t(n)]();
        if (!parts) st = OSL_NO_MEMORY;
    }
    for (int i = 0; st == OSL_OK && i < n; ++i) {
        oslStatus partStatus = OSL_OK;
        parts[i] = new (std::nothrow)
            IntField<int>(values[i], maximum, minimum, &partStatus, false, PEDIT_PAD_BLANK);
        // Counted before the check so that the destructor also frees a part whose own status was
        // bad.
        count = i + 1;
        if (!parts[i] || partStatus != OSL_OK) st = OSL_BAD_PARAMETER;
    }
    // A separator stands only between parts: four octets with dots take 4 * (3 + 1) - 1 = 15
    // columns.
    width = count > 0 ? count * (partWidth + separatorLength) - separatorLength : 0;
    SetPosition(column, row);
    if (status) *status = st;
}

IntArrayField::~IntArrayField() {
    for (int i = 0; parts && i < count; ++i)
        delete parts[i];
    delete[] parts;
}

void IntArrayField::SetPosition(int c, int r) {
    ListBoxItem::SetPosition(c, r);
    for (int i = 0; i < count; ++i)
        if (parts[i]) parts[i]->SetPosition(c + i * (partWidth + separatorLength), r);
}

void IntArrayField::Draw() {
    for (int i = 0; i < count; ++i) {
        if (!parts[i]) continue;
        parts[i]->Draw();
        if (i + 1 < count)
            pedit_putText(column + i * (partWidth + separatorLength) + partWidth, row, separator,
                          separatorLength);
    }
}

void IntArrayField::Focus() {
    ClearChange();
    partChanged = false;
    current = 0;
    if (count > 0 && parts[0]) parts[0]->Focus();
}

void IntArrayField::NotePartChange() {
    if (parts[current] && parts[current]->TakeChange()) partChanged = true;
}

void IntArrayField::Unfocus() {
    // The part loses the focus first, since that can turn its pending edit into the change that
    // NotePartChange collects.
    if (count > 0 && parts[current]) parts[current]->Unfocus();
    NotePartChange();
    changed = partChanged;
    partChanged = false;
}

void IntArrayField::NextPart() {
    if (count == 0 || !parts[current]) return;
    parts[current]->Unfocus();
    NotePartChange();
    // After the last part comes the first again. partChanged carries over, and is reported by the
    // next HandleKey of this class or by Unfocus.
    current = (current + 1) % count;
    if (parts[current]) parts[current]->Focus();
}

oslStatus IntArrayField::HandleKey(uint16_t key) {
    if (count == 0 || !parts[current]) return OSL_BAD_PARAMETER;
    oslStatus st = parts[current]->HandleKey(key);
    NotePartChange();
    // A finished change of a part (Enter, a step) is the field's at once.
    if (partChanged) {
        changed = true;
        partChanged = false;
    }
    return st;
}

int IntArrayField::GetPart(int index) const {
    return index >= 0 && index < count && parts[index] ? parts[index]->GetValue() : 0;
}

oslStatus IntArrayField::SetPart(int index, int value) {
    if (index < 0 || index >= count || !parts[index]) return OSL_BAD_PARAMETER;
    return parts[index]->SetValue(value);
}

// ---- IPField ----------------------------------------------------------------------

namespace {

std::array<int, 4> Octets(const IpAddr& address) {
    uint32_t v = address.GetValue();
    return {int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

} // namespace

// The temporary array lives until the base constructor returns, which is long enough because the
// values are only read there.
IPField::IPField(const IpAddr& address, oslStatus* status)
    : IntArrayField(0, 255, Octets(address).data(), 4, ".", status) {}

oslStatus IPField::HandleKey(uint16_t key) {
    if (key == '\t' || key == '.') {
        NextPart();
        return OSL_OK;
    }
    return IntArrayField::HandleKey(key);
}

IpAddr IPField::GetAddress() const {
    uint32_t v = 0;
    // Reverses Octets: each round moves the earlier parts up by eight bits, so 192, 168, 1, 10
    // gives 0xC0A8010A; a missing part counts as 0.
    for (int i = 0; i < 4; ++i)
        v = v << 8 | uint32_t(GetPart(i) & 0xFF);
    return IpAddr(v);
}

void IPField::SetAddress(const IpAddr& address) {
    std::array<int, 4> octets = Octets(address);
    for (int i = 0; i < 4; ++i)
        SetPart(i, octets[i]);
}
