/*
 * Lays configured characters out as a grid of cells and runs the thread whose pop-up screen lets
 * the operator pick one. PickerGrid holds only positions and moves, so drawing, arrow keys and
 * taps work from the same entries. The configuration is read on construction; Main builds the grid
 * from it, draws it once and handles keys until the stop flag is set. Sending or cancelling only
 * puts the view away: the thread, its screen and the selection stay for the next call.
 */
#include "OpenApps/apps/CustomCharacters.h"

#include "text/uniTable.h"
#include "view/HotKeys.h"
#include "view/KeyboardMgr.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kHelp[3] = {
    "Select item with arrow keys.",
    "Press ENTER when done.",
    "Press ESC to cancel.",
};

constexpr int kCellStep = 3; // screen columns from one entry to the next

} // namespace

PickerGrid::PickerGrid(const std::vector<char16_t>& characters, int gridColumns) {
    int n = std::min(int(characters.size()), int(MAX_ENTRIES));
    columns = std::max(1, std::min(gridColumns, n));
    rows = (n + columns - 1) / columns;
    width = 0;
    for (const char* line : kHelp)
        width = std::max(width, int(std::strlen(line)));
    // With 6 columns the grid asks for 27 and the longest help line, 28, decides; 7 columns ask
    // for 32 and widen the screen.
    width = std::max(width, 5 * columns - 3);
    // Centres the grid: 5 columns in a width of 28 give (28 - 15 + 1) / 2 + 1 = 8, so entries
    // start at columns 8, 11, 14, 17 and 20.
    int firstColumn = (width - kCellStep * columns + 1) / 2 + 1;
    for (int i = 0; i < n; ++i) {
        char16_t c = characters[size_t(i)];
        int column = firstColumn + kCellStep * (i % columns);
        if (uni_CombiningClass(c) != 0) ++column; // drawn after a space
        entries.push_back({c, FIRST_ROW + i / columns, column});
    }
}

int PickerGrid::Move(int i, uint16_t key) const {
    int n = Count();
    if (n == 0) return 0;
    switch (key) {
    case KEY_LEFT: return i > 0 ? i - 1 : n - 1;
    case KEY_RIGHT: return i + 1 < n ? i + 1 : 0;
    case KEY_UP: {
        if (i >= columns) return i - columns;
        // From the top row the move goes to the foot of the column to the left, from entry 0 to
        // the grid's last cell. That cell may be empty: with 7 entries in 5 columns, entry 0 gives
        // cell 9, so the move ends one row higher at 4.
        int cell = i > 0 ? (rows - 1) * columns + (i - 1) : rows * columns - 1;
        return cell < n ? cell : cell - columns;
    }
    case KEY_DOWN: {
        if (i + columns < n) return i + columns;
        // At the foot of a column the move goes to the top of the next: with 7 entries in 5
        // columns, 6 leads to 2, and 4 wraps to 0.
        int next = i % columns + 1;
        return next < columns ? next : 0;
    }
    default: return i;
    }
}

int PickerGrid::At(int column, int row) const {
    for (int i = 0; i < Count(); ++i) {
        const Entry& e = entries[size_t(i)];
        bool mark = uni_CombiningClass(e.character) != 0;
        if (e.row == row && (e.column == column || (mark && e.column - 1 == column))) return i;
    }
    return -1;
}

std::vector<char16_t> CustomCharacters::ReadCharacters() {
    std::vector<char16_t> found;
    for (int i = 0; i < PickerGrid::MAX_ENTRIES; ++i) {
        char key[40];
        std::snprintf(key, sizeof key, "viewmgr.customchar.%d", i);
        uint32_t value = 0;
        // The first setting that cannot be read ends the list, so numbering must have no gaps; an
        // unusable value is merely skipped.
        if (win_ReadSetting(key, &value) != OSL_OK) break;
        if (value == 0 || value > 0xFFFF) continue;
        found.push_back(char16_t(value));
    }
    return found;
}

