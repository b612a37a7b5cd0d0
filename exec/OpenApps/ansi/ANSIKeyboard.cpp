// The keyboard loop, the character terminal's keys and the local echo.
#include "OpenApps/ansi/ANSIKeyboard.h"

#include "OpenApps/ansi/ANSICells.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "text/uniTable.h"
#include "text/unistring.h"
#include "win/ScreenRecord.h"
#include "win/TextLine.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/textOutput.h"

#include <cstring>
#include <new>

namespace {

// One-byte forms of CSI and SS3, sent in place of ESC [ and ESC O when 7-bit controls are off.
constexpr uint8_t CSI8 = 0x9B;
constexpr uint8_t SS3_8 = 0x8F;

struct KeyRow {
    uint16_t first;
    uint16_t last;
    bool ss3;
    // One tail per key of the range.
    const char* const* tails;
};

const char* const kArrows[] = {"D", "C", "A", "B"}; // left, right, up, down
const char* const kF1to4[] = {"P", "Q", "R", "S"};
const char* const kF5to20[] = {"16~", "17~", "18~", "19~", "20~", "21~", "23~", "24~",
                               "25~", "26~", "28~", "29~", "31~", "32~", "33~", "34~"};
const char* const kF21to26[] = {"1~", "2~", "3~", "4~", "5~", "6~"};
const char* const kF27to30[] = {"41~", "42~", "43~", "44~"};

// A tail is picked by key - first without a check of the table's length, so a table must hold one
// entry per key of its range, in key order: 0xE005 to 0xE014 needs the 16 of kF5to20.
const KeyRow kKeys[] = {
    {KEY_LEFT, KEY_DOWN, false, kArrows}, {0xE001, 0xE004, true, kF1to4},
    {0xE005, 0xE014, false, kF5to20},     {0xE015, 0xE01A, false, kF21to26},
    {0xE01B, 0xE01E, false, kF27to30},
};

} // namespace

// Finds the range that holds the key, then writes introducer and tail. Key 0xE006 with 7-bit
// controls is entry 1 of kF5to20 and gives ESC [ 1 7 ~ and the NUL, 6 of the 8 bytes; no tail is
// longer than three characters.
bool ansi_KeySequence(int key, bool sevenBit, bool cursorKeys, char out[ANSI_KEY_SEQUENCE_BYTES]) {
    for (const KeyRow& row : kKeys) {
        if (key < row.first || key > row.last) continue;
        const bool arrow = row.first == KEY_LEFT;
        const bool ss3 = row.ss3 || (arrow && cursorKeys);
        int n = 0;
        if (sevenBit) {
            out[n++] = 0x1B;
            out[n++] = ss3 ? 'O' : '[';
        } else {
            out[n++] = char(ss3 ? SS3_8 : CSI8);
        }
        const char* tail = row.tails[key - row.first];
        const size_t length = std::strlen(tail);
        std::memcpy(out + n, tail, length + 1);
        return true;
    }
    out[0] = 0;
    return false;
}

ANSIKeyboard* ansi_NewKeyboard() {
    return new (std::nothrow) ANSITermKeyboard;
}

// --- The loop -------------------------------------------------------------------

namespace {

// Clears the drawing pointer when the thread unwinds out of Run.
struct DrawScope {
    ANSIInterp*& slot;
    DrawScope(ANSIInterp*& s, ANSIInterp* d) : slot(s) { slot = d; }
    ~DrawScope() { slot = nullptr; }
};

} // namespace

void ANSITermKeyboard::Run(ANSITerm& t) {
    term = &t;
    // A screen made anew does not know that a password is being typed.
    if (t.PasswordEcho()) t.SetPasswordEcho(true);
    ANSIInterp interp(t);
    interp.Reset();
    // Declared after interp and so destroyed before it: draw is cleared while the interpreter
    // still exists.
    DrawScope scope(draw, &interp);
    for (;;) {
        const int key = getnextch();
        kbd_go(key);
        interp.Flush();
    }
}

// Scanned data arrives as 0xE041, its characters, 0xE042.
int ANSITermKeyboard::getnextch() {
    // A scan of "AB" comes out as KEY_DISPLAY_MENU, A, B, KEY_VIEW_MODE. playing is already false
    // when the closing key is returned, which Refuse allows for.
    if (playing) {
        if (playbackAt < playback.size()) return playback[playbackAt++];
        playing = false;
        playback.clear();
        return KEY_VIEW_MODE;
    }
    for (;;) {
        const int key = term->WaitForKey();
        if (key != KEY_DATA) return key;
        unistring* text = buf_Create(&buf_TextPolicy, 0);
        const bool taken = text != nullptr && eventdatatext(text) == 0;
        if (taken) {
            playback.assign(uni_Units(text), size_t(uni_Count(text)));
            playbackAt = 0;
            playing = true;
        }
        buf_Free(text);
        if (taken) return KEY_DISPLAY_MENU;
        beep();
    }
}

ANSIParameters& ANSITermKeyboard::Params() {
    return term->CurrentSession()->params;
}

