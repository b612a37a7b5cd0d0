/*
 * Turns keys and scans into field edits, cursor moves and input for the host, and draws the status
 * line. Key gives a scan to Scan and other keys to HandleKey; characters of a scan that no field
 * takes whole come back through HandleKey with scanned set. HandleKey decides by lock state,
 * message and mode whether FieldEntry or EnhancedKey gets the key. Typing changes the copy in
 * edit, which EndEdit or StoreField writes back, so this must happen before a page is sent or
 * another field is chosen. In current, -1 means no field and -2 the message input.
 */
#include "OpenApps/kova/KovaTerminal.h"

#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaLog.h"
#include "OpenApps/kova/KovaTerminalShared.h"
#include "text/mapping.h"
#include "text/uniTable.h"
#include "text/unistring.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace kova_term;

// --- Status line ----------------------------------------------------------------------

void KovaTerminal::DrawStatusLine(KovaSession& s) {
    // The drawn state is remembered so that HandleKey can tell when the host has changed the lock
    // and the line is stale.
    drawnLock = s.lockState;
    if (messageActive) {
        marginon();
        return;
    }
    // Mode 1 shows the line at any time, 255 just while the lock state is not 0, and 0 hides it.
    bool show = statusMode == 1 || (statusMode == 255 && s.lockState != 0);
    int row = int(s.geometry.rows) + 1;
    // The margin row keeps the status line in sight while it shows.
    if (show)
        marginon();
    else
        marginoff();
    if (!show) {
        if (statusMode != 1) {
            movecursor(1, row);
            setattr(0);
            clreol();
        }
        PlaceCursor(s);
        return;
    }
    // Indexed by mode, so the order has to follow the values of the mode constants.
    static const char* kModes[] = {"fld", "rep", "ins", "flc"};
    char text[64];
    int n;
    if (termNoShown)
        n = std::snprintf(text, sizeof text, "T%03d ", int(s.params.termNo));
    else
        n = std::snprintf(text, sizeof text, "V%c.%c ", '6', '5');
    if (Enhanced(s))
        n += std::snprintf(text + n, sizeof text - size_t(n), "Enh %s %c.%c ",
                           mode == KOVA_INS ? "ins" : "rep", respSeconds, respTenths);
    else
        n += std::snprintf(text + n, sizeof text - size_t(n), "%s %c.%c ", kModes[mode],
                           respSeconds, respTenths);
    movecursor(1, row);
    setattr(0);
    std::u16string t(text, text + n);
    scr_putwchs(nullptr, t.data(), int(t.size()));
    clreol();
    if (s.lockState != 0) {
        char lock[8];
        // State 1 shows LOCK-B, 2 LOCK-H and -1 NEXT-B, because the lowest bit of -1 is set. The
        // longest text has 6 characters and fits with its closing zero.
        int m = std::snprintf(lock, sizeof lock, "%s-%c", s.lockState < 0 ? "NEXT" : "LOCK",
                              (s.lockState & 1) ? 'B' : 'H');
        std::u16string l(lock, lock + m);
        setattr(0x20);
        scr_putwchs(nullptr, l.data(), int(l.size()));
        setattr(0);
    }
    PlaceCursor(s);
}

// --- Keyboard ---------------------------------------------------------------------------

void KovaTerminal::Refuse(KovaSession& s) {
    // A scan is typed as many keys, so just its first refusal sounds; Scan clears scanRefused for
    // the next one.
    if (scanTyping) {
        if (scanRefused) return;
        scanRefused = true;
    }
    if (s.beepCount != 0)
        s.side->PlaySound(1);
    else
        s.side->PlaySound(0);
}

bool KovaTerminal::Enterable(const KovaField& f) const {
    return IsDefined(f) && Kind(f) == KOVA_ENTRY && !(f.fAttr & KOVA_F_HIDDEN) &&
           !(f.eAttr & KOVA_E_SERIAL);
}

// Maps three runs of key codes downwards: 0xE088 becomes 0xE03F, 0xE08B becomes 0xE03C and 0xE090
// becomes 0xE036, each following code one less. While locked, just 0xE01E and the first run get
// through. Higher codes, such as those of the enhanced edit keys, pass unchanged when unlocked.
int KovaTerminal::Turn(KovaSession& s, int key) {
    bool locked = s.lockState > 0;
    if (key == 0xE01E) return key;
    if (key >= 0xE088 && key <= 0xE08A) return 0xE03F - (key - 0xE088);
    if (locked) return kRefused;
    if (key >= 0xE08B && key <= 0xE08F) return 0xE03C - (key - 0xE08B);
    if (key >= 0xE090 && key <= 0xE096) return 0xE036 - (key - 0xE090);
    return key;
}

// Wraps each axis by itself: with 20 columns, column 20 becomes 0 and -1 becomes 19 on the same
// row. The row below the page counts as well, hence the + 1. Callers may therefore step the cursor
// without checking the edges.
void KovaTerminal::PlaceCursor(KovaSession& s) {
    int columns = int(s.geometry.columns), rows = int(s.geometry.rows) + 1;
    if (cursorColumn < 0) cursorColumn = columns - 1;
    if (cursorColumn >= columns) cursorColumn = 0;
    if (cursorRow < 0) cursorRow = rows - 1;
    if (cursorRow >= rows) cursorRow = 0;
    movecursor(cursorColumn + 1, cursorRow + 1);
    UpdateSecretInput(s);
}

// Looks for the field that would take the next character, which may not be current yet. It runs on
// each PlaceCursor, so secret input follows the cursor.
void KovaTerminal::UpdateSecretInput(KovaSession& s) {
    int target = -1;
    if (shown != nullptr && !messageActive) {
        if (Enhanced(s))
            target = editing ? current : FieldUnderCursor(s);
        else
            target = current >= 0 ? current : ChosenField(s);
    }
    bool secret = false;
    if (target >= 0 && target < int(shown->fields.size())) {
        const KovaField& f = shown->fields[size_t(target)];
        secret = Kind(f) == KOVA_ENTRY && (f.sAttr & KOVA_S_PASSWORD);
    }
    // The new state is noted just when the call succeeds, so a failed switch is tried again at the
    // next cursor move.
    if (secret != secretInput && scr_SetSecretInput(secret) == 0) secretInput = secret;
}

