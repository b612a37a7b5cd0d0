/*
 * Carries out the host's page, field, cursor, message and reply commands and converts text between
 * the host's character sets and UTF-16. Command picks the action by the code byte; field commands
 * work on built, the page under construction, and draw when that is also shown, the page on
 * display. Host text passes through FromHost on its way into a field, and ToHost converts the
 * other way. Replies are put together as segments and handed to Queue. Greeting feeds Command from
 * a prepared segment, while Reset and Release take the state down, Reset sparing local-processing
 * packets when so configured.
 */
#include "OpenApps/kova/KovaTerminal.h"

#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaLog.h"
#include "OpenApps/kova/KovaTerminalShared.h"
#include "scanner/Scanner.h"
#include "lib/dateTime.h"
#include "text/mapping.h"
#include "text/uniTable.h"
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

KovaTerminal::KovaTerminal() = default;

KovaTerminal::~KovaTerminal() = default;

// --- Text conversion ------------------------------------------------------------

std::u16string KovaTerminal::FromHost(KovaSession& s, const uint8_t* bytes, size_t n) {
    std::u16string out;
    // A run in one set: what does not convert is U+FFFD and is skipped.
    auto run = [&](const uint8_t* b, size_t count, uint16_t set) {
        std::vector<uint8_t> src(b, b + count);
        CsBuffer source{set, uint16_t(count), uint16_t(count), src.data()};
        // Each pass fills at most 128 cells. A result of -10 with some input consumed just goes
        // round again with an empty buffer; no progress, or any other result with input left,
        // counts as a character that does not convert.
        while (source.length > 0) {
            char16_t cells[128];
            CsBuffer dest{CS_ID_UCS2, sizeof cells, 0, reinterpret_cast<uint8_t*>(cells)};
            uint16_t before = source.length;
            int r = cs_convert(&source, &dest, CS_MODE_CONSUME);
            out.append(cells, dest.length / 2);
            if (r == 0 && source.length == 0) break;
            if (source.length == before || r != -10) {
                if (source.length == 0) break;
                out += u'\xFFFD';
                // In a double-byte set the bad character is two bytes, so both are passed over to
                // keep the rest aligned; a single last byte is passed over alone.
                int skip = cs_isdoublebyte(set) && source.length > 1 ? 2 : 1;
                source.data += skip;
                source.length = uint16_t(source.length - skip);
            }
        }
    };
    // 31 means no second set: the shift bytes then have no special role and go to the converter
    // with the rest.
    if (s.secondCharset == 31) {
        run(bytes, n, s.hostCharset);
        return out;
    }
    uint16_t set = s.hostCharset;
    size_t start = 0;
    // The loop runs one step past the end so that the last run is converted too. The bytes A,
    // 0x0E, x, 0x0F, B give A, a blank, x read in the second set, a blank and B; 0x11 also selects
    // the second set but leaves no blank.
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && bytes[i] != 0x0E && bytes[i] != 0x0F && bytes[i] != 0x11) continue;
        run(bytes + start, i - start, set);
        if (i < n) {
            if (bytes[i] != 0x11) out += u' ';
            set = bytes[i] == 0x0F ? s.hostCharset : s.secondCharset;
        }
        start = i + 1;
    }
    return out;
}

