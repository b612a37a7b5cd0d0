/*
 * Editors that turn keys into values for the rows of a menu. A number field keeps three things
 * apart: the text being typed, the working value, and the committed value that GetValue hands out.
 * Keys change the text, and losing the focus, Enter or a left or right step parses it, forces it
 * within the limits and commits it. Yes/no, radio and name fields have no such text and change on
 * a single key. The security field alone holds a choice back until Enter or loss of focus, and
 * then applies it through its menu entry.
 */
#include "OpenApps/pedit/Fields.h"

#include "OpenApps/pedit/MenuEntry.h"
#include "text/uniTable.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/textOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Disarms before clearing, so only the first editing key after Arm wipes the old text. The result
// tells the caller whether the clearing has already happened; the delete key relies on it to avoid
// removing a character as well.
bool FirstEditFilter::Fire() {
    if (!armed) return false;
    armed = false;
    ClearField();
    return true;
}

namespace {

// Counts the characters a number takes in the given base, with the sign as one of them: -100 in
// base 10 gives 4, and 0 gives 1. The magnitude is formed in unsigned arithmetic because negating
// the lowest long long would overflow.
int DigitCount(long long v, int base) {
    int n = v < 0 ? 1 : 0;
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        ++n;
        u /= unsigned(base);
    } while (u);
    return n;
}

bool IsHexLetter(uint16_t key) {
    return (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
}

// The column of the tap last taken.
int TapColumn() {
    int32_t column = 0, row = 0;
    lasteventparams(&column, &row);
    return column;
}

} // namespace

// ---- IntField ----------------------------------------------------------------

template <typename T>
IntField<T>::IntField(T v, T max, T min, oslStatus* status, bool hexDigits, IntPadding pad)
    : value(v), committed(v), maximum(max), minimum(min), hex(hexDigits),
      minusAllowed(std::is_signed_v<T> && !hexDigits), padding(pad) {
    // The wider of the two limits sets the width, so limits of -5 and 100 give 3. The sign counts
    // as a position here, and typing is held to the same number.
    int base = hex ? 16 : 10;
    int a = DigitCount((long long)max, base), b = DigitCount((long long)min, base);
    digits = a > b ? a : b;
    width = digits;
    oslStatus st = OSL_OK;
    // Nine digits keep every accepted value inside an int and its text inside the buffer. On
    // refusal the value falls back to the lower limit, or to the smaller of the two if they are
    // reversed, and the text stays empty.
    if (digits > 9 || v < min || v > max) {
        st = OSL_BAD_PARAMETER;
        value = committed = min <= max ? min : max;
    } else {
        Format(value);
    }
    if (status) *status = st;
}

// Zero padding applies to hex only and blank padding to decimal only: with 4 digits, hex 41
// becomes "0041", and with 3 digits, decimal 7 becomes two blanks and "7".
template <typename T> void IntField<T>::Format(T v) {
    // Numbers of at most 9 digits always fit the 12 bytes.
    long long n = (long long)v;
    if (hex && padding == PEDIT_PAD_ZERO)
        length = snprintf(text, sizeof text, "%0*llX", digits, n);
    else if (hex)
        length = snprintf(text, sizeof text, "%llX", n);
    else if (padding == PEDIT_PAD_BLANK)
        length = snprintf(text, sizeof text, "%*lld", digits, n);
    else
        length = snprintf(text, sizeof text, "%lld", n);
    if (length < 0 || length >= int(sizeof text)) length = 0;
    text[length] = '\0';
}

// False for an empty text, for blanks and for a lone minus sign, which are the states in which
// there is nothing to commit.
template <typename T> bool IntField<T>::HasNumber() const {
    for (int i = 0; i < length; ++i)
        if ((text[i] >= '0' && text[i] <= '9') || (hex && IsHexLetter(uint8_t(text[i]))))
            return true;
    return false;
}

// Leading blanks from padding do no harm, since strtoll skips them. On false, *v is left
// untouched.
template <typename T> bool IntField<T>::Parse(long long* v) const {
    if (!HasNumber()) return false;
    char* end = nullptr;
    long long n = strtoll(text, &end, hex ? 16 : 10);
    if (end == text) return false;
    *v = n;
    return true;
}