// Drops an edit in progress without storing it, so callers end the edit first. A right-justified
// field puts the cursor on its last cell: column 5 with length 8 gives column 12. An index of -1
// leaves the page without a current field.
void KovaTerminal::MakeCurrent(KovaSession& s, int index) {
    current = index;
    editing = false;
    typed = 0;
    if (index < 0 || shown == nullptr) return;
    const KovaField& f = shown->fields[size_t(index)];
    shown->cursor = index;
    cursorRow = f.row;
    cursorColumn = f.column + ((f.sAttr & KOVA_S_RIGHT) && f.length > 0 ? f.length - 1 : 0);
    PlaceCursor(s);
    if (s.params.optionFlags & KOVA_OPT_SCROLL_FIELD) requesthmove();
}

// Prefers the page's cursor field and falls back to the first enterable one, unless the run flag
// forbids opening a field by itself. It changes nothing, so UpdateSecretInput can ask it too.
int KovaTerminal::ChosenField(const KovaSession& s) const {
    if (shown == nullptr) return -1;
    int c = shown->cursor;
    if (c >= 0 && c < int(shown->fields.size()) && Enterable(shown->fields[size_t(c)])) return c;
    if (s.params.runFlags & KOVA_RUN_OPENFKEYONLY) return -1;
    for (size_t i = 0; i < shown->fields.size(); ++i)
        if (Enterable(shown->fields[i])) return int(i);
    return -1;
}

void KovaTerminal::ChooseField(KovaSession& s) {
    if (current >= 0 || shown == nullptr) return;
    int c = ChosenField(s);
    if (c >= 0) MakeCurrent(s, c);
}

// The next (direction 1) or previous (-1) enterable field, wrapping; in
// reading order with the field-order setting or in flc mode.
int KovaTerminal::Step(KovaSession& s, int from, int direction) {
    if (shown == nullptr) return -1;
    std::vector<int> order;
    for (size_t i = 0; i < shown->fields.size(); ++i)
        if (Enterable(shown->fields[i])) order.push_back(int(i));
    if (order.empty()) return -1;
    if ((s.params.optionFlags & KOVA_OPT_FIELDORDER) || mode == KOVA_FLC) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const KovaField &x = shown->fields[size_t(a)], &y = shown->fields[size_t(b)];
            return x.row != y.row ? x.row < y.row : x.column < y.column;
        });
    }
    size_t at = 0;
    for (; at < order.size() && order[at] != from; ++at) {
    }
    // A field not in the list, such as -1, starts the walk at the first or last field; the keys
    // kFirst and kLast rely on this.
    if (at == order.size()) return direction > 0 ? order.front() : order.back();
    // Adding the size first keeps a step back from position 0 in range: with 4 fields, (0 + 4 - 1)
    // % 4 is 3.
    return order[(at + order.size() + size_t(direction)) % order.size()];
}

// The field above (-1) or below (1) in flc mode: among the enterable
// fields on the nearest row above (below), the one under the cursor
// column, else the nearest one starting right of it, else the nearest one
// left of it. With no row there, the search starts from the bottom (top)
// row.
int KovaTerminal::Vertical(KovaSession&, int direction) {
    if (current < 0) return -1;
    const KovaField& cur = shown->fields[size_t(current)];
    const int column = cursorColumn, curEnd = cur.column + cur.length;
    // Whether `f` takes the place of the best so far, `b`.
    auto replaces = [&](const KovaField& f, const KovaField& b) {
        const int fEnd = f.column + f.length, bEnd = b.column + b.length;
        // A field that starts exactly at the cursor column cannot be beaten. Otherwise a field to
        // the right wins over one that ends left of the cursor just when it starts within the
        // current field's width. With the cursor at 5 and the current field on columns 4 to 9, a
        // field at 8 beats one on columns 0 to 2, but one at 12 does not.
        if (b.column == column) return false;
        if (b.column <= column)
            return !(f.column <= b.column ||
                     (f.column >= column && (f.column >= curEnd || bEnd > column)));
        return !(f.column >= b.column || (fEnd <= column && b.column < curEnd));
    };
    for (int pass = 0; pass < 2; ++pass) {
        int row = -1;
        for (size_t i = 0; i < shown->fields.size(); ++i) {
            const KovaField& f = shown->fields[i];
            if (!Enterable(f) || int(i) == current) continue;
            // The first pass takes rows strictly beyond the current one; the second drops that
            // limit, which gives the wrap to the far edge of the page.
            if (pass == 0 && (direction < 0 ? f.row >= cur.row : f.row <= cur.row)) continue;
            if (row < 0 || (direction < 0 ? f.row > row : f.row < row)) row = f.row;
        }
        if (row < 0) continue;
        int best = -1;
        for (size_t i = 0; i < shown->fields.size(); ++i) {
            const KovaField& f = shown->fields[i];
            if (!Enterable(f) || int(i) == current || f.row != row) continue;
            if (best < 0 || replaces(f, shown->fields[size_t(best)])) best = int(i);
        }
        return best;
    }
    return -1;
}

namespace {

// The data of the data event the keyboard took last, as UCS-2: the scans
// that the presentation manager hands on and the display accessory's data
// both arrive this way. False when it cannot be read.
bool TakeEventData(std::u16string* data) {
    unistring* text = buf_Create(&buf_TextPolicy, 0);
    if (text == nullptr) return false;
    const bool read = eventdatatext(text) == 0;
    if (read) data->assign(uni_Units(text), size_t(uni_Count(text)));
    buf_Free(text);
    return read;
}

} // namespace

