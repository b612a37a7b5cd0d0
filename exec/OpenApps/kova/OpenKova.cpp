/*
 * Runs one KOVA session on three threads that share the session record under one mutex. The
 * session thread owns the timers, radio, receiver and screen, and steps through a small state
 * machine that builds them, dispatches messages and tears them down. The host thread turns radio
 * events into host data for the protocol code, and the keyboard thread passes keys to the screen
 * side. Both workers give the mutex up entirely while they wait, so whatever they read before a
 * wait may have changed after it. Resets and shut-downs travel as messages to the session thread,
 * and private exceptions unwind the thread that asked for them.
 */
#include "OpenApps/kova/OpenKova.h"

#include "rman/RmanSettings.h"
#include "OpenApps/kova/KovaLog.h"
#include "scanner/Scanner.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "lib/oslStatus.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace {

// Private exits. A thread that ends itself from deep inside (a reset, a
// restart, the shut-down) unwinds to its entry; a fatal error raised by a
// handler of the session thread returns into that handler; one raised on
// the host thread unwinds to the host thread's entry, where the reset
// message is shown; the session thread's own shut-down unwinds to its
// Main.
struct ThreadExit {};
struct HandlerReturn {};
struct HostFatal {};
struct SessionEnd {};

// Put into the screen's input queue to end a blocking getinput; KeyboardMain drops it instead of
// handing it to the screen side.
constexpr uint16_t kWakeKey = 0xE041;
// Lies in the function key range and is not filtered in KeyboardMain, so the screen side handles
// it like a typed key.
constexpr uint16_t kPseudoKey = 0xE000;
constexpr uint8_t kRadioFlags = 3;
constexpr int kAutoReplyLength = 79;

// The input callback scr_ViewAdd asks for; the session reads its keys in GetKey instead.
void NoInput() {}

} // namespace

// --- The host and keyboard threads ---------------------------------------------

// What both worker threads share: the stopping flag (set while not
// running), the started semaphore, and ending themselves.
class OpenKova::SessionThread : public oslThread {
public:
    // A constructor cannot return a status, so a failed semaphore is left as null and Made reports
    // it to the session's constructor.
    SessionThread(OpenKova& session, const char* name)
        : oslThread(OSL_PRIORITY_NORMAL, 0, name), session(session) {
        oslStatus st = OSL_OK;
        started = oslBinarySemaphore::Create(&st);
        if (st != OSL_OK) {
            delete started;
            started = nullptr;
        }
    }
    ~SessionThread() override { delete started; }

    bool Made() const { return control != nullptr && started != nullptr; }

    // Returns after the thread has signalled, so the caller must not hold anything the thread
    // needs before that. A priority that could not be set still counts as a start. The flag is
    // cleared before the thread exists, because the thread may test it at once.
    oslStatus Start() override {
        if (control->IsRunning()) return OSL_ACCESS_DENIED;
        stopping = false;
        oslStatus st = control->StartThread(this);
        if (st != OSL_OK && st != OSL_SETPRIORITY_FAILED) {
            stopping = true;
            return st;
        }
        started->Wait();
        return OSL_OK;
    }
    // The exchange lets the first request alone wake the thread; one that ended itself has set the
    // flag already and is just joined. The caller must not hold the session mutex: the thread
    // takes it again after its wait, before it looks at the flag, and the join would wait for
    // good.
    oslStatus End() override {
        if (!stopping.exchange(true)) Wake();
        if (control->IsRunning()) return control->JoinThread();
        return OSL_OK;
    }
    bool IsCurrent() {
        bool current = false;
        return control->IsRunning() && control->IsCurrent(&current) == OSL_OK && current;
    }
    // Called by the thread itself with the session mutex taken again.
    void ExitIfStopping() {
        if (stopping) throw ThreadExit{};
    }
    // The flag is set before the throw, so a later End does not send a wake-up to a thread that is
    // already unwinding.
    [[noreturn]] void Exit() {
        stopping = true;
        throw ThreadExit{};
    }
    void Started() {
        if (started->Signal() != OSL_OK) Failed();
    }
    virtual void Wake() = 0;
    virtual void Failed() = 0;

    // The thread's entry: its body until it ends itself; the session mutex
    // and the screen binding are released here, once every frame is gone.
    int Main() override {
        try {
            Body();
        } catch (const ThreadExit&) {
        }
        stopping = true;
        // An exit can come from any depth of nested locks, so every level is released, not one.
        if (session.mutex) session.mutex->UnlockAll();
        setscreen(nullptr);
        releasetaskvars();
        return 0;
    }
    virtual void Body() = 0;

    OpenKova& session;
    // Atomic because End sets it from another thread without the session mutex.
    std::atomic<bool> stopping{true};
    oslBinarySemaphore* started = nullptr;
};

class OpenKova::HostThread : public OpenKova::SessionThread {
public:
    explicit HostThread(OpenKova& session) : SessionThread(session, "OpenKova::HostThread") {}
    void Body() override { session.HostMain(); }
    void Wake() override { session.WakeHost(); }
    void Failed() override { session.Log("HostThread::Main", "Failed to signal threadStartedSemaphore"); }
    // Asks the session to reset; called on the host thread, the thread ends.
    void Reset() {
        // Nothing is sent once the thread is stopping, as its end is already under way. A sent
        // message belongs to the session thread, whose handler deletes it; after a failed send it
        // is still ours to delete. Called from another thread, Reset returns and the caller has to
        // leave by itself.
        if (!stopping) {
            KovaResetMsg* m = new (std::nothrow) KovaResetMsg;
            if (m) {
                m->what = 1;
                if (m->Send(&session) != OSL_OK) delete m;
            }
        }
        if (IsCurrent()) Exit();
    }
};

