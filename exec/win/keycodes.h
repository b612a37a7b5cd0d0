// The key-code space.
//
// Every keystroke, soft-key tap and device event that travels between the
// key translator, the keyboard manager, the presentation manager, the
// screens' input queues and the applications is one 16-bit key code.
// Characters stand for themselves (their UCS-2 value); everything else lies
// in the private-use block from 0xE000 to 0xE0A0. The values are shared
// data: the key-map file names them by number, the block-mode terminal
// reports them to its host relative to 0xE000, and every application
// switches on them, so none of them may change.
//
// It lives in the window library, the lowest that uses it (the screens'
// input queues); the header is constants and inline helpers only.
#pragma once

#include <cstdint>

// --- Characters the keyboard produces as codes --------------------------

constexpr uint16_t KEY_ENTER = 13;    // keyboard Enter, toolbar "Enter", the "Enter" indicator
constexpr uint16_t KEY_DELETE = 0x7F; // keyboard Backspace and Delete

// --- The special block --------------------------------------------------

constexpr uint16_t KEY_SPECIAL_FIRST = 0xE000;
constexpr uint16_t KEY_SPECIAL_LAST = 0xE0A0;

// The block-mode terminal's own pseudo-key; also its host key number 0.
constexpr uint16_t KEY_BLOCK_PSEUDO = 0xE000;

// Function keys F1-F30: F1 is 0xE001, Fn is 0xE000 + n. F1-F10 come from
// F1-F10, F11-F20 from Shift+F1 to Shift+F10 (the PC's F11 and F12 too),
// F21-F30 from Ctrl+F1 to Ctrl+F10; soft-key label i (0-based) of the status
// region sends F1 + i.
constexpr uint16_t KEY_F1 = 0xE001;
constexpr uint16_t KEY_F2 = 0xE002;
constexpr uint16_t KEY_F3 = 0xE003;
constexpr uint16_t KEY_F4 = 0xE004;
constexpr uint16_t KEY_F5 = 0xE005;
constexpr uint16_t KEY_F6 = 0xE006;
constexpr uint16_t KEY_F7 = 0xE007;
constexpr uint16_t KEY_F8 = 0xE008;
constexpr uint16_t KEY_F9 = 0xE009;
constexpr uint16_t KEY_F10 = 0xE00A;
constexpr uint16_t KEY_F11 = 0xE00B;
constexpr uint16_t KEY_F12 = 0xE00C;
constexpr uint16_t KEY_F20 = 0xE014;
constexpr uint16_t KEY_F21 = 0xE015;
constexpr uint16_t KEY_F30 = 0xE01E;
constexpr int KEY_FUNCTION_COUNT = 30;

// Block-mode host keys as the terminal reports them (host key numbers
// 0x30-0x3F). 0xE037 is not assigned.
constexpr uint16_t KEY_HOST_HRESET = 0xE030;  // "H.Reset"
constexpr uint16_t KEY_HOST_SESSION = 0xE031; // "Session"
constexpr uint16_t KEY_HOST_TREQ = 0xE032;    // "T. Req."
constexpr uint16_t KEY_HOST_CLEAR = 0xE033;   // "Clear"
constexpr uint16_t KEY_HOST_PA3 = 0xE034;     // "P.A.3"
constexpr uint16_t KEY_HOST_PA2 = 0xE035;     // "P.A.2"
constexpr uint16_t KEY_HOST_PA1 = 0xE036;     // "P.A.1"
constexpr uint16_t KEY_HOST_UNASSIGNED = 0xE037;
constexpr uint16_t KEY_HOST_RBS = 0xE038;      // "R.B.S."
constexpr uint16_t KEY_HOST_PRINT = 0xE039;    // "Print"
constexpr uint16_t KEY_HOST_HELP = 0xE03A;     // "Help"
constexpr uint16_t KEY_HOST_ROLLDOWN = 0xE03B; // "Rolldown"
constexpr uint16_t KEY_HOST_ROLLUP = 0xE03C;   // "Rollup"
constexpr uint16_t KEY_HOST_SYSREQ = 0xE03D;   // "Sys.Req."
constexpr uint16_t KEY_HOST_ATTN = 0xE03E;     // "Attn."
constexpr uint16_t KEY_HOST_RESET = 0xE03F;    // "Reset"
constexpr uint16_t KEY_HOST_LAST = 0xE03F;