void KovaTerminal::Key(KovaSession& s, int key) {
    if (key == kScan) {
        std::u16string data;
        if (TakeEventData(&data))
            Scan(s, data);
        else
            Refuse(s);
        return;
    }
    HandleKey(s, key, false);
}

bool KovaTerminal::Control(KovaSession& s, int key) {
    switch (key) {
    case 0x03: {
        uint64_t now = NowMs();
        // The two seconds count from the first press. Presses at 0, 1500 and 1900 ms end the
        // session, while a third at 2100 ms starts a new count at 1.
        if (ctrlCCount == 0 || now - ctrlCFirst > 2000) {
            ctrlCFirst = now;
            ctrlCCount = 0;
        }
        if (++ctrlCCount >= 3) {
            ctrlCCount = 0;
            kova_fatal(s, "User request");
        }
        break;
    }
    case 0x06:
        mode = KOVA_FLD;
        break;
    case 0x12:
        mode = KOVA_REP;
        break;
    case 0x09:
        mode = KOVA_INS;
        break;
    case 0x15:
        mode = KOVA_FLC;
        break;
    case 0x0C:
    case 0x08:
        if (!(s.params.runFlags & KOVA_RUN_LCLPROCESS)) {
            Refuse(s);
            return true;
        }
        // Just a request is left here; the next kova_run hands it to RunLocalProcessing before it
        // runs commands.
        s.localRequest = key == 0x0C ? 1 : -1;
        break;
    case 0x10: {
        static const uint8_t kPrintAll[] = {'j', 'H', '0'};
        // The command takes the host's path: kova_host_input feeds it to the segmenter once no
        // other command is half received.
        s.insertedList = seg_Append(s.insertedList, seg_Make(s, kPrintAll, sizeof kPrintAll));
        Refuse(s);
        break;
    }
    case 0x13:
        statusMode = 1;
        break;
    case 0x17:
        statusMode = 0;
        break;
    case 0x14:
        termNoShown = !termNoShown;
        break;
    default:
        Refuse(s);
        return true;
    }
    DrawStatusLine(s);
    return true;
}

// The steps depend on their order: Enter is turned into kFn0 before keys are sorted into control
// keys and others, and control keys return before a negative lock state is cleared. After that the
// lock, the enhanced mode, an open message and at last the current field get their turn.
void KovaTerminal::HandleKey(KovaSession& s, int key, bool scanned) {
    if (key == kWake || key < 0) return;
    if (drawnLock != s.lockState) DrawStatusLine(s);
    if (key == kCR && (s.params.optionFlags & KOVA_OPT_ENTERTOF0) && s.lockState <= 0) key = kFn0;
    if (scanned && key == 0x0B) key = kDown;
    bool control = (key < 0x20 || (key >= 0x7F && key <= 0x9F)) && key != kCR && key != kDEL;
    // Control characters inside a scan go on as ordinary keys, so scanned data cannot switch the
    // edit mode or count towards the three presses that end the session.
    if (control && !scanned) {
        Control(s, key);
        return;
    }
    // The first typed key that is not a control key ends the negative state; scanned characters
    // leave it alone.
    if (!scanned && s.lockState < 0) SetLockState(s, 0);
    if ((s.params.optionFlags & KOVA_OPT_UPPERCASE) && IsCharacter(key))
        key = uni_ToUpper(char16_t(key));

    // A locked keyboard still sends the function keys that Turn lets through; nothing below this
    // block runs, so no field can change.
    if (s.lockState > 0) {
        key = Turn(s, key);
        if (IsFunction(key)) {
            SendKey(s, key, false);
        } else if (key == kLeft || key == kRight || key == kUp || key == kDown) {
            cursorColumn += key == kLeft ? -1 : key == kRight ? 1 : 0;
            cursorRow += key == kUp ? -1 : key == kDown ? 1 : 0;
            PlaceCursor(s);
        } else {
            Refuse(s);
        }
        return;
    }
    if (Enhanced(s)) key = Turn(s, key);
    if (key == kRefused) {
        Refuse(s);
        return;
    }
    if (Enhanced(s) && !messageActive) {
        EnhancedKey(s, key, scanned);
        return;
    }
    if (messageActive) {
        if (messageInput) {
            if (key == kCR || IsFunction(key)) {
                if (editing && current == -2) EndEdit(s);
                EndMessage(s);
                return;
            }
            // The first key for the input line clears editing, so that BeginEdit copies the input
            // field instead of going on with the copy of a page field.
            if (current != -2) {
                current = -2;
                editing = false;
                typed = 0;
            }
            if (IsCharacter(key) || key == kDEL || key == kClear || key == kLeft || key == kRight) {
                EditKey(s, key, scanned);
                return;
            }
            Refuse(s);
            return;
        }
        if (key == kLeft || key == kRight) {
            cursorColumn += key == kLeft ? -1 : 1;
            // Sideways keys move just the cursor here. Closing takes Enter or kFn0, and a message
            // of kind 'h' also closes with other function keys.
            PlaceCursor(s);
        } else if (key == kCR || key == kFn0 || (messageKind == 'h' && IsFunction(key))) {
            EndMessage(s);
        } else {
            Refuse(s);
        }
        return;
    }
    ChooseField(s);
    // Without an enterable field, function keys can still be sent; the rest is refused.
    if (current < 0) {
        if (IsFunction(key))
            SendKey(s, key, false);
        else
            Refuse(s);
        return;
    }
    FieldEntry(s, key, scanned);
}