class OpenKova::KeyboardThread : public OpenKova::SessionThread {
public:
    explicit KeyboardThread(OpenKova& session) : SessionThread(session, "OpenKova::KeyboardThread") {}
    void Body() override { session.KeyboardMain(); }
    void Wake() override {
        uint16_t key = kWakeKey;
        if (session.screen) scr_putkeys(&key, 1, session.screen);
    }
    void Failed() override {
        session.Log("KeyboardThread::Started", "Failed to signal threadStartedSemaphore");
    }
    // On the keyboard thread: the session starts a new keyboard thread and
    // this one ends. On another thread: the keyboard thread is replaced
    // at once.
    void Restart() {
        // A thread cannot join itself, so it leaves the replacement to the session thread: what 0
        // becomes NEW_KEYBOARD, which ends and joins the old thread before it starts another.
        if (IsCurrent()) {
            if (!stopping) {
                KovaResetMsg* m = new (std::nothrow) KovaResetMsg;
                if (m) {
                    m->what = 0;
                    if (m->Send(&session) != OSL_OK) delete m;
                }
            }
            Exit();
        }
        // The old thread needs the mutex to see that it must stop, and the new one takes it before
        // it signals its start. Every level is therefore given up for both calls and restored
        // afterwards.
        uint32_t levels = session.mutex->UnlockAll();
        End();
        Start();
        session.mutex->RelockAll(levels);
    }
};

// --- Construction -------------------------------------------------------------------

OpenKova::OpenKova(oslStatus* status, const char* id) : oslThread(OSL_PRIORITY_NORMAL, 0, "OpenKova"), oslReceiver(status) {
    // The first character of the id is the session letter, the rest its name. An id of "bDepot"
    // gives letter 'b', name "Depot" and console name "kovb"; a null or empty id gives letter 't',
    // no name and "kova".
    const char* text = id ? id : "";
    rec.letter = text[0] ? text[0] : 't';
    std::snprintf(rec.name, sizeof rec.name, "%s", text[0] ? text + 1 : "");
    std::memcpy(consoleName, "kova", 5);
    if (rec.letter != 't') consoleName[3] = rec.letter;

    oslStatus st = OSL_OK;
    started = oslBinarySemaphore::Create(&st);
    if (started == nullptr || st != OSL_OK) {
        if (status) *status = OSL_NO_MEMORY;
        return;
    }
    host = new (std::nothrow) HostThread(*this);
    if (host == nullptr || !host->Made()) {
        delete host;
        host = nullptr;
        if (status) *status = OSL_NO_MEMORY;
        return;
    }
    keyboard = new (std::nothrow) KeyboardThread(*this);
    if (keyboard == nullptr || !keyboard->Made()) {
        delete keyboard;
        keyboard = nullptr;
        // The host thread object goes too, so that Start, which tests host alone, refuses a
        // session without a keyboard thread as well.
        delete host;
        host = nullptr;
        if (status) *status = OSL_NO_MEMORY;
    }
}

OpenKova::~OpenKova() {
    // The session thread has to end first: its Main ends and joins both workers before it returns,
    // and their objects are deleted below.
    End();
    delete started;
    started = nullptr;
    delete keyboard;
    delete host;
    std::free(autoReplyText);
}

oslStatus OpenKova::Start() {
    if (control == nullptr || started == nullptr || host == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_ACCESS_DENIED;
    oslStatus st = control->StartThread(this);
    // Unlike the workers' Start, this one passes OSL_SETPRIORITY_FAILED on to the caller, although
    // the thread is running then.
    if (st != OSL_OK && st != OSL_SETPRIORITY_FAILED) return st;
    started->Wait();
    return st;
}

oslStatus OpenKova::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_ACCESS_DENIED;
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (m == nullptr) return OSL_NO_MEMORY;
    if (m->Send(this) != OSL_OK) delete m;
    return control->JoinThread();
}

void OpenKova::Log(const char* tag, const char* text) {
    // The text goes in as an argument of "%s", so a percent sign in it is not taken as a format.
    kova_log(rec.letter, tag, "%s", text);
}

bool OpenKova::IsSessionThread() {
    bool current = false;
    return control->IsRunning() && control->IsCurrent(&current) == OSL_OK && current;
}

// --- The session thread ---------------------------------------------------------------

oslStatus OpenKova::CreateObjects() {
    oslStatus st = OSL_OK;
    mutex = oslMutex::Create(&st);
    if (mutex == nullptr || st != OSL_OK) return OSL_NO_MEMORY;
    struct {
        oslTimer** timer;
        int mode;
        uint32_t ms;
    } timers[] = {
        {&nextTimer, oslTimer::ONE_SHOT, NEXT_MS},
        {&resetWaitTimer, oslTimer::ONE_SHOT, RESET_WAIT_MS},
        {&clockTimer, oslTimer::ONE_SHOT, CLOCK_MS},
        {&autoReplyTimer, oslTimer::PERIODIC, AUTOREPLY_MS},
    };
    for (auto& t : timers) {
        *t.timer = new (std::nothrow) oslTimer(&st, this, t.mode, t.ms);
        if (*t.timer == nullptr || st != OSL_OK) return OSL_NO_MEMORY;
    }
    // The receiver is made along with the radio because OpenRadio hands it over as the place where
    // events arrive.
    radio = new (std::nothrow) RmanAPI;
    if (radio == nullptr) return OSL_NO_MEMORY;
    receiver = new (std::nothrow) TermRmanReceiver(&st, rec.letter);
    if (receiver == nullptr || st != OSL_OK) return OSL_NO_MEMORY;
    // A missing console does not fail the set-up; Main logs it and the session runs without
    // console commands.
    console = oslConsoleTask::Instance(&st);
    // The start-up makes the serial task; a session never makes it.
    terminal.Ports().SetTask(oslSerialTask::Existing(), this);
    rec.side = this;
    // A screen side supplied from outside takes the place of the built-in terminal; everything
    // else reaches the screen through rec.screen.
    rec.screen = screenSide ? screenSide : &terminal;
    kova_InitHost(rec);
    return OSL_OK;
}