// Works in long long so that a typed number outside the range of T, such as a negative one for an
// unsigned field, is compared correctly before it is narrowed.
template <typename T> long long IntField<T>::Limit(long long v) const {
    if (v < (long long)minimum) return (long long)minimum;
    if (v > (long long)maximum) return (long long)maximum;
    return v;
}

// Empties only the text. The working and committed values stay, which lets Unfocus bring the old
// number back if nothing new is typed.
template <typename T> void IntField<T>::ClearField() {
    EraseArea();
    listbox_paintField(this, false);
    length = 0;
    text[0] = '\0';
}

// Rebuilds the text from the working value, so typed characters not yet parsed into it are lost.
// Callers set the value first.
template <typename T> void IntField<T>::Draw() {
    EraseArea();
    Format(value);
    pedit_putText(column, row, text, length);
}

// Starts again from the committed value and arms the filter, so the first digit replaces the
// number shown instead of extending it.
template <typename T> void IntField<T>::Focus() {
    ClearChange();
    Arm();
    value = committed;
    Draw();
    listbox_paintField(this, true);
}

// Text without a number restores the committed value. Otherwise the number is clamped: with limits
// 1 and 100, a typed 250 is committed as 100. The change is reported only if a key has modified
// the text.
template <typename T> void IntField<T>::Unfocus() {
    long long v = 0;
    if (!Parse(&v)) {
        value = committed;
    } else {
        value = T(Limit(v));
        committed = value;
        changed = modified;
    }
    Draw();
    listbox_paintField(this, false);
    Arm();
}

// For setting the number from outside: it neither draws nor marks a change, and a value outside
// the limits leaves everything as it was.
template <typename T> oslStatus IntField<T>::SetValue(T v) {
    if (v < minimum || v > maximum) return OSL_REACHED_LIMIT;
    value = committed = v;
    Format(v);
    return OSL_OK;
}

template <typename T> oslStatus IntField<T>::HandleKey(uint16_t key) {
    movecursor(column + length, row);
    if (key == KEY_ENTER) {
        Unfocus();
        // Unfocus has just painted the field as not focused, but after Enter the focus is still
        // here.
        listbox_paintField(this, true);
        changed = modified;
        return OSL_OK;
    }
    if (key == '-') {
        // A sign only starts a number: on an empty text, or on the old value
        // that the first key replaces.
        if (minusAllowed && digits >= 2 && (IsArmed() || !HasNumber())) {
            Fire();
            text[0] = '-';
            text[1] = '\0';
            length = 1;
            pedit_putText(column, row, text, 1);
            modified = true;
        }
        return OSL_OK;
    }
    if ((key >= '0' && key <= '9') || (hex && IsHexLetter(key))) {
        Fire();
        // Digits beyond the width are dropped, yet the key still counts as handled.
        if (length < digits) {
            text[length++] = char(key);
            text[length] = '\0';
            pedit_putText(column + length - 1, row, text + length - 1, 1);
        }
        modified = true;
        return OSL_OK;
    }
    if (key == KEY_DELETE) {
        // An armed field is emptied as a whole; otherwise the last character goes. The cursor is
        // set again after the blank because writing it moves the cursor on.
        if (!Fire() && length > 0) {
            text[--length] = '\0';
            movecursor(column + length, row);
            scr_putwch(nullptr, u' ');
            movecursor(column + length, row);
        }
        modified = true;
        return OSL_OK;
    }
    // Stepping starts from the number in the text, not from the committed one, so a half-typed
    // number can be stepped. A tap left of the field counts down, any other tap up. At a limit the
    // value stays put.
    if (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_TAP_CELL) {
        long long v = 0;
        if (!Parse(&v)) return OSL_OK;
        v = Limit(v);
        bool left = key == KEY_TAP_CELL ? TapColumn() < column : key == KEY_LEFT;
        if (left && v > (long long)minimum) {
            --v;
            Fire();
            changed = true;
        } else if (!left && v < (long long)maximum) {
            ++v;
            Fire();
            changed = true;
        }
        value = T(v);
        Draw();
        // The stepped number is committed at once, and a digit typed next replaces it.
        Arm();
        committed = value;
        listbox_paintField(this, true);
        return OSL_OK;
    }
    if (key == KEY_CLEAR_FIELD) {
        Fire();
        ClearField();
        return OSL_OK;
    }
    return OSL_BAD_PARAMETER;
}

// The template bodies live here, so a further number type needs its own line here and a matching
// extern declaration in the header.
template class IntField<int>;
template class IntField<unsigned int>;
template class IntField<unsigned short>;

