// An ANSI/VT-class terminal session: one per configured ANSI application
// (application type 1), made by the device start-up with the application's
// letter and name.
//
// It owns a screen of the window library, one host link through the radio
// manager and three threads: the session thread (this object, a task with
// its own message queue), the host thread that runs the interpreter on the
// characters get_cfh delivers, and the keyboard thread. One re-entrant
// session mutex serialises all work on the session's state: the host
// thread lets it go only while it waits for host data, the keyboard thread
// only while it waits for a key, the session thread only between messages.
//
// Host data arrives through the receiver on the radio manager's thread and
// is queued for the host thread. The queue is bounded: while it holds a
// full load the receiver tells the radio manager to leave the link unread,
// so that TCP holds the host back; nothing the host sent is dropped.
//
// Lock order: the session mutex, the radio manager's mutex (sending), the
// receiver queue's mutex.
#pragma once

#include "rman/RmanAPI.h"
#include "OpenApps/ansi/ANSICharsets.h"
#include "OpenApps/ansi/ANSIInterp.h"
#include "OpenApps/ansi/ANSIParameters.h"
#include "OpenApps/ansi/ANSIParts.h"
#include "OpenApps/ansi/ANSISession.h"
#include "OpenApps/ansi/ANSIUtf8.h"
#include "cfg/MonitorMsg.h"
#include "osl/oslConsole.h"
#include "osl/oslList.h"
#include "osl/oslLock.h"
#include "osl/oslMessage.h"
#include "osl/oslMessages.h"
#include "osl/oslThread.h"
#include "osl/oslTimer.h"
#include "serial/oslSerialTask.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>

class ANSIForms;
class oslBranch;
class oslKey;
struct ScreenRecord;

// Session states.
enum : uint32_t {
    ANSI_STATE_INIT = 0,
    ANSI_STATE_RUNNING = 1,
    ANSI_STATE_STOPPING = 2,
    ANSI_STATE_ENDED = 3,
};

// Trace bits, set by the console command "d<bits>".
enum : uint32_t {
    ANSI_TRACE_XMT = 1,
    ANSI_TRACE_RCV = 2,
    ANSI_TRACE_CHS = 4,
};

// Values of the receive queue besides host bytes.
enum : uint32_t {
    ANSI_WAKE_VALUE = 0,    // wakes a blocked read (a NUL to the interpreter)
    ANSI_WAKE_KEY = 0xE041, // skipped by the readers
};

