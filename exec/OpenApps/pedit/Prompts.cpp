/*
 * Asks the operator for a yes or no, or for a password, in a small pop-up window. Each prompt
 * opens the window, loops on NextInput until an input settles the matter, and destroys the window
 * before it returns, since both use the same window id. Key 0, which NextInput also returns when
 * the screen is gone, ends either loop.
 */
#include "OpenApps/pedit/Prompts.h"

#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <cstring>

namespace {

constexpr uint16_t KEY_ESCAPE = 27;

// The prompt's window at column 2, row 2, cleared and active; false when it
// cannot be made.
bool OpenPrompt(int columns, int rows, const char* title) {
    if (!createpopup(columns, rows, PEDIT_PROMPT_WINDOW, title)) return false;
    // The window already exists at this point, so a failure to show it has to destroy it.
    if (!showwindowat(PEDIT_PROMPT_WINDOW, 2, 2)) {
        destroywindow(PEDIT_PROMPT_WINDOW);
        return false;
    }
    clearwin();
    return true;
}

// The next key or event of the calling task's screen; a wake-up without
// input (-1) is not an answer.
uint16_t NextInput() {
    for (;;) {
        int c = getinput();
        if (c >= 0) return uint16_t(c);
        if (!getscreen()) return 0; // no screen: nobody can answer
    }
}

bool IsAsciiAlnum(uint16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool pedit_askYesNo(const char* question, bool* cancelled) {
    if (cancelled) *cancelled = false;
    static const char suffix[] = " (y/n)";
    const int length = question ? int(strlen(question)) : 0;
    int columns = length + int(sizeof suffix - 1) + 3;
    if (columns > 255) columns = 255;
    bool opened = OpenPrompt(columns, 3, nullptr);
    if (opened) {
        putxystr(1, 1, question ? question : "");
        putstr(suffix);
    }
    bool yes = false;
    for (bool decided = false; !decided;) {
        switch (NextInput()) {
        case 'Y':
        case 'y':
            yes = decided = true;
            break;
        case 'N':
        case 'n':
        case 0:
            decided = true;
            break;
        case KEY_ESCAPE:
        case KEY_TAP_OUTSIDE:
            if (cancelled) *cancelled = true;
            decided = true;
            break;
        case KEY_TAP_CELL: {
            int32_t column = 0, row = 0;
            lasteventparams(&column, &row);
            // The question starts in column 1. For "Save?" with its length of 5, the suffix fills
            // columns 6 to 11, with the y in column 8 and the n in column 10. A tap on another
            // cell leaves the prompt waiting.
            if (column == length + 3)
                yes = decided = true;
            else if (column == length + 5)
                decided = true;
            break;
        }
        default:
            break;
        }
    }
    if (opened) destroywindow(PEDIT_PROMPT_WINDOW);
    return yes;
}

oslStatus pedit_passwordPrompt(char* buffer) {
    if (!buffer) return OSL_BAD_PARAMETER;
    buffer[0] = '\0';
    if (!OpenPrompt(14, 3, "Password")) return OSL_NO_MEMORY;
    putxystr(1, 1, "......");
    movecursor(1, 1);
    scr_SetSecretInput(true);
    int n = 0;
    oslStatus result = OSL_OK;
    // The loop ends through done and not by a return, so that secret input is switched off and the
    // window destroyed on every way out.
    for (bool done = false; !done;) {
        uint16_t key = NextInput();
        switch (key) {
        case KEY_ENTER:
            buffer[n] = '\0';
            done = true;
            break;
        case KEY_ESCAPE:
        case KEY_TAP_OUTSIDE:
            result = OSL_NOT_FOUND;
            done = true;
            break;
        case 0:
            result = OSL_TIMED_OUT;
            done = true;
            break;
        case KEY_DELETE:
            if (n > 0) {
                // The character at index n stands in column n + 1. Deleting the third one sets n
                // to 2 and puts both the dot and the cursor back in column 3.
                --n;
                putxystr(n + 1, 1, ".");
                movecursor(n + 1, 1);
            }
            break;
        default:
            // A seventh character is dropped without an echo, which keeps n at 6 or less and
            // leaves the last of the seven bytes for the terminator.
            if (IsAsciiAlnum(key) && n < PEDIT_PASSWORD_MAX) {
                buffer[n++] = char(key);
                putch('*');
            }
            break;
        }
    }
    if (result != OSL_OK) memset(buffer, 0, PEDIT_PASSWORD_MAX + 1);
    scr_SetSecretInput(false);
    destroywindow(PEDIT_PROMPT_WINDOW);
    return result;
}
