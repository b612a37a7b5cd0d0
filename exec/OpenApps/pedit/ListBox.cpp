/*
 * Runs a vertical column of editable rows. Add stacks the items downwards, Draw paints them and
 * focuses the current one, and HandleKey moves the focus or hands the key to the current item. The
 * focus leaves an item through Release, which lets the item finish its edit and can veto the move,
 * so key handling stops there when a change is refused.
 */
#include "OpenApps/pedit/ListBox.h"

#include "win/input.h"
#include "win/keycodes.h"
#include "win/textOutput.h"
#include "win/winStatus.h"

#include <new>

void ListBoxItem::Focus() {
    // Drops a waiting change as well as the edit mark, so TakeChange has to collect it before the
    // item takes the focus again.
    ClearChange();
}

void ListBoxItem::Unfocus() {
    changed = modified;
}

oslStatus ListBoxItem::HandleKey(uint16_t) {
    return OSL_BAD_PARAMETER;
}

void ListBoxItem::SetPosition(int c, int r) {
    column = c;
    row = r;
}

oslStatus ListBoxItem::InsertChar(char16_t) {
    return OSL_BAD_PARAMETER;
}

void ListBoxItem::EraseArea() {
    movecursor(column, row);
    if (width > 0) scr_putwchn(nullptr, u' ', width);
    movecursor(column, row);
}

bool ListBoxItem::TakeChange() {
    if (!changed) return false;
    ClearChange();
    return true;
}

void listbox_paintField(ListBoxItem* item, bool selected) {
    if (!item) return;
    for (int i = 0; i < item->GetWidth(); ++i)
        setxyattr(item->GetColumn() + i, item->GetRow(),
                  selected ? PEDIT_ATTR_SELECTED : PEDIT_ATTR_NORMAL);
}

void pedit_putUnits(int column, int row, const char16_t* units, int count) {
    movecursor(column, row);
    if (units && count > 0) scr_putwchs(nullptr, units, count);
}

void pedit_putText(int column, int row, const char* text, int count) {
    movecursor(column, row);
    // In the screen's character set; a byte it cannot show is taken as
    // its own code.
    for (int i = 0; text && i < count; ++i)
        if (putch(uint8_t(text[i])) != WIN_OK) scr_putwch(nullptr, char16_t(uint8_t(text[i])));
}

// ---- ListBox ---------------------------------------------------------------

ListBox::ListBox(int c, int r, oslStatus* status) : column(c), row(r) {
    items = new (std::nothrow) oslList;
    if (status) *status = items ? OSL_OK : OSL_NO_MEMORY;
}

ListBox::~ListBox() {
    delete items;
}

oslStatus ListBox::Add(ListBoxItem* item) {
    if (!item || !items) return OSL_BAD_PARAMETER;
    if (count >= PEDIT_MAX_ROWS) return OSL_REACHED_LIMIT;
    // With the list at row 3, the third item (count still 2) lands on row 5.
    item->SetPosition(column, row + count);
    if (item->GetWidth() > widest) widest = item->GetWidth();
    items->Append(item);
    // Each Add puts the focus back on the first item, so SetCurrent has to come after the last
    // Add.
    current = static_cast<ListBoxItem*>(items->Head());
    ++count;
    return OSL_OK;
}

ListBoxItem* ListBox::GetItem(int index) const {
    // The list is circular, so a walk past the end would come round to the first item; this range
    // check is what yields null.
    if (!items || index < 0 || index >= count) return nullptr;
    oslListItem* item = items->Head();
    for (int i = 0; i < index; ++i)
        item = item->Next();
    return static_cast<ListBoxItem*>(item);
}

int ListBox::GetCurrentIndex() const {
    for (int i = 0; i < count; ++i)
        if (GetItem(i) == current) return i;
    return -1;
}

void ListBox::SetCurrent(int index) {
    if (ListBoxItem* item = GetItem(index)) current = item;
}

void ListBox::Draw() {
    for (int i = 0; i < count; ++i)
        GetItem(i)->Draw();
    if (current) current->Focus();
}

oslStatus ListBox::Release() {
    if (!current) return OSL_OK;
    // Unfocus comes first because it is the step that tries to apply the change; TakeRefusal then
    // reports and clears its outcome.
    current->Unfocus();
    oslStatus refused = current->TakeRefusal();
    if (refused != OSL_OK) current->Focus();
    return refused;
}

oslStatus ListBox::FinishEdit() {
    oslStatus refused = Release();
    if (refused == OSL_OK && current) current->Focus();
    return refused;
}

oslStatus ListBox::HandleKey(uint16_t key, bool* activate) {
    if (activate) *activate = false;
    if (!current) return OSL_BAD_DATA;
    switch (key) {
    case KEY_UP:
    case KEY_DOWN: {
        if (oslStatus refused = Release()) return refused;
        // The list is circular: the neighbours of the ends are the ends.
        oslListItem* next = key == KEY_UP ? current->Prev() : current->Next();
        current = static_cast<ListBoxItem*>(next);
        current->Focus();
        return OSL_OK;
    }
    case KEY_TAP_CELL: {
        int32_t tapColumn = 0, tapRow = 0;
        lasteventparams(&tapColumn, &tapRow);
        if (tapRow != current->GetRow()) {
            if (oslStatus refused = Release()) return refused;
            // With the list at row 3, a tap on row 5 selects index 2. A tap on row 1 gives -1 and
            // no item, so the old one stays current and gets back the focus that Release took.
            if (ListBoxItem* item = GetItem(tapRow - row)) current = item;
            current->Focus();
            return OSL_OK;
        }
        oslStatus st = current->HandleKey(key);
        // A tap the item does not take is no error here: it becomes *activate, and the caller sees
        // OSL_OK.
        if (st != OSL_OK && activate) *activate = true;
        return OSL_OK;
    }
    default:
        return current->HandleKey(key);
    }
}
