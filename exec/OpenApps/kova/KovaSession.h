// The record of one KOVA session and the host command interpreter that
// works on it.
//
// The host drives a session with a byte stream of commands: a code byte,
// a fixed number of argument bytes and, for some codes, a counted tail.
// The segmenter cuts received bytes into whole commands, runs some of them
// at receipt and keeps the rest, in lists of segments, for the executor,
// which runs one list at a time with block skipping, queued screens and
// sequence confirmation. Both work from one table of commands
// (KovaCommands.h).
//
// Everything here runs with the session mutex held: on the host thread,
// and on the session thread for the console's host data. What the interpreter needs of the session around it comes through
// KovaSide; what it needs of the pages, the keyboard, the packets and local
// processing through KovaScreenSide, whose stand-in (kova_ScreenStandIn)
// keeps only the lock state until those parts exist.
#pragma once

#include "OpenApps/kova/KovaParams.h"
#include "OpenApps/kova/KovaSegment.h"

#include <cstddef>
#include <cstdint>

struct KovaSession;

// A list of segments executed in order, with its count of pending blocks.
struct KovaList {
    KovaSegment* head;
    int16_t blockCount;
};

// One command as a handler sees it: its bytes (the code first) and what
// follows it in its segment (0 when nothing does).
struct KovaCmd {
    const uint8_t* bytes;
    size_t length;
    uint8_t next;
};

// The session around the interpreter.
class KovaSide {
public:
    virtual ~KovaSide() = default;
    // A fatal error of the session with this text ("RESET: " is added);
    // never returns to the command that raised it.
    [[noreturn]] virtual void Fatal(const char* text, size_t length) = 0;
    // Takes one radio event: true with host data of a kind ('H' or 'B')
    // that now belongs to the caller (malloc'd: free it with free()),
    // false when the event brought none.
    virtual bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) = 0;
    // Plays sound 0-5.
    virtual void PlaySound(int sound) = 0;
    // Hands a packet to the radio manager (type 'R'); false when it
    // refused it, with its status.
    virtual bool Transmit(const uint8_t* bytes, size_t length, int* status) = 0;
    // The 2000 ms NEXT timer; false when it could not be started.
    virtual bool StartNextTimer() = 0;
    virtual void StopTimers() = 0; // NEXT, reset-wait and autoreply
    // The one-shot clock timer, armed for `ms`; false when it could not
    // be set or started.
    virtual bool StartClockTimer(uint32_t ms) = 0;
    // The periodic test autoreply timer, restarted with this interval.
    virtual void StartAutoReplyTimer(uint32_t ms) = 0;
    // One line of console output.
    virtual void ConsoleLine(const char* text) = 0;
};

// The pages, message line, keyboard and its lock, packets, local
// processing, printing and serial ports of the session.
class KovaScreenSide {
public:
    virtual ~KovaScreenSide() = default;
    // 'z' in order and every screen set-up: no pages but an empty page 0,
    // shown and being built; the keyboard locked (state 1).
    virtual void ResetPages(KovaSession& s) = 0;
    // 'E' on the page being built (before the first host data).
    virtual void EraseFields(KovaSession& s) = 0;
    // The session's greeting (display-field commands) for the inserted
    // list; the segment is handed over.
    virtual void Greeting(KovaSession& s, KovaSegment* commands) = 0;
    // Whether the message line is in use; making it free.
    virtual bool MessageLineActive(KovaSession& s) = 0;
    virtual void ClearMessageLine(KovaSession& s) = 0;
    // Shows an 'A' command on the message line; the segment is handed over.
    virtual void ShowMessage(KovaSession& s, KovaSegment* command) = 0;
    virtual void DrawStatusLine(KovaSession& s) = 0;
    // The keyboard locked for the host (block start, host messages).
    virtual void LockForHost(KovaSession& s) = 0;
    // The radio manager acknowledged the packet in flight.
    virtual void Acknowledge(KovaSession& s) = 0;
    // A local-processing request is set: run it.
    virtual void RunLocalProcessing(KovaSession& s) = 0;
    // A key the keyboard thread took (keyboard thread).
    virtual void Key(KovaSession& s, int key) = 0;
    // Timer expiries: the NEXT state, the clock fields, the test autoreply
    // (the text to type and the function key to send).
    virtual void NextTimeout(KovaSession& s) = 0;
    virtual void ClockTimeout(KovaSession& s) = 0;
    virtual void AutoReply(KovaSession& s, const char16_t* text, int key) = 0;
    // A frame collected from the serial port.
    virtual void SerialFrame(KovaSession& s, const uint8_t* bytes, size_t length) = 0;
    // Console dumps of a page and of a print job.
    virtual void DumpPage(KovaSession& s, int page) = 0;
    virtual void DumpJob(KovaSession& s, int job) = 0;
    // Everything the side holds goes (a reset).
    virtual void Reset(KovaSession& s) = 0;
    // Takes the configured printer and serial port (screen set-up).
    virtual void OpenPorts(KovaSession&) {}
    // A host command of the pages, fields, message line or packets, at
    // receipt or in order (the handler's result, as in KovaCommands.h).
    virtual int Command(KovaSession& s, const KovaCmd& cmd) = 0;
};

// Keeps the lock state only: pages, the message line, the keyboard's
// editing, packets, printing and serial ports do not exist yet, so
// messages, the greeting, keys and frames are dropped, nothing is
// acknowledged and there are no pages or jobs to dump.
KovaScreenSide* kova_ScreenStandIn();

