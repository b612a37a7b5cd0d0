// The session object: its threads, states, messages, timers, start, stop
// and reset, the screen it builds and its console command.
#include "OpenApps/ansi/ANSITerm.h"

#include "rman/RmanSettings.h"
#include "OpenApps/ansi/ANSIForms.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "osl/oslLog.h"
#include "win/ScreenRecord.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

enum : uint8_t { VIEW_KIND_APPLICATION = 0x0F };

void NoInput() {}

bool IsCurrentThread(const oslThread* thread) {
    if (thread == nullptr || thread->Control() == nullptr) return false;
    bool current = false;
    return thread->Control()->IsCurrent(&current) == OSL_OK && current;
}

} // namespace

// --- Worker threads -------------------------------------------------------

// A worker of the session: runs its body with the session mutex held, on
// the session's screen, until its stop flag or the kill path ends it.
class ANSITerm::Worker : public oslThread {
public:
    struct Texts {
        const char* threadName;
        const char* tagMain;
        const char* tagEnd;
        const char* tagExit;
        const char* starting;
        const char* ending;
    };

    Worker(ANSITerm* t, const Texts& x)
        : oslThread(OSL_PRIORITY_NORMAL, 0, x.threadName), term(t), texts(x) {}

    // Never called with the session mutex held: a thread told to stop may
    // need it to end, and is joined here first.
    oslStatus Start() override {
        if (control == nullptr) return OSL_NO_MEMORY;
        // An End on another thread waits until the thread exists, so that
        // it is never missed half made.
        std::lock_guard<std::mutex> hold(joinLock);
        if (control->IsRunning()) {
            if (!stop) return OSL_SERVICE_UNAVAILABLE;
            // Told to stop (or ended) and not yet joined: it is no thread
            // that runs, and is replaced.
            if (running) Wake();
            control->JoinThread();
        }
        stop = false;
        running = true;
        oslStatus st = control->StartThread(this);
        if (st != OSL_OK && st != OSL_SETPRIORITY_FAILED) running = false;
        return st == OSL_SETPRIORITY_FAILED ? OSL_OK : st;
    }

    // Sets the stop flag, wakes the thread and waits for it without holding
    // the session mutex, which the thread may need on its way out.
    oslStatus End() override {
        bool wake = !stop.exchange(true);
        bool joinable = true;
        if (wake && running) joinable = Wake();
        // (running: a Start on another thread may be making it just now)
        if (control == nullptr || (!control->IsRunning() && !running) || IsCurrentThread(this))
            return OSL_OK;
        if (!joinable) return OSL_ERROR;
        const uint32_t levels = term->mutex->UnlockAll();
        oslStatus st = OSL_OK;
        {
            // The session thread and the host thread may both end the
            // keyboard thread (a host-link reset during a screen rebuild):
            // one joins it, the other finds it ended. A thread that a Start
            // made meanwhile is told to stop again.
            std::lock_guard<std::mutex> hold(joinLock);
            if (control->IsRunning()) {
                if (!stop.exchange(true) && running) Wake();
                st = control->JoinThread();
            }
        }
        term->mutex->RelockAll(levels);
        return st;
    }

    int Main() override {
        term->Log(texts.tagMain, "%s", texts.starting);
        try {
            term->LockOrKill(texts.tagMain);
            if (stop) Exit();
            // The screen is taken under the mutex: a rebuild that ran while
            // this thread was starting has made the one to use.
            if (setscreen(term->Screen()) != OSL_OK) {
                term->Log(texts.tagMain, "%s", texts.ending);
            } else {
                Body();
                Exit();
            }
        } catch (const ThreadEnd&) {
        }
        term->mutex->UnlockAll();
        running = false;
        return 0;
    }

    // Ends the calling worker from inside.
    [[noreturn]] void Exit() {
        stop = true;
        releasetaskvars();
        term->Log(texts.tagExit, "%s", texts.ending);
        term->mutex->UnlockAll();
        throw ThreadEnd{};
    }