class ANSITerm : public oslThread,
                 public oslReceiver,
                 public ANSIResetMsg::Receiver,
                 public ANSIShutdownMsg::Receiver,
                 public ANSIStartupMsg::Receiver,
                 public ConsoleCommandMsg::Receiver,
                 public MonitorMsg::Receiver,
                 public SerialInputMsg::Receiver,
                 public oslTimer::TimeoutMsg::Receiver,
                 public ANSIContext,
                 private ANSICharsetHost {
public:
    enum : int {
        OUTPUT_SIZE = 1024,
        BATCH_SIZE = 100,
        LOOKAHEAD = 80,
        PRESCAN_PARAMS = 32,
        REFEED_MAX = 8, // an echo entry's bytes and the character after them
        NAME_SIZE = 17, // 16 characters and the terminator
        TAKE_SIZE = 4096, // host bytes taken from the receiver at a time
        // The bytes in hand: a take, behind what may be left when it is
        // taken (the rest of the batch and less than a batch after it),
        // with room for bytes given back.
        INPUT_SIZE = TAKE_SIZE + 2 * BATCH_SIZE + REFEED_MAX,
        // The receive queue holds a full load at this many values; the radio
        // manager then leaves the link unread until the host thread has
        // taken some. The block that reaches it is still taken whole. As
        // much as one poll of a link may read, so that a fast host thread
        // never has its queue cut short.
        RECEIVE_QUEUE_LIMIT = 512 * 1024,
    };

    // The id's first character is the application letter, the rest (up to
    // 16 characters) the name. A queue that cannot be made is reported
    // through the status.
    ANSITerm(oslStatus* status, const char* id);
    ~ANSITerm() override;

    // Makes the session's parts and starts the session thread: 0; 2 when a
    // part cannot be made (everything is cleaned up).
    oslStatus Start() override;
    // Posts the shut-down of both workers to the session and waits for its
    // thread; 15 when the thread does not run.
    oslStatus End() override;
    int Main() override;

    // --- Messages (each Receive queues on the session's own queue) ---
    oslStatus Receive(ANSIResetMsg* m) override { return Post(m); }
    oslStatus Handle(ANSIResetMsg* m) override;
    oslStatus Receive(ANSIShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(ANSIShutdownMsg* m) override;
    oslStatus Receive(ANSIStartupMsg* m) override { return Post(m); }
    oslStatus Handle(ANSIStartupMsg* m) override;
    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override;
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    oslStatus Handle(MonitorMsg* m) override;
    // Input of a print port.
    oslStatus Receive(SerialInputMsg* m) override { return Post(m); }
    oslStatus Handle(SerialInputMsg* m) override;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

    // --- Thread control ---
    oslStatus StartHostThread();
    oslStatus StartKeyboardThread();
    oslStatus KillHostThread();
    oslStatus KillKeyboardThread();
    // Ends the whole session from any of its threads; on a worker or the
    // session thread it does not return.
    void KillAllThreads();

    // One console line "<letter>><tag>: <text>". The format is the system's
    // own text.
    void Log(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // --- Host output (callers hold the session mutex) ---
    void HostPutc(uint8_t byte);
    // The key and block-transmission variant: negative values are ignored;
    // under password echo the trace shows the byte as '*'.
    void HostPutcKey(int value);
    void HostPuts(const char* text) override;
    void HostWrite(const uint8_t* bytes, int n);
    void HostWriteWide(const char16_t* units, int n);
    void HostPutws(const char16_t* text) override;
    void HostFlush();
    // One conversion step between a character set and UCS-2 (consuming):
    // *bytes / *units are what the source holds on entry and what is left
    // of it on return; the destination's count is what was produced. The
    // library code.
    static int HostToWide(uint16_t charset, uint8_t* bytes, uint16_t* byteCount, char16_t* units,
                          uint16_t* unitCount);
    static int WideToHost(uint16_t charset, char16_t* units, uint16_t* unitCount, uint8_t* bytes,
                          uint16_t* byteCount);
    // Restarts the transmit timer with xmitwait x 100 ms (0: left stopped).
    void xmit_mkt();

    // --- Host input (host thread only, the session mutex held) ---
    // The next character for the interpreter; blocks.
    int get_cfh();
    // get_cfh returns this character first (one only).
    void push_back(int c);
    // Whether the current input batch still holds unread bytes.
    bool BatchPending() const { return batchRead < batchEnd; }
    // The bytes of the batch in hand that get_cfh would deliver one by one
    // as they came, or in UTF-8 as the characters they make, for the
    // interpreter to take in one step (ANSIInterp::TakeText): up to a DCS,
    // or to the byte that completes the banner (answered before it is
    // interpreted); and behind them the bytes of every batch the bytes in
    // hand fill, one after the other, as get_cfh would make them (the first
    // batch ends at HostTextBatchEnd, each after it BATCH_SIZE bytes
    // long). 0 when the next character must come through get_cfh (nothing
    // is in hand, something read ahead or a character's first bytes come
    // first, or the pre-scan or display-controls mode has a say).
    int HostText(const uint8_t** text);
    // Where the first batch of what HostText gave ends.
    int HostTextBatchEnd() const { return hostTextBatchEnd; }
    // The interpreter took k of the bytes HostText gave, the first
    // delivered of them to it (ANSIInterp::TextDelivered).
    void TookHostText(int k, int delivered);
    // After the interpreter stopped at a sequence that the batch's end
    // cuts where the pre-scan reads on (in its numbers, or after its ESC):
    // takes what the receiver holds, without waiting, while the bytes in
    // hand do not fill the next batch; true when they now do, and HostText
    // gives the sequence read on into that batch, as the pre-scan would.
    bool TakeMore();
    // Where the interpreter stopped, with nothing but the batch having a
    // say: a media copy whole in the batch in hand goes to the pre-scan,
    // which acts on it as get_cfh would; false when there is none.
    bool TakeMediaCopy();
    // Clears the input batch and the UTF-8 state (the interpreter's start).
    void ResetHostInput();

    // --- Password echo (the session mutex held) ---
    // Typed characters echo as '*' and go to the trace as '*'; the screen
    // takes secret input. Only the keyboard turns it on and off (the caller
    // is bound to the session's screen); host replies leave it as it is.
    void SetPasswordEcho(bool on);
    bool PasswordEcho() const { return passwordEcho.load(); }

    // --- Re-feed (host thread, the session mutex held) ---
    // Gives n values (at most REFEED_MAX) back to the host input ahead of
    // everything unread, so that get_cfh delivers them next.
    void Refeed(const int* values, int n);

    // --- Keys (keyboard thread only, the session mutex held) ---
    // The next entry of the screen's input queue; the wake-up key is
    // skipped, a stop request ends the thread.
    int WaitForKey();

    // --- The screen (the calling thread bound to it, the mutex held) ---
    // Builds or re-initialises the session's screen as its settings say:
    // a rebuild (the flag set) ends the keyboard thread, makes the screen
    // again and starts the keyboard thread anew; then the text bits and the
    // character-set state are set back.
    void BuildScreen(const char* title, int fontCode);
    void SetRebuild() { rebuild = true; }

    // --- Character sets (the session mutex held) ---
    // A designation ESC [intermediate] designator final [final2] into the
    // current session's record; false when it names no set.
    bool dec_scs(char intermediate, char designator, char final, char final2);
    // Makes the active set from these two (see ANSICharsets::SelectSets).
    int char_set(uint16_t left, uint16_t right) { return charsets.SelectSets(left, right); }

    // --- State for the interpreter, the keyboard and tests ---
    oslMutex* Mutex() const { return mutex; }
    uint32_t State() const { return state.load(); }
    char Letter() const { return letter; }
    const char* Name() const { return name; }
    ScreenRecord* Screen() const { return screen.load(); }
    bool RebuildPending() const { return rebuild.load(); }
    ANSISession* CurrentSession() const { return current; }
    int SessionCount() const { return sessionCount; }
    ANSIParameters& Template() override { return tmpl; }
    ANSICharsets& Charsets() override { return charsets; }
    ANSISessionList& Sessions() override { return sessions; }

    // --- ANSIContext: what the interpreter asks of the session ---
    void SetUpScreen(int fontCode) override { BuildScreen(name, fontCode); }
    void RequestRebuild() override { rebuild = true; }
    void Fatal() override { KillAllThreads(); }
    void LogLine(const char* tag, const char* text) override { Log(tag, "%s", text); }
    void PrinterStatus() override { printer->StatusReport(); }
    void ForgetLastCharacter() override { lastDelivered = 0; }
    int StretchMediaCopy(const uint32_t* params, int count) override;
    void DownloadForm(uint32_t n) override { form_define(n); }
    void HostPutwsTraced(const char16_t* text, const char16_t* traced) override;
    void PrintScreen() override { printer->PrintScreen(); }

    // --- Host-downloaded forms (the session mutex held) ---
    // Host thread: reads and acts on a definition of n characters; while
    // the form it shows stays up, waits without the mutex.
    void form_define(uint32_t n);
    // Keyboard thread, before anything else: true when a shown form took
    // the key.
    bool form_key(int key);
    // Ends the shown form with its reply and releases the host thread.
    void form_end();
    void form_error(int code);
    ANSIForms* Forms() const { return forms; }
    ANSIPrinter& Printer() { return *printer; }
    ANSIKeyboard& Keyboard() { return *keyboard; }
    // Block transmission by the transfer modes into the sink (the mutex
    // held): the host output, or the print ports with key 0.
    void block_xmit(int key, ANSIBlockSink& sink) { keyboard->BlockTransmit(*this, key, sink); }
    uint32_t TraceBits() const { return trace.load(); }
    // The terminal number the host link was opened with.
    uint16_t LinkTermNo() const { return linkTermNo.load(); }
    // Host values queued by the receiver and not yet taken.
    uint32_t ReceiveQueued() const;
    bool HostThreadRunning() const;
    bool KeyboardThreadRunning() const;

    // --- Settings ---
    void pman_init();
    // Reads one key of the session's branch into the template: 0; 4 for a
    // key it does not know; a read's failure (the field stays).
    oslStatus ReadParameter(oslKey* key);
    // Copies the run-time fields of the template into the current session.
    void apply_params();

    class ANSIRmanReceiver;
    // The receiver the radio manager hands host data to (null before
    // Start).
    ANSIRmanReceiver* Receiver() const { return receiver; }

private:
    class Worker;
    class HostThread;
    class KeyboardThread;
    // Unwinds a thread of the session from deep inside to its entry.
    struct ThreadEnd {};

    // ANSICharsetHost
    bool CharsetOwner(CsOwner* owner) override;
    bool TraceCharsets() override { return (trace.load() & ANSI_TRACE_CHS) != 0; }
    void CharsetTrace(const char* tag, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    void VLog(const char* tag, const char* format, va_list args);

    void MainInitialize();
    void CleanUp();
    void rinit();
    template <class M> oslStatus PostControl(int32_t type, const char* tag);
    oslStatus PostStartup(int32_t type, const char* tag);
    oslStatus PostShutdown(int32_t type, const char* tag);
    void EndWorker(Worker* worker);
    void LockOrKill(const char* tag);
    void RunMonitorAction(uint32_t info);
    void ApplyAnchor();
    void FreeSessions();
    void TraceBytes(const char* what, const uint8_t* bytes, int n, const bool* secret = nullptr);
    // The transmit timer at an expiry that found nothing to send: left
    // stopped until a byte is buffered (XmitWake), which starts it for the
    // rest of the period it would be in.
    void XmitIdle();
    void XmitWake();
    void Append(uint8_t byte, bool secret);

    // Host input steps.
    // Ends the host thread when it was asked to stop (after each wait).
    void HostCheckStop();
    // Fills the empty batch from the receiver: false when a read that is
    // not blocking found nothing within the batch's time.
    bool FillBatch(bool blocking);
    // Bytes in hand after the batch.
    int InHand() const { return inputEnd - batchEnd; }
    bool TakeFromReceiver(int32_t waitMs);
    // Whether nothing but the batch has a say in the next bytes (HostText).
    bool HostTextAllowed() const;
    // The bytes from in that HostText gives (left of them in hand).
    int HostTextSpan(const uint8_t* in, int left);
    int LastCharacter(const uint8_t* text, int k) const;
    int GetByteFromRMAN(bool blocking);
    int GetCharFromRMAN(bool blocking);
    int ReadHostChar();
    bool LookaheadRead();
    void PreScan();
    void PreScanControlSequence();
    void PreScanDeviceString();
    void DisplayControl(int c);
    // Follows what display-controls mode shows for RM 3 (CSI ... 3 ... l),
    // the one sequence the mode still performs, so that the host can leave
    // it.
    void WatchDisplayedControls(int c);
    void MatchBanner(int c);

    // Identity.
    char letter = 0;
    char name[NAME_SIZE] = {};
    oslStatus constructorStatus = OSL_OK;

    oslConsoleTask* console = nullptr;
    oslMutex* mutex = nullptr;
    oslBinarySemaphore* formSemaphore = nullptr;
    HostThread* hostThread = nullptr;
    KeyboardThread* keyboardThread = nullptr;
    std::atomic<uint32_t> state{ANSI_STATE_INIT};

    oslTimer* xmitTimer = nullptr;
    oslTimer* scrollTimer = nullptr;

    RmanAPI* rman = nullptr;
    ANSIRmanReceiver* receiver = nullptr;
    std::atomic<uint16_t> linkTermNo{0};

    ANSIInterpreter* interpreter = nullptr;
    ANSIKeyboard* keyboard = nullptr;
    ANSIPrinter* printer = nullptr;
    ANSIForms* forms = nullptr;

    uint8_t output[OUTPUT_SIZE] = {};
    bool outputSecret[OUTPUT_SIZE] = {}; // typed under password echo
    int outputLength = 0;
    std::atomic<bool> passwordEcho{false};
    bool xmitIdle = false;
    std::chrono::steady_clock::time_point xmitIdleSince;

    std::atomic<uint32_t> trace{0};
    bool traceHidden = false; // a reply with a secret is traced by its sender
    std::atomic<ScreenRecord*> screen{nullptr};
    std::atomic<bool> rebuild{false};

    ANSISessionList sessions;
    ANSISession*& first = sessions.first;
    ANSISession*& current = sessions.current;
    int& sessionCount = sessions.count;
    ANSIParameters tmpl{};
    ANSICharsets charsets;

    oslBranch* branch = nullptr;
    bool monitoring = false;
    bool registered = false;

    // The host bytes in hand, in the order they came: input[batchRead,
    // batchEnd) is what is left of the input batch (none when the two are
    // equal), input[batchEnd, inputEnd) the bytes taken after it. Bytes
    // before batchRead are read; a take moves the others to the front.
    uint8_t input[INPUT_SIZE] = {};
    int batchRead = 0;
    int batchEnd = 0;
    int inputEnd = 0;
    // UTF-8: the bytes of a character held, the units decoded and the next
    // to give.
    ANSIUtf8Decoder utf8;
    char16_t units[2] = {};
    int unitCount = 0;
    int unitIndex = 0;
    // Lookahead of the pre-scan.
    int lookahead[LOOKAHEAD + REFEED_MAX] = {};
    int lookaheadCount = 0;
    int lookaheadIndex = 0;
    int lastDelivered = 0;
    uint32_t repeatCount = 0;
    int pushedBack = 0;
    bool hasPushedBack = false;
    uint32_t prescanParams[PRESCAN_PARAMS] = {};
    int prescanCount = 0;
    int bannerIndex = 0;
    // What HostText gave: the bytes, how many, the banner's match before
    // and after them, and where its first batch ends.
    const uint8_t* hostText = nullptr;
    int hostTextLength = 0;
    int hostTextBannerBefore = 0;
    int hostTextBanner = 0;
    int hostTextBatchEnd = 0;
    // WatchDisplayedControls: 0 nothing, 1 after ESC, 2 in a control
    // sequence's parameters; the value being read and whether a 3 was.
    int crmStep = 0;
    uint32_t crmValue = 0;
    bool crmReset = false;
    bool scrollInhibited = false;
};

// The receiver the radio manager hands host data to, on its own thread.
class ANSITerm::ANSIRmanReceiver : public RmanAPI_Receiver {
public:
    // 2 when its lock or semaphore cannot be made.
    ANSIRmanReceiver(oslStatus* status, ANSITerm* session);
    ~ANSIRmanReceiver() override;

    uint8_t* ToSession(char type, uint8_t* buffer, uint32_t length) override;
    // False while the queue holds a full load.
    bool CanTakeMore() override;
    // Blocks delivered during a poll wake the host thread at its end.
    void PollBegins() override;
    void PollEnds() override;

    enum : uint32_t { NO_MARKER = 0xFFFFFFFF };
    // Takes up to `room` queued bytes into `out` under one lock, and
    // returns how many; a marker (a value above 0xFF) at the head is taken
    // alone into *marker instead (0 returned). Blocks while the queue is
    // empty: for ever when waitMs is negative, else for at most waitMs
    // (0 returned, *marker NO_MARKER).
    uint32_t Take(uint8_t* out, uint32_t room, uint32_t* marker, int32_t waitMs = -1);
    // Puts one value at the head of the queue: 0, or 2.
    oslStatus InjectChar(uint32_t value);
    // Values queued and not yet taken.
    uint32_t Queued() const { return queued.load(); }

    enum : uint32_t {
        // Blocks up to this long (the radio manager hands over at most 1 KiB
        // at a time) are kept for the next ones once taken, up to SPARES of
        // them, instead of each being allocated on one thread and freed on
        // another.
        BLOCK_BYTES = 1024,
        SPARES = 32,
    };

private:
    class BufferItem;
    oslStatus Queue(BufferItem* item, bool atHead);
    // A block taken: kept for a next one, or freed.
    void Done(BufferItem* item);

    oslList items;
    // Under the lock: blocks taken, for the next ones.
    oslList spares;
    uint32_t spareCount = 0;
    // The host thread's: the blocks of the last take, copied after the
    // lock was let go, given back at the next take.
    oslList taken;
    // The radio manager's thread only: a spare block taken along with the
    // lock of the last Queue, for the next ToSession; the block whose bytes
    // ToSession gave out last.
    BufferItem* nextBlock = nullptr;
    BufferItem* givenOut = nullptr;
    oslMutex* lock = nullptr;
    oslBinarySemaphore* ready = nullptr;
    ANSITerm* session;
    std::atomic<uint32_t> queued{0};
    // Under the lock: inside a poll, and whether its end owes a wake.
    bool polling = false;
    bool wakeOwed = false;
};
