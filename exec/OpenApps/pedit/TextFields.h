// The field editors of text and address rows: 8-bit text (shown as typed,
// or masked for passwords), 16-bit text, and a run of numbers such as an
// IPv4 address. An edit becomes a change on Enter or when the field loses
// the focus.
//
// Used only on the editor's menu thread.
#pragma once

#include "OpenApps/pedit/Fields.h"
#include "lib/IpAddr.h"
#include "text/unistring.h"

#include <cstdint>

constexpr int PEDIT_TEXT_SIZE = 112;

// 8-bit text of at most maximum characters (below 112), edited at a
// cursor. Masked: every character is drawn and echoed as '*'.
class StringField : public ListBoxItem, public FirstEditFilter {
public:
    // 3 when maximum is 112 or more, the text is missing or longer than it.
    StringField(const char* text, int maximum, oslStatus* status, bool masked = false);

    void Draw() override;
    void Focus() override;
    void Unfocus() override;
    oslStatus HandleKey(uint16_t key) override;

    const char* GetText() const { return text; }
    // 6 when longer than the maximum.
    oslStatus SetText(const char* value);

protected:
    void ClearField() override;
    void Echo(int at, char c);

    char text[PEDIT_TEXT_SIZE] = {};
    int maximum = 0;
    int length = 0;
    int position = 0;
    bool masked;
};

// 16-bit text of at most maximum characters; characters are added at the
// end. Also takes raw characters (InsertChar), whatever their code.
class UniStringField : public ListBoxItem, public FirstEditFilter {
public:
    // 3 for a text of 112 characters or more.
    UniStringField(const unistring* text, int maximum, oslStatus* status);

    void Draw() override;
    void Focus() override;
    void Unfocus() override;
    oslStatus HandleKey(uint16_t key) override;
    // 6 when the text is full.
    oslStatus InsertChar(char16_t c) override;

    const char16_t* GetUnits() const { return units; }
    int GetCount() const { return count; }
    // 3 for more than 111 characters.
    oslStatus SetText(const unistring* value);

protected:
    void ClearField() override;

    char16_t units[PEDIT_TEXT_SIZE] = {};
    int maximum = 0;
    int count = 0;
};

// Numbers side by side with a separator, each a number field within the
// same limits; keys go to the current part.
class IntArrayField : public ListBoxItem {
public:
    // 3 when the parts do not fit 111 columns, a value is outside the
    // limits or a part cannot be made.
    IntArrayField(int minimum, int maximum, const int* values, int count, const char* separator,
                  oslStatus* status);
    ~IntArrayField() override;
    IntArrayField(const IntArrayField&) = delete;
    IntArrayField& operator=(const IntArrayField&) = delete;

    void Draw() override;
    void Focus() override;
    void Unfocus() override;
    oslStatus HandleKey(uint16_t key) override;
    void SetPosition(int column, int row) override;

    int GetCount() const { return count; }
    int GetPart(int index) const;
    // 6 when a value is outside the limits.
    oslStatus SetPart(int index, int value);
    int GetCurrentPart() const { return current; }

protected:
    // The current part loses the focus and the next (round) takes it.
    void NextPart();
    void NotePartChange();

    IntField<int>** parts = nullptr;
    int count = 0;
    int partWidth = 0;
    const char* separator;
    int separatorLength;
    int current = 0;
    bool partChanged = false;
};

// An IPv4 address: four parts 0 to 255, the most significant first; Tab or
// '.' moves to the next part.
class IPField : public IntArrayField {
public:
    IPField(const IpAddr& address, oslStatus* status);
    oslStatus HandleKey(uint16_t key) override;
    IpAddr GetAddress() const;
    void SetAddress(const IpAddr& address);
};