// Needs a valid current field. Keys that edit go to EditKey, whose 0 means the key is used up;
// another result, such as the kCR of a field with auto-enter, goes on as a key of its own. From
// there on the edit is stored first, so that sending or moving sees the new text, and a text that
// fails its template stops the key.
void KovaTerminal::FieldEntry(KovaSession& s, int key, bool scanned) {
    KovaField& f = shown->fields[size_t(current)];
    bool inside = mode == KOVA_REP || mode == KOVA_INS;
    if (IsCharacter(key) && key != kCR && key != kDEL) {
        if (s.kbdDisable != 0 || !Enterable(f) ||
            ((f.fAttr & KOVA_F_BARCODE) && !scanned &&
             !(s.params.runFlags & KOVA_RUN_IGNOREBARCODE))) {
            Refuse(s);
            return;
        }
        key = EditKey(s, key, scanned);
        if (key == 0) return;
    } else if (key == kDEL || (key == kClear && inside) ||
               ((key == kLeft || key == kRight) && inside)) {
        key = EditKey(s, key, scanned);
        if (key == 0) return;
    } else if ((key == kLeft || key == kRight) && mode == KOVA_FLD) {
        Refuse(s);
        return;
    }
    // The edit ends with this key.
    if (editing && !EndEdit(s)) return;
    if (IsFunction(key)) {
        SendKey(s, key, false);
        return;
    }
    switch (key) {
    case kCR:
        // A field with the enter attribute sends the page; another one passes the cursor on to the
        // next field.
        if (f.sAttr & KOVA_S_ENTER)
            SendKey(s, 0, true);
        else
            MakeCurrent(s, Step(s, current, 1));
        return;
    case kRight:
    case kLeft:
        if (mode == KOVA_FLC) {
            MakeCurrent(s, Step(s, current, key == kRight ? 1 : -1));
            return;
        }
        break;
    case kUp:
    case kDown: {
        int next = mode == KOVA_FLC ? Vertical(s, key == kUp ? -1 : 1)
                                    : Step(s, current, key == kUp ? -1 : 1);
        // Vertical finds nothing when the current field is the sole enterable one, and Step from
        // -1 then gives the last or first field.
        if (next < 0) next = key == kUp ? Step(s, -1, -1) : Step(s, -1, 1);
        MakeCurrent(s, next);
        return;
    }
    case kFirst:
        MakeCurrent(s, Step(s, -1, 1));
        return;
    case kLast:
        MakeCurrent(s, Step(s, -1, -1));
        return;
    case kClear:
        // Reached in the fld and flc modes, since the other two clear in EditKey. A field that was
        // already empty is not marked modified. A template with an attribute below 0x40 is put
        // back as the field's text.
        if (f.text && !f.text->empty()) f.fAttr |= KOVA_F_MODIFIED;
        f.text.reset();
        if (f.templ && f.templAttr < 0x40) f.text = *f.templ;
        DrawField(s, f, false);
        MakeCurrent(s, current);
        return;
    default:
        break;
    }
    Refuse(s);
}

void KovaTerminal::BeginEdit(KovaSession&) {
    KovaField& f = current == -2 ? input : shown->fields[size_t(current)];
    edit = f;
    // In fld and flc mode typing replaces the old text, while rep and ins go on with it. The copy
    // has a text in each case, which EditKey relies on when it dereferences it.
    if (mode == KOVA_FLD || mode == KOVA_FLC || !edit.text) edit.text = std::u16string();
    editPos = (f.sAttr & KOVA_S_RIGHT) ? int(edit.text->size()) : 0;
    if (mode == KOVA_REP || mode == KOVA_INS)
        editPos = (f.sAttr & KOVA_S_RIGHT) ? int(edit.text->size()) : 0;
    editing = true;
    typed = 0;
}

// Works on the edit copy, so the field itself stays as it was until EndEdit. Returns 0 when the
// key is used up or refused, otherwise the key the caller should go on with.
int KovaTerminal::EditKey(KovaSession& s, int key, bool scanned) {
    if (!editing) BeginEdit(s);
    std::u16string& t = *edit.text;
    // Room is counted in screen cells and positions in characters; the two differ as soon as a
    // wide character is in the text.
    int cells = Cells(t);
    int free = edit.length - cells;
    auto redraw = [&] {
        DrawField(s, edit, true);
        int before = Cells(t.substr(0, size_t(editPos)));
        cursorRow = edit.row;
        cursorColumn = edit.column + ((edit.sAttr & KOVA_S_RIGHT) ? edit.length - 1 : before);
        PlaceCursor(s);
    };
    if (IsCharacter(key) && key != kCR && key != kDEL) {
        char16_t c = char16_t(key);
        int w = uni_CharWidth(c);
        bool numericOk = !(edit.sAttr & KOVA_S_NUMERIC) || (c >= '0' && c <= '9') || c == '.' ||
                         c == ',' || c == '+' || c == '-';
        // What the host's set cannot carry is refused here, not at sending.
        if (free <= 0 || !numericOk || !Encodable(s, c)) {
            Refuse(s);
            return 0;
        }
        if (mode == KOVA_INS || editPos >= int(t.size())) {
            // A field of 5 cells holding 4 has 1 free, so a character two cells wide is refused.
            // Overwriting needs just the difference to the old character's width.
            if (w > free) {
                Refuse(s);
                return 0;
            }
            t.insert(size_t(editPos), 1, c);
        } else {
            int old = uni_CharWidth(t[size_t(editPos)]);
            if (w - old > free) {
                Refuse(s);
                return 0;
            }
            t[size_t(editPos)] = c;
        }
        ++editPos;
        typed = 1;
        redraw();
        if (Cells(t) >= edit.length) {
            // Scan's loop reads from scanRest, so clearing it ends the scan at the full field
            // unless the option lets it run into the next one.
            if (scanTyping && !(s.params.optionFlags & KOVA_OPT_CONTNEXTFIELD)) scanRest.clear();
            if (edit.fAttr & KOVA_F_AUTOENTER) return kCR;
        }
        return 0;
    }
    if (key == kDEL) {
        if (t.empty()) {
            Refuse(s);
            return 0;
        }
        // At the end of the text the character before the position goes, elsewhere the one at it.
        // The text is not empty here, so editPos - 1 cannot fall below 0.
        if (editPos >= int(t.size())) {
            t.erase(size_t(editPos - 1), 1);
            --editPos;
        } else {
            t.erase(size_t(editPos), 1);
        }
        typed = 1;
        redraw();
        return 0;
    }
    if (key == kClear) {
        // In rep and ins mode the text is cut at the position. The message input also comes here
        // in the other modes and is then emptied as a whole.
        if (mode == KOVA_REP || mode == KOVA_INS)
            t.erase(size_t(editPos));
        else
            t.clear(), editPos = 0;
        typed = 1;
        redraw();
        return 0;
    }
    if (key == kLeft || key == kRight) {
        if (mode == KOVA_FLC && (s.params.optionFlags & KOVA_OPT_ENTERONARROW)) return key;
        if (mode == KOVA_FLD || mode == KOVA_FLC) {
            Refuse(s);
            return 0;
        }
        // The position may equal the length of the text, which is where the next character is
        // appended.
        int to = editPos + (key == kLeft ? -1 : 1);
        if (to < 0 || to > int(t.size())) {
            Refuse(s);
            return 0;
        }
        editPos = to;
        redraw();
        return 0;
    }
    (void)scanned;
    return key;
}