    // Called after every wait of the worker.
    void CheckStop() {
        if (stop) Exit();
    }

    bool Running() const { return running.load(); }

protected:
    virtual void Body() = 0;
    // Wakes a thread blocked in its wait; false when it could not be woken
    // (it is then not waited for).
    virtual bool Wake() = 0;

    ANSITerm* term;
    Texts texts;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex joinLock;
};

class ANSITerm::HostThread : public Worker {
public:
    explicit HostThread(ANSITerm* t)
        : Worker(t, {"HostThread", "HostThread::Main", "HostThread::End", "HostThread::Exit",
                     "Host Thread starting", "Host Thread ending"}) {}

protected:
    void Body() override {
        term->ResetHostInput();
        term->interpreter->Process(*term);
    }
    bool Wake() override {
        if (term->receiver != nullptr && term->receiver->InjectChar(ANSI_WAKE_VALUE) != OSL_OK)
            term->Log(texts.tagEnd, "%s", "Failed to inject character.");
        if (term->formSemaphore->Signal() != OSL_OK)
            term->Log(texts.tagEnd, "%s", "Failed to Signal semaphore.");
        return true;
    }
};

class ANSITerm::KeyboardThread : public Worker {
public:
    explicit KeyboardThread(ANSITerm* t)
        : Worker(t,
                 {"KeyboardThread", "KeyboardThread::Main", "KeyboardThread::End",
                  "KeyboardThread::Exit", "Keyboard Thread starting", "Keyboard Thread ending"}) {}

protected:
    void Body() override { term->keyboard->Run(*term); }
    bool Wake() override {
        const uint16_t key = ANSI_WAKE_KEY;
        ScreenRecord* s = term->Screen();
        if (s != nullptr && scr_putkeys(&key, 1, s) == 1) return true;
        term->Log(texts.tagEnd, "%s", "Failed to write to keyboard buffer.");
        // A wake-up without a key still ends the wait.
        return s != nullptr && wakeinput(1, s) == 1;
    }
};

// --- Construction, start and end -------------------------------------------

ANSITerm::ANSITerm(oslStatus* status, const char* id)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "ANSITerm"), oslReceiver(status), charsets(this) {
    if (id != nullptr && id[0] != 0) {
        letter = id[0];
        std::strncpy(name, id + 1, NAME_SIZE - 1);
    }
    constructorStatus = status ? *status : OSL_OK;
}

ANSITerm::~ANSITerm() {
    if (control != nullptr && control->IsRunning()) End();
    CleanUp();
    delete formSemaphore;
    delete mutex;
}

oslStatus ANSITerm::Start() {
    if (constructorStatus != OSL_OK) return constructorStatus;
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;

    oslStatus st = OSL_OK;
    console = oslConsoleTask::Instance(&st);
    st = OSL_OK;
    if (mutex == nullptr) mutex = oslMutex::Create(&st);
    if (st == OSL_OK && formSemaphore == nullptr) formSemaphore = oslBinarySemaphore::Create(&st);
    bool made = st == OSL_OK && mutex != nullptr && formSemaphore != nullptr;
    hostThread = made ? new (std::nothrow) HostThread(this) : nullptr;
    keyboardThread = made ? new (std::nothrow) KeyboardThread(this) : nullptr;
    made = made && hostThread != nullptr && keyboardThread != nullptr;

    // The receive batch's 100 ms are kept by the host thread's own wait on
    // the receiver, so that no timer runs per batch.
    oslTimer** timers[] = {&xmitTimer, &scrollTimer};
    const uint32_t intervals[] = {1000, 1000};
    for (int i = 0; i < 2 && made; ++i) {
        st = OSL_OK;
        *timers[i] = new (std::nothrow) oslTimer(&st, this, oslTimer::ONE_SHOT, intervals[i]);
        made = *timers[i] != nullptr && st == OSL_OK;
    }
    if (made) {
        rman = new (std::nothrow) RmanAPI;
        st = OSL_OK;
        receiver = new (std::nothrow) ANSIRmanReceiver(&st, this);
        made = rman != nullptr && receiver != nullptr && st == OSL_OK;
    }
    if (made) {
        interpreter = ansi_MakeInterpreter();
        keyboard = ansi_MakeKeyboard();
        printer = ansi_MakePrinter(*this);
        forms = new (std::nothrow) ANSIForms(*this);
        made =
            interpreter != nullptr && keyboard != nullptr && printer != nullptr && forms != nullptr;
        if (forms != nullptr) forms->onEnd = [this] { formSemaphore->Signal(); };
    }
    if (!made) {
        CleanUp();
        return OSL_NO_MEMORY;
    }

    outputLength = 0;
    tmpl = ANSIParameters{};
    state = ANSI_STATE_INIT;
    st = control->StartThread(this);
    if (st == OSL_SETPRIORITY_FAILED) st = OSL_OK;
    if (st != OSL_OK) CleanUp();
    return st;
}

