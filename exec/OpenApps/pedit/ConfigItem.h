// One row of a menu level: the entry's label and a value field made for
// the row's editor kind. The row writes every finished edit of its field
// into the configuration's change cache at once (through its MenuEntry)
// and raises the editor's unsaved-changes flag when the row tracks
// changes.
//
// A row whose value cannot be read or whose field cannot be made shows
// "ERROR"; it still takes the focus, and keys to it do nothing.
//
// Used only on the editor's menu thread.
#pragma once

#include "OpenApps/pedit/ListBox.h"

#include <cstdint>

class DummyField;
class MenuEntry;
class RadioButtonField;

// Raised when a row that tracks changes writes one; read and cleared by
// ConfigMenu::TakeChangedFlag.
void pedit_markChanged();
bool pedit_takeChanged();

class ConfigItem : public ListBoxItem {
public:
    // ring: the radio-button ring of the rows made just before this one;
    // it comes back as this row's ring (none unless it is a radio button).
    // Status 2 only when not even the "ERROR" fields can be made; a field
    // that fails is logged and shown as "ERROR".
    ConfigItem(MenuEntry* entry, int labelWidth, oslStatus* status,
               RadioButtonField** ring = nullptr);
    ~ConfigItem() override;
    ConfigItem(const ConfigItem&) = delete;
    ConfigItem& operator=(const ConfigItem&) = delete;

    // Makes the label and value fields; the field's status.
    oslStatus BuildField(RadioButtonField** ring);
    // Writes the field's value through the entry.
    oslStatus Commit();
    // Binds the row to the entry and reloads the field from it.
    oslStatus RefreshItem(MenuEntry* entry);
    // Whether the row's key filter lets the key through.
    bool PreFilter(uint16_t key);
    MenuEntry* GetEntry() const { return entry; }
    // Binds the row to the entry without reloading (the same row after the
    // level's rows were made again).
    void SetEntry(MenuEntry* e);
    int GetKind() const { return kind; }
    bool IsError() const { return error; }
    ListBoxItem* GetValueField() const { return value; }
    DummyField* GetLabelField() const { return label; }

    void Draw() override;
    void Focus() override;
    void Unfocus() override;
    oslStatus HandleKey(uint16_t key) override;
    void SetPosition(int column, int row) override;
    oslStatus InsertChar(char16_t c) override;
    oslStatus TakeRefusal() override;
    bool IsEditing() const override;

private:
    oslStatus MakeValue(RadioButtonField** ring);
    void ShowError(bool labelToo);
    oslStatus Finish();

    MenuEntry* entry;
    DummyField* label = nullptr;
    ListBoxItem* value = nullptr;
    int labelWidth;
    bool tracks = true;
    int filter = 0;
    int kind = -1;
    bool error = false;
    // A masked row holds the focus: the screen takes secret input, so no
    // key trace shows what is typed.
    bool secret = false;
};