ANSIPage* ANSITermKeyboard::Page() {
    return term->CurrentSession()->currentPage;
}

// The cursor's cell counted from 0, which GotoPos turns back: on 80 columns, row 2, column 5 is
// 84, and 84 / 80 + 1 and 84 % 80 + 1 give 2 and 5 again.
int ANSITermKeyboard::Pos() const {
    return (draw->CursorRow() - 1) * draw->PageColumns() + draw->CursorColumn() - 1;
}

void ANSITermKeyboard::GotoPos(int pos) {
    const int columns = draw->PageColumns();
    draw->MoveCursor(pos / columns + 1, pos % columns + 1);
}

// The order of the tests decides who gets a key: the password toggle works even on a locked
// keyboard, then come the lock, a shown form, print screen, and last the area under the cursor,
// which chooses character terminal or block mode.
void ANSITermKeyboard::kbd_go(int key) {
    if (key == KEY_ANSI_PASSWORD) {
        term->SetPasswordEcho(!term->PasswordEcho());
        return;
    }
    ANSIParameters& p = Params();
    const bool locked = (p.modeBits & ANSI_MODE_KAM) && !scanEntry;
    // F30 still reaches a shown form while the keyboard is locked: the
    // host cannot unlock it while the form holds the host's data back.
    if (locked && key != KEY_F30) {
        Refuse(key);
        return;
    }
    if (term->form_key(key)) return; // a shown form takes every key
    // While locked only F30 gets this far; with no form to take it, it is refused too.
    if (locked) {
        Refuse(key);
        return;
    }
    // Mapped before the next test, so the print-screen key is compared with the session's delKey,
    // not with 0x7F.
    if (key == 0x7F) key = p.delKey;
    if (p.printScreenKey != 0 && key == p.printScreenKey) {
        term->Printer().PrintScreen();
        return;
    }
    term->xmit_mkt();
    const int row = draw->CursorRow();
    const int column = draw->CursorColumn();
    if (ansi_FlagsAt(Page(), row, column) == ANSI_AREA_NONE)
        CharacterKey(key);
    else
        BlockKey(key);
}

// The operator hears that the locked keyboard dropped the key, as for any
// key refused; a scan beeps once, at its start.
void ANSITermKeyboard::Refuse(int key) {
    // playing is still true at the opening key of a scan, which therefore needs the first test to
    // beep, and already false at the closing key, which has to be excluded by name.
    if (key == KEY_DISPLAY_MENU || (!playing && key != KEY_VIEW_MODE)) beep();
}

// --- The character terminal -------------------------------------------------------

bool ANSITermKeyboard::Sequence(int key, char out[ANSI_KEY_SEQUENCE_BYTES]) {
    const ANSIParameters& p = Params();
    return ansi_KeySequence(key, (p.modeBits & ANSI_MODE_7BIT) != 0,
                            (p.flags2 & ANSI_FLAG2_DECCKM) != 0, out);
}

void ANSITermKeyboard::SendKey(int key) {
    char sequence[ANSI_KEY_SEQUENCE_BYTES];
    if (!Sequence(key, sequence)) return;
    term->SetPasswordEcho(false);
    term->HostPuts(sequence);
}

void ANSITermKeyboard::SendEnter() {
    term->SetPasswordEcho(false);
    term->HostPuts((Params().modeBits & ANSI_MODE_LNM) ? "\r\n" : "\r");
}

int ANSITermKeyboard::ToHost(char16_t c, uint8_t bytes[ANSI_ECHO_BYTES]) {
    const uint16_t hostSet = Params().hostCharset;
    // A character that cannot be converted is replaced by the host's form of U+FFFD; -1 remains
    // for when that fails too. unit and units are set afresh for each try because the call gets
    // their addresses.
    for (char16_t tried : {c, char16_t(0xFFFD)}) {
        char16_t unit = tried;
        uint16_t units = 1;
        uint16_t made = ANSI_ECHO_BYTES;
        if (ANSITerm::WideToHost(hostSet, &unit, &units, bytes, &made) == 0 && made > 0)
            return made;
    }
    return -1;
}

void ANSITermKeyboard::CharacterKey(int key) {
    if (key >= KEY_SPECIAL_FIRST && key < KEY_SPECIAL_LAST) {
        SendKey(key);
        return;
    }
    if (key == '\r') {
        local_echo('\r', nullptr, 0);
        if (Params().modeBits & ANSI_MODE_LNM) local_echo('\n', nullptr, 0);
        SendEnter();
        return;
    }
    uint8_t bytes[ANSI_ECHO_BYTES];
    const int n = ToHost(char16_t(key), bytes);
    if (n < 0) {
        beep();
        return;
    }
    if (ansi_IsControl(key)) {
        term->HostWrite(bytes, n);
        return;
    }
    // The asterisk is only what is drawn: the queued bytes are those of the real character, and
    // EchoMatch compares the host's echo with them.
    local_echo(term->PasswordEcho() ? u'*' : char16_t(key), bytes, n);
    for (int i = 0; i < n; ++i)
        term->HostPutcKey(bytes[i]);
}