// The edit copy goes back to its field; false when the text does not
// fit the field's template (the field stays current).
bool KovaTerminal::EndEdit(KovaSession& s) {
    editing = false;
    // Without a change there is nothing to check or store, and the field does not become modified.
    if (typed != 1) return true;
    KovaField& f = current == -2 ? input : shown->fields[size_t(current)];
    // Template attributes from 0x80 to 0xBF check typed text. On a mismatch the typed text is
    // given up, the field's stored text is drawn again, and FieldEntry drops the key that ended
    // the edit.
    if (!simulated && f.templ && f.templAttr >= 0x80 && f.templAttr < 0xC0 &&
        !kova_Matches(f.templ, edit.text, f.length)) {
        s.side->PlaySound(1);
        DrawField(s, f, false);
        typed = 0;
        return false;
    }
    f.text = edit.text;
    f.fAttr |= KOVA_F_MODIFIED;
    DrawField(s, f, false);
    typed = 0;
    return true;
}

// --- Enhanced edit mode ---------------------------------------------------------

namespace {
constexpr int kAdvance = 0xE097, kBackspace = 0xE098, kExit = 0xE099, kHome = 0xE09B,
              kErase = 0xE09D;

bool IsRight(const KovaField& f) {
    return (f.sAttr & KOVA_S_RIGHT) != 0;
}

// Moves the blanks at one end of a text to the other: to the front of a
// right-justified text, to the end of a left-justified one.
void Justify(std::optional<std::u16string>& text, bool right) {
    if (!text) return;
    std::u16string& t = *text;
    if (right) {
        // Blanks are counted before they are cut, so the length stays the same: "12" with two
        // blanks behind becomes two blanks and "12". A text of blanks alone comes out unchanged.
        size_t last = t.find_last_not_of(u' ');
        size_t blanks = last == std::u16string::npos ? t.size() : t.size() - last - 1;
        t.erase(t.size() - blanks);
        t.insert(0, blanks, u' ');
    } else {
        size_t first = t.find_first_not_of(u' ');
        size_t blanks = first == std::u16string::npos ? t.size() : first;
        t.erase(0, blanks);
        t.append(blanks, u' ');
    }
}

// The blanks at the front or the end of a text.
int Blanks(const std::u16string& t, bool front) {
    size_t at = front ? t.find_first_not_of(u' ') : t.find_last_not_of(u' ');
    // A text of blanks alone counts in full from either end.
    if (at == std::u16string::npos) return int(t.size());
    return front ? int(at) : int(t.size() - at - 1);
}
} // namespace

bool KovaTerminal::Enhanced(const KovaSession& s) const {
    return (s.params.extraFlags & KOVA_EXTRA_ENHANCED) != 0;
}

// A right-justified field is edited left-justified while it is current:
// it loses s-attr 0x10 and keeps flags bit 0 to get it back.
void KovaTerminal::Unjustify(KovaSession& s, int index) {
    if (shown == nullptr || index < 0) return;
    KovaField& f = shown->fields[size_t(index)];
    if (!IsRight(f)) return;
    // With the attribute gone, IsRight is false for the field while it is edited, so code that
    // needs its real alignment also tests bit 0 of flags.
    f.sAttr &= uint8_t(~KOVA_S_RIGHT);
    f.flags |= 1;
    Justify(f.text, false);
    DrawField(s, f, false);
}

// Every field but `keep` that was edited left-justified is right-justified
// again.
void KovaTerminal::Rejustify(KovaSession& s, int keep) {
    if (shown == nullptr) return;
    for (size_t i = 0; i < shown->fields.size(); ++i) {
        KovaField& f = shown->fields[i];
        if (int(i) == keep || !(f.flags & 1)) continue;
        f.flags &= uint8_t(~1);
        f.sAttr |= KOVA_S_RIGHT;
        Justify(f.text, true);
        DrawField(s, f, false);
    }
}

// The last enterable field, in field order, whose cells hold the cursor.
int KovaTerminal::FieldUnderCursor(KovaSession&) {
    // The search does not stop at a hit, so where fields overlap the later one wins.
    int found = -1;
    if (shown == nullptr) return -1;
    for (size_t i = 0; i < shown->fields.size(); ++i) {
        const KovaField& f = shown->fields[i];
        if (Enterable(f) && f.row == cursorRow && cursorColumn >= f.column &&
            cursorColumn < f.column + f.length)
            found = int(i);
    }
    return found;
}

int KovaTerminal::EditCursor() const {
    // The text before the position is measured in cells: one wide character before it moves the
    // cursor two columns.
    return edit.column + Cells(edit.text->substr(0, size_t(editPos)));
}