// System keys of the presentation manager.
constexpr uint16_t KEY_DISPLAY_MENU = 0xE041;   // Shift/Ctrl+Enter, menu, toolbar; also "no key"
constexpr uint16_t KEY_VIEW_MODE = 0xE042;      // Shift+Ctrl+V, menu, toolbar
constexpr uint16_t KEY_BLOCK_REJECTED = 0xE043; // the block-mode terminal's refused key
constexpr uint16_t KEY_PREV_SCREEN = 0xE044;    // Shift+Ctrl+Left
constexpr uint16_t KEY_NEXT_SCREEN = 0xE045;    // Shift+Ctrl+Right
constexpr uint16_t KEY_PANE_VIEW = 0xE046;      // only through the key-map file
constexpr uint16_t KEY_SPLIT = 0xE047;          // Shift+Ctrl+Down: split / single view
constexpr uint16_t KEY_CUSTOM_CHAR = 0xE048;    // Shift+Ctrl+A: custom-character picker
constexpr uint16_t KEY_EDITOR_PREFIX = 0xE049;  // Shift+Ctrl+L: next key inserted raw

// In a key string given to the screen library: the next two 16-bit words
// hold a 4-character screen id, and the keys after them go to that screen.
constexpr uint16_t KEY_REDIRECT = 0xE04A;

constexpr uint16_t KEY_PAN_LEFT = 0xE04B;  // Ctrl+Left
constexpr uint16_t KEY_PAN_RIGHT = 0xE04C; // Ctrl+Right
constexpr uint16_t KEY_PAN_UP = 0xE04D;    // Ctrl+Up
constexpr uint16_t KEY_PAN_DOWN = 0xE04E;  // Ctrl+Down

// Put into the status screen's queue to stop its touch thread.
constexpr uint16_t KEY_TOUCH_STOP = 0xE053;

// Macros M1-M12: Mn is 0xE055 + n. Ctrl+1..Ctrl+9 give M1-M9, Ctrl+0 M10;
// M11 and M12 only through the key-map file.
constexpr uint16_t KEY_M1 = 0xE056;
constexpr uint16_t KEY_M10 = 0xE05F;
constexpr uint16_t KEY_M12 = 0xE061;
constexpr int KEY_MACRO_COUNT = 12;

// Cursor keys.
constexpr uint16_t KEY_LEFT = 0xE073;
constexpr uint16_t KEY_RIGHT = 0xE074;
constexpr uint16_t KEY_UP = 0xE075;
constexpr uint16_t KEY_DOWN = 0xE076;
constexpr uint16_t KEY_SHIFT_LEFT = 0xE077;
constexpr uint16_t KEY_SHIFT_RIGHT = 0xE078;
constexpr uint16_t KEY_SHIFT_UP = 0xE079;
constexpr uint16_t KEY_SHIFT_DOWN = 0xE07A;

constexpr uint16_t KEY_CLEAR_FIELD = 0xE07B; // Shift+Backspace, Shift+Delete
constexpr uint16_t KEY_CALCULATOR = 0xE07D;  // Shift+Ctrl+C
constexpr uint16_t KEY_MAP_TOGGLE = 0xE07E; // Shift+Ctrl+M; the keyboard manager's, never delivered
constexpr uint16_t KEY_TOOLBAR = 0xE07F;    // tap on the product name; the toolbar's stop