// Must run with both workers ended, because they use the mutex, receiver and screen freed here.
// The radio is closed before its receiver is deleted, and the mutex goes last. The null tests let
// it clear up after a CreateObjects that failed halfway.
void OpenKova::FreeObjects() {
    if (mutex) mutex->Lock();
    kova_FreeHost(rec);
    if (rec.screen) rec.screen->Reset(rec);
    if (radio) radio->Close();
    if (screen) {
        scr_ViewRemove();
        scr_Destroy();
        screen = nullptr;
    }
    if (mutex) mutex->Unlock();
    for (oslTimer** t : {&nextTimer, &resetWaitTimer, &clockTimer, &autoReplyTimer}) {
        if (*t) (*t)->StopTimer();
        delete *t;
        *t = nullptr;
    }
    delete radio;
    radio = nullptr;
    delete receiver;
    receiver = nullptr;
    delete mutex;
    mutex = nullptr;
    // A half-collected serial frame is forgotten, so the next session starts outside a frame.
    framePos = -1;
}

// Prepares a fresh session state and screen for START and RESET alike. A false result makes Main
// leave its loop and end the session.
bool OpenKova::SetUpScreen() {
    if (!kova_CheckParams(rec.params, &rec.geometry)) return false;
    kova_SelectCharset(rec, rec.params.charset);
    rec.features = uint16_t(rec.params.runFlags | KOVA_RUN_STARTED);
    // All bits set means a keyboard disabled from the start; the working value begins as a copy
    // and the default is kept beside it.
    rec.kbdDisableDefault = (rec.params.runFlags & KOVA_RUN_KBDLOCKED) ? 0xFF : 0;
    rec.kbdDisable = rec.kbdDisableDefault;
    // Other code takes a nonzero length as a fatal error in progress, so it has to be zero before
    // the threads start.
    rec.fatalLength = 0;
    rec.screen->ResetPages(rec);

    // Sessions share the screen name "kova" and differ by this suffix: none for letter 't',
    // otherwise the letter itself.
    const char suffix[2] = {rec.letter == 't' ? '\0' : rec.letter, '\0'};
    // The screen gets one row more than the page geometry: 24 page rows make a screen of 25.
    if (makescreen(int(rec.geometry.columns), int(rec.geometry.rows) + 1, "kova", suffix) != 0) {
        Log("Main", "Could not make the screen");
        if (getscreen() == nullptr) scr_ViewNoScreen("kova", suffix, rec.name);
        return false;
    }
    screen = getscreen();
    setmargin(1);
    // Fields are placed cell by cell: nothing wraps or scrolls the page,
    // and no character of a text moves the cursor.
    settextbits1(0);
    settextbits2(0);
    selectcharset(10);
    if (rec.params.colourOverride) setcolours(rec.params.foreground, rec.params.background);
    scr_ViewAdd(rec.name, int(rec.params.fontSize), &NoInput);
    // Label k is registered under key code 0xE000 + k, so the first label belongs to 0xE001; empty
    // labels are skipped.
    for (int k = 1; k <= KOVA_LABELS; ++k)
        if (rec.params.labels[k - 1][0] != 0) softkey_register(uint16_t(0xE000 + k), rec.params.labels[k - 1]);
    if (rec.params.anchorOn) setanchor(rec.params.originX, rec.params.originY);
    rec.screen->OpenPorts(rec);
    return true;
}

void OpenKova::CleanUp() {
    FreeObjects();
    // Unregistering depends on the flag, because CleanUp also runs when the start failed before
    // the console was registered.
    if (console && consoleRegistered) console->Unregister(this);
    consoleRegistered = false;
    oslStatus st;
    if (oslRepository* repository = oslRepository::Instance(&st)) repository->StopMonitoring(this);
}

