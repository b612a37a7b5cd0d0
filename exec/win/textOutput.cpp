// Text output on the calling task's screen: characters in the screen's
// character set and in UCS-2, control characters, formatted output.
#include "win/textOutput.h"

#include "lib/oslFormat.h"
#include "win/scrStamp.h"
#include "win/winInternal.h"
#include "win/winServices.h"
#include "win/winStatus.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace {

// Writes text to a screen's active window. Codes in the screen's character set are first turned
// into UCS-2, then control codes act according to the window's textBits2 and the rest goes to
// win_PutChar or win_PutRun; the wide calls pass their codes straight to those two. Each call
// collects the rows it alters in a ChangedRows, stamps them and touches the screen before its
// ScreenChange ends. Calls nest (putxystr holds a change while putstr and putch take their own),
// so the screen's lock must let its holder enter again.
constexpr char16_t kBell = 7;
constexpr char16_t kTab = 9;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kReturn = 13;
constexpr char16_t kDelete = 127;

// The screen's active window, or none.
WindowRecord* Active(ScreenRecord* s) {
    return s != nullptr ? s->active : nullptr;
}

// One character code of the screen's set as UCS-2.
bool ToUcs2(ScreenRecord* s, int c, char16_t* out) {
    // Fails when the set has no converter or the converter yields no whole unit; out is then left
    // unset, so callers must test the result.
    const CharsetEntry& e = s->charset;
    if (e.charset == CS_ID_UCS2) {
        *out = char16_t(c);
        return true;
    }
    if (e.toUcs2 == nullptr) return false;
    uint8_t bytes[2];
    uint16_t n = 0;
    // In a double-byte set, codes 256 to 65279 are split with the high byte first: 0x8140 becomes
    // 0x81, 0x40. Any other code is sent as its low byte alone.
    if (cs_isdoublebyte(e.charset) && c >= 256 && c <= 65279) {
        bytes[n++] = uint8_t(c >> 8);
        bytes[n++] = uint8_t(c);
    } else {
        bytes[n++] = uint8_t(c);
    }
    char16_t units[2] = {0, 0};
    CsBuffer source{e.charset, n, n, bytes};
    // There is room for two units, but only the first is handed back.
    CsBuffer destination{CS_ID_UCS2, sizeof units, 0, reinterpret_cast<uint8_t*>(units)};
    if (e.toUcs2(e.toUcs2Data.get(), &source, &destination, CS_MODE_KEEP) != CS_OK) return false;
    if (destination.length < 2) return false;
    *out = units[0];
    return true;
}

void Tab(WindowRecord* w) {
    // Next multiple of 8, counted from 0: column 3 goes to 8 and column 8 to 16. Only the cursor
    // moves; no cell is written.
    int column = (w->cursorColumn + 8) / 8 * 8;
    // Stops at the last column: in a window 80 wide, column 75 would give 80 and is held at 79.
    if (column > w->innerColumns - 1) column = w->innerColumns - 1;
    w->cursorColumn = column;
}

// Destructive backspace: cursor left, then erase the character there.
void RubOut(WindowRecord* w) {
    // At column 0 nothing is erased, so rubbing out does not reach back into the row above.
    if (w->cursorColumn == 0) return;
    win_cursorleft(w);
    win_delchars(w, 1, false);
}

// putch's handling of one UCS-2 code: control actions whose bit is on,
// everything else written. False when nothing changed that the screen's
// stamp must tell.
bool PutCode(WindowRecord* w, char16_t c, ChangedRows& rows) {
    const uint32_t bits = w->textBits2;
    switch (c) {
    case kBell:
        if (bits & WIN_BITS2_BELL) {
            win_PlaySound(WIN_SOUND_NORMAL);
            // A sound alters no cell and no cursor, so putch skips the stamp and the redraw.
            return false;
        }
        // With its bit off the code leaves the switch and is written as an ordinary character by
        // win_PutChar below; the other control codes do the same.
        break;
    case kTab:
        if (bits & WIN_BITS2_TAB) {
            Tab(w);
            return true;
        }
        break;
    case kLineFeed:
        if (bits & WIN_BITS2_LF) {
            win_LineFeed(w, rows);
            // The return to column 0 has its own bit here and happens only when the line feed
            // itself is acted on.
            if (bits & WIN_BITS2_LFCR) w->cursorColumn = 0;
            return true;
        }
        break;
    case kReturn:
        if (bits & WIN_BITS2_CR) {
            // Already at column 0: nothing moved, so no redraw is asked for.
            if (w->cursorColumn == 0) return false;
            w->cursorColumn = 0;
            return true;
        }
        break;
    case kDelete:
        if (bits & WIN_BITS2_DEL) {
            RubOut(w);
            return true;
        }
        break;
    default:
        break;
    }
    win_PutChar(w, c, rows);
    return true;
}

bool IsControl(char16_t c) {
    // Must list the same codes as the switch in PutsControl. putchs ends a run at these codes
    // only: one missing here would be written as text, and one missing there would be dropped.
    return c == kBell || c == kTab || c == kLineFeed || c == kReturn || c == kDelete;
}