// ---- DummyField ----------------------------------------------------------------

DummyField::DummyField(const char* t, oslStatus* status) : text(t) {
    width = text ? int(strlen(text)) : 0;
    if (status) *status = OSL_OK;
}

void DummyField::Draw() {
    EraseArea();
    if (text) pedit_putText(column, row, text, width);
}

// Keeps the pointer, not a copy, so the text must outlive its use here.
void DummyField::SetText(const char* t) {
    text = t;
    width = text ? int(strlen(text)) : 0;
}

// ---- CustomCharField -------------------------------------------------------------

CustomCharField::CustomCharField(unsigned short v, unsigned short max, unsigned short min,
                                 DummyField* label, oslStatus* status)
    : IntField<unsigned short>(v, max, min, status, true, PEDIT_PAD_ZERO) {
    if (label) label->SetText("U+");
    // Room for the code, two blanks and up to two cells for the character: with four hex digits
    // the code fills columns 0 to 3 and the character starts at column 6.
    width = digits + 4;
}

void CustomCharField::Draw() {
    IntField<unsigned short>::Draw();
    char16_t shown = char16_t(value);
    movecursor(column + 6, row);
    // A combining mark needs a base to sit on.
    if (uni_CombiningClass(shown) != 0) scr_putwch(nullptr, u' ');
    // Codes below 0x20 are control characters and are not written; the hex code alone stands for
    // them.
    if (shown >= 0x20) scr_putwch(nullptr, shown);
    movecursor(column + length, row);
}

// ---- BooleanField ------------------------------------------------------------------

BooleanField::BooleanField(bool on, oslStatus* status) : state(on) {
    width = 1;
    if (status) *status = OSL_OK;
}

void BooleanField::Draw() {
    pedit_putText(column, row, state ? "Y" : "N", 1);
    movecursor(column, row);
}

void BooleanField::Focus() {
    movecursor(column, row);
    ClearChange();
}

// Left, right and a tap toggle, while Y and N set a fixed state. Typing the letter already shown
// is accepted without marking a change.
oslStatus BooleanField::HandleKey(uint16_t key) {
    bool next;
    if (key == 'N' || key == 'n')
        next = false;
    else if (key == 'Y' || key == 'y')
        next = true;
    else if (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_TAP_CELL)
        next = !state;
    else
        return OSL_BAD_PARAMETER;
    if (next != state) {
        SetState(next);
        changed = true;
    }
    Draw();
    return OSL_OK;
}

BooleanMenu::BooleanMenu(bool on, oslStatus* status) : BooleanField(on, status) {
    width = 2;
}

void BooleanMenu::Draw() {
    pedit_putText(column, row, state ? "Y" : "N", 1);
    if (putch(PEDIT_SUBMENU_MARK) != 0) scr_putwch(nullptr, char16_t(PEDIT_SUBMENU_MARK));
    movecursor(column, row);
}

oslStatus BooleanMenu::HandleKey(uint16_t key) {
    // A tap on the mark must not toggle the letter, so it is turned away before the base class
    // sees it.
    if (key == KEY_TAP_CELL && TapColumn() > column) return OSL_NOT_SUPPORTED;
    return BooleanField::HandleKey(key);
}

// ---- RadioButtonField ----------------------------------------------------------------

RadioButtonField::RadioButtonField(bool on, RadioButtonField* member, oslStatus* status)
    : BooleanField(false, status), next(this) {
    if (member) {
        next = member->next;
        member->next = this;
    }
    if (on) Select(true);
}

// Finds the button before this one by walking the ring and closes the gap. In a ring of one the
// walk ends at once. If the button was on, no other is switched on in its place.
RadioButtonField::~RadioButtonField() {
    RadioButtonField* before = this;
    while (before->next != this)
        before = before->next;
    before->next = next;
    next = this;
}

oslStatus RadioButtonField::Select(bool on) {
    if (!on) {
        if (!IsAlone()) return OSL_NOT_SUPPORTED;
        state = false;
        return OSL_OK;
    }
    state = true;
    for (RadioButtonField* other = next; other != this; other = other->next)
        other->state = false;
    return OSL_OK;
}