// START and RESET build the screen and start both workers, NEW_KEYBOARD starts just the keyboard
// thread, and RUN dispatches messages until a handler changes mainState. Failures inside the loop
// break out to the common ending below it; those before the loop need CleanUp alone, as no worker
// runs yet.
int OpenKova::Main() {
    // The record starts empty but for what the constructor set.
    char letter = rec.letter;
    char name[sizeof rec.name];
    std::memcpy(name, rec.name, sizeof name);
    uint8_t debugLevel = rec.debugLevel;
    rec = KovaSession{};
    rec.letter = letter;
    std::memcpy(rec.name, name, sizeof name);
    rec.debugLevel = debugLevel;
    rec.hostCharset = 8;
    rec.secondCharset = 31;
    mainState = START;
    // Signalled before the objects and parameters are set up, so Start returns early and a failure
    // from here on shows in the log, not in Start's result.
    if (started->Signal() != OSL_OK) Log("OpenKova::Main", "Failed to signal threadStartedSemaphore");

    if (CreateObjects() != OSL_OK) {
        Log("Main", "Could not initialize objects");
        CleanUp();
        return 0;
    }
    tpman_init(&rec.params, rec.letter, this);
    // Copied once here and not in SetUpScreen, so a reset does not put the parameters back over
    // values set with the console's r and R.
    rec.autoRepFn = rec.params.autoRepFn;
    rec.autoRepTO = rec.params.autoRepTO;
    KovaGeometry checked;
    // An early test of the parameters; the geometry found here is dropped, and SetUpScreen fills
    // rec.geometry itself at each build.
    if (!kova_CheckParams(rec.params, &checked)) {
        CleanUp();
        return 0;
    }
    if (console == nullptr || console->Register(consoleName, true, this) != OSL_OK)
        Log("Main", "Could not register with console");
    else
        consoleRegistered = true;

    try {
        while (mainState != SHUTDOWN) {
            int state = mainState;
            // START uses the objects made above; a RESET has freed them at the end of the previous
            // round.
            if (state == RESET && CreateObjects() != OSL_OK) {
                Log("Main", "Could not initialize objects");
                break;
            }
            if (state == START || state == RESET) {
                if (!SetUpScreen()) break;
                if (keyboard->Start() != OSL_OK) {
                    Log("Main", "Could not start keyboard thread");
                    break;
                }
                if (host->Start() != OSL_OK) {
                    Log("Main", "Could not start host thread");
                    break;
                }
            } else if (state == NEW_KEYBOARD) {
                oslStatus st = keyboard->Start();
                // The old thread is still there and goes on serving the keyboard, so this is
                // logged and the session continues.
                if (st == OSL_ACCESS_DENIED) {
                    Log("Main", "Keyboard thread already running");
                } else if (st != OSL_OK) {
                    kova_log(rec.letter, "Main", "Could not start keyboard thread - %d", st);
                    break;
                }
            }
            // Messages the new threads have sent meanwhile wait in the queue until WaitAndDispatch
            // runs; by then the state is RUN, which the handlers insist on.
            mainState = RUN;
            while (mainState == RUN)
                WaitAndDispatch();
            if (mainState == RESET) {
                // Both threads are joined before the objects go, since either may still be waiting
                // on the receiver, the screen or the mutex.
                host->End();
                keyboard->End();
                FreeObjects();
            } else if (mainState == NEW_KEYBOARD) {
                keyboard->End();
            }
        }
    } catch (const SessionEnd&) {
    }
    // Ending a worker that has already ended does nothing, so this holds for every way out of the
    // loop.
    host->End();
    keyboard->End();
    CleanUp();
    // Resets keep some packets in the terminal for the next round; they are freed here, where no
    // further round follows.
    terminal.Release(rec);
    return 0;
}

// Does not return: a worker sends the message and unwinds to its entry, the session thread unwinds
// to Main, and any other thread gets a ThreadExit.
void OpenKova::Shutdown() {
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (keyboard->IsCurrent() || host->IsCurrent()) {
        // The thread's entry lets the mutex go once its frames, which may
        // still free what they made, are gone.
        SessionThread* self = keyboard->IsCurrent() ? static_cast<SessionThread*>(keyboard) : host;
        if (m && m->Send(this) != OSL_OK) delete m;
        self->Exit();
    }
    delete m;
    // The workers must get the mutex to notice that they are to stop, so it is released before End
    // joins them. SessionEnd then passes through Guarded uncaught and skips the Unlock there,
    // which would have no level left to release.
    if (mutex) mutex->UnlockAll();
    if (IsSessionThread()) {
        mainState = SHUTDOWN;
        keyboard->End();
        host->End();
        throw SessionEnd{};
    }
    // Another thread: nothing more happens; it must not come back.
    throw ThreadExit{};
}

void OpenKova::WakeHost() {
    // Ends the host thread's wait in GetNextMsg; TakeRadioEvent then returns false and its caller
    // can look at the changed state.
    if (receiver) receiver->WakeUp();
}

void OpenKova::PlaySound(int sound) {
    win_PlaySound(sound);
}

// The raw status goes to the caller besides the result; without a radio it is OSL_NOT_ENABLED.
bool OpenKova::Transmit(const uint8_t* bytes, size_t length, int* status) {
    oslStatus st = radio ? radio->Send('R', bytes, int(length)) : OSL_NOT_ENABLED;
    *status = int(st);
    return st == OSL_OK;
}

bool OpenKova::StartNextTimer() {
    return nextTimer && nextTimer->StartTimer() == OSL_OK;
}

void OpenKova::StopTimers() {
    // The clock timer is left out on purpose of this list: clock fields keep running when the
    // reply timers stop.
    for (oslTimer* t : {nextTimer, resetWaitTimer, autoReplyTimer})
        if (t) t->StopTimer();
}

// The timer is one-shot, so it has to be started again for each tick; the interval is changed
// while it is stopped.
bool OpenKova::StartClockTimer(uint32_t ms) {
    if (clockTimer == nullptr) return false;
    clockTimer->StopTimer();
    return clockTimer->SetInterval(ms) == OSL_OK && clockTimer->StartTimer() == OSL_OK;
}

// This timer is periodic and fires every ms until it is stopped. A failure is just logged, as the
// session can go on without automatic replies.
void OpenKova::StartAutoReplyTimer(uint32_t ms) {
    if (autoReplyTimer == nullptr) return;
    autoReplyTimer->StopTimer();
    if (autoReplyTimer->SetInterval(ms) != OSL_OK)
        Log("unlock", "Could not set timeout");
    else if (autoReplyTimer->StartTimer() != OSL_OK)
        Log("unlock", "Could not start timer");
}

