// The pop-up toolbar: an on-screen keypad for the special keys a terminal's
// keyboard lacks (function keys, macros, cursor and pan keys, the
// block-mode terminal's keys and the system keys).
//
// Its screen "Tbar" (38 x 8) is a system view that pops up alone when its
// hot key 0xE07F arrives (a tap on the product name in the status region).
// The main menu (page 6) stays at the left; the page it opens (1-5) is
// drawn to its right. A tap on a label, or its marked character typed,
// picks a key: the toolbar hides itself, so that the key reaches the view
// that was in front, and sends the key through the keyboard manager as the
// software's own (map flag clear).
#pragma once

#include "osl/oslThread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class KeyboardMgr;
struct ScreenRecord;

struct ToolbarEntry {
    char label[16];  // the character between '<' and '>' is the one to type
    int32_t row;     // 1-based, on the toolbar screen
    int32_t column;
    int32_t page;    // 6 the main menu, 1-5 its pages
    int32_t select;  // the selecting key; 0xE082 for rows that are only tapped
    uint16_t sends;  // for a main-menu row: the page it shows (0: hides)
};

class PopUpToolbar : public oslThread {
public:
    enum { ROWS = 86, MAIN_PAGE = 6 };

    // The one toolbar, made on the first call (null when it cannot be made).
    static PopUpToolbar* Instance();
    ~PopUpToolbar() override;

    oslStatus Start() override;
    // Stops the thread: the hot key wakes its key wait.
    oslStatus End() override;
    int Main() override;

    // The page shown beside the main menu (0: none).
    int CurrentPage() const { return currentPage.load(); }
    static const ToolbarEntry* Table();

private:
    PopUpToolbar();
    // The row picked by a tap at (column, row) or by a typed key; none.
    const ToolbarEntry* Tapped(int column, int row) const;
    const ToolbarEntry* Typed(int key) const;
    void Choose(const ToolbarEntry* entry);
    void DrawPage(int page);
    void ClearPage(int page);
    void ShowPage(int page);
    void Hide();

    std::atomic<bool> stop{false};
    std::atomic<int> currentPage{6};
    std::mutex screenLock; // the screen against End
    ScreenRecord* screen = nullptr;
    KeyboardMgr* keyboard = nullptr;
};