// Queue events. A screen's input queue holds each as its code followed by
// six 16-bit parameter words; for the two taps the first two words are
// the column and the row.
constexpr uint16_t KEY_NO_INPUT = 0xE080;    // the non-blocking take found the queue empty
constexpr uint16_t KEY_TAP_CELL = 0xE082;    // tap on a text cell: column, row
constexpr uint16_t KEY_DATA = 0xE083;        // data event (scanned data)
constexpr uint16_t KEY_DATA_REF = 0xE084;    // data event of the second kind
constexpr uint16_t KEY_TAP_OUTSIDE = 0xE085; // tap beyond the text: column, row
constexpr uint16_t KEY_EVENT_FIRST = 0xE082;
constexpr uint16_t KEY_EVENT_LAST = 0xE085;
constexpr int KEY_EVENT_PARAMS = 6;

constexpr uint16_t KEY_ANSI_PASSWORD = 0xE087; // Shift+Ctrl+P

// The toolbar's block-mode keys, in this order: "Reset", "Attn.",
// "Sys.Req.", "Rollup", "Rolldown", "Help", "Print", "R.B.S.", "P.A.1",
// "P.A.2", "P.A.3", "Clear", "T. Req.", "Session", "H.Reset". The terminal
// turns them into its host keys 0xE03F down to 0xE030 (0xE037 skipped).
constexpr uint16_t KEY_BLOCK_RESET = 0xE088;
constexpr uint16_t KEY_BLOCK_HRESET = 0xE096;

// Block-mode field editing.
constexpr uint16_t KEY_FIELD_ADVANCE = 0xE097;   // "Fld.Adv.", PgDn
constexpr uint16_t KEY_FIELD_BACKSPACE = 0xE098; // "Fld.Bksp", PgUp
constexpr uint16_t KEY_FIELD_EXIT = 0xE099;      // "Fld.Exit", End
constexpr uint16_t KEY_FIELD_MINUS = 0xE09A;     // "Field - "
constexpr uint16_t KEY_HOME = 0xE09B;            // "Home", Home
constexpr uint16_t KEY_NEWLINE = 0xE09C;         // "Newline"
constexpr uint16_t KEY_ERASE_INPUT = 0xE09D;     // "Erase In"

constexpr uint16_t KEY_EDITOR_REFRESH = 0xE09E; // the parameter editor, to its own queue

// --- Ranges and arithmetic ----------------------------------------------

// Fn for n = 1-30.
constexpr uint16_t key_Function(int n) {
    return uint16_t(KEY_F1 + n - 1);
}
// Macro n (1-12).
constexpr uint16_t key_Macro(int n) {
    return uint16_t(0xE055 + n);
}
// 1-12 for a macro key, else 0.
constexpr int key_MacroNumber(uint16_t key) {
    return key >= KEY_M1 && key <= KEY_M12 ? key - 0xE055 : 0;
}

// A special key for both terminals: inside 0xE000-0xE09F. Codes outside it
// other than 13 and 0x7F are characters.
constexpr bool key_IsSpecial(uint16_t key) {
    return key >= 0xE000 && key <= 0xE09F;
}

// A block-mode host key number (0-63) is the code less 0xE000.
constexpr bool key_IsHostKey(uint16_t key) {
    return key >= 0xE000 && key <= KEY_HOST_LAST;
}
constexpr int key_HostKeyNumber(uint16_t key) {
    return key - 0xE000;
}

// A queue event followed by its six parameter words.
constexpr bool key_IsEvent(uint16_t key) {
    return key >= KEY_EVENT_FIRST && key <= KEY_EVENT_LAST;
}

// The host key of a toolbar block-mode key: 0xE088 "Reset" gives 0xE03F,
// each later one the next lower host key, skipping the unassigned 0xE037.
// 0 for any other code.
constexpr uint16_t key_BlockHostKey(uint16_t key) {
    if (key < KEY_BLOCK_RESET || key > KEY_BLOCK_HRESET) return 0;
    uint16_t host = uint16_t(KEY_HOST_RESET - (key - KEY_BLOCK_RESET));
    return host <= KEY_HOST_UNASSIGNED ? uint16_t(host - 1) : host;
}