void OpenKova::ConsoleLine(const char* text) {
    oslConsoleTask::Printf(console, "%s", text);
}

// --- Messages -------------------------------------------------------------------------

oslStatus OpenKova::Handle(ShutdownMsg* m) {
    // Needs neither the mutex nor a particular state: the new value ends Main's dispatch loop once
    // this handler returns.
    mainState = SHUTDOWN;
    delete m;
    return OSL_OK;
}

// Just records the request. Main does the joining and freeing after the handler has returned, when
// no handler is using the objects any more.
oslStatus OpenKova::Handle(KovaResetMsg* m) {
    int what = m->what;
    delete m;
    if (mainState != RUN) {
        Log("Handle(KovaResetMsg)", "Did not handle msg");
        return OSL_ACCESS_DENIED;
    }
    mainState = what == 0 ? NEW_KEYBOARD : RESET;
    return OSL_OK;
}

oslStatus OpenKova::Handle(ConsoleCommandMsg* m) {
    // Deleted however the handler ends (a shut-down unwinds through it).
    std::unique_ptr<ConsoleCommandMsg> hold(m);
    std::string args;
    m->GetArgs(&args, true);
    return Guarded("Handle(ConsoleCmdMsg)", true, true, [&] { RunConsoleCommand(args); });
}

oslStatus OpenKova::Handle(SerialInputMsg* m) {
    std::unique_ptr<SerialInputMsg> hold(m);
    return Guarded("Handle(SerialReadMsg)", false, true,
                   [&] { CollectSerial(m->bytes, m->bytes ? m->length : 0); });
}

// The frame of the console, serial and timer handlers: only while the
// session runs, under the session mutex, a fatal error returning here.
oslStatus OpenKova::Guarded(const char* tag, bool fromConsole, bool wakeHost,
                            const std::function<void()>& work) {
    if (mainState != RUN) {
        Log(tag, "Did not handle msg");
        if (fromConsole)
            oslConsoleTask::Printf(console, "%s", "Could not process command: Kova is shutting down\n");
        return OSL_ACCESS_DENIED;
    }
    // Without the mutex the record cannot be touched, so the work is skipped and a session reset
    // is requested.
    if (mutex->Lock() != OSL_OK) {
        Log(tag, "Failed to enter mutex");
        if (fromConsole) oslConsoleTask::Printf(console, "%s", "Could not process command: Kova is reseting\n");
        host->Reset();
        return OSL_CORRUPT_DATA;
    }
    try {
        work();
    } catch (const HandlerReturn&) {
    }
    // Woken while the mutex is still held: the host thread leaves its wait but gets no further
    // until the Unlock below, and then sees the finished work.
    if (wakeHost) WakeHost();
    mutex->Unlock();
    return OSL_OK;
}

// Frames lie between the input prefix and suffix (0: none); without a
// suffix, what one delivery brought is the frame. Bytes past the frame
// buffer are dropped.
void OpenKova::CollectSerial(const uint8_t* bytes, uint32_t count) {
    // framePos is -1 outside a frame and otherwise the number of bytes held; it lives on between
    // deliveries. With no prefix and suffix 0x0D, the bytes 'A', 0x0D, 'B' deliver the frame "A"
    // and keep 'B' for the next delivery.
    const uint8_t prefix = rec.params.siPrefix;
    const uint8_t suffix = rec.params.siSuffix;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (framePos < 0) {
            if (prefix != 0) {
                if (b == prefix) framePos = 0;
                continue;
            }
            framePos = 0;
        }
        // A suffix straight after the prefix delivers a frame of length 0. A prefix byte inside an
        // open frame is ordinary data.
        if (suffix != 0 && b == suffix) {
            rec.screen->SerialFrame(rec, frame, size_t(framePos));
            framePos = -1;
            continue;
        }
        // When the buffer is full framePos stands still, so the suffix still closes the frame and
        // the part that fitted is delivered.
        if (framePos < int(sizeof frame)) frame[framePos++] = b;
    }
    if (suffix == 0 && framePos >= 0) {
        rec.screen->SerialFrame(rec, frame, size_t(framePos));
        framePos = -1;
    }
}

// One handler serves all four timers and tells them apart by pointer, which is copied before the
// message is deleted.
oslStatus OpenKova::Handle(oslTimer::TimeoutMsg* m) {
    oslTimer* timer = m->timer;
    delete m;
    return Guarded("Handle(oslTimer::TimeoutMsg)", false, false, [&] {
        if (timer == nextTimer) {
            rec.screen->NextTimeout(rec);
        } else if (timer == resetWaitTimer) {
            if (rec.fatalLength != 0 && rec.screen->MessageLineActive(rec) && screen)
                scr_putkeys(&kPseudoKey, 1, screen);
        } else if (timer == clockTimer) {
            rec.screen->ClockTimeout(rec);
        } else if (timer == autoReplyTimer) {
            // An automatic reply needs an unlocked keyboard, no fatal error, no local request and
            // a nonzero timeout; a timeout of 0 switches it off.
            if (rec.fatalLength == 0 && rec.localRequest == 0 && rec.lockState < 1 && rec.autoRepTO != 0) {
                if (rec.screen->MessageLineActive(rec) && screen) scr_putkeys(&kPseudoKey, 1, screen);
                if (autoReplyText == nullptr) {
                    // Made at the first use and kept until the destructor. The digits run 1 to 9,
                    // then 0, again and again: index 0 holds '1', index 9 '0' and index 78 '9'.
                    // The zeroed extra element ends the text.
                    autoReplyText = static_cast<char16_t*>(std::calloc(kAutoReplyLength + 1, sizeof(char16_t)));
                    if (autoReplyText == nullptr) kova_fatal(rec, "Autoreply Init.");
                    for (int i = 0; i < kAutoReplyLength; ++i)
                        autoReplyText[i] = char16_t('0' + (i + 1) % 10);
                }
                // Tested again because the pseudo key has merely been queued: the keyboard thread
                // needs the mutex held here to handle it. While the message line is still active
                // the reply waits for the next period.
                if (rec.lockState < 1 && !rec.screen->MessageLineActive(rec))
                    rec.screen->AutoReply(rec, autoReplyText, rec.autoRepFn);
            }
        }
    });
}

