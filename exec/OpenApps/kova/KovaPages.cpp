/*
 * Keeps the form pages, draws their fields and runs the message line below them. Host commands
 * change the built page while shown is the one on the screen; the two may be the same page, and a
 * changed field is drawn only then. The index current names the field in use, with -1 for none and
 * -2 for the message input, and editing says that a separate edit copy of it is live. Code that
 * changes or drops fields clears editing, so that a stale copy is not used. A message locks the
 * keyboard, draws itself and unlocks for the operator; EndMessage then replies or locks again.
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

namespace {

// Template character classes.
enum : uint8_t {
    C_DIGIT = 1,
    C_UPPER = 2,
    C_LOWER = 4,
    C_BLANK = 8,
    C_PUNCT = 0x10,
    C_OTHER = 0x20
};

bool Accepts(char16_t t, char16_t c) {
    auto punct = [](char16_t x) {
        // strchr also finds the terminating zero, so a zero character is excluded before the
        // search.
        return x < 0x80 && x && std::strchr("$%*+-./", char(x)) != nullptr;
    };
    switch (t) {
    case '#':
        return uni_IsDigit(c);
    case '^':
        return uni_IsUpper(c);
    case '_':
        return uni_IsLower(c);
    case '&':
        return uni_IsLetter(c);
    case '|':
        return uni_IsLetter(c) || uni_IsDigit(c);
    case '"':
        return uni_IsLetter(c) || uni_IsDigit(c) || c == ' ';
    case '?':
        return punct(c);
    case '\'':
        return true;
    // Any other template character stands for itself.
    default:
        return t == c;
    }
}

} // namespace

bool kova_Matches(const std::optional<std::u16string>& templ,
                  const std::optional<std::u16string>& text, int fieldLength) {
    // Without a template everything matches, even a missing text; with one, a missing text fails.
    if (!templ) return true;
    if (!text) return false;
    const std::u16string& t = *templ;
    const std::u16string& x = *text;
    // Holds the class last used, which ':' and ';' apply to the rest of the text. With "#;" and
    // "123", '#' takes the 1 and ';' checks 2 and 3 as digits. At the start of a template they
    // accept any character.
    char16_t cls = '\'';
    size_t i = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        char16_t c = t[k];
        if (c == ':' || c == ';') {
            // Unlike ';', ':' also demands a text that fills the field: "#:" refuses "12" in a
            // field of length 3.
            if (c == ':' && int(x.size()) < fieldLength) return false;
            if (k == 0) cls = '\'';
            for (; i < x.size(); ++i)
                if (!Accepts(cls, x[i])) return false;
            return true;
        }
        // A text shorter than the template matches as far as it goes, so "1" passes "##".
        if (i == x.size()) return true;
        cls = c;
        if (!Accepts(cls, x[i++])) return false;
    }
    return true;
}

int KovaTerminal::Slot(const KovaPage* page) const {
    for (int i = 0; i < KOVA_PAGES; ++i)
        if (pages[i].get() == page && page) return i;
    return -1;
}

// --- Pages and fields ---------------------------------------------------------

KovaField& KovaTerminal::Field(KovaSession& s, KovaPage* page, uint8_t byte) {
    // The number comes from a packet byte, so it is checked against the page before it indexes
    // anything. The field may still be undefined; Defined checks that as well.
    int n = kova_Num(byte);
    if (page == nullptr || n < 0 || n >= int(page->fields.size())) kova_fatal(s, "field#");
    return page->fields[size_t(n)];
}

KovaField& KovaTerminal::Defined(KovaSession& s, uint8_t byte) {
    KovaField& f = Field(s, built, byte);
    if (!IsDefined(f)) kova_fatal(s, "nofind %d", kova_Num(byte));
    return f;
}

KovaPage* KovaTerminal::MakePage(KovaSession& s, uint8_t byte) {
    int n = kova_Num(byte);
    if (n < 0 || n >= int(s.geometry.pagesSaved) || n >= KOVA_PAGES) kova_fatal(s, "page %d", n);
    // An existing page is returned with its contents; a new one is made only for an empty slot.
    if (!pages[n]) {
        auto page = std::make_unique<KovaPage>();
        page->number = uint16_t(n);
        page->cursor = -1;
        page->fields.resize(s.geometry.fieldsPerPage);
        pages[n] = std::move(page);
        // Labels belong to the slot and outlive FreePages, so a new page must clear what an
        // earlier one left there.
        for (int k = 0; k < KOVA_LABELS; ++k) {
            labels[n][k].clear();
            labelSet[n][k] = false;
        }
    }
    return pages[n].get();
}

void KovaTerminal::FreePages() {
    for (auto& p : pages)
        p.reset();
    // Both point into the pages just freed and must not outlive them.
    built = shown = nullptr;
    current = -1;
    editing = false;
}

void KovaTerminal::Undefine(KovaSession& s, KovaField& f) {
    // Template and attributes go before Refresh, so that it restores no template text and no
    // hidden flag stops the redraw. Position and length are wiped only afterwards, because drawing
    // needs them.
    f.templ.reset();
    f.sAttr = f.fAttr = 0;
    Refresh(s, f);
    f = KovaField{};
}

void KovaTerminal::Refresh(KovaSession& s, KovaField& f) {
    f.text.reset();
    f.eAttr &= uint8_t(~KOVA_E_COPYOUT);
    // An entry field with such a template starts out holding the template as its text; other
    // fields are left with no text.
    if (Kind(f) == KOVA_ENTRY && f.templ && f.templAttr < 0x40) f.text = *f.templ;
    f.fAttr &= uint8_t(~KOVA_F_MODIFIED);
    DrawIfShown(s, built, f);
}

// Setting a template also discards the field's present text and modified flag, through Refresh.
void KovaTerminal::SetTemplate(KovaSession& s, KovaField& f, std::u16string text, uint8_t attr) {
    f.templ = std::move(text);
    f.templAttr = attr;
    Refresh(s, f);
}

void KovaTerminal::CheckXY(KovaSession& s, int row, int column) {
    if (row < 0 || column < 0 || row > int(s.geometry.rows) || column > int(s.geometry.columns))
        kova_fatal(s, "xy#");
}

// Moves the shown page's cursor. Number -1 means no field and clears the cursor, unless keepOnNone
// asks to leave it alone. With no page shown the request is ignored.
void KovaTerminal::SetCursorField(KovaSession& s, uint8_t byte, bool keepOnNone) {
    int n = kova_Num(byte);
    if (shown == nullptr) return;
    if (n < -1 || n >= int(shown->fields.size())) kova_fatal(s, "field %d", n);
    if (n == -1) {
        if (!keepOnNone) shown->cursor = -1;
    } else {
        // The operator must be able to type there, so only a visible entry field that is not
        // serial is accepted.
        const KovaField& f = shown->fields[size_t(n)];
        if (Kind(f) != KOVA_ENTRY || (f.fAttr & KOVA_F_HIDDEN) || (f.eAttr & KOVA_E_SERIAL))
            kova_fatal(s, "move_curs %d", n);
        shown->cursor = n;
        if (Enhanced(s)) {
            Rejustify(s, n);
            Unjustify(s, n);
        }
    }
    // The keyboard takes the new cursor field at its next key.
    if (current >= 0 && !editing) current = -1;
}

// --- Drawing ------------------------------------------------------------------

void KovaTerminal::DrawIfShown(KovaSession& s, KovaPage* page, KovaField& f) {
    if (page == nullptr || page != shown) return;
    // The field is recognised by its address, so f must be a reference into page->fields and not a
    // copy.
    bool isCurrent =
        current >= 0 && current < int(page->fields.size()) && &page->fields[size_t(current)] == &f;
    if (isCurrent) editing = false; // the field changed under the edit: its copy is stale
    SerialCopy(s, f);
    DrawField(s, f, false);
}

void KovaTerminal::DrawField(KovaSession& s, const KovaField& f, bool) {
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    // n counts the characters that fit and w the screen cells they take; padding goes by w, since
    // the two can differ.
    Fit(text, f.length, &n, &w);
    // Returns before drawing, so whatever the screen already shows there stays.
    if (f.fAttr & KOVA_F_HIDDEN) return;
    int kind = Kind(f);
    int free = f.length - w;
    // An entry field with no text shows the fill character, while one with an empty text is padded
    // with spaces unless KOVA_F_FILL is set.
    bool fill = (f.fAttr & KOVA_F_FILL) || (kind == KOVA_ENTRY && !f.text);
    char16_t pad = fill ? char16_t(s.params.fillChar ? s.params.fillChar : '.') : u' ';
    uint8_t video = s.params.video[(f.fAttr & KOVA_F_VIDEO) >> 4];
    uint8_t freeVideo = (s.params.optionFlags & KOVA_OPT_ALLFIELDVIDEO) ? video : 0;
    bool right = (f.sAttr & KOVA_S_RIGHT) != 0;
    // Field positions count from 0, screen positions from 1.
    movecursor(f.column + 1, f.row + 1);
    // Padding goes in front of right-justified text and after any other: "abc" in a field of 10
    // has seven pad cells on one side or the other.
    if (right && free > 0) {
        setattr(freeVideo);
        scr_putwchn(nullptr, pad, free);
    }
    setattr(video);
    if ((f.sAttr & KOVA_S_PASSWORD) && kind != KOVA_CLOCK) {
        // One star per cell, not per character, so the masked text takes the same width as the
        // real one.
        if (w > 0) scr_putwchn(nullptr, u'*', w);
    } else if (n > 0) {
        scr_putwchs(nullptr, text.data(), n);
    }
    if (!right && free > 0) {
        setattr(freeVideo);
        scr_putwchn(nullptr, pad, free);
    }
    setattr(0);
}

void KovaTerminal::Blank(KovaSession&, const KovaField& f) {
    if (f.length == 0) return;
    movecursor(f.column + 1, f.row + 1);
    setattr(0);
    scr_putwchn(nullptr, u' ', f.length);
}

void KovaTerminal::ClearPageArea(KovaSession& s) {
    setattr(0);
    // Stops at the last page row; the message line at rows + 1 is left alone.
    for (int r = 1; r <= int(s.geometry.rows); ++r) {
        movecursor(1, r);
        clreol();
    }
}

void KovaTerminal::RedrawPage(KovaSession& s) {
    ClearPageArea(s);
    if (shown == nullptr) return;
    for (KovaField& f : shown->fields)
        if (IsDefined(f)) {
            SerialCopy(s, f);
            DrawField(s, f, false);
        }
    editing = false;
}

void KovaTerminal::RewriteClock(KovaSession& s) {
    // Standard time: the daylight-saving offset is not applied.
    long long now = (long long)std::time(nullptr) + clockOffset;
    time_Tm local{};
    // The clock offset may push the time out of the 32-bit range, so it is held at the nearest
    // limit.
    time_LocalTime(uint32_t(std::clamp(now, 0LL, (long long)UINT32_MAX)), &local);
    // Armed once, for the next minute of the shown clock; the expiry arms
    // it again, and a failed arming is retried at the next rewrite.
    if (!clockArmed) {
        // At second 45 the timer runs 15 seconds, at second 0 a full 60.
        int seconds = 60 - local.second;
        if (seconds <= 0 || seconds > 60) seconds = 60;
        clockArmed = s.side->StartClockTimer(uint32_t(seconds) * 1000);
    }
    if (shown == nullptr) return;
    for (KovaField& f : shown->fields) {
        if (!IsDefined(f)) continue;
        // Under this mask 0x02 alone is a time such as 14:05, and 0x0A a date of day, three
        // letters of the month and two-digit year. Other combinations are not clocks to rewrite.
        int bits = f.sAttr & 0x2B;
        char text[16];
        if (bits == 0x02)
            std::snprintf(text, sizeof text, "%02d:%02d", int(local.hour), int(local.minute));
        else if (bits == 0x0A)
            std::snprintf(text, sizeof text, "%02d-%.3s-%02d", int(local.monthDay),
                          time_MonthName(int8_t(local.month + 1)), int(local.year % 100));
        else
            continue;
        std::u16string t(text, text + std::strlen(text));
        // Right-justified text loses its front: 14:05 in a field of length 4 becomes 4:05.
        // Otherwise DrawField cuts the end.
        if ((f.sAttr & KOVA_S_RIGHT) && int(t.size()) > f.length) t.erase(0, t.size() - f.length);
        f.text = t;
        DrawField(s, f, false);
    }
}

void KovaTerminal::SetLabel(KovaSession& s, int k, bool shownPage) {
    int slot = Slot(built);
    if (!shownPage || slot < 0) return;
    // k counts from 1 while the label array counts from 0: label 1 is key 0xE001 and entry 0. The
    // old registration is removed before the new text is set.
    uint16_t key = uint16_t(0xE000 + k);
    if (softkey_deregister(key) != 0)
        kova_log(s.letter, "pp_Change_SoftKey", "Error in softkey deregister");
    if (softkey_register(key, labels[slot][k - 1].c_str()) != 0)
        kova_log(s.letter, "pp_Change_SoftKey", "Error in softkey register");
}

void KovaTerminal::RegisterLabels(KovaSession& s, bool on) {
    int slot = Slot(shown);
    if (slot < 0) return;
    bool failed = false;
    for (int k = 1; k <= KOVA_LABELS; ++k) {
        if (!labelSet[slot][k - 1]) continue;
        uint16_t key = uint16_t(0xE000 + k);
        int r = on ? softkey_register(key, labels[slot][k - 1].c_str()) : softkey_deregister(key);
        // A failure does not stop the loop; the remaining labels are still handled and one line
        // reports the whole.
        failed = failed || r != 0;
    }
    if (failed)
        kova_log(s.letter, "do_display", "%s",
                 on ? "Unable to register all softkey labels"
                    : "Unable to deregister all softkey labels");
}

void KovaTerminal::ResetPages(KovaSession& s) {
    FreePages();
    ClearPageArea(s);
    KovaPage* p = MakePage(s, '0');
    built = shown = p;
    // The session starts locked, and without the timers and start time that Lock would set.
    SetLockState(s, 1);
    drawnLock = 0x7FFF;
    mode = KovaEntryMode((s.params.runFlags >> KOVA_RUN_ENTRYMODE_SHIFT) & 3);
}

void KovaTerminal::EraseFields(KovaSession& s) {
    // Local processing keeps its own page: the host's comes back empty.
    if (local) {
        EraseSavedPage(s);
        return;
    }
    // The page itself stays allocated; only its fields are undefined.
    if (built == nullptr) return;
    if (built == shown) ClearPageArea(s);
    for (KovaField& f : built->fields)
        if (IsDefined(f)) Undefine(s, f);
    if (built == shown) current = -1;
}

// --- Message line -----------------------------------------------------------------

bool KovaTerminal::MessageLineActive(KovaSession&) {
    return messageActive;
}

void KovaTerminal::ClearMessageLine(KovaSession& s) {
    messageActive = false;
    messageInput = false;
    if (current == -2) {
        current = -1;
        editing = false;
    }
    movecursor(1, int(s.geometry.rows) + 1);
    setattr(0);
    clreol();
}

void KovaTerminal::LockForMessage(KovaSession& s) {
    if (s.lockState <= 0) {
        Lock(s);
        // State 2 is set directly because no packet is waiting for an acknowledgement to move it
        // from 1. Clearing nextPending lets the next Unlock free the keyboard without waiting for
        // the timer.
        SetLockState(s, 2);
        nextPending = false;
        messageActive = false;
    }
}

void KovaTerminal::ShowMessage(KovaSession& s, KovaSegment* command) {
    // The command chain is used up either way: a second message is dropped while one is up.
    if (messageActive) {
        seg_FreeChain(s, command);
        return;
    }
    // Copied because the chain is freed before the text is used.
    std::string bytes(reinterpret_cast<const char*>(command->data), command->length);
    seg_FreeChain(s, command);
    // Must be read before LockForMessage changes the state; EndMessage uses it to decide whether
    // to lock again.
    savedLock = s.lockState;
    LockForMessage(s);
    messageKind = 'A';
    BuildMessage(s, reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2, 0);
}

void KovaTerminal::BuildMessage(KovaSession& s, const uint8_t* bytes, size_t n, int inputLength) {
    int rows = int(s.geometry.rows), columns = int(s.geometry.columns);
    std::u16string text = FromHost(s, bytes, n);
    int count = 0, w = 0;
    // One cell stays free besides the input: 80 columns and an input of 10 leave 69 for the text.
    // A text 20 cells wide puts the input at column 21, after one blank.
    Fit(text, columns - inputLength - 1, &count, &w);
    text.resize(size_t(count));
    message = KovaField{};
    message.text = text;
    // Counted from 0, this is the line just below the last page row.
    message.row = uint8_t(rows);
    message.sAttr = KOVA_DISPLAY;
    message.fAttr = 0x10;
    message.eAttr = KOVA_E_DEFINED;
    message.length = uint8_t(w);
    messageInput = inputLength > 0;
    input = KovaField{};
    if (messageInput) {
        input.row = uint8_t(rows);
        input.column = uint8_t(w + 1);
        input.length = uint8_t(inputLength);
        input.sAttr = KOVA_ENTRY;
        input.fAttr = 0x70;
        input.eAttr = KOVA_E_DEFINED;
    }
    // Set before Unlock, which would otherwise choose a page field for the next key.
    messageActive = true;
    movecursor(1, rows + 1);
    setattr(0);
    clreol();
    DrawField(s, message, false);
    if (messageInput) DrawField(s, input, false);
    current = -1;
    editing = false;
    // Makes the Unlock below play the beep sound. With nextPending cleared as well, that call
    // frees the keyboard at once.
    ++s.beepCount;
    nextPending = false;
    Unlock(s);
}

void KovaTerminal::EndMessage(KovaSession& s) {
    char kind = messageKind;
    if (kind == 'h') {
        // What was typed is still in the edit copy, so it has to reach input before the reply is
        // built and before ClearMessageLine ends the edit.
        if (editing && current == -2) input.text = edit.text;
        SendMessageReply(s);
    }
    ClearMessageLine(s);
    // Locked again as the message found it, without a lock's timers.
    if (kind != 'h' && savedLock != 0) SetLockState(s, 2);
    current = -1;
}

void KovaTerminal::DumpPage(KovaSession& s, int number) {
    if (number < 0 || number > 15) {
        kova_log(s.letter, "deb_page", "Bad page#");
        return;
    }
    KovaPage* page = pages[number].get();
    if (page == nullptr) {
        kova_log(s.letter, "deb_page", "Page not allocated");
        return;
    }
    for (size_t i = 0; i < page->fields.size(); ++i) {
        const KovaField& f = page->fields[i];
        if (!IsDefined(f)) continue;
        char line[256];
        int n = std::snprintf(line, sizeof line, "f%d r%d.c%d s%02X.f%02X.e%02X %d", int(i), f.row,
                              f.column, f.sAttr, f.fAttr, f.eAttr, f.length);
        std::string out(line, size_t(n));
        if (!f.text) {
            out += "<NULL>\n";
        } else {
            // A password's characters are never shown.
            bool hidden = Kind(f) == KOVA_ENTRY && (f.sAttr & KOVA_S_PASSWORD);
            out += '"';
            size_t shown = 0;
            for (char16_t c : *f.text) {
                // At most 80 characters of a text are shown, a password as one star for each.
                if (shown++ == 80) break;
                if (hidden)
                    out += '*';
                else if (c >= 32 && c <= 126)
                    out += char(c);
                else {
                    char e[12];
                    std::snprintf(e, sizeof e, "\\u%04X", unsigned(c));
                    out += e;
                }
            }
            out += "\"\n";
        }
        s.side->ConsoleLine(out.c_str());
    }
}