// Starts editing the field under the cursor: its edit copy is filled
// with blanks to the full width (in front of a right-justified text) and
// the position follows the cursor. A cursor on the second cell of a wide
// character goes back to its first cell, so that the character is edited
// whole.
bool KovaTerminal::TakeUnderCursor(KovaSession& s) {
    int index = FieldUnderCursor(s);
    if (index < 0) return false;
    int old = shown->cursor;
    if (old >= 0 && old != index && IsDefined(shown->fields[size_t(old)]))
        DrawField(s, shown->fields[size_t(old)], false);
    Rejustify(s, index);
    shown->cursor = index;
    current = index;
    const KovaField& f = shown->fields[size_t(index)];
    edit = f;
    edit.fAttr |= KOVA_F_FILL;
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    // Fit gives the number of characters that fit and their cells. The blanks make up the rest, so
    // the copy covers the field exactly, which EnhancedCharacter and the delete key keep up.
    Fit(text, f.length, &n, &w);
    text.resize(size_t(n));
    text.insert(IsRight(f) ? 0 : text.size(), size_t(f.length - w), u' ');
    edit.text = text;
    int before = 0;
    editPos = 0;
    // With the field at column 10 and a two-cell character first, a cursor at 12 gives position 1,
    // and one at 11 gives position 0 and goes back to column 10.
    while (editPos < int(text.size()) &&
           before + uni_CharWidth(text[size_t(editPos)]) <= cursorColumn - f.column)
        before += uni_CharWidth(text[size_t(editPos++)]);
    cursorColumn = f.column + before;
    editing = true;
    typed = 0;
    return true;
}

// Unlike EndEdit, it looks neither at typed nor at the template: an open edit is stored with its
// blanks and marked modified. It ends the edit but leaves current as it was.
void KovaTerminal::StoreField(KovaSession& s) {
    if (!editing || current < 0) return;
    KovaField& f = shown->fields[size_t(current)];
    f.text = edit.text;
    f.fAttr |= KOVA_F_FILL | KOVA_F_MODIFIED;
    // Stored, a field edited left-justified is right-justified again.
    if (f.flags & 1) {
        f.flags &= uint8_t(~1);
        f.sAttr |= KOVA_S_RIGHT;
    }
    // The attribute has to be back before this test, or a field edited left-justified would keep
    // its text at the left.
    if (IsRight(f)) Justify(f.text, true);
    DrawField(s, f, false);
    editing = false;
}

// The enterable field nearest after (1) or before (-1) the cursor, by
// position on the screen; wrapping to the first or last. Before a
// right-justified field under the cursor counts from its first column.
int KovaTerminal::Nearest(KovaSession& s, int direction) {
    int columns = int(s.geometry.columns);
    // Positions are compared as one number: with 80 columns, row 2 and column 5 give 165.
    int here = cursorRow * columns + cursorColumn;
    int under = FieldUnderCursor(s);
    if (direction < 0 && under >= 0) {
        const KovaField& f = shown->fields[size_t(under)];
        // The cursor may stand on the last cell of such a field. Counted from there, the field's
        // own start would lie before the cursor and the step back would end in the same field.
        if (IsRight(f) || (f.flags & 1)) here = f.row * columns + f.column;
    }
    int best = -1, bestAt = 0, wrap = -1, wrapAt = 0;
    for (size_t i = 0; i < shown->fields.size(); ++i) {
        const KovaField& f = shown->fields[i];
        if (!Enterable(f)) continue;
        int at = f.row * columns + f.column;
        if (direction > 0 ? at > here : at < here)
            if (best < 0 || (direction > 0 ? at < bestAt : at > bestAt)) best = int(i), bestAt = at;
        if (wrap < 0 || (direction > 0 ? at < wrapAt : at > wrapAt)) wrap = int(i), wrapAt = at;
    }
    // With nothing further in that direction, the outermost field at the other end is taken;
    // without an enterable field the result is -1.
    return best >= 0 ? best : wrap;
}

// The cursor goes to a field's first column; a right-justified one is
// edited left-justified.
void KovaTerminal::GoTo(KovaSession& s, int index) {
    // Stores first, while current still names the old field. The new field is not being edited
    // yet: the next character or delete key takes it through TakeUnderCursor.
    StoreField(s);
    Rejustify(s, index);
    if (index < 0) {
        PlaceCursor(s);
        return;
    }
    Unjustify(s, index);
    const KovaField& f = shown->fields[size_t(index)];
    cursorRow = f.row;
    cursorColumn = f.column;
    current = index;
    PlaceCursor(s);
    if (s.params.optionFlags & KOVA_OPT_SCROLL_FIELD) requesthmove();
}

// A character typed (or scanned) into the field under the cursor.
void KovaTerminal::EnhancedCharacter(KovaSession& s, char16_t c, bool scanned) {
    const KovaField& f = edit;
    int w = uni_CharWidth(c);
    bool numericOk = !(f.sAttr & KOVA_S_NUMERIC) || (c >= '0' && c <= '9') || c == '.' ||
                     c == ',' || c == '+' || c == '-';
    bool barcode =
        (f.fAttr & KOVA_F_BARCODE) && !scanned && !(s.params.runFlags & KOVA_RUN_IGNOREBARCODE);
    // The change is made on a second copy, so a refusal halfway leaves the edit text and the
    // position untouched.
    std::u16string t = *edit.text;
    int pos = editPos;
    if (barcode || !numericOk || w > f.length || !Encodable(s, c) || pos >= int(t.size())) {
        Refuse(s);
        return;
    }
    bool right = IsRight(f);
    // In a 4-cell field, 'x' typed on the 'b' of "ab" with two blanks behind gives "axb" and one
    // blank. Right-justified, the blank in front goes instead and "ab" moves left. Without enough
    // blanks the character at the position is overwritten, in ins mode too.
    if (mode == KOVA_INS && Blanks(t, right) >= w) {
        // Blanks make room at the end, or at the front of a right-justified
        // text, where the text before the position moves left.
        if (right) {
            t.erase(0, size_t(w));
            pos -= std::min(pos, w);
        } else {
            t.erase(t.size() - size_t(w));
            pos = std::min(pos, int(t.size())); // the position was in those blanks
        }
        t.insert(size_t(pos), 1, c);
    } else {
        // A wide character over a narrow one uses up one blank, and a narrow one over a wide one
        // gives one back, so the text keeps its width.
        int old = uni_CharWidth(t[size_t(pos)]);
        t[size_t(pos)] = c;
        // The width stays: blanks go or come at the end (the front).
        for (; old < w; ++old) {
            if (right && pos > 0 && t.front() == u' ') {
                t.erase(0, 1);
                --pos;
            } else if (!right && int(t.size()) - 1 > pos && t.back() == u' ') {
                t.pop_back();
            } else {
                Refuse(s); // no blank left to make room
                return;
            }
        }
        for (; old > w; --old) {
            if (right) {
                t.insert(0, 1, u' ');
                ++pos;
            } else {
                t.push_back(u' ');
            }
        }
    }
    *edit.text = t;
    editPos = pos + 1;
    cursorColumn = EditCursor();
    typed = 1;
    DrawField(s, edit, true);
    PlaceCursor(s);
    // In ins mode the field counts as full once its last spare blank is gone, even if the position
    // is not at the end. The cursor then moves on, or the page is sent when the field has the
    // enter attribute.
    bool full = mode == KOVA_INS && (right ? t.front() : t.back()) != u' ';
    if (editPos >= int(t.size()) || full)
        EnhancedKey(s, (f.sAttr & KOVA_S_ENTER) ? kCR : kAdvance, scanned);
}