// Applies changed settings to the running session. Anchor and character set take effect at once, a
// new terminal number at the next OpenRadio. A value that cannot be read leaves the old one in
// place, and keys not listed are ignored.
oslStatus OpenKova::Handle(MonitorMsg* m) {
    oslKey* key = nullptr;
    if (m->GetKey(&key, false) != OSL_OK || key == nullptr) {
        Log("Handle(MonitorMsg)", "Invalid parameters to GetKey");
        delete m;
        return OSL_BAD_PARAMETER;
    }
    uint32_t id = 0;
    if (key->GetKeyId(&id) != OSL_OK) {
        Log("Handle(MonitorMsg)", "Invalid parameters to GetID");
        delete m;
        return OSL_BAD_PARAMETER;
    }
    if (mutex == nullptr || mutex->Lock() != OSL_OK) {
        Log("Handle(MonitorMsg)", "Failed to enter mutex");
        if (host) host->Reset();
        delete m;
        return OSL_CORRUPT_DATA;
    }
    // The recursive branch of the origin sends its keys too: each key is
    // known by its whole path, not by its last word.
    const auto is = [&](const char* path) { return kova_IsKey(key, rec.letter, path); };
    oslStatus st = OSL_OK;
    if (is("anchorview.enabled")) {
        bool on = false;
        if ((st = key->GetValue(&on)) == OSL_OK) {
            rec.params.anchorOn = on;
            if (on) setanchor(rec.params.originX, rec.params.originY);
            else clearanchor();
        }
    } else if (is("termno")) {
        uint32_t v = 0;
        if ((st = key->GetValue(&v)) == OSL_OK) rec.params.termNo = uint16_t(v);
    } else if (is("anchorview.origin.x") || is("anchorview.origin.y")) {
        // Both axes share this branch. With the anchor off, the origin is just stored and is used
        // when the anchor is enabled.
        const bool x = is("anchorview.origin.x");
        uint32_t v = 0;
        if ((st = key->GetValue(&v)) == OSL_OK) {
            (x ? rec.params.originX : rec.params.originY) = int32_t(v);
            if (rec.params.anchorOn) setanchor(rec.params.originX, rec.params.originY);
        }
    } else if (is("characters.charset")) {
        uint32_t v = 0;
        if ((st = key->GetValue(&v)) == OSL_OK) {
            rec.params.charset = uint16_t(v);
            kova_SelectCharset(rec, rec.params.charset);
        }
    }
    if (st != OSL_OK)
        kova_log(rec.letter, "Handle(MonitorMsg)", "GetValue for Monitor message key %d failed",
                 int(id & ~cfgID_KEYWORD));
    mutex->Unlock();
    delete m;
    return OSL_OK;
}

// --- The host thread ---------------------------------------------------------------

oslStatus OpenKova::OpenRadio() {
    // Closed first so that it can be called on an open radio, as the 'A' event does; the terminal
    // number is read afresh each time.
    radio->Close();
    return radio->Open(rec.params.termNo, RMAN_KIND_KOVA, kRadioFlags, receiver);
}

// Signals its start before it takes the mutex, so Start does not wait for the lock. All frames of
// the protocol code lie below the try block.
void OpenKova::HostMain() {
    host->Started();
    setscreen(screen);
    if (mutex->Lock() != OSL_OK) {
        Log("kova", "Failed to enter mutex when starting host thread");
        // On this thread Reset ends in ThreadExit, so nothing below runs without the mutex.
        host->Reset();
    }
    try {
        // The greeting: two display fields, as if the host had sent them.
        char greeting[64];
        const char* platform = rec.params.platformName;
        // "%4.4s" pads or cuts the platform name to four characters, so the whole text has 40
        // characters and fits the buffer.
        int n = std::snprintf(greeting, sizeof greeting,
                              "f023>%4.4s KOVA V%c.%cf132%cWaiting for Host", platform, '6', '5',
                              0x40);
        rec.screen->Greeting(rec,
                             seg_Make(rec, reinterpret_cast<const uint8_t*>(greeting), size_t(n)));

        if (OpenRadio() != OSL_OK) {
            Log("kova", "Failed to open radio!");
            // Unwinds as a ThreadExit past the HostFatal handler, so no reset message is shown.
            Shutdown();
        }
        hostmain(rec);
    } catch (const HostFatal&) {
    }
    // Reached after a fatal error and after a plain return of hostmain alike.
    ShowReset();
}