int CustomCharacters::ReadFontSize() {
    uint32_t value = 1;
    if (win_ReadSetting("viewmgr.customchar.fontsize", &value) != OSL_OK) value = 1;
    return int(value);
}

void CustomCharacters::Draw(const PickerGrid& grid) {
    for (int row = 0; row < 3; ++row)
        putxystr(1, row + 1, kHelp[row]);
    for (int i = 0; i < grid.Count(); ++i) {
        const PickerGrid::Entry& e = grid.At(i);
        bool mark = uni_CombiningClass(e.character) != 0;
        // The mark needs a base to combine with, so a space goes one cell to the left of the
        // entry's own column.
        movecursor(mark ? e.column - 1 : e.column, e.row);
        if (mark) scr_putwch(nullptr, u' ');
        scr_putwch(nullptr, e.character);
    }
}

CustomCharacters* CustomCharacters::Instance(int columns) {
    // Made once: if the allocation fails, later calls return null too.
    static CustomCharacters* const picker = new (std::nothrow) CustomCharacters(columns);
    return picker;
}

CustomCharacters::CustomCharacters(int columns)
    : AppThread("Custom Characters"),
      characters(ReadCharacters()),
      gridColumns(columns),
      fontSize(ReadFontSize()) {}

CustomCharacters::~CustomCharacters() {
    if (control != nullptr && control->IsRunning()) End();
}

oslStatus CustomCharacters::Start() {
    // Main uses entry 0 without a check, so its thread must not run with an empty list.
    if (characters.empty()) return OSL_OK; // nothing to pick: the hot key does nothing
    return AppThread::Start();
}

oslStatus CustomCharacters::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_OK;
    return AppThread::End();
}

oslStatus CustomCharacters::Wake() {
    return WakeWithKey(KEY_CUSTOM_CHAR);
}

int CustomCharacters::Main() {
    PickerGrid grid(characters, gridColumns);
    if (makescreen(grid.Width(), grid.Rows(), "Char", "") != 0) {
        SetReady(nullptr);
        return 1;
    }
    settextbits1(0);
    settextbits2(0);
    scr_ViewAdd("", fontSize, nullptr);
    scr_ViewSetKind(0x20);
    Draw(grid);
    int selected = 0;
    movecursor(grid.At(0).column, grid.At(0).row);
    HotKeyMap* hotKeys = HotKeyMap::Instance();
    if (hotKeys != nullptr) hotKeys->Add(KEY_CUSTOM_CHAR, getscreen());
    SetReady(getscreen());
    while (!stop) {
        int key = getinput();
        // Tested before the key is looked at, so that the key sent by Wake is not taken for a
        // cancel.
        if (stop) break;
        bool send = false;
        switch (key) {
        case KEY_ENTER: send = true; break;
        case 27:
        case KEY_DELETE:
        case KEY_CUSTOM_CHAR:
        case KEY_CLEAR_FIELD: scr_ViewSolo(); break;
        case KEY_TAP_CELL: {
            int32_t column = 0, row = 0;
            lasteventparams(&column, &row);
            int tapped = grid.At(column, row);
            if (tapped < 0) break;
            // A tap on another entry only selects it; a tap on the selected one sends it. Entry 0
            // is selected at the start.
            send = tapped == selected;
            selected = tapped;
            break;
        }
        default: selected = grid.Move(selected, uint16_t(key)); break;
        }
        movecursor(grid.At(selected).column, grid.At(selected).row);
        if (send) {
            scr_ViewSolo(); // the application underneath comes back first
            oslStatus st = OSL_OK;
            if (KeyboardMgr* keyboard = KeyboardMgr::Instance(&st))
                keyboard->SendKey(grid.At(selected).character, 0);
        }
    }
    ClearReady();
    // The hot key is registered for this screen, so it goes while getscreen() still names it.
    if (hotKeys != nullptr) hotKeys->Remove(getscreen());
    scr_ViewRemove();
    scr_Destroy();
    return 0;
}