oslStatus ANSITerm::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_ACCESS_DENIED;
    oslStatus st = PostShutdown(2, "End");
    if (st != OSL_OK) return st;
    return control->JoinThread();
}

uint32_t ANSITerm::ReceiveQueued() const {
    return receiver != nullptr ? receiver->Queued() : 0;
}

bool ANSITerm::HostThreadRunning() const {
    return hostThread != nullptr && hostThread->Running();
}

bool ANSITerm::KeyboardThreadRunning() const {
    return keyboardThread != nullptr && keyboardThread->Running();
}

// --- The session thread -----------------------------------------------------

int ANSITerm::Main() {
    try {
        Log("ANSITerm::Main", "%s", "Main Thread starting");
        state = ANSI_STATE_INIT;
        MainInitialize();

        // Application 'a' answers to "ansi", the others to "ans" and their
        // letter.
        char consoleName[5] = {'a', 'n', 's', letter == 'a' ? 'i' : letter, 0};
        if (console == nullptr || console->Register(consoleName, true, this) != OSL_OK)
            Log("ANSITerm::Main", "Could not register '%s' with the consoleTask", consoleName);
        else
            registered = true;

        uint32_t expected = ANSI_STATE_INIT;
        state.compare_exchange_strong(expected, ANSI_STATE_RUNNING);
        while (state != ANSI_STATE_ENDED) {
            if (state == ANSI_STATE_RUNNING) {
                WaitAndDispatch();
                continue;
            }
            if (!HostThreadRunning() && !KeyboardThreadRunning()) {
                state = ANSI_STATE_ENDED;
                break;
            }
            WaitAndDispatchFor(50);
        }
        Log("ANSITerm::Main", "%s", "Main Thread ending");
    } catch (const ThreadEnd&) {
    }
    CleanUp();
    state = ANSI_STATE_ENDED;
    return 0;
}

void ANSITerm::MainInitialize() {
    trace = 0;
    pman_init();
    if (tmpl.termNo == 0) {
        Log("MainInitialize", "%s", "Terminal number is 0.  Main Thread ending.");
        KillAllThreads();
    }
    LockOrKill("MainInitialize");
    first = current = ansi_NewSession(tmpl);
    if (current == nullptr) KillAllThreads();
    sessionCount = 1;
    printer->Setup(tmpl.printPort1, tmpl.printPort2);
    rebuild = true;
    BuildScreen(name, tmpl.defaultFont);
    rinit();
    xmit_mkt();
    if (tmpl.flags2 & ANSI_FLAG2_ASYNCIN) printer->OpenAsyncInput();
    // The session always writes UCS-2 to its screen.
    selectcharset(CS_ID_UCS2);
    mutex->Unlock();
}