void KovaTerminal::EnhancedKey(KovaSession& s, int key, bool scanned) {
    // Editing starts with the first key that changes text, so the cursor can cross fields without
    // opening them.
    auto take = [&] {
        if (editing) return true;
        if (TakeUnderCursor(s)) return true;
        s.side->PlaySound(0);
        return false;
    };
    // Without a field and without a host cursor, the keyboard starts on
    // the page's cursor field, as outside this mode.
    if (current < 0 && !editing && !hostCursor) ChooseField(s);
    if (IsFunction(key)) {
        // The open edit has to be in its field before the key and the page go out.
        StoreField(s);
        SendKey(s, key, false);
        return;
    }
    if (IsCharacter(key) && key != kCR && key != kDEL) {
        if (s.kbdDisable != 0) {
            Refuse(s);
            return;
        }
        if (take()) EnhancedCharacter(s, char16_t(key), scanned);
        return;
    }
    switch (key) {
    case kLeft:
    case kRight: {
        bool left = key == kLeft;
        if (!editing) {
            // Outside an edit the cursor moves freely over all cells, and PlaceCursor wraps it at
            // the edges.
            cursorColumn += left ? -1 : 1;
        } else if (left ? editPos == 0 : editPos + 1 >= int(edit.text->size())) {
            // leaving the field's cells stores it
            cursorColumn = left ? edit.column - 1 : edit.column + Cells(*edit.text);
            StoreField(s);
        } else {
            editPos += left ? -1 : 1;
            cursorColumn = EditCursor();
        }
        PlaceCursor(s);
        return;
    }
    case kUp:
    case kDown:
        StoreField(s);
        cursorRow += key == kUp ? -1 : 1;
        PlaceCursor(s);
        return;
    case kDEL: {
        if (!take()) return;
        std::u16string& t = *edit.text;
        if (editPos < int(t.size())) {
            // As many blanks come in as the character had cells. In a right-justified text they go
            // in front and the position moves along, so it stays on the character that followed
            // the deleted one.
            int w = uni_CharWidth(t[size_t(editPos)]);
            t.erase(size_t(editPos), 1);
            if (IsRight(edit)) {
                t.insert(0, size_t(w), u' ');
                editPos += w;
            } else {
                t.append(size_t(w), u' ');
            }
        }
        typed = 1;
        cursorColumn = EditCursor();
        DrawField(s, edit, true);
        PlaceCursor(s);
        return;
    }
    case kClear:
    case kErase: {
        if (!take()) return;
        int index = current;
        size_t from = key == kClear ? 0 : size_t(editPos);
        for (size_t i = from; i < edit.text->size(); ++i)
            (*edit.text)[i] = u' ';
        // Storing ends the edit, so the next character takes the field afresh at the cursor set
        // below.
        StoreField(s);
        const KovaField& f = shown->fields[size_t(index)];
        if (key == kClear) cursorColumn = f.column + (IsRight(f) ? f.length - 1 : 0);
        PlaceCursor(s);
        return;
    }
    case kCR: {
        // Asked before StoreField, which ends the edit; without one, current need not be the field
        // under the cursor.
        int under = editing ? current : FieldUnderCursor(s);
        StoreField(s);
        if (under >= 0 && (shown->fields[size_t(under)].sAttr & KOVA_S_ENTER))
            SendKey(s, 0, true);
        else
            GoTo(s, Nearest(s, 1));
        return;
    }
    case kExit: {
        if (!editing) {
            s.side->PlaySound(0);
            return;
        }
        // Cut at the position: the free cells show the fill character. The
        // text of a right-justified field (also one edited left-justified)
        // loses its blanks, so that it ends at the field's last cell again.
        std::u16string& t = *edit.text;
        // What stood behind the position is dropped: "12345" left at position 3 becomes "123".
        t.erase(std::min(t.size(), size_t(editPos)));
        if (IsRight(edit) || (edit.flags & 1)) {
            Justify(edit.text, true);
            // For a text of blanks alone the search finds nothing, and min turns that into the
            // full length, so the text ends up empty.
            t.erase(0, std::min(t.size(), t.find_first_not_of(u' ')));
        }
        GoTo(s, Nearest(s, 1));
        return;
    }
    case kAdvance:
        GoTo(s, Nearest(s, 1));
        return;
    case kBackspace:
        GoTo(s, Nearest(s, -1));
        return;
    case kHome:
        GoTo(s, Step(s, -1, 1));
        return;
    default:
        Refuse(s);
    }
}

// --- Scans ------------------------------------------------------------------------------