namespace {

// One character (a surrogate pair whole) in one set; false when the set
// has no code for it.
bool EncodeOne(uint16_t set, const char16_t* c, size_t units, std::string* out) {
    // The converter takes a writable buffer, so the character is copied. It counts as encoded only
    // when all its units were consumed and at least one byte came out.
    char16_t unit[2] = {c[0], units > 1 ? c[1] : u'\0'};
    CsBuffer source{CS_ID_UCS2, uint16_t(2 * units), uint16_t(2 * units),
                    reinterpret_cast<uint8_t*>(unit)};
    uint8_t code[8];
    CsBuffer dest{set, sizeof code, 0, code};
    if (cs_convert(&source, &dest, CS_MODE_CONSUME) != 0 || source.length != 0 || dest.length == 0)
        return false;
    out->append(reinterpret_cast<char*>(code), dest.length);
    return true;
}

// Text in the host set with the second set's characters in runs after SO
// and back to the host set with SI, as the host writes it. Reading shows
// each shift as a blank, so a blank next to a run is that shift's own cell
// and is written as the shift: text read from the host goes back as it
// came, and does not grow by a blank at each round.
bool ToHostShifted(const KovaSession& s, const std::u16string& text, std::string* out) {
    constexpr char SO = 0x0E, SI = 0x0F;
    bool second = false;
    size_t blankAt = std::string::npos; // the host-set blank written last
    std::string code;
    for (size_t i = 0; i < text.size();) {
        // A high surrogate takes the next unit with it, so the pair is encoded or refused as one
        // character.
        const size_t units =
            text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() ? 2 : 1;
        const bool blank = text[i] == u' ';
        code.clear();
        if (EncodeOne(s.hostCharset, &text[i], units, &code)) {
            blankAt = std::string::npos;
            if (second) {
                second = false;
                *out += SI;
                if (blank) { // the SI's own cell
                    i += units;
                    continue;
                }
            }
            if (blank) blankAt = out->size();
        } else if (EncodeOne(s.secondCharset, &text[i], units, &code)) {
            if (!second) {
                second = true;
                if (blankAt != std::string::npos) out->resize(blankAt); // the SO's own cell
                *out += SO;
            }
            blankAt = std::string::npos;
        } else {
            return false;
        }
        *out += code;
        i += units;
    }
    return true;
}

} // namespace

bool KovaTerminal::ToHost(KovaSession& s, const std::u16string& text, std::string* out) {
    out->clear();
    if (s.secondCharset != 31) return ToHostShifted(s, text, out);
    // In chunks of 32 bytes.
    std::u16string rest = text;
    CsBuffer source{CS_ID_UCS2, uint16_t(rest.size() * 2), uint16_t(rest.size() * 2),
                    reinterpret_cast<uint8_t*>(rest.data())};
    // A result of -10 with progress means that the chunk was full and the rest follows in the next
    // pass. Unlike FromHost, nothing is replaced: one character without a code makes the whole
    // conversion fail, and out then holds only a part. The test for no progress also keeps the
    // loop from running forever.
    while (source.length > 0) {
        uint8_t chunk[32];
        CsBuffer dest{s.hostCharset, sizeof chunk, 0, chunk};
        uint16_t before = source.length;
        int r = cs_convert(&source, &dest, CS_MODE_CONSUME);
        out->append(reinterpret_cast<char*>(chunk), dest.length);
        if (r != 0 && r != -10) return false;
        if (source.length == before) return false;
    }
    return true;
}

bool KovaTerminal::Encodable(KovaSession& s, char16_t c) {
    std::string bytes;
    return ToHost(s, std::u16string(1, c), &bytes) && !bytes.empty();
}

// --- Host commands ------------------------------------------------------------