void ANSITerm::rinit() {
    oslStatus st = rman->Open(tmpl.termNo, RMAN_KIND_ANSI, 0, receiver);
    if (st != OSL_OK) {
        Log("rinit", "Failed to connect to Rman terminal %d", int(tmpl.termNo));
        KillAllThreads();
    }
    linkTermNo = tmpl.termNo;
    PostStartup(0, "StartHostThread");
}

void ANSITerm::CleanUp() {
    if (mutex != nullptr) mutex->UnlockAll();
    // The workers first: nothing may use what follows once they are gone.
    // A worker that could not be woken is left with what it uses, rather
    // than freed under it.
    bool kept = false;
    Worker* workers[] = {hostThread, keyboardThread};
    for (Worker* w : workers) {
        if (w == nullptr) continue;
        w->End();
        if (w->Control() != nullptr && w->Control()->IsRunning())
            kept = true;
        else
            delete w;
    }
    hostThread = nullptr;
    keyboardThread = nullptr;
    if (!kept) {
        delete interpreter;
        delete keyboard;
        delete forms;
    }
    interpreter = nullptr;
    keyboard = nullptr;
    forms = nullptr;
    FreeSessions();
    oslTimer** timers[] = {&xmitTimer, &scrollTimer};
    for (oslTimer** t : timers) {
        delete *t;
        *t = nullptr;
    }
    if (rman != nullptr) rman->Close();
    delete rman;
    rman = nullptr;
    delete receiver;
    receiver = nullptr;
    if (printer != nullptr) printer->Close();
    delete printer;
    printer = nullptr;
    if (registered && console != nullptr) console->Unregister(this);
    registered = false;
    // No change notification may reach the session once it is gone.
    if (monitoring) {
        oslStatus st = OSL_OK;
        if (oslRepository* repository = oslRepository::Instance(&st))
            repository->StopMonitoring(this);
        monitoring = false;
    }
    delete branch;
    branch = nullptr;
    // The screen belongs to the session thread, which made it.
    if (screen.load() != nullptr && IsCurrentThread(this)) {
        // The view is given back first, so that the destruction need not
        // wait out the presentation manager.
        scr_ViewRemove();
        scr_Destroy();
        screen = nullptr;
    }
}

void ANSITerm::FreeSessions() {
    while (first != nullptr) {
        ANSISession* next = first->next;
        ansi_FreeSession(first);
        first = next;
    }
    current = nullptr;
    sessionCount = 0;
}

// --- Thread control -----------------------------------------------------------

// Posts a control message of a type to the session itself.
template <class M> oslStatus ANSITerm::PostControl(int32_t type, const char* tag) {
    M* m = new (std::nothrow) M;
    if (m == nullptr) {
        Log(tag, "%s", "Failed to create message");
        return OSL_NO_MEMORY;
    }
    m->type = type;
    oslStatus st = m->Send(static_cast<typename M::Receiver*>(this));
    if (st != OSL_OK) delete m;
    return st;
}

oslStatus ANSITerm::PostStartup(int32_t type, const char* tag) {
    return PostControl<ANSIStartupMsg>(type, tag);
}

oslStatus ANSITerm::PostShutdown(int32_t type, const char* tag) {
    return PostControl<ANSIShutdownMsg>(type, tag);
}

oslStatus ANSITerm::StartHostThread() {
    return PostStartup(0, "StartHostThread");
}
oslStatus ANSITerm::StartKeyboardThread() {
    return PostStartup(1, "StartKeyboardThread");
}
oslStatus ANSITerm::KillHostThread() {
    return PostShutdown(0, "KillHostThread");
}
oslStatus ANSITerm::KillKeyboardThread() {
    return PostShutdown(1, "KillKeyboardThread");
}

void ANSITerm::EndWorker(Worker* worker) {
    if (worker != nullptr) worker->End();
}

