/*
 * Drives the interpreter on a real screen without a session thread or a host link. Bytes come in
 * through Feed or FeedText, pass the UTF-8 decoder when that set is active, and reach the
 * interpreter, which calls back into the harness for its screen, sessions and replies. Tests then
 * read the replies, the log and the screen's cells. ansi_HarnessWorld has to succeed before a
 * harness is built.
 */
#include "ansi_harness.h"

#include "win/ScreenRecord.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "text/mapping.h"
#include "text/resData.h"

ANSIHarness::ANSIHarness(int rows, int columns, uint32_t extraModes, uint16_t hostSet) {
    ansi_DefaultParameters(&tmpl);
    tmpl.hostCharset = hostSet;
    tmpl.rows = uint16_t(rows);
    tmpl.columns = uint16_t(columns);
    tmpl.modeBits |= extraModes;
    tmpl.platformDigit = '3';
    sessions.first = sessions.current = ansi_NewSession(tmpl);
    sessions.count = 1;
    if (sessions.current == nullptr || scr_InitLibrary() != OSL_OK) return;
    // Forces a new screen of the requested size even when the calling thread already has one.
    rebuild = true;
    SetUpScreen(0);
    ready = getscreen() != nullptr;
    if (!ready) return;
    interp.Reset();
    interp.HomeAndClear();
}

ANSIHarness::~ANSIHarness() {
    while (sessions.first != nullptr) {
        ANSISession* next = sessions.first->next;
        ansi_FreeSession(sessions.first);
        sessions.first = next;
    }
    scr_Destroy();
}

void ANSIHarness::SetUpScreen(int) {
    // Counts every call, including those that keep the screen or fail to make one.
    ++setups;
    const ANSIParameters& p = sessions.current->params;
    if (rebuild || getscreen() == nullptr) {
        // On failure rebuild keeps its value, so a requested rebuild is tried again at the next
        // call.
        if (makescreen(p.columns, p.rows, "ansT", "") != WIN_OK) return;
        selectcharset(CS_ID_UCS2);
        rebuild = false;
    }
    settextbits2(WIN_BITS2_LF | WIN_BITS2_CR);
    charsets.ScreenSetup(p.hostCharset);
}

void ANSIHarness::Feed(const std::string& bytes) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void ANSIHarness::Feed(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        PutByte(bytes[i]);
    interp.Flush();
}

void ANSIHarness::PutByte(uint8_t byte) {
    // Asked for every byte, because an earlier byte of the same feed may have switched the
    // character set.
    if (!charsets.ActiveIsUtf8()) {
        interp.Put(byte);
        return;
    }
    char16_t units[2];
    // A byte may complete no character, one unit or a surrogate pair, hence the room for two
    // units.
    const int n = utf8.Take(byte, units);
    for (int k = 0; k < n; ++k)
        interp.Put(units[k]);
}

void ANSIHarness::FeedText(const uint8_t* bytes, size_t n, size_t lookahead) {
    size_t i = 0;
    while (i < n) {
        if (interp.Idle() && !utf8.Holding()) {
            const size_t k = interp.TakeText(bytes + i, n - i, lookahead);
            i += k;
            // When TakeText takes nothing, the byte goes through PutByte instead, so each pass
            // moves on by at least one byte.
            if (k > 0) continue;
        }
        PutByte(bytes[i++]);
    }
    interp.Flush();
}

void ANSIHarness::HostPutws(const char16_t* text) {
    for (; *text != 0; ++text)
        replies += char(*text < 0x80 ? *text : '?');
}

void ANSIHarness::LogLine(const char* tag, const char* text) {
    log += std::string(tag) + ": " + text + "\n";
}

bool ANSIHarness::CharsetOwner(CsOwner* owner) {
    *owner = 0x616E7354; // "ansT"
    return true;
}

std::u16string ANSIHarness::RowText(int row) {
    return ansi_RowText(getscreen(), row);
}

std::u16string ansi_RowText(ScreenRecord* s, int row) {
    ScreenLock hold(s);
    // Rows count from 1 and the array from 0; the caller must pass a row that exists.
    const TextLine& line = s->active->lines[row - 1];
    std::u16string text;
    for (uint32_t i = 0; i < line.used; ++i)
        text += line.text[i] == 0 ? u' ' : line.text[i];
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    return text;
}

uint8_t ANSIHarness::Attr(int row, int column) {
    ScreenRecord* s = getscreen();
    ScreenLock hold(s);
    return line_GetAttr(&s->active->lines[row - 1], uint32_t(column - 1));
}

int ANSIHarness::CursorRow() {
    return cursorrow();
}

int ANSIHarness::CursorColumn() {
    return cursorcolumn();
}

bool ansi_HarnessWorld(const char* folder, const char* qildata) {
    // The folder is set first because the repository is made over it.
    cfgF_SetFolder(folder);
    oslStatus st = OSL_OK;
    oslRepository::Instance(&st);
    if (st != OSL_OK || scr_InitLibrary() != OSL_OK) return false;
    res_UseFile(qildata);
    return ini_chs() == OSL_OK;
}