int KovaTerminal::Command(KovaSession& s, const KovaCmd& cmd) {
    const uint8_t* b = cmd.bytes;
    auto tail = [&](size_t at) { return FromHost(s, b + at, cmd.length - at); };
    switch (b[0]) {
    case '!':
        SendStatus(s);
        return 1;
    case 'D': {
        // Two digits as a number; a pair with anything but digits counts as 0.
        auto two = [&](size_t at) {
            return (b[at] >= '0' && b[at] <= '9' && b[at + 1] >= '0' && b[at + 1] <= '9')
                       ? (b[at] - '0') * 10 + (b[at + 1] - '0')
                       : 0;
        };
        int year = two(1);
        char m0 = char(b[3]), m1 = char(b[4]), m2 = char(b[5]);
        int month = 0;
        // Only as many letters are compared as tell the English month names apart, and the result
        // is zero-based: "Apr" gives 3, "Aug" 7, "Jun" 5 and "Jul" 6. Unknown letters count as
        // January.
        switch (m0) {
        case 'A':
            month = m1 == 'p' ? 3 : 7;
            break;
        case 'D':
            month = 11;
            break;
        case 'F':
            month = 1;
            break;
        case 'J':
            month = m1 == 'a' ? 0 : m2 == 'n' ? 5 : 6;
            break;
        case 'M':
            month = m2 == 'r' ? 2 : 4;
            break;
        case 'N':
            month = 10;
            break;
        case 'O':
            month = 9;
            break;
        case 'S':
            month = 8;
            break;
        default:
            month = 0;
        }
        // Both times are standard local times, as the clock fields show them.
        DateTime host{0, 0, uint8_t(two(10)), uint8_t(two(8)), uint8_t(two(6)),
                      uint8_t(month + 1), uint16_t(year < 70 ? 2000 + year : 1900 + year)};
        int32_t hostSeconds = time_FromDateTime(&host);
        // A date or time that does not exist leaves the clock as it was.
        if (hostSeconds == 0 || hostSeconds == -12) return 1;
        time_Tm now{};
        time_LocalTime(uint32_t(std::time(nullptr)), &now);
        DateTime local{0,
                       uint8_t(now.second),
                       uint8_t(now.minute),
                       uint8_t(now.hour),
                       uint8_t(now.monthDay),
                       uint8_t(now.month + 1),
                       uint16_t(now.year + 1900)};
        // Only the difference to the host is kept; the system clock is not set. A host time of
        // 12:05:00 against a local 12:00:00 gives 300. The subtraction is done in long long
        // because the host may be behind, which makes it negative.
        clockOffset = (long long)uint32_t(hostSeconds) - (long long)uint32_t(time_FromDateTime(&local));
        RewriteClock(s);
        return 1;
    }
    case 'F': {
        // A font code is never negative: such a size changes nothing.
        int size = kova_Num(b[1]);
        if (size >= 0) setfont(mapfontsize(size));
        return 0;
    }
    case 'f': {
        KovaField& f = Field(s, built, b[1]);
        int row = kova_Num(b[2]), column = kova_Num(b[3]);
        // The position is checked before the old field is undefined, so a bad one is refused while
        // the field is still whole.
        CheckXY(s, row, column);
        if (IsDefined(f)) Undefine(s, f);
        std::u16string text = tail(5);
        int room = int(s.geometry.columns) - column;
        int n = 0, w = 0;
        // Fit returns two measures: n, the characters that are kept, and w, the width stored as
        // the field's length. With 20 columns and a start at column 15 the room is 5.
        Fit(text, room < 0 ? 0 : room, &n, &w);
        text.resize(size_t(n));
        f.eAttr = KOVA_E_DEFINED;
        f.sAttr = KOVA_DISPLAY;
        f.fAttr = 0;
        f.row = uint8_t(row);
        f.column = uint8_t(column);
        f.text = text;
        f.length = uint8_t(w);
        DrawIfShown(s, built, f);
        return 0;
    }
    case 'i': {
        KovaField& f = Field(s, built, b[1]);
        int row = kova_Num(b[2]), column = kova_Num(b[3]);
        CheckXY(s, row, column);
        int length = kova_Num(b[6]);
        if (length < 0 || length > int(s.geometry.columns)) kova_fatal(s, "size %d", length);
        if (IsDefined(f)) Undefine(s, f);
        // A length that no row could hold is fatal above, but one that only runs past the right
        // edge is cut: length 10 at column 15 of 20 becomes 5.
        if (column + length > int(s.geometry.columns)) length = int(s.geometry.columns) - column;
        f.eAttr = KOVA_E_DEFINED;
        f.row = uint8_t(row);
        f.column = uint8_t(column);
        f.sAttr = uint8_t(kova_Num(b[4]) & 0x3F);
        // The mask 0x3E keeps the host from setting bits 0, 6 and 7 of fAttr; they start cleared
        // here, and '+' leaves them as they are.
        f.fAttr = uint8_t(kova_Num(b[5]) & 0x3E);
        f.length = uint8_t(length);
        Refresh(s, f);
        return 0;
    }
    case 'u':
    case 'v':
    case 'w':
    case 'y': {
        KovaField& f = Defined(s, b[1]);
        f.fAttr &= uint8_t(~KOVA_F_FILL);
        std::u16string text = tail(b[0] == 'y' ? 4 : 3);
        if (b[0] == 'u') {
            // In an entry field a leading match character turns 'u' into 'w' (hMatchChar) or 'v'
            // (vMatchChar), and the rest of the text becomes the template. Empty text gives 0,
            // which is excluded so that it cannot equal a match character of 0.
            char16_t first = text.empty() ? 0 : text[0];
            if (Kind(f) == KOVA_ENTRY && first != 0 && first == s.params.hMatchChar) {
                SetTemplate(s, f, text.substr(1), 0x80);
            } else if (Kind(f) == KOVA_ENTRY && first != 0 && first == s.params.vMatchChar) {
                SetTemplate(s, f, text.substr(1), 0x00);
            } else {
                f.text = text;
                // Plain text drops a template set by 'v' or 'w' but keeps one set by 'y', whose
                // attribute is 0xC0 or more.
                if (f.templ && f.templAttr < 0xC0) f.templ.reset();
            }
        } else {
            // The top two bits record which command set the template. For 'y' its argument fills
            // the other six: '5' gives 0xC5.
            uint8_t attr = b[0] == 'v'   ? 0x00
                           : b[0] == 'w' ? 0x80
                                         : uint8_t(0xC0 | (kova_Num(b[2]) & 0x3F));
            SetTemplate(s, f, text, attr);
        }
        // A serial display field sends its text when it is next drawn.
        if (Kind(f) == KOVA_DISPLAY && (f.eAttr & KOVA_E_SERIAL)) f.eAttr |= KOVA_E_COPYOUT;
        if (Kind(f) == KOVA_ENTRY && (f.eAttr & KOVA_E_SERIAL)) f.fAttr |= KOVA_F_MODIFIED;
        DrawIfShown(s, built, f);
        return 0;
    }
    case 'k': {
        KovaField& src = Defined(s, b[1]);
        KovaField& dst = Defined(s, b[2]);
        // A field copied onto itself stays as it is.
        if (&src == &dst) return 0;
        // The assignment overwrites the whole target, so its position is saved first: text,
        // attributes and template come from the source, while the field stays where it was.
        uint8_t row = dst.row, column = dst.column;
        dst = src;
        dst.row = row;
        dst.column = column;
        DrawIfShown(s, built, dst);
        return 0;
    }
    case 'c': {
        KovaField& f = Defined(s, b[1]);
        if (f.templ && f.templAttr < 0xC0) f.templ.reset();
        Refresh(s, f);
        return 0;
    }
    case 'C':
        if (built)
            for (KovaField& f : built->fields)
                if (IsDefined(f) && Kind(f) == KOVA_ENTRY) Refresh(s, f);
        return 0;
    case 'e': {
        KovaField& f = Field(s, built, b[1]);
        if (IsDefined(f)) {
            // The cells are blanked while the field is still defined, and only if its page is on
            // display. Erasing an undefined field does nothing.
            if (built == shown) Blank(s, f);
            Undefine(s, f);
        }
        return 0;
    }
    case 'E':
        EraseFields(s);
        return 0;
    case '+': {
        KovaField& f = Defined(s, b[1]);
        uint8_t oldS = f.sAttr, oldF = f.fAttr;
        // The host replaces the low six bits of sAttr and bits 1 to 5 of fAttr; the others keep
        // their value. An old fAttr of 0xC1 with a host value of 2 becomes 0xC3.
        f.sAttr = uint8_t((oldS & 0xC0) | (kova_Num(b[2]) & 0x3F));
        f.fAttr = uint8_t((kova_Num(b[3]) & 0x3E) | (oldF & 0xC1));
        // Only the bits in these masks call for drawing; a change in the others alone is stored
        // without touching the screen.
        bool visible = ((oldS ^ f.sAttr) & 0x1B) || ((oldF ^ f.fAttr) & 0x32);
        if (built == shown && visible) {
            if (f.fAttr & KOVA_F_HIDDEN)
                Blank(s, f);
            else
                DrawIfShown(s, built, f);
        }
        return 0;
    }
    case 'b': {
        KovaField& f = Defined(s, b[1]);
        int e = kova_Num(b[2]);
        f.eAttr = uint8_t((f.eAttr & 0xC0) | (e & 0x3F));
        if (Kind(f) == KOVA_DISPLAY && (e & KOVA_E_SERIAL)) {
            f.eAttr |= KOVA_E_COPYOUT;
            DrawIfShown(s, built, f);
        }
        return 0;
    }
    case 0x40:
        SetCursorField(s, b[1], false);
        return 0;
    case 'o':
        hostCursor = false;
        SetCursorField(s, b[1], false);
        if (s.lockState > 0) Unlock(s);
        return 0;
    case 'G': {
        int row = kova_Num(b[1]), column = kova_Num(b[2]);
        if (row < 0 || column < 0 || row >= int(s.geometry.rows) ||
            column >= int(s.geometry.columns))
            kova_fatal(s, "xy#");
        cursorRow = row;
        cursorColumn = column;
        // Cursor position and hostCursor are settled before Unlock opens the keyboard, as in 'o'.
        hostCursor = Enhanced(s);
        if (s.lockState > 0) Unlock(s);
        return 0;
    }
    case 's':
        built = MakePage(s, b[1]);
        return 0;
    case 'd':
        // The first two calls must come before shown changes, since they deal with the page that
        // is leaving. After the switch, current and editing are cleared because they referred to a
        // field of that page; labels and drawing then follow for the new one.
        RegisterLabels(s, false);
        Rejustify(s, -1); // the page keeps its fields as the host made them
        shown = MakePage(s, b[1]);
        current = -1;
        editing = false;
        RegisterLabels(s, true);
        RedrawPage(s);
        return 0;
    case 'S': {
        int k = kova_Num(b[1]);
        if (k < 1 || k > KOVA_LABELS)
            kova_fatal(s, "ERROR: Softkey label number out of range (1-30).\n");
        int slot = Slot(built);
        if (slot < 0) return 0;
        std::u16string text = tail(3);
        // The text is cut to one less than KOVA_LABEL_CELLS. Labels are numbered from 1 and stored
        // from 0, so label 1 is entry 0.
        if (text.size() > KOVA_LABEL_CELLS - 1) text.resize(KOVA_LABEL_CELLS - 1);
        labels[slot][k - 1] = text;
        labelSet[slot][k - 1] = true;
        SetLabel(s, k, built == shown);
        return 0;
    }
    case 'M':
    case 'O': {
        int n = kova_Num(b[1]);
        if (n > 80) kova_fatal(s, "size %d", n);
        // The bytes are kept as the host sent them, not converted, and replace a text that was
        // still waiting.
        pendingText.assign(reinterpret_cast<const char*>(b + 2), cmd.length - 2);
        hasPendingText = true;
        if (b[0] == 'O') hostCursor = false;
        if (b[0] == 'O' && s.lockState > 0 && shown) {
            // Fields already sent become modified ones again, so their input counts as unsent once
            // the keyboard is opened for the operator.
            for (KovaField& f : shown->fields)
                if (f.fAttr & KOVA_F_SENT)
                    f.fAttr = uint8_t((f.fAttr & ~KOVA_F_SENT) | KOVA_F_MODIFIED);
            ++s.beepCount;
            Unlock(s);
        }
        return 0;
    }
    case 'W': {
        int k = kova_Num(b[1]);
        if (k < 0 || k > 63) kova_fatal(s, "funckey %d", k);
        // While the keyboard is locked the key is dropped without an error. The simulated mark is
        // set before the key is queued, so it is in place when the key is taken.
        if (s.lockState <= 0) {
            simulated = true;
            uint16_t key = uint16_t(kFn0 + k);
            putkey(key);
        }
        return 0;
    }
    case 'a':
        LockForMessage(s);
        SetCursorField(s, b[1], true);
        // Set after LockForMessage, so 0 holds whatever that call left here.
        savedLock = 0;
        messageKind = 'a';
        BuildMessage(s, b + 3, cmd.length - 3, 0);
        return 0;
    case 'h': {
        if (b[1] < '0') {
            // The reply at once, nothing shown.
            messageKind = 'h';
            // Cleared first, so that the immediate reply carries no input of an earlier message.
            input = KovaField{};
            SendMessageReply(s);
            return 0;
        }
        LockForMessage(s);
        messageKind = 'h';
        // The size of the input, limited to one less than the row: a request for 29 on 20 columns
        // gets 19.
        int m = b[1] - '0';
        if (m > int(s.geometry.columns) - 1) m = int(s.geometry.columns) - 1;
        BuildMessage(s, b + 3, cmd.length - 3, m);
        return 0;
    }
    case 'r': {
        KovaField& f = Defined(s, b[1]);
        // The packet belongs to building until release() hands it to Queue, so only a finished one
        // is queued. For field 2 it starts with R, = and the number byte '2', followed by the
        // text.
        Building building(s);
        KovaSegment* p = building.get();
        seg_PutByte(s, p, 'R');
        seg_PutByte(s, p, '=');
        seg_PutNum(s, p, kova_Num(b[1]));
        PutFieldText(s, p, f);
        Queue(s, building.release());
        return 0;
    }
    case 'R': {
        Building building(s);
        KovaSegment* p = building.get();
        seg_PutByte(s, p, 'R');
        if (built)
            for (size_t i = 0; i < built->fields.size(); ++i) {
                const KovaField& f = built->fields[i];
                // Undefined and display fields are left out, but the others keep their own
                // numbers, so the host can tell which is which. With no page under construction
                // the packet is just R.
                if (!IsDefined(f) || Kind(f) == KOVA_DISPLAY) continue;
                seg_PutByte(s, p, '=');
                seg_PutNum(s, p, int(i));
                PutFieldText(s, p, f);
            }
        Queue(s, building.release());
        return 0;
    }
    case 'm': {
        Building building(s);
        KovaSegment* p = building.get();
        seg_PutByte(s, p, 'M');
        PutModified(s, p, built);
        Queue(s, building.release());
        return 0;
    }
    case 'p':
    case 'j':
    case '>':
        return PrintCommand(s, cmd);
    case 'L':
        return LocalCommand(s, cmd);
    default:
        return kova_cmd_undefined(s, cmd);
    }
}