// --- Local echo -----------------------------------------------------------------

void ANSITermKeyboard::local_echo(char16_t c, const uint8_t* bytes, int n) {
    const ANSIParameters& p = Params();
    if (p.echoMode == 1 || (p.modeBits & ANSI_MODE_IRM)) return;
    if (!ansi_IsControl(c)) {
        // Done before the cursor is read for the queue: a wrap moves it, and the entry must name
        // the cell that is drawn.
        draw->ResolveWrap(c);
        if (p.echoMode == 2 && !QueueEcho(draw->CursorRow(), draw->CursorColumn(), bytes, n))
            return;
        draw->put_char(c, true);
        return;
    }
    const int row = draw->CursorRow();
    const int column = draw->CursorColumn();
    if (p.echoMode == 2) {
        if (c != 0x08 && c != 0x7F) return;
        const int left = (row - 1) * draw->PageColumns() + column - 2;
        // The column is tested first: at row 1, column 1, left is -1 and no index into cellFlags.
        // At row 1, column 5 it is 3, the cell of column 4.
        if (column <= 1 || (Page()->cellFlags[left] & ANSI_CELL_PROTECTED)) return;
        const uint8_t bs = 0x08;
        const uint8_t sp = 0x20;
        // What the host echoes for a rubout: BS, SP, BS.
        if (!QueueEcho(row, column, &bs, 1)) return;
        draw->MoveCursor(row, column - 1);
        // Queued before the blank is drawn, because QueueEcho saves the cell's present text for
        // UndoEchoes.
        if (!QueueEcho(row, column - 1, &sp, 1)) return;
        draw->put_char(u' ', false);
        QueueEcho(row, column - 1, &bs, 1);
        return;
    }
    switch (c) {
    case 0x07:
        beep();
        break;
    case 0x08:
        if (column > 1) draw->MoveCursor(row, column - 1);
        break;
    case 0x09:
        draw->NextTab();
        break;
    case 0x0A:
    case 0x0C:
        draw->LineFeed();
        break;
    case 0x0B:
        draw->NextLineTab();
        break;
    case 0x0D:
        draw->Return();
        break;
    case 0x7F: {
        const int at = (row - 1) * draw->PageColumns() + column - 1;
        draw->BlankCells(at, at);
        if (column > 1) draw->MoveCursor(row, column - 1);
        break;
    }
    default:
        break;
    }
}

bool ANSITermKeyboard::QueueEcho(int row, int column, const uint8_t* bytes, int n) {
    if (echoCount >= ANSI_ECHO_ENTRIES || n <= 0 || n > ANSI_ECHO_BYTES) return false;
    ANSIEchoEntry& e = echo[(echoFirst + echoCount) % ANSI_ECHO_ENTRIES];
    e = ANSIEchoEntry{};
    e.row = row;
    e.column = column;
    std::memcpy(e.bytes, bytes, size_t(n));
    e.count = n;
    ansi_ReadCell(term->Screen(), row, column, &e.saved[0], &e.savedAttribute);
    ++echoCount;
    return true;
}

void ANSITermKeyboard::DropEchoEntries(uint32_t n) {
    // Compared unsigned, so a count above INT_MAX just empties the queue. Dropping 2 of 3 entries
    // with echoFirst 24 leaves echoFirst 1 and one entry.
    const int dropped = n < uint32_t(echoCount) ? int(n) : echoCount;
    echoFirst = (echoFirst + dropped) % ANSI_ECHO_ENTRIES;
    echoCount -= dropped;
}

// Newest first, so that the oldest cell's text is what stays.
void ANSITermKeyboard::UndoEchoes() {
    for (int i = echoCount - 1; i >= 0; --i) {
        const ANSIEchoEntry& e = echo[(echoFirst + i) % ANSI_ECHO_ENTRIES];
        ansi_WriteCell(term->Screen(), e.row, e.column, e.saved[0], e.savedAttribute);
    }
    echoFirst = echoCount = 0;
}

// Compares the host's bytes one at a time with the oldest entry. True means the byte is dealt
// with, swallowed or given back through Refeed; false leaves it to the caller.
bool ANSITermKeyboard::EchoMatch(int c) {
    if (term == nullptr || echoCount == 0) return false;
    ANSIEchoEntry& e = echo[echoFirst];
    if (c == e.bytes[e.matched]) {
        if (++e.matched == e.count) DropEchoEntries(1);
        return true;
    }
    int back[ANSI_ECHO_BYTES + 1];
    int n = 0;
    for (; n < e.matched; ++n)
        back[n] = e.bytes[n];
    const int row = e.row;
    const int column = e.column;
    // Every queued echo is undone, not just the oldest, and the cursor returns to where that one
    // began. The queue is then empty, so bytes given back by Refeed are not matched again.
    UndoEchoes();
    ansi_SetCursor(term->Screen(), row, column);
    if (n == 0) return false;
    // Bytes swallowed earlier go back ahead of c: when E2 82 AC was expected and E2 41 came, both
    // E2 and 41 are refed.
    back[n++] = c;
    term->Refeed(back, n);
    return true;
}