void ANSITerm::KillAllThreads() {
    ANSIShutdownMsg* m = new (std::nothrow) ANSIShutdownMsg;
    if (m == nullptr) {
        Log("KillAllThreads", "%s", "Failed to create message");
        return;
    }
    m->type = 2;
    if (mutex != nullptr) mutex->UnlockAll();
    if (IsCurrentThread(this)) {
        Log("KillAllThreads", "%s", "Called from Main Thread");
        Handle(m);
        throw ThreadEnd{}; // Main cleans up
    }
    if (m->Send(static_cast<ANSIShutdownMsg::Receiver*>(this)) != OSL_OK) delete m;
    if (IsCurrentThread(hostThread)) {
        Log("KillAllThreads", "%s", "Called from Host Thread");
        hostThread->Exit();
    }
    if (IsCurrentThread(keyboardThread)) {
        Log("KillAllThreads", "%s", "Called from Keyboard Thread");
        keyboardThread->Exit();
    }
}

void ANSITerm::LockOrKill(const char* tag) {
    if (mutex->Lock() != OSL_OK) {
        Log(tag, "%s", "Failed to enter mutex");
        KillAllThreads();
    }
}

// --- Messages ---------------------------------------------------------------

oslStatus ANSITerm::Handle(ANSIStartupMsg* m) {
    const int32_t type = m->type;
    delete m;
    // A start that was queued behind the shut-down must not revive a worker.
    if (state != ANSI_STATE_RUNNING) return OSL_OK;
    Worker* w = type == 0 ? static_cast<Worker*>(hostThread) : keyboardThread;
    if (w == nullptr) return OSL_ERROR;
    oslStatus st = w->Start();
    if (st == OSL_SERVICE_UNAVAILABLE) return OSL_OK; // already runs
    if (st != OSL_OK) {
        Log("Handle(ANSIStartupMsg)", "%s",
            type == 0 ? "Could not start hostThread" : "Could not start keyboardThread");
        KillAllThreads();
    }
    return st;
}

oslStatus ANSITerm::Handle(ANSIShutdownMsg* m) {
    const int32_t type = m->type;
    delete m;
    if (type == 0 || type == 2) EndWorker(hostThread);
    if (type == 1 || type == 2) EndWorker(keyboardThread);
    state = ANSI_STATE_STOPPING;
    return OSL_OK;
}

oslStatus ANSITerm::Handle(ANSIResetMsg* m) {
    delete m;
    LockOrKill("Handle(ANSIResetMsg)");
    if (rman == nullptr) {
        Log("Handle(ANSIResetMsg)", "%s", "Bad pointer to Rman!!!");
    } else {
        rman->Close();
        FreeSessions();
        first = current = ansi_NewSession(tmpl);
        if (current != nullptr) {
            sessionCount = 1;
            // The new session has the settings' size; a column switch or a
            // changed size setting may have left the screen at another.
            if (screencolumns() != current->params.columns ||
                screenrows() != current->params.rows) {
                rebuild = true;
                BuildScreen(name, current->params.defaultFont);
            }
        }
        // The link takes the terminal number the settings hold now.
        if (rman->Open(tmpl.termNo, RMAN_KIND_ANSI, 0, receiver) == OSL_OK)
            linkTermNo = tmpl.termNo;
    }
    mutex->Unlock();
    if (current == nullptr) KillAllThreads();
    return OSL_OK;
}

oslStatus ANSITerm::Handle(oslTimer::TimeoutMsg* m) {
    oslTimer* timer = m->timer;
    delete m;
    if (state != ANSI_STATE_RUNNING) return OSL_OK;
    LockOrKill("Handle(oslTimer::TimeoutMsg)");
    if (timer == scrollTimer) {
        if (scrollInhibited) {
            scrollInhibited = false;
            allowscroll();
        }
    } else if (timer == xmitTimer) {
        if (outputLength == 0) {
            XmitIdle();
        } else {
            if (current != nullptr && current->params.xmitWait != 0) HostFlush();
            xmit_mkt();
        }
    }
    mutex->Unlock();
    return OSL_OK;
}