enum : int {
    KOVA_RECEIVE_SIZE = 260,
    KOVA_FLUSH_AT = 240, // a command that would pass this flushes first
    KOVA_PROCEDURES = 81, // letters '/' to 0x7F
    KOVA_SCRATCH = 80,
    KOVA_FATAL_TEXT = 80,
    KOVA_DEFAULT_BUDGET = 256 * 1024, // bytes a session may hold
};

struct KovaSession {
    // identity
    char letter; // 't' when none was given
    char name[32];
    KovaParams params;
    KovaGeometry geometry;
    uint16_t features; // run flags of this run

    // host input: the segmenter
    uint8_t receiveBuffer[KOVA_RECEIVE_SIZE];
    int commitPos;
    int writePos;
    int pending; // > 0 fixed bytes missing, < 0 tail bytes missing
    KovaList* receiving;
    // lists
    KovaList mainList;
    KovaList queueList;
    KovaList procedures[KOVA_PROCEDURES];
    KovaSegment* insertedList;
    KovaSegment* broadcastList;
    KovaSegment* pendingMessages;
    KovaList* current;
    bool hostDataSeen;
    bool inOrder;
    uint8_t cmdCode;
    int cmdLength;

    // state the host commands set
    uint8_t seqChar; // 0 when none is pending
    int beepCount;
    uint8_t kbdDisable;
    uint8_t kbdDisableDefault;
    uint8_t storedByte; // 'K'
    int localRequest;   // > 0 local menu, < 0 host selection
    int16_t lockState;
    uint16_t hostCharset;
    uint16_t secondCharset; // 31: none

    // fatal
    char fatalText[KOVA_FATAL_TEXT + 1];
    int16_t fatalLength; // 0 none, > 0 a reset pending, -1 its message shown

    // debug
    uint8_t debugLevel;
    uint8_t autoRepFn;
    uint8_t autoRepTO;
    uint16_t replyTicks;
    uint8_t unlockTimeLog;

    // memory
    size_t bytesHeld;
    size_t byteBudget;

    KovaSide* side;
    KovaScreenSide* screen;
};

// Empties the record for a new run of the interpreter: every list empty,
// mainList receiving and current, host character set 8 and no second set.
// Keeps identity, parameters, debug settings, the budget and both sides.
void kova_InitHost(KovaSession& s);
// Frees every list, procedure and pending message (a reset).
void kova_FreeHost(KovaSession& s);

// A fatal error's text: "RESET: " and the text, cut to the record's room,
// and a reset pending. False, with nothing changed, when a reset is
// pending already: a fatal error then ends the session.
bool kova_SetFatalText(KovaSession& s, const char* text, size_t length);
// The reset message of a fatal error, on the host thread: everything the
// host sent goes (a reset loses it anyway, and the message needs the
// room), the message is shown with host character set 8 and the keyboard
// locked for it (state 2) until the operator answers it.
void kova_ShowResetMessage(KovaSession& s);

// A fatal error with a formatted text (the format is the system's own).
[[noreturn]] void kova_fatal(KovaSession& s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The host character sets for a configured id.
void kova_SelectCharset(KovaSession& s, uint16_t id);

// Whether host queueing (and so the scopes) is on.
inline bool kova_Queueing(const KovaSession& s) {
    return (s.params.runFlags & KOVA_RUN_QUEUEING) != 0;
}

// --- The interpreter ----------------------------------------------------------

// Feeds received bytes to the segmenter; they may end anywhere in a command.
void kova_segment(KovaSession& s, const uint8_t* bytes, size_t count);
// Moves the committed bytes of the receive buffer into a new segment at the
// end of the receiving list and slides an incomplete command to the start.
void kova_flush(KovaSession& s);
// Runs the current list: 'B' when it stopped at a block end, -1 at the end
// of a segment, 0 when the list was empty.
int kova_run(KovaSession& s);
// Runs one command in order.
void kovaexe(KovaSession& s, const KovaCmd& cmd);
// The full length of the command at `at` (`left` bytes there): its fixed
// part and counted tail; fatal when they do not fit.
size_t kova_CommandLength(KovaSession& s, const uint8_t* at, size_t left);
// Passes over one command in order.
void kova_skip_cmd(KovaSession& s, const KovaCmd& cmd);
// Takes the next input: inserted and broadcast segments, else one radio
// event.
void kova_host_input(KovaSession& s);
// Shows the next pending message when the message line is free.
void kova_ShowNextMessage(KovaSession& s);
// The host loop; returns only by a fatal error or the session's end.
[[noreturn]] void hostmain(KovaSession& s);

// Frees every procedure, or every one but '/'.
void kova_FreeProcedures(KovaSession& s, bool keepHostSelection);
// The slot of a procedure letter: fatal "proc %d" outside '/' to 0x7F,
// "p-call" while it runs.
KovaList* kova_ProcedureSlot(KovaSession& s, uint8_t letter);
// Runs a procedure's commands, segment after segment, up to its 'B'
// (no block or sequence skipping), and rewinds it to run again.
void run_procedure(KovaSession& s, KovaSegment* chain);

// A number argument that must lie in [low, high]; fatal with `what` (a
// format taking the value) otherwise. Negative values that mean nothing
// never pass.
int kova_RangedNum(KovaSession& s, uint8_t byte, int low, int high, const char* what);
