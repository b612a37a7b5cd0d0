// The interpreter alone on a screen of the calling thread: a terminal
// context that keeps one host session list, the character sets and the
// replies it would send, for the interpreter's tests, its fuzz target and
// its benchmark. Needs the window library and the character sets loaded.
#pragma once

#include "OpenApps/ansi/ANSIInterp.h"
#include "OpenApps/ansi/ANSIUtf8.h"

#include <cstdarg>
#include <string>

struct ScreenRecord;

// What the harness needs: the configuration repository over the flash
// folder, the window library, and the character sets from the resource
// data file. False when a part cannot be made.
bool ansi_HarnessWorld(const char* folder, const char* qildata);
// A row of the screen's active window (from 1), read under the screen's
// lock: empty cells as spaces, trailing spaces dropped.
std::u16string ansi_RowText(ScreenRecord* screen, int row);

class ANSIHarness : public ANSIContext, private ANSICharsetHost {
public:
    // A screen of rows x columns bound to the calling thread and one
    // session from the built-in parameters with that size and host set.
    ANSIHarness(int rows = 24, int columns = 80, uint32_t extraModes = 0,
                uint16_t hostSet = 97);
    ~ANSIHarness() override;
    bool Ready() const { return ready; }

    // Host bytes, then Flush. While UTF-8 is the active set the bytes are
    // decoded as the session's host input decodes them, and the interpreter
    // takes characters.
    void Feed(const std::string& bytes);
    void Feed(const uint8_t* bytes, size_t n);
    // The same bytes as the session's host thread hands them over: a
    // stretch at a time by TakeText while the parser is idle and no
    // character is half read, the rest a character at a time by Put; then
    // Flush.
    void FeedText(const uint8_t* bytes, size_t n, size_t lookahead);

    // The screen's cells: a row's characters (empty cells as spaces, the
    // row's trailing spaces dropped) and one cell's attribute.
    std::u16string RowText(int row);
    uint8_t Attr(int row, int column);
    int CursorRow();
    int CursorColumn();
    ANSISession* Session() { return sessions.current; }
    ANSIPage* Page() { return sessions.current->currentPage; }

    std::string replies;
    std::string log;
    int setups = 0;
    ANSIInterp interp{*this};

    // ANSIContext
    ANSIParameters& Template() override { return tmpl; }
    ANSICharsets& Charsets() override { return charsets; }
    ANSISessionList& Sessions() override { return sessions; }
    void HostPuts(const char* text) override { replies += text; }
    void HostPutws(const char16_t* text) override;
    void SetUpScreen(int fontCode) override;
    void RequestRebuild() override { rebuild = true; }
    void Fatal() override { log += "fatal\n"; }
    void LogLine(const char* tag, const char* text) override;

    // One host byte as get_cfh would deliver it, by Put; and whether bytes
    // of a UTF-8 character are held (TakeText must not begin then).
    void PutByte(uint8_t byte);
    bool HoldingUtf8() const { return utf8.Holding(); }

private:
    bool CharsetOwner(CsOwner* owner) override;
    bool TraceCharsets() override { return false; }
    void CharsetTrace(const char*, const char*, ...) override {}

    ANSIParameters tmpl{};
    ANSISessionList sessions;
    ANSICharsets charsets{this};
    ANSIUtf8Decoder utf8;
    bool rebuild = false;
    bool ready = false;
};