oslStatus ANSITerm::Handle(ConsoleCommandMsg* m) {
    std::string args;
    m->GetArgs(&args, true);
    delete m;
    if (state != ANSI_STATE_RUNNING) return OSL_OK;
    LockOrKill("Handle(ConsoleCommandMsg)");
    size_t i = args.find_first_not_of(' ');
    if (i != std::string::npos && args[i] == 'd') {
        uint32_t bits = 0;
        for (++i; i < args.size() && args[i] >= '0' && args[i] <= '9'; ++i)
            bits = bits * 10 + uint32_t(args[i] - '0');
        trace = bits;
    } else {
        osl_Log("%s", "ANSI commands:\n");
        osl_Log("  - d[l]:   Set debugging level (%d)\n", int(trace.load()));
    }
    mutex->Unlock();
    return OSL_OK;
}

oslStatus ANSITerm::Handle(MonitorMsg* m) {
    if (state != ANSI_STATE_RUNNING) {
        delete m;
        return OSL_OK;
    }
    const uint32_t info = m->info;
    oslKey* key = nullptr;
    if (m->GetKey(&key, false) != OSL_OK || key == nullptr) {
        Log("Handle(MonitorMsg)", "%s", "Failed to Get the modified Key");
        delete m;
        return OSL_OK;
    }
    LockOrKill("Handle(MonitorMsg)");
    if (ReadParameter(key) == OSL_OK) RunMonitorAction(info);
    mutex->Unlock();
    delete m;
    return OSL_OK;
}

oslStatus ANSITerm::Handle(SerialInputMsg* m) {
    if (state != ANSI_STATE_RUNNING) {
        delete m;
        return OSL_OK;
    }
    uint8_t* bytes = nullptr;
    if (m->GetData(&bytes, true) != OSL_OK) {
        Log("Handle(SerialInputMsg)", "%s", "Failed to get the buffer from message");
        delete m;
        return OSL_OK;
    }
    const uint32_t handle = m->handle;
    const uint32_t length = m->length;
    delete m;
    std::unique_ptr<uint8_t[]> owned(bytes);
    LockOrKill("Handle(SerialInputMsg)");
    printer->AuxInput(handle, bytes, length);
    mutex->Unlock();
    return OSL_OK;
}

void ANSITerm::RunMonitorAction(uint32_t info) {
    switch (info) {
    case 1:
        apply_params();
        break;
    case 3:
        apply_params();
        if (current != nullptr) {
            const bool wrap = (current->params.modeBits & ANSI_MODE_DECAWM) != 0;
            current->textBits1 = wrap ? (current->textBits1 | WIN_BITS1_WRAP)
                                      : (current->textBits1 & ~WIN_BITS1_WRAP);
            settextbits1(current->textBits1);
        }
        break;
    case 4:
        apply_params();
        xmit_mkt();
        break;
    case 5:
        // The new size takes effect at the next screen set-up that rebuilds.
        rebuild = true;
        break;
    case 6:
        apply_params();
        if (tmpl.flags2 & ANSI_FLAG2_ASYNCIN)
            printer->OpenAsyncInput();
        else
            printer->CloseAsyncInput();
        break;
    case 7:
        if (current != nullptr) {
            current->params.anchorX = tmpl.anchorX;
            current->params.anchorY = tmpl.anchorY;
            if (current->params.anchorEnabled) ApplyAnchor();
        }
        break;
    case 8:
        if (current != nullptr) {
            current->params.anchorEnabled = tmpl.anchorEnabled;
            if (current->params.anchorEnabled)
                ApplyAnchor();
            else
                clearanchor();
        }
        break;
    default:
        break;
    }
}

void ANSITerm::ApplyAnchor() {
    setanchor(current->params.anchorX, current->params.anchorY);
}