void KovaTerminal::Scan(KovaSession& s, const std::u16string& data) {
    if (data.empty()) return;
    bool enhanced = Enhanced(s) && !messageActive;
    if (enhanced) {
        // The field under the cursor takes the scan.
        int under = FieldUnderCursor(s);
        // The cursor may have left the field being edited; its text is stored before the scan goes
        // elsewhere.
        if (editing && under != current) StoreField(s);
        if (under < 0)
            current = -1;
        else if (!editing)
            TakeUnderCursor(s);
    } else {
        ChooseField(s);
    }
    if (!scanning || s.lockState > 0 || messageActive || current < 0) {
        Refuse(s);
        return;
    }
    const KovaField& f = shown->fields[size_t(current)];
    // With this option a single character other than a digit refuses the whole scan, so "12.5" is
    // turned away although a '.' can be typed into a numeric field.
    if ((f.sAttr & KOVA_S_NUMERIC) && (s.params.extraFlags & KOVA_EXTRA_REJECTIFALPHA))
        for (char16_t c : data)
            if (c < '0' || c > '9') {
                Refuse(s);
                return;
            }
    // OfferScan answers -1 for a scan that must not be taken, 0 for one to be typed, 1 or 2 for
    // one already stored, and 3 when the last field of a group was filled, which then acts like
    // kFn0.
    int r = OfferScan(s, data);
    if (r == -1) {
        s.side->PlaySound(1);
        return;
    }
    if (r == 3) {
        HandleKey(s, kFn0, true);
        return;
    }
    if (r != 0) return;
    // Typed into the current field as keys.
    scanTyping = true;
    scanRefused = false;
    scanRest = data;
    while (!scanRest.empty() && s.lockState <= 0) {
        char16_t c = scanRest[0];
        // The character is taken out before it is handled, because EditKey may clear the rest of
        // the scan meanwhile. A carriage return followed by a line feed counts as one key.
        scanRest.erase(0, 1);
        if (c == kCR && !scanRest.empty() && scanRest[0] == 0x0A) scanRest.erase(0, 1);
        HandleKey(s, c, true);
    }
    // Cleared before the appended keys, so that a refusal of one of them sounds again. They are
    // left out when the scan itself has locked the keyboard.
    scanTyping = false;
    if (s.lockState > 0) return;
    if (enhanced) {
        // When both options are set, Enter goes first in this mode, while outside it kFn0 does.
        if (s.params.optionFlags & KOVA_OPT_APPENDENTER)
            HandleKey(s, kCR, true);
        else if (s.params.optionFlags & KOVA_OPT_APPENDF0)
            HandleKey(s, kFn0, true);
        else if (s.params.optionFlags & KOVA_OPT_CONTNEXTFIELD)
            HandleKey(s, kAdvance, true);
        return;
    }
    if (s.params.optionFlags & KOVA_OPT_APPENDF0)
        HandleKey(s, kFn0, true);
    else if (s.params.optionFlags & KOVA_OPT_APPENDENTER)
        HandleKey(s, kCR, true);
}

int KovaTerminal::OfferScan(KovaSession& s, const std::u16string& data) {
    // Attributes from 0xC0 up mark a template for scans. Of the lower bits, 0x10 lets the current
    // field go first, 0x08 allows a filled field to be replaced, 0x04 joins fields into a group
    // and 0x01 strips the template's length from the data.
    auto scanTemplate = [](const KovaField& f) { return f.templ && f.templAttr >= 0xC0; };
    auto busy = [&](int i, const KovaField& f) {
        return (i == current && editing && typed == 1) ||
               ((f.fAttr & KOVA_F_MODIFIED) && f.text && !f.text->empty());
    };
    int found = -1;
    bool anyMatched = false;
    const KovaField& cur = shown->fields[size_t(current)];
    // When the current field matches but is already filled, the scan is refused without trying the
    // other fields.
    if (scanTemplate(cur) && (cur.templAttr & 0x10) && kova_Matches(cur.templ, data, cur.length)) {
        if ((cur.templAttr & 0x08) || !busy(current, cur))
            found = current;
        else
            return -1;
    }
    for (size_t i = 0; found < 0 && i < shown->fields.size(); ++i) {
        const KovaField& f = shown->fields[i];
        if (!Enterable(f) || !scanTemplate(f) || !kova_Matches(f.templ, data, f.length)) continue;
        anyMatched = true;
        if ((f.templAttr & 0x08) || !busy(int(i), f)) found = int(i);
    }
    // A scan is typed as keys just when no template matched and the current field has none for
    // scans; a match in filled fields alone is a refusal.
    if (found < 0) return anyMatched || scanTemplate(cur) ? -1 : 0;
    // Noted before editing is cleared below, since the result at the end still depends on it.
    bool typing = editing && typed == 1;
    if (found != current && typing && !(s.params.optionFlags & KOVA_OPT_MIXEDAIAG)) return -1;
    KovaField& f = shown->fields[size_t(found)];
    std::u16string text = data;
    // A template of 2 units turns "10ABC" into "ABC"; data shorter than the template becomes
    // empty.
    if ((f.templAttr & 0x01) && f.templ)
        text.erase(0, f.templ->size() < text.size() ? f.templ->size() : text.size());
    f.text = text;
    f.fAttr |= KOVA_F_MODIFIED;
    // The scan replaces what was typed, so the copy must not be written back over it.
    if (found == current) editing = false;
    DrawField(s, f, false);
    if (f.templAttr & 0x04) {
        for (size_t i = 0; i < shown->fields.size(); ++i) {
            const KovaField& g = shown->fields[i];
            // The first field of the group that is empty or not modified becomes current for the
            // next scan. When none is left, the 3 below makes Scan finish the page.
            if (int(i) != found && Enterable(g) && scanTemplate(g) && (g.templAttr & 0x04) &&
                (!g.text || g.text->empty() || !(g.fAttr & KOVA_F_MODIFIED))) {
                MakeCurrent(s, int(i));
                return 1;
            }
        }
        return 3;
    }
    return found == current && typing ? 2 : 1;
}
