// The vertical list box of a menu level and the base of its rows and
// fields. Items draw themselves into the active window of the calling
// task's screen at their position (1-based, inside the window); the list
// moves the focus with the cursor keys and taps and hands other keys to
// the current item.
//
// Used only on the editor's menu thread.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslList.h"

#include <cstdint>

// The display attributes of a focused field and of a plain one.
constexpr uint8_t PEDIT_ATTR_SELECTED = 32;
constexpr uint8_t PEDIT_ATTR_NORMAL = 0;
// The most rows a level can show.
constexpr int PEDIT_MAX_ROWS = 24;
// The submenu mark: this character of the screen's character set.
constexpr int PEDIT_SUBMENU_MARK = 0xAF;

class ListBoxItem : public oslListItem {
public:
    ListBoxItem() = default;
    ~ListBoxItem() override = default;

    virtual void Draw() {}
    // Default: clears both flags.
    virtual void Focus();
    // Default: changed := modified.
    virtual void Unfocus();
    // A status; 3 when the key is not handled.
    virtual oslStatus HandleKey(uint16_t key);
    virtual void SetPosition(int column, int row);
    // A raw character (after the editor prefix); 3 unless a 16-bit text
    // field takes it.
    virtual oslStatus InsertChar(char16_t c);
    // The refusal of a change that the last Unfocus tried to apply (a
    // security level whose password was refused: 15), cleared; 0 when
    // nothing was refused. A refused item keeps the focus.
    virtual oslStatus TakeRefusal() { return OSL_OK; }
    // Whether an edit is under way that a reload must not throw away.
    virtual bool IsEditing() const { return modified; }

    // Cursor to the item, its width blanked.
    void EraseArea();
    // When a finished change waits: clears both flags and returns true.
    bool TakeChange();
    void ClearChange() { modified = changed = false; }
    int GetWidth() const { return width; }
    int GetColumn() const { return column; }
    int GetRow() const { return row; }
    bool IsModified() const { return modified; }
    bool IsChanged() const { return changed; }

protected:
    int column = 1;
    int row = 1;
    int width = 0;
    bool modified = false; // edited since it took the focus
    bool changed = false;  // a finished change waits to be written
};

// The display attribute of every cell of the item's width: selected or not.
void listbox_paintField(ListBoxItem* item, bool selected);

// Helpers of the fields: 8-bit text (in the screen's character set) or
// units at a position of the active window; the cursor ends behind them.
void pedit_putText(int column, int row, const char* text, int count);
void pedit_putUnits(int column, int row, const char16_t* units, int count);

class ListBox {
public:
    // Items start at this position; 2 when the list cannot be made.
    ListBox(int column, int row, oslStatus* status);
    virtual ~ListBox();
    ListBox(const ListBox&) = delete;
    ListBox& operator=(const ListBox&) = delete;

    // Places the item below the others and takes it over; 6 with 24 items
    // (the item stays the caller's).
    oslStatus Add(ListBoxItem* item);
    // Every item, then the focus on the current one.
    void Draw();
    // Up and down move the focus (round), a tap on another row moves it
    // there; a tap on the current row that the row does not take sets
    // *activate. Other keys go to the current item. 9 without items.
    oslStatus HandleKey(uint16_t key, bool* activate);
    // Ends the current item's edit as moving away from it would (a change
    // typed into it is written) and gives it the focus again; a change the
    // item refuses is returned.
    oslStatus FinishEdit();
    int GetCurrentIndex() const;
    void SetCurrent(int index);
    int GetCount() const { return count; }
    int GetWidest() const { return widest; }
    ListBoxItem* GetItem(int index) const;
    ListBoxItem* GetCurrent() const { return current; }

protected:
    // Takes the focus from the current item; when the item refused the
    // change it tried to apply, it takes the focus again and the refusal
    // is returned.
    oslStatus Release();

    oslList* items = nullptr;
    ListBoxItem* current = nullptr;
    int column;
    int row;
    int widest = 0;
    int count = 0;
};