// The place where the host thread waits. True hands the caller a block it must release with
// std::free; false means there is nothing to process, and the caller should look at the session
// state again.
bool OpenKova::TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) {
    rec.screen->DrawStatusLine(rec);
    if (scrollInhibited) {
        allowscroll();
        scrollInhibited = false;
    }
    // Keys, timers and console commands run during this wait, so the stopping flag and fatalLength
    // are tested after it, not before.
    uint32_t levels = mutex->UnlockAll();
    TermRmanReceiver::Msg* item = nullptr;
    oslStatus st = receiver->GetNextMsg(&item);
    char k = 0;
    uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (item) {
        k = item->kind;
        bytes = item->data;
        count = item->length;
        // The bytes are taken over from the message: the pointer is cleared first, so that
        // deleting the message cannot take them along. From here each path frees them or passes
        // them on.
        item->data = nullptr;
        delete item;
    }
    mutex->RelockAll(levels);
    // No level to restore means the caller did not hold the mutex, so the record must not be used;
    // Reset ends this thread.
    if (levels == 0) {
        Log("kovarcv", "Failed to enter mutex in after getting host message");
        std::free(bytes);
        host->Reset();
        Log("kovarcv", "Programming error!  Not called by host thread!");
    }
    if (host->stopping) {
        std::free(bytes);
        host->Exit();
    }
    inhibitscroll();
    scrollInhibited = true;

    if (rec.fatalLength > 0) {
        std::free(bytes);
        Fatal(nullptr, 0); // the reset that another thread asked for
    }
    // A negative length discards what arrived and returns normally, where a positive one raises
    // the error again above.
    if (st != OSL_OK || rec.fatalLength < 0) {
        std::free(bytes);
        return false;
    }
    switch (k) {
    // The procedures are dropped and the radio is opened anew before any further host data is
    // taken.
    case 'A':
        std::free(bytes);
        kova_FreeProcedures(rec, true);
        OpenRadio();
        return false;
    case 'B':
    case 'H':
        if (bytes == nullptr) return false; // a wake-up
        if (count == 0) {
            std::free(bytes);
            return false;
        }
        // Levels above 100 log the packet's bytes, lower nonzero levels just its length.
        if (rec.debugLevel > 100)
            kova_log(rec.letter, "kovarcv", "H<%d>%s", int(count), kova_Escape(bytes, count).c_str());
        else if (rec.debugLevel != 0)
            kova_log(rec.letter, "kovarcv", "H<%d>", int(count));
        *kind = k;
        *data = bytes;
        *length = count;
        return true;
    case 'R':
        std::free(bytes);
        rec.screen->Acknowledge(rec);
        return false;
    default:
        std::free(bytes);
        return false;
    }
}

// --- Fatal errors -----------------------------------------------------------------

void OpenKova::Fatal(const char* text, size_t length) {
    if (text && !kova_SetFatalText(rec, text, length)) {
        Log("fatal", "(recursive)");
        Shutdown();
    }
    // The text is stored by now, so the woken host thread finds fatalLength above 0 and raises the
    // error on its own stack. It is woken first because Restart does not return here.
    if (keyboard->IsCurrent()) {
        WakeHost();
        keyboard->Restart();
    }
    // For the session thread's handlers: HandlerReturn is caught in Guarded, which still unlocks
    // the mutex, while the host thread carries out the reset.
    if (!host->IsCurrent()) {
        WakeHost();
        throw HandlerReturn{};
    }

    // On the host thread the commands that raised it, a procedure being
    // run among them, still hold what the reset frees: they go first.
    throw HostFatal{};
}

void OpenKova::ShowReset() {
    // The reset message stays until the keyboard locks again.
    resetWaitTimer->StartTimer();
    kova_ShowResetMessage(rec);
    radio->Close();
    // Drops every level, so that the loop holds exactly one per round and its Unlock really frees
    // the mutex.
    uint32_t levels = mutex->UnlockAll();
    for (;;) {
        mutex->Lock();
        // The wait ends when the keyboard locks. Each key wakes the host thread through GetKey, so
        // this test is repeated after every key; host data arriving meanwhile is discarded.
        if (rec.lockState > 0) break;
        char kind;
        uint8_t* data = nullptr;
        uint32_t got = 0;
        if (TakeRadioEvent(&kind, &data, &got)) std::free(data);
        mutex->Unlock();
    }
    mutex->UnlockAll();
    // The loop leaves with one level held; this restores the caller's depth, or one level if there
    // was none.
    mutex->RelockAll(levels ? levels : 1);
    resetWaitTimer->StopTimer();
    rec.fatalLength = 0;
    host->Reset();
    host->Exit(); // Reset ends the host thread; this line is never reached
}

// --- The keyboard thread -----------------------------------------------------------

void OpenKova::KeyboardMain() {
    setscreen(screen);
    if (mutex->Lock() != OSL_OK) {
        Log("kbmain", "Failed to enter mutex when starting keyboard thread");
        // From this thread Reset merely sends the message and returns, so the signal and the exit
        // follow explicitly.
        host->Reset();
        keyboard->Started(); // the starter must not wait for good
        keyboard->Exit();
    }
    keyboard->Started();
    for (;;) {
        int key = GetKey();
        // Runs with the mutex held; GetKey released it just for the wait. Negative results and the
        // wake-up key are dropped.
        if (key >= 0 && key != kWakeKey) rec.screen->Key(rec, key);
    }
}

int OpenKova::GetKey() {
    uint32_t levels = mutex->UnlockAll();
    int key = getinput();
    mutex->RelockAll(levels);
    if (levels == 0) {
        Log("get_key", "Failed to enter mutex after getting keyboard character");
        host->Reset();
        keyboard->Exit();
    }
    // Tested before the key is used, so a key that arrives together with the end of the thread is
    // not processed.
    keyboard->ExitIfStopping();
    // The mutex is held again and stays so while the key is handled. The woken host thread
    // therefore resumes after the key has had its effect, when this thread next waits.
    WakeHost();
    return key;
}