oslStatus RadioButtonField::HandleKey(uint16_t key) {
    // A lit button in a ring refuses every key, since toggling it would leave none on. A button
    // alone toggles like a plain yes/no field.
    if (state && !IsAlone()) return OSL_BAD_PARAMETER;
    bool was = state;
    oslStatus st = BooleanField::HandleKey(key);
    if (st == OSL_OK && !was && state) {
        Select(true);
        for (RadioButtonField* other = next; other != this; other = other->next)
            other->Draw();
        // Drawing the other buttons has moved the cursor away.
        movecursor(column, row);
    }
    return st;
}

// ---- AlphaField --------------------------------------------------------------------------

AlphaField::AlphaField(const char (*list)[32], int n, int current, oslStatus* status) {
    oslStatus st = OSL_OK;
    if (!list || n <= 0 || current < 0 || current >= n) st = OSL_BAD_PARAMETER;
    for (int i = 0; st == OSL_OK && i < n; ++i) {
        // A label may fill all 32 bytes without a terminator, so the length is bounded.
        int length = int(strnlen(list[i], 32));
        if (length > longest) longest = length;
    }
    if (st == OSL_OK && longest >= 112) st = OSL_BAD_DATA;
    if (st == OSL_OK) {
        names = static_cast<char*>(malloc(size_t(n) * size_t(longest + 1)));
        if (!names) st = OSL_NO_MEMORY;
    }
    if (st == OSL_OK) {
        for (int i = 0; i < n; ++i) {
            char* slot = names + i * (longest + 1);
            int length = int(strnlen(list[i], 32));
            memcpy(slot, list[i], size_t(length));
            memset(slot + length, ' ', size_t(longest - length));
            slot[longest] = '\0';
        }
        count = n;
        index = current;
        width = longest;
    }
    if (status) *status = st;
}

AlphaField::~AlphaField() {
    free(names);
}

void AlphaField::Draw() {
    if (names) pedit_putText(column, row, names + index * (longest + 1), longest);
    movecursor(column, row);
}

void AlphaField::Focus() {
    movecursor(column, row);
    ClearChange();
}

oslStatus AlphaField::SetIndex(int value) {
    if (value < 0 || value >= count) return OSL_REACHED_LIMIT;
    index = value;
    return OSL_OK;
}

bool AlphaField::Step(uint16_t key) {
    bool back;
    if (key == KEY_LEFT)
        back = true;
    else if (key == KEY_RIGHT)
        back = false;
    else if (key == KEY_TAP_CELL)
        back = TapColumn() < column;
    else
        return false;
    // Wraps at both ends: with 3 names, back from 0 gives 2 and forward from 2 gives 0. An empty
    // field takes the key but does not divide by zero.
    if (count > 0) index = back ? (index + count - 1) % count : (index + 1) % count;
    return true;
}

oslStatus AlphaField::HandleKey(uint16_t key) {
    if (!Step(key)) return OSL_BAD_PARAMETER;
    changed = true;
    Draw();
    return OSL_OK;
}

// ---- SecurityField ---------------------------------------------------------------------

SecurityField::SecurityField(MenuEntry* e, const char (*list)[32], int n, int current,
                             oslStatus* status)
    : AlphaField(list, n, current, status), entry(e) {}

// Enter applies the level as loss of focus does, then returns the outcome. Steps set pending
// rather than changed, so the row has nothing to write yet.
oslStatus SecurityField::HandleKey(uint16_t key) {
    if (key == KEY_ENTER) {
        Unfocus();
        return TakeRefusal();
    }
    if (!Step(key)) return OSL_BAD_PARAMETER;
    pending = true;
    Draw();
    return OSL_OK;
}

// Hands out the last outcome once; a second call returns OSL_OK.
oslStatus SecurityField::TakeRefusal() {
    oslStatus refused = applied;
    applied = OSL_OK;
    return refused;
}

void SecurityField::Unfocus() {
    applied = OSL_OK;
    if (pending) {
        oslStatus st = entry ? entry->SetChoice(index) : OSL_NOT_FOUND;
        applied = st;
        if (st != OSL_OK) {
            const char(*labels)[32] = nullptr;
            int n = 0, stored = 0;
            // After a refusal the index goes back to the level the entry reports as stored.
            if (entry && entry->GetChoices(&labels, &n, &stored) == OSL_OK) SetIndex(stored);
            Draw();
        } else {
            changed = entry->TracksChanges();
        }
    }
    // Cleared after a refusal as well, so that the same level is not tried again at the next loss
    // of focus.
    pending = false;
}
