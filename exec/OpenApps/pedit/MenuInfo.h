// The parameter editor's menus as static data: a tree of Menu objects whose
// items (MenuItemInfo) describe one row, or a run of replicated rows, each:
// the label, the configuration key it edits (a template), its submenu, its
// named values, its limits, and the DataLink that shows and changes it.
//
// Menus and items are built once, on first use, by the functions that
// return each menu, and live until the program ends. When a level is
// opened its Menu lays its rows out for the current security level into
// the PMenu's MenuEntry array (PMenu.h).
//
// Key templates: "#" stands for the prefix of the level (an application
// number, say), "%d" for the replica number: "app.#.host.port" under the
// prefix 97 is app.97.host.port, "serial.%d.mode" for replica 3 is
// serial.3.mode.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class DataLink;
class Menu;
class PMenu;

// Values with names, for choice rows.
struct NamedList {
    int count;
    const char (*labels)[32];
    const uint32_t* values;
    // Text values in place of numbers (the security levels' branches); or
    // none.
    const char* const* texts;
};

// Filter types of text rows: which keys a text row lets through.
enum : int {
    PEDIT_FILTER_ANY = 0,
    PEDIT_FILTER_ALNUM = 1, // letters, digits and the editing keys
    PEDIT_FILTER_ANY2 = 2,
};

// The description of a row. Every default is that of a row with no key,
// no submenu and no list.
class MenuItemInfo {
public:
    virtual ~MenuItemInfo() = default;

    // Visible at this security level; itemIndex is the item's index in its
    // menu.
    virtual bool IsVisible(uint32_t level, int itemIndex) const;
    // The label of a replica (-1 for a row that is not replicated); none.
    virtual const char* GetLabel(int replica) const;
    // 4 and no key.
    virtual oslStatus GetKeyTemplate(const char** text) const;
    virtual bool HasSubmenu() const;
    // The submenu and, when the item gives one, a new prefix in *prefix
    // (which holds the current prefix when called); 4 and no menu.
    virtual oslStatus GetSubmenu(int replica, Menu** menu, const char** prefix) const;
    virtual oslStatus GetNamedList(const NamedList** list) const;
    virtual unsigned GetReplicaCount() const;
    virtual int GetFirstReplica() const;
    // A shared link: with key when the item has a key template.
    virtual DataLink* GetDataLink() const;
    // The maximum length of text rows, the set or group number of
    // character-set rows, the value of bit-mask rows; 4 when none.
    virtual oslStatus GetNumber(int* value) const;
    virtual oslStatus GetFilterType(int* value) const;
    virtual bool IsReadOnly() const;
    // A text row whose value is a secret: shown as one '*' a character.
    virtual bool IsMasked() const;
};

class NameInfo : public MenuItemInfo {
public:
    explicit NameInfo(const char* label) : label(label) {}
    const char* GetLabel(int replica) const override;

protected:
    const char* label;
};

class SubmenuInfo : public NameInfo {
public:
    SubmenuInfo(const char* label, Menu* menu, const char* prefix)
        : NameInfo(label), menu(menu), prefix(prefix) {}
    bool HasSubmenu() const override;
    oslStatus GetSubmenu(int replica, Menu** out, const char** prefixOut) const override;

protected:
    Menu* menu;
    const char* prefix;
};

// A row with a value and a submenu.
class DataSubmenuInfo : public SubmenuInfo {
public:
    DataSubmenuInfo(const char* label, const char* key, Menu* menu, const char* prefix)
        : SubmenuInfo(label, menu, prefix), key(key) {}
    oslStatus GetKeyTemplate(const char** text) const override;

protected:
    const char* key;
};

class DataInfo : public NameInfo {
public:
    DataInfo(const char* label, const char* key) : NameInfo(label), key(key) {}
    oslStatus GetKeyTemplate(const char** text) const override;

protected:
    const char* key;
};

class StringInfo : public DataInfo {
public:
    StringInfo(const char* label, const char* key, int maximum, int filter)
        : DataInfo(label, key), maximum(maximum), filter(filter) {}
    oslStatus GetNumber(int* value) const override;
    oslStatus GetFilterType(int* value) const override;

protected:
    int maximum;
    int filter;
};

class ReadOnlyInfo : public StringInfo {
public:
    ReadOnlyInfo(const char* label, const char* key, int maximum)
        : StringInfo(label, key, maximum, PEDIT_FILTER_ANY) {}
    bool IsReadOnly() const override;
};

// A text row that holds a password.
class PasswordInfo : public StringInfo {
public:
    using StringInfo::StringInfo;
    bool IsMasked() const override;
};

class NamedDataInfo : public DataInfo {
public:
    NamedDataInfo(const char* label, const char* key, const NamedList* list)
        : DataInfo(label, key), list(list) {}
    oslStatus GetNamedList(const NamedList** out) const override;
    DataLink* GetDataLink() const override;

protected:
    const NamedList* list;
};

// The top row of a character-set tree.
class TopBitmenuInfo : public DataSubmenuInfo {
public:
    TopBitmenuInfo(const char* label, const char* key, Menu* menu)
        : DataSubmenuInfo(label, key, menu, nullptr) {}
    DataLink* GetDataLink() const override;
};

// A group row of a character-set tree.
class BitmenuInfo : public SubmenuInfo {
public:
    BitmenuInfo(const char* label, int group, Menu* menu)
        : SubmenuInfo(label, menu, nullptr), group(group) {}
    oslStatus GetNumber(int* value) const override;
    bool IsReadOnly() const override;
    DataLink* GetDataLink() const override;

protected:
    int group;
};