// putchs's handling of a control character: dropped when its bit is off.
void PutsControl(WindowRecord* w, char16_t c, ChangedRows& rows) {
    const uint32_t bits = w->textBits2;
    switch (c) {
    case kBell:
        if (bits & WIN_BITS2_BELL) win_PlaySound(WIN_SOUND_NORMAL);
        break;
    case kTab:
        if (bits & WIN_BITS2_TAB) Tab(w);
        break;
    case kLineFeed:
        if (bits & WIN_BITS2_LF) win_LineFeed(w, rows);
        // Unlike PutCode, this looks at the CR bit and not the LFCR bit to bring the cursor to
        // column 0.
        if (bits & WIN_BITS2_CR) w->cursorColumn = 0;
        break;
    case kReturn:
        if (bits & WIN_BITS2_CR) w->cursorColumn = 0;
        break;
    case kDelete:
        if (bits & WIN_BITS2_DEL) RubOut(w);
        break;
    default:
        break;
    }
}

// The text of putchs in UCS-2: 0 and a new array of *n units, 2 when the
// array cannot be made, 1 when the conversion fails.
int ConvertText(ScreenRecord* s, const char* text, int count, char16_t** out, int* n) {
    const CharsetEntry& e = s->charset;
    // An upper bound in units: one for each byte, or for UCS-2 text one for each two bytes, so an
    // odd last byte is dropped.
    size_t capacity = e.charset == CS_ID_UCS2 ? size_t(count) / 2 : size_t(count);
    char16_t* units = new (std::nothrow) char16_t[capacity + 1];
    if (units == nullptr) {
        win_Print("putchs: failed to allocate %d bytes for a temporary buffer\n",
                  int((capacity + 1) * sizeof(char16_t)));
        return OSL_NO_MEMORY;
    }
    if (e.charset == CS_ID_UCS2) {
        // Copied as bytes because text need not be aligned for char16_t.
        std::memcpy(units, text, capacity * sizeof(char16_t));
        *out = units;
        *n = int(capacity);
        return OSL_OK;
    }
    if (e.toUcs2 == nullptr) {
        delete[] units;
        return OSL_ERROR;
    }
    // In pieces that the 16-bit lengths of a text buffer can carry; a
    // sequence cut at a piece's end starts the next piece.
    constexpr size_t kPiece = 16384;
    size_t in = 0;
    size_t produced = 0;
    while (in < size_t(count)) {
        // With 40000 bytes the pieces are 16384, 16384 and 7232, provided that each is consumed
        // whole.
        size_t piece = size_t(count) - in < kPiece ? size_t(count) - in : kPiece;
        size_t room = (capacity - produced) * sizeof(char16_t);
        // What is left of the array may exceed a 16-bit length, so it is held to the largest even
        // value that fits.
        if (room > 65534) room = 65534;
        CsBuffer source{e.charset, uint16_t(piece), uint16_t(piece),
                        reinterpret_cast<uint8_t*>(const_cast<char*>(text + in))};
        CsBuffer destination{CS_ID_UCS2, uint16_t(room), 0,
                             reinterpret_cast<uint8_t*>(units + produced)};
        int result = e.toUcs2(e.toUcs2Data.get(), &source, &destination, CS_MODE_CONSUME);
        // In this mode source.length comes back as the bytes not yet read. If 1 of 16384 is left,
        // 16383 were consumed and the next piece starts at that one byte.
        size_t consumed = piece - source.length;
        in += consumed;
        produced += destination.length / sizeof(char16_t);
        if (result == CS_OK) continue;
        // A full destination is no failure as long as some input was read, since the next round
        // offers the room again. Without progress the same bytes would be tried forever, so that
        // case fails.
        if (result == CS_NO_MEMORY && consumed > 0) continue;
        // Pieces already converted are thrown away, so putchs writes either the whole text or
        // nothing.
        delete[] units;
        return OSL_ERROR;
    }
    *out = units;
    *n = int(produced);
    return OSL_OK;
}

// The format engine's outputs: the window of the call and its rows.
struct FormatTarget {
    ScreenRecord* screen;
    WindowRecord* window;
    ChangedRows* rows;
};

int PutchOutput(char16_t code, void* object) {
    FormatTarget* t = static_cast<FormatTarget*>(object);
    char16_t u;
    // A code that cannot be converted is skipped and formatting goes on. PutCode's result is not
    // needed, because Format stamps and touches once at the end.
    if (ToUcs2(t->screen, code, &u)) PutCode(t->window, u, *t->rows);
    return 0;
}

int PutwchOutput(char16_t code, void* object) {
    FormatTarget* t = static_cast<FormatTarget*>(object);
    // Takes the code as UCS-2 already and does not look at the control bits.
    win_PutChar(t->window, code, *t->rows);
    return 0;
}