// --- Console commands ------------------------------------------------------------

namespace {

const char kHelp[] =
    "d{x} debug level\nh[str] insert kova packet fragment\ni[str] insert kova packet\nj [n] debug "
    "dump of job n\np n debug dump of page n\nr n set autoreply fkey\nR.n for reply timeout in "
    "ticks\nR n for timeout in secs\n   timeouts specify the mean of a uniform pdf\nu{x} unlock "
    "time\n\nIn str, \\\\ is \\, \\x?? is character with hex digits ??,\n   and \\u??" "!! is short "
    "for \\x??\\x!!\n";

// The value of a hex digit in either case, or -1; Unescape checks every digit before it combines
// them.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "\\" is "\", "\x" and two hex digits a byte, "\u" and four hex digits
// two bytes; any other character after "\" stands for itself.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        int digits = e == 'x' ? 2 : e == 'u' ? 4 : 0;
        // i stands on the letter, so the last digit is at i + digits and must lie inside the text.
        // In \x4 a digit is missing: the x stands for itself and the 4 follows as plain text,
        // giving "x4".
        bool ok = digits > 0 && i + size_t(digits) < text.size();
        for (int d = 1; ok && d <= digits; ++d)
            ok = Hex(text[i + size_t(d)]) >= 0;
        if (!ok) {
            out += e;
            continue;
        }
        for (int d = 0; d < digits; d += 2)
            out += char(Hex(text[i + 1 + size_t(d)]) << 4 | Hex(text[i + 2 + size_t(d)]));
        i += size_t(digits);
    }
    return out;
}

// A decimal number from `low` to `high` after optional blanks; an empty
// argument is `empty` (-1: a number is required).
bool Number(const std::string& text, long low, long high, long empty, long* value) {
    size_t i = text.find_first_not_of(' ');
    // The default is returned without the range test, and false when it is negative.
    if (i == std::string::npos) {
        *value = empty;
        return empty >= 0;
    }
    long v = 0;
    size_t digits = 0;
    // Nine digits at most keep the value below 1000000000, which fits a 32-bit long. A tenth digit
    // is left over and fails the test for trailing blanks, as does any other text; a sign fails
    // for want of digits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9; ++i, ++digits)
        v = v * 10 + (text[i] - '0');
    if (digits == 0 || text.find_first_not_of(' ', i) != std::string::npos) return false;
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

std::string Trimmed(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : text.substr(i);
}

} // namespace

// Runs on the session thread under Guarded, with the mutex held. The first character is the
// command and the rest its argument, with or without a blank: "d5" and "d 5" do the same.
void OpenKova::RunConsoleCommand(const std::string& args) {
    if (args.empty()) {
        oslConsoleTask::Printf(console, "%s", "???\n");
        return;
    }
    const char command = args[0];
    const std::string rest = args.substr(1);
    long n = 0;
    auto usage = [&](const char* line) { oslConsoleTask::Printf(console, "%s", line); };
    switch (command) {
    case '?':
        oslConsoleTask::Printf(console, "%s", kHelp);
        break;
    case 'd':
        if (Number(rest, 0, 255, 0, &n)) rec.debugLevel = uint8_t(n);
        else usage("d{x} debug level\n");
        break;
    // The bytes are processed right here on the session thread; a fatal error they raise ends in
    // Guarded.
    case 'h': {
        std::string bytes = Unescape(Trimmed(rest));
        kova_segment(rec, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        break;
    }
    // The packet is queued, not processed here; Guarded wakes the host thread afterwards.
    case 'i': {
        std::string bytes = Unescape(Trimmed(rest));
        rec.insertedList = seg_Append(
            rec.insertedList, seg_Make(rec, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        break;
    }
    case 'j':
        if (Number(rest, 0, 7, 0, &n)) rec.screen->DumpJob(rec, int(n));
        else usage("j [n] debug dump of job n\n");
        break;
    case 'p':
        // The default of -1 makes the page number required, whereas j without a number means job
        // 0.
        if (Number(rest, 0, 999999, -1, &n)) rec.screen->DumpPage(rec, int(n));
        else usage("p n debug dump of page n\n");
        break;
    case 'r':
        if (Number(rest, 0, 63, -1, &n)) rec.autoRepFn = uint8_t(n);
        else usage("r n set autoreply fkey\n");
        break;
    // The dot must follow the letter directly: "R.50" sets 50 ticks, "R 30" sets 30 seconds, and
    // "R 0" turns the automatic reply off.
    case 'R':
        if (!rest.empty() && rest[0] == '.') {
            if (Number(rest.substr(1), 0, 65535, -1, &n)) rec.replyTicks = uint16_t(n);
            else usage("R.n for reply timeout in ticks\n");
        } else if (Number(rest, 0, 255, -1, &n)) {
            rec.autoRepTO = uint8_t(n);
        } else {
            usage("R n for timeout in secs\n");
        }
        break;
    case 't':
        oslConsoleTask::Printf(console, "%s", "Not supported\n");
        break;
    // Takes a character, not a number: nothing or '0' turns the log off, anything else stores the
    // code of the first character.
    case 'u': {
        std::string x = Trimmed(rest);
        rec.unlockTimeLog = x.empty() || x[0] == '0' ? 0 : uint8_t(x[0]);
        break;
    }
    default:
        oslConsoleTask::Printf(console, "%s", "???\n");
        break;
    }
}
