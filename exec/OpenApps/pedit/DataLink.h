// Data links: how a menu row's value is shown and changed. Each item hands
// out one shared link (MenuInfo.h); the row asks it which field editor it
// needs, reads and writes on/off states and choices through it, and tells
// it when the row's submenu is entered or left. Plain numbers, texts and
// addresses the row reads and writes itself through its MenuEntry.
//
// Links hold no per-row state, except the character-set tree's
// (CharsetTree.h). Used only on the editor's menu thread.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class MenuEntry;
struct NamedList;

// The field a row needs (Fields.h, TextFields.h).
enum EditorKind : int {
    EDITOR_SIGNED = 0,     // IntField<int>
    EDITOR_UNSIGNED = 1,   // IntField<unsigned int>
    EDITOR_CUSTOMCHAR = 2, // CustomCharField
    EDITOR_BOOLEAN = 3,    // BooleanField
    EDITOR_RADIO = 4,      // RadioButtonField
    EDITOR_BOOLMENU = 5,   // BooleanMenu
    EDITOR_CHOICE = 6,     // AlphaField
    EDITOR_UNISTRING = 7,  // UniStringField
    EDITOR_STRING = 8,     // StringField
    EDITOR_SUBMENU = 9,    // DummyField with the submenu mark
    EDITOR_IP = 10,        // IPField
    EDITOR_SECURITY = 11,  // SecurityField
    EDITOR_LABEL = 12,     // DummyField, empty
    EDITOR_NONE = 13,      // no field for this type
};

// The key type passed for a row whose key is not bound.
constexpr int32_t PEDIT_UNBOUND_TYPE = 11;

class DataLink {
public:
    explicit DataLink(bool hasKey) : hasKey(hasKey) {}
    virtual ~DataLink() = default;
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    // By the key's type code (oslKey.h): without key 9 with a submenu, else
    // 12; with key 5 with a submenu, else by type, 13 for another type.
    virtual int GetEditorKind(int32_t keyType, bool hasSubmenu);
    // The key's bool; 15 when the entry's key is not bound.
    virtual oslStatus GetState(MenuEntry* entry, bool* state);
    virtual oslStatus SetState(MenuEntry* entry, bool state);
    // 4: plain rows have no choices.
    virtual oslStatus GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index);
    virtual oslStatus SetChoice(MenuEntry* entry, const NamedList* list, int index);
    // The row's submenu is being entered.
    virtual void OnEnter(MenuEntry* entry);
    // A level is being left (told through its first row).
    virtual void OnLeave();

    bool HasKey() const { return hasKey; }

    // The shared plain links, with and without key.
    static DataLink* Keyed();
    static DataLink* Unkeyed();

private:
    bool hasKey;
};

// Choice rows: the key's unsigned value is one of the list's values.
class NamedData : public DataLink {
public:
    NamedData() : DataLink(true) {}
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    // The value's index; when the value cannot be read or is not listed,
    // the key's default's; 9 when neither is listed.
    oslStatus GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index) override;
    // Writes value number index as a 32-bit unsigned value.
    oslStatus SetChoice(MenuEntry* entry, const NamedList* list, int index) override;
    // The index of the first equal value; 4 when absent.
    virtual oslStatus FindValue(uint32_t value, const NamedList* list, int* index);

    static NamedData* Shared();
};

// Character codes edited in hex.
class CustomCharData : public DataLink {
public:
    CustomCharData() : DataLink(true) {}
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    static CustomCharData* Shared();
};

// Bit-mask rows on the row's number. Mask mode: on when any of its bits is
// set in the key's value; setting ORs them in, clearing takes them out.
// Otherwise: on when the value equals the number; setting stores it,
// clearing is refused (15).
class BinaryData : public DataLink {
public:
    explicit BinaryData(bool mask) : DataLink(true), mask(mask) {}
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    oslStatus GetState(MenuEntry* entry, bool* state) override;
    oslStatus SetState(MenuEntry* entry, bool state) override;
    static BinaryData* Shared(bool mask);

private:
    bool mask;
};