int Format(oslFormatOutput output, bool objectStrings, const char* format, va_list args) {
    ScreenRecord* s = getscreen();
    if (Active(s) == nullptr || format == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    ChangedRows rows(Active(s));
    // The engine hands this target back to the output function for each code, so it must live
    // until osl_vformat returns. One ChangedRows serves the whole call.
    FormatTarget target{s, Active(s), &rows};
    oslFormatCall call{&target, format, false, std::strlen(format), {}, objectStrings, output};
    // A va_list cannot portably be copied by assignment, so the record is built with an empty one
    // and filled here. This copy is ended below; the caller ends its own.
    va_copy(call.args, args);
    int n = osl_vformat(&call);
    va_end(call.args);
    rows.Stamp();
    scr_Touch(s);
    return n;
}

} // namespace

int putch(int c) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    WindowRecord* w = Active(s);
    if (w == nullptr) return WIN_FAILURE;
    char16_t u;
    // A code that cannot be converted fails before anything is written, so the screen is not
    // touched.
    if (!ToUcs2(s, c, &u)) return WIN_FAILURE;
    ChangedRows rows(w);
    // False means there is nothing to redraw, as after a bell; the call still succeeds.
    if (PutCode(w, u, rows)) {
        rows.Stamp();
        scr_Touch(s);
    }
    return WIN_OK;
}

int putchs(const char* text, int count) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = Active(s);
    if (w == nullptr) return OSL_NOT_FOUND;
    // Null or empty text succeeds, but only once a screen and a window have been found.
    if (text == nullptr || count <= 0) return OSL_OK;
    char16_t* units = nullptr;
    int n = 0;
    int status = ConvertText(s, text, count, &units, &n);
    if (status != OSL_OK) return status;
    ChangedRows rows(w);
    // Alternates runs of text with single control codes. For A, B, tab, C the first pass writes AB
    // and handles the tab, i becomes 3, the second pass writes C, and i becomes 5, past n = 4,
    // which ends the loop.
    for (int i = 0; i < n;) {
        int run = i;
        while (run < n && !IsControl(units[run]))
            ++run;
        if (run > i) win_PutRun(w, units + i, run - i, rows);
        // When the run reached the end of the text there is no control code to handle.
        if (run < n) PutsControl(w, units[run], rows);
        i = run + 1;
    }
    delete[] units;
    rows.Stamp();
    scr_Touch(s);
    return OSL_OK;
}

int putstr(const char* text) {
    ScreenRecord* s = getscreen();
    if (Active(s) == nullptr) return WIN_FAILURE;
    if (text == nullptr) return WIN_OK;
    // Held over the whole string: each putch raises and lowers the refresh-inhibit counter itself,
    // but this one keeps it above zero, so the view does not draw a half-written string.
    ScreenChange change(s);
    for (const char* p = text; *p != 0; ++p)
        putch(uint8_t(*p));
    return WIN_OK;
}

int putxystr(int column, int row, const char* text) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    // One change covers the move and the text, so no other task that takes the lock can shift the
    // cursor in between.
    ScreenChange change(s);
    int code = movecursor(column, row);
    // A refused position ends the call before anything is written.
    if (code < 0) return code;
    return putstr(text);
}

int scrprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = Format(&PutchOutput, true, format, args);
    va_end(args);
    return n;
}

int wscrprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = Format(&PutwchOutput, false, format, args);
    va_end(args);
    return n;
}

int scr_putwch(ScreenRecord* screen, char16_t c) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    WindowRecord* w = Active(s);
    if (w == nullptr) return WIN_FAILURE;
    ChangedRows rows(w);
    // Written without a look at the control bits, unlike putch.
    win_PutChar(w, c, rows);
    rows.Stamp();
    scr_Touch(s);
    return WIN_OK;
}

int scr_putwchs(ScreenRecord* screen, const char16_t* text, int n) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    WindowRecord* w = Active(s);
    if (w == nullptr) return OSL_NOT_FOUND;
    ChangedRows rows(w);
    // The rows are stamped and the screen touched even when win_PutRun reports an error; its code
    // is then returned.
    int code = win_PutRun(w, text, n, rows);
    rows.Stamp();
    scr_Touch(s);
    return code;
}

int scr_putwchn(ScreenRecord* screen, char16_t c, int n) {
    ScreenRecord* s = scr_OrCurrent(screen);
    if (s == nullptr) return OSL_NOT_FOUND;
    // Nothing to write is a success, decided before the window is looked at.
    if (n <= 0) return WIN_OK;
    ScreenChange change(s);
    WindowRecord* w = Active(s);
    if (w == nullptr) return OSL_NOT_FOUND;
    // The character is repeated in a small fixed buffer, so no memory has to be allocated for a
    // large n.
    char16_t run[40];
    for (char16_t& u : run)
        u = c;
    ChangedRows rows(w);
    while (n > 0) {
        // Writes in pieces of up to 40: n = 100 gives 40, 40 and 20, all within one change and
        // stamped once.
        int k = n < 40 ? n : 40;
        win_PutRun(w, run, k, rows);
        n -= k;
    }
    rows.Stamp();
    scr_Touch(s);
    return WIN_OK;
}