void KovaTerminal::Greeting(KovaSession& s, KovaSegment* commands) {
    // The greeting's display fields, run as host commands would be.
    KovaSegment* seg = commands;
    try {
        size_t at = 0;
        while (at < seg->length) {
            const KovaCommand& c = kova_cmd_lookup(seg->data[at]);
            size_t length = c.length;
            if (at + length > seg->length) break;
            // The fixed part of a command with a tail ends in the tail's count. An 'f' command has
            // 5 fixed bytes, so with a count of '4' it takes 9 and the next one starts there. A
            // command that does not fit in the segment ends the walk.
            if (c.flags & KOVA_CMD_TAIL) length += size_t(kova_Num(seg->data[at + length - 1]));
            if (at + length > seg->length) break;
            Command(s, KovaCmd{seg->data + at, length, 0});
            at += length;
        }
    } catch (...) {
        // The segment was handed over, so it is freed here as well before the error goes on.
        seg_FreeChain(s, commands);
        throw;
    }
    seg_FreeChain(s, commands);
}

void KovaTerminal::Reset(KovaSession& s) {
    // Only local-processing packets survive, when so configured.
    bool save = (s.params.extraFlags & KOVA_EXTRA_SAVEONRESET) != 0;
    while (sendQueue) {
        KovaSegment* head = sendQueue;
        sendQueue = head->next;
        // Unlinked before it is appended; otherwise the rest of the queue would come along into
        // kept.
        head->next = nullptr;
        if (save && head->length > 0 && head->data[0] == 'L') {
            kept = seg_Append(kept, head);
        } else {
            // The entry goes before the segment is freed: secrets is keyed by address, and a later
            // segment could get the same one.
            secrets.erase(head);
            seg_Free(s, head);
        }
    }
    // Drops the entries of segments that are not in kept, including those that were never in the
    // send queue.
    for (auto i = secrets.begin(); i != secrets.end();) {
        bool keptOne = false;
        for (const KovaSegment* k = kept; k && !keptOne; k = k->next)
            keptOne = k == i->first;
        i = keptOne ? std::next(i) : secrets.erase(i);
    }
    FreePages();
    localPage.reset();
    local = false;
    for (LocalKey& k : localKeys)
        k = LocalKey{};
    ports.Close(s);
    messageActive = messageInput = false;
    hasPendingText = false;
    pendingText.clear();
    nextPending = false;
    scanTyping = false;
    scanRest.clear();
    clockArmed = false; // the session's timers go with the reset
}

void KovaTerminal::Release(KovaSession& s) {
    // Reset comes first because it may still move packets into kept, which is then freed whole.
    // Setting kept to null allows a second call.
    Reset(s);
    secrets.clear();
    seg_FreeChain(s, kept);
    kept = nullptr;
}