// --- The screen ---------------------------------------------------------------

void ANSITerm::BuildScreen(const char* title, int fontCode) {
    if (current == nullptr) return;
    ScreenRecord* s = screen.load();
    if (rebuild && s != nullptr && screencolumns() == current->params.columns &&
        screenrows() == current->params.rows) {
        if (fontCode != s->fontRequested) setfont(fontCode);
        rebuild = false;
        return;
    }
    const bool rebuilt = rebuild;
    if (rebuilt) {
        EndWorker(keyboardThread);
        // The mutex was let go while the keyboard thread ended: a host-link
        // reset may have replaced the sessions meanwhile.
        if (current == nullptr) return;
    }
    const ANSIParameters& p = current->params;
    if (rebuilt) {
        const char suffix[2] = {letter == 'a' ? 'i' : letter, 0};
        if (makescreen(p.columns, p.rows, "ansi", suffix) != WIN_OK) {
            // A screen made again that failed keeps the old one, still listed.
            if (getscreen() == nullptr) scr_ViewNoScreen("ansi", suffix, title);
            KillAllThreads();
        }
        screen = getscreen();
        // A screen made again starts without a character set; the session
        // writes UCS-2.
        selectcharset(CS_ID_UCS2);
        if (p.colourOverride) setcolours(int(p.foreground), int(p.background));
        if (scr_ViewAdd(title, fontCode, &NoInput) != WIN_OK ||
            scr_ViewSetKind(VIEW_KIND_APPLICATION) != WIN_OK)
            KillAllThreads();
        if (p.anchorEnabled) ApplyAnchor();
        for (int k = 1; k <= ANSI_LABELS; ++k)
            if (p.labels[k - 1][0] != 0) softkey_register(uint16_t(0xE000 + k), p.labels[k - 1]);
    }
    settextbits2(WIN_BITS2_LF | WIN_BITS2_CR);
    charsets.ScreenSetup(p.hostCharset);
    if (rebuilt) {
        rebuild = false;
        PostStartup(1, "StartKeyboardThread");
    }
}

bool ANSITerm::dec_scs(char intermediate, char designator, char final, char final2) {
    if (current == nullptr) return false;
    return charsets.Designate(intermediate, designator, final, final2, &current->params);
}

bool ANSITerm::CharsetOwner(CsOwner* owner) {
    ScreenRecord* s = screen.load();
    if (s == nullptr) return false;
    *owner = CsOwner(uint8_t(s->id[0])) << 24 | CsOwner(uint8_t(s->id[1])) << 16 |
             CsOwner(uint8_t(s->id[2])) << 8 | CsOwner(uint8_t(s->id[3]));
    return true;
}

void ANSITerm::HostCheckStop() {
    hostThread->CheckStop();
}

// --- Keys -------------------------------------------------------------------

int ANSITerm::WaitForKey() {
    for (;;) {
        keyboardThread->CheckStop();
        const uint32_t levels = mutex->UnlockAll();
        const int key = getinput();
        keyboardThread->CheckStop();
        mutex->RelockAll(levels);
        if (key != ANSI_WAKE_KEY && key >= 0) return key;
    }
}

// --- Log lines --------------------------------------------------------------

void ANSITerm::VLog(const char* tag, const char* format, va_list args) {
    Buffer* text = buf_Create(nullptr, 0);
    if (text != nullptr && buf_VPrintf(text, format, args) >= 0) {
        const std::string line(reinterpret_cast<const char*>(buf_Data(text)), buf_Length(text));
        osl_Log("%c>%s: %s\n", letter, tag, line.c_str());
    } else {
        osl_Log("%s: %s\n", tag, format);
    }
    buf_Free(text);
}

void ANSITerm::Log(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLog(tag, format, args);
    va_end(args);
}

void ANSITerm::CharsetTrace(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLog(tag, format, args);
    va_end(args);
}