// A character-set row of a character-set tree.
class BitInfo : public NameInfo {
public:
    BitInfo(const char* label, int charset) : NameInfo(label), charset(charset) {}
    oslStatus GetNumber(int* value) const override;
    DataLink* GetDataLink() const override;

protected:
    int charset;
};

// One item, count rows: labels from a format with the replica numbers
// first, first + 1, ...
class ReplicatingInfo : public DataInfo {
public:
    ReplicatingInfo(const char* labelFormat, const char* key, int first, unsigned count);
    ~ReplicatingInfo() override;
    ReplicatingInfo(const ReplicatingInfo&) = delete;
    ReplicatingInfo& operator=(const ReplicatingInfo&) = delete;

    // A replica outside first .. first + count - 1 gives the format.
    const char* GetLabel(int replica) const override;
    unsigned GetReplicaCount() const override;
    int GetFirstReplica() const override;

protected:
    int first;
    unsigned count;
    char** labels = nullptr;
};

class ReplicatingNamedInfo : public ReplicatingInfo {
public:
    ReplicatingNamedInfo(const char* labelFormat, const char* key, const NamedList* list, int first,
                         unsigned count)
        : ReplicatingInfo(labelFormat, key, first, count), list(list) {}
    oslStatus GetNamedList(const NamedList** out) const override;
    DataLink* GetDataLink() const override;

protected:
    const NamedList* list;
};

class ReplicatingStringInfo : public ReplicatingInfo {
public:
    ReplicatingStringInfo(const char* labelFormat, const char* key, int maximum, int first,
                          unsigned count, int filter)
        : ReplicatingInfo(labelFormat, key, first, count), maximum(maximum), filter(filter) {}
    oslStatus GetNumber(int* value) const override;
    oslStatus GetFilterType(int* value) const override;

protected:
    int maximum;
    int filter;
};

// Custom characters: a character code edited in hex.
class CustomCharInfo : public ReplicatingInfo {
public:
    CustomCharInfo(const char* key, int first, unsigned count)
        : ReplicatingInfo("x", key, first, count) {}
    DataLink* GetDataLink() const override;
};

// Bit-field rows (no menu of this system has them): the row's number is a
// value the key must equal, or, as a bit field, bits of the key's value.
class BinaryInfo : public DataInfo {
public:
    BinaryInfo(const char* label, const char* key, int value)
        : DataInfo(label, key), value(value) {}
    oslStatus GetNumber(int* out) const override;
    DataLink* GetDataLink() const override;

protected:
    int value;
};

class BitfieldInfo : public BinaryInfo {
public:
    using BinaryInfo::BinaryInfo;
    DataLink* GetDataLink() const override;
};

class BitfieldSubmenuInfo : public DataSubmenuInfo {
public:
    BitfieldSubmenuInfo(const char* label, const char* key, Menu* menu, int bit, const char* prefix)
        : DataSubmenuInfo(label, key, menu, prefix), bit(bit) {}
    oslStatus GetNumber(int* out) const override;
    DataLink* GetDataLink() const override;

protected:
    int bit;
};

// A menu: its items in row order (not owned), the security level below
// which it cannot be opened, and its title (none: the label of the row
// that opened it). Rows are laid out item by item.
class Menu {
public:
    Menu(MenuItemInfo* const* items, uint32_t count, uint32_t minimumLevel, const char* title)
        : items(items), count(count), minimumLevel(minimumLevel), title(title) {}
    virtual ~Menu() = default;

    // Fills the PMenu's rows: 9 without items, CountRows' error, 2 out of
    // memory, else FillRows.
    virtual oslStatus BuildRows(uint32_t level, const char* prefix, PMenu* pmenu);
    // 4 without items or visible rows, 15 below the minimum level.
    virtual oslStatus CountRows(uint32_t level, uint32_t* rows);
    virtual oslStatus FillRows(uint32_t rows, uint32_t level, const char* prefix, PMenu* pmenu);

    const char* GetTitle() const { return title; }
    uint32_t GetMinimumLevel() const { return minimumLevel; }
    uint32_t GetItemCount() const { return count; }
    MenuItemInfo* GetItem(uint32_t index) const { return index < count ? items[index] : nullptr; }

protected:
    MenuItemInfo* const* items;
    uint32_t count;
    uint32_t minimumLevel;
    const char* title;
};

// Rows laid out replica by replica: every visible item's first replica,
// then every second replica, and so on. The minimum level is not applied.
class IterativeMenu : public Menu {
public:
    using Menu::Menu;
    oslStatus CountRows(uint32_t level, uint32_t* rows) override;
    oslStatus FillRows(uint32_t rows, uint32_t level, const char* prefix, PMenu* pmenu) override;
    // The largest replica count of the visible items.
    virtual uint32_t GetIterationCount(uint32_t level);
};

// An iterative menu whose iteration count is the unsigned value of a key
// (0 when it cannot be read).
class SettingsMenu : public IterativeMenu {
public:
    SettingsMenu(MenuItemInfo* const* items, uint32_t count, uint32_t minimumLevel,
                 const char* title, const char* countKey)
        : IterativeMenu(items, count, minimumLevel, title), countKey(countKey) {}
    uint32_t GetIterationCount(uint32_t level) override;

protected:
    const char* countKey;
};
