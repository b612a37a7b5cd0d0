// The field editors of number, yes/no, radio-button and choice rows, and
// the plain text of labels. Each draws its value at its position in the
// row, takes and loses the focus, handles keys, and reports a finished
// change through its changed flag, upon which the row writes the value
// (ConfigItem.h). Text and address fields are in TextFields.h.
//
// Used only on the editor's menu thread.
#pragma once

#include "OpenApps/pedit/ListBox.h"

#include <cstdint>

class MenuEntry;

// The first key that edits a field whose filter is armed clears the old
// value first, so typing replaces the value instead of extending it.
class FirstEditFilter {
public:
    virtual ~FirstEditFilter() = default;
    void Arm() { armed = true; }
    // When armed: disarms, runs the field's clear operation, true.
    bool Fire();
    bool IsArmed() const { return armed; }

protected:
    virtual void ClearField() = 0;

private:
    bool armed = false;
};

// How a number's text is padded to the field's width.
enum IntPadding { PEDIT_PAD_NONE, PEDIT_PAD_ZERO, PEDIT_PAD_BLANK };

// A number within limits, typed in decimal or hex, stepped with left and
// right. T is int, unsigned int or unsigned short.
template <typename T> class IntField : public ListBoxItem, public FirstEditFilter {
public:
    // Status 3 (and an empty text) for more than 9 digits or a value
    // outside minimum .. maximum.
    IntField(T value, T maximum, T minimum, oslStatus* status, bool hex = false,
             IntPadding padding = PEDIT_PAD_NONE);

    void Draw() override;
    void Focus() override;
    void Unfocus() override;
    oslStatus HandleKey(uint16_t key) override;

    T GetValue() const { return committed; }
    // 6 outside the limits.
    oslStatus SetValue(T value);
    int GetDigits() const { return digits; }
    // The text being edited.
    const char* GetText() const { return text; }

protected:
    void ClearField() override;
    void Format(T v);
    bool Parse(long long* v) const;
    long long Limit(long long v) const;
    bool HasNumber() const;

    T value;
    T committed;
    T maximum;
    T minimum;
    char text[12] = {};
    int length = 0;
    int digits = 0;
    bool hex;
    bool minusAllowed;
    IntPadding padding;
};

extern template class IntField<int>;
extern template class IntField<unsigned int>;
extern template class IntField<unsigned short>;

// Plain text (not owned; none is empty); handles no key.
class DummyField : public ListBoxItem {
public:
    DummyField(const char* text, oslStatus* status);
    void Draw() override;
    void SetText(const char* text);
    const char* GetText() const { return text; }

private:
    const char* text;
};

// A character code in hex with the character itself beside it; the row's
// label reads "U+".
class CustomCharField : public IntField<unsigned short> {
public:
    CustomCharField(unsigned short value, unsigned short maximum, unsigned short minimum,
                    DummyField* label, oslStatus* status);
    void Draw() override;
};

// 'Y' or 'N'; changes on a single key.
class BooleanField : public ListBoxItem {
public:
    BooleanField(bool state, oslStatus* status);
    void Draw() override;
    void Focus() override;
    oslStatus HandleKey(uint16_t key) override;
    bool GetState() const { return state; }
    virtual void SetState(bool on) { state = on; }

protected:
    bool state;
};

// 'Y' or 'N' and the submenu mark; a tap right of the letter opens the
// submenu (12).
class BooleanMenu : public BooleanField {
public:
    BooleanMenu(bool state, oslStatus* status);
    void Draw() override;
    oslStatus HandleKey(uint16_t key) override;
};

// One of a ring of buttons of which one is on: switched off only by
// switching another on.
class RadioButtonField : public BooleanField {
public:
    // Joins the ring of member (none: a ring of one).
    RadioButtonField(bool state, RadioButtonField* member, oslStatus* status);
    ~RadioButtonField() override;
    oslStatus HandleKey(uint16_t key) override;
    // On turns every other member off. Off: 12 when the ring has others.
    oslStatus Select(bool on);
    bool IsAlone() const { return next == this; }
    RadioButtonField* GetNext() const { return next; }

private:
    RadioButtonField* next;
};

// One name of a list, stepped with left and right; changes at once.
class AlphaField : public ListBoxItem {
public:
    // 9 when the longest name has 112 characters or more, 2 without
    // memory, 3 without names or for an index past them.
    AlphaField(const char (*names)[32], int count, int index, oslStatus* status);
    ~AlphaField() override;
    AlphaField(const AlphaField&) = delete;
    AlphaField& operator=(const AlphaField&) = delete;

    void Draw() override;
    void Focus() override;
    oslStatus HandleKey(uint16_t key) override;
    int GetIndex() const { return index; }
    // 6 when not below the count.
    oslStatus SetIndex(int value);

protected:
    // Steps for left, right and taps: true when the key was one of them.
    bool Step(uint16_t key);

    char* names = nullptr; // count slots of longest + 1 bytes, blank-padded
    int count = 0;
    int longest = 0;
    int index = 0;
};

// The security level: moving only marks the field pending; the level is
// applied through the entry when the field loses the focus or on Enter
// (which returns the refusal, so that the operator hears it), and a
// refusal shows the stored level again.
class SecurityField : public AlphaField {
public:
    SecurityField(MenuEntry* entry, const char (*names)[32], int count, int index,
                  oslStatus* status);
    oslStatus HandleKey(uint16_t key) override;
    void Unfocus() override;
    oslStatus TakeRefusal() override;
    // A chosen level waits to be applied.
    bool IsEditing() const override { return pending; }
    void SetEntry(MenuEntry* e) { entry = e; }

private:
    MenuEntry* entry;
    bool pending = false;
    oslStatus applied = OSL_OK;
};
