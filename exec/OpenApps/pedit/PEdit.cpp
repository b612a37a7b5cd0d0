/*
 * Runs the parameter editor as one process-wide object with two threads and passes requests
 * between them. A reload request arrives as a message or a direct call and ends up as a key in the
 * editor screen's input queue, where the key loop hands it to the navigator. A shutdown message
 * stops the task's loop, which then stops the key loop before its own thread returns. The instance
 * pointer is read and changed under one lock, while the loops are controlled by a flag in each
 * thread object. Instance must succeed before Start, and the destructor performs the same shutdown
 * if the threads still run.
 */
#include "OpenApps/pedit/PEdit.h"

#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/Navigator.h"
#include "OpenApps/pedit/RootMenu.h"
#include "OpenApps/pedit/peditLog.h"
#include "serial/SystemMonitor.h"
#include "startup/StartupServices.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

// Queued by Refresh and taken out by the key loop itself, so the navigator does not see it as a
// key.
constexpr uint16_t KEY_REFRESH = 0xE09E;
// Announces that the next input is a character, not a key: 0xE049 followed by 0xE09E inserts the
// character 0xE09E instead of reloading the rows.
constexpr uint16_t KEY_RAW_PREFIX = 0xE049;
constexpr uint8_t VIEW_KIND = 0x0F;

std::mutex instanceLock;
PEdit* instance = nullptr;
// Editor objects alive, counted apart from the instance: log lines are
// written from the start of the construction to the end of the
// destruction, also while the instance lock is held.
std::atomic<int> living{0};

std::atomic<PEditRootMaker> rootMaker{nullptr};

void NoInput() {}

oslThread* MakeEditor(oslStatus* status) {
    return PEdit::Instance(status);
}

// Where the serial-port test asks for a reload after it reset its switch.
oslStatus NotifyEditor(NotifyMsg* m) {
    return PEdit::NotifyExisting(m);
}

} // namespace

// Returns the maker that was installed before, so a caller can put it back; null selects
// parametersMenu again. A key loop already running keeps the root menu it started with.
PEditRootMaker pedit_SetRootMaker(PEditRootMaker maker) {
    return rootMaker.exchange(maker);
}

Menu* pedit_rootMenu() {
    // Loaded once, so that the pointer tested is also the one called even if another thread
    // exchanges it in between.
    PEditRootMaker maker = rootMaker.load();
    return maker ? maker() : parametersMenu();
}

void pedit_Install() {
    startup_SetPEditMaker(&MakeEditor);
    systemMonitor_SetEditorNotify(&NotifyEditor);
}

// ---- PEdit ---------------------------------------------------------------------

PEdit* PEdit::Instance(oslStatus* status) {
    // Must start as OSL_OK: the constructors write the status only on some paths, and an already
    // existing instance leaves it untouched.
    oslStatus st = OSL_OK;
    PEdit* failed = nullptr;
    PEdit* result = nullptr;
    {
        // Held through the whole construction, so two first callers cannot make two editors. The
        // mutex is not recursive: nothing called during construction may come back to Instance or
        // Existing.
        std::lock_guard<std::mutex> hold(instanceLock);
        if (!instance) {
            PEdit* made = new (std::nothrow) PEdit(&st);
            if (!made)
                st = OSL_NO_MEMORY;
            else if (st != OSL_OK)
                failed = made;
            else
                instance = made;
        }
        result = instance;
    }
    // Its destructor takes the lock itself.
    delete failed;
    if (status) *status = st;
    return result;
}

PEdit* PEdit::Existing() {
    std::lock_guard<std::mutex> hold(instanceLock);
    return instance;
}

oslStatus PEdit::NotifyExisting(NotifyMsg* m) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance || !m) return OSL_NOT_FOUND;
    return m->Send(static_cast<NotifyMsg::Receiver*>(instance));
}

oslStatus PEdit::RefreshExisting() {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance || !instance->menuThread) return OSL_NOT_FOUND;
    // The pointer is usable under the lock because the destructor clears the instance before it
    // deletes the menu thread.
    return instance->menuThread->Refresh();
}

bool PEdit::Exists() {
    return living.load() > 0;
}

PEdit::PEdit(oslStatus* status) : oslThread(OSL_PRIORITY_NORMAL, 0, "PEdit"), oslReceiver(status) {
    // Counted before the early returns, because a half-made editor is deleted too and its
    // destructor always counts down.
    ++living;
    if (*status != OSL_OK) return;
    if (!control) {
        *status = OSL_NO_MEMORY;
        return;
    }
    menuThread = new (std::nothrow) PEditMenu(status);
    if (!menuThread) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK)
        pedit_debugPrint("PEdit", "Error %s initialising PEditMenu thread",
                         osl_StatusText(*status));
}

PEdit::~PEdit() {
    // Forgotten first: while the threads wind down nobody may reach the
    // editor any more.
    {
        std::lock_guard<std::mutex> hold(instanceLock);
        if (instance == this) instance = nullptr;
    }
    End();
    delete menuThread;
    --living;
}

oslStatus PEdit::Start() {
    if (!control || !menuThread) return OSL_NO_MEMORY;
    // Set before the thread starts, since its loop tests the flag first and would otherwise end at
    // once. The menu thread goes first; if the task's own thread then fails, it is stopped again.
    running = true;
    oslStatus st = menuThread->Start();
    if (st != OSL_OK) {
        pedit_debugPrint("Start", "Can not Start PEditMenu thread");
        running = false;
        return st;
    }
    st = control->StartThread(this);
    if (st != OSL_OK) {
        running = false;
        menuThread->End();
    }
    return st;
}

oslStatus PEdit::End() {
    if (!control || !control->IsRunning()) return OSL_ACCESS_DENIED;
    // The stop goes through the queue because the task's thread may be blocked waiting for a
    // message; setting the flag alone would not wake it.
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (!m) {
        pedit_debugPrint("End", "Can not allocate shut down message");
        return OSL_NO_MEMORY;
    }
    oslStatus st = m->Send(static_cast<ShutdownMsg::Receiver*>(this));
    if (st != OSL_OK) {
        // A message that was not accepted still belongs to the sender; an accepted one is deleted
        // by its handler.
        delete m;
        return st;
    }
    return control->JoinThread();
}

int PEdit::Main() {
    while (running) {
        oslStatus st = WaitAndDispatch();
        if (st != OSL_OK)
            pedit_debugPrint("Main", "Call to ProcessMessage() failed with %s", osl_StatusText(st));
    }
    // Done on the task's thread, so that joining this thread also means the key loop is over. When
    // the key loop has already ended by itself, there is nothing left to wait for.
    if (menuThread) menuThread->End();
    return 0;
}

oslStatus PEdit::Handle(NotifyMsg* m) {
    // Copied out because the message is deleted before the code is tested. Codes other than 0 are
    // accepted and ignored.
    int32_t code = m->code;
    delete m;
    if (code == 0 && menuThread) return menuThread->Refresh();
    return OSL_OK;
}

oslStatus PEdit::Handle(ShutdownMsg* m) {
    delete m;
    running = false;
    return OSL_OK;
}

// ---- PEdit::PEditMenu -------------------------------------------------------

PEdit::PEditMenu::PEditMenu(oslStatus* status)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "PEdit::PEditMenu") {
    if (!control) {
        *status = OSL_NO_MEMORY;
        return;
    }
    // The screen is made for the calling thread; a screen that thread has
    // of its own must not be made over.
    ScreenRecord* own = getscreen();
    if (own) setscreen(nullptr);
    int made = makescreen(COLUMNS, ROWS, "PMan", "");
    if (made != 0) {
        pedit_debugPrint("PEditMenu::PEditMenu", "Can not make a screen, error = %s",
                         osl_StatusText(made == WIN_NO_MEMORY ? OSL_NO_MEMORY : OSL_ERROR));
        *status = OSL_ERROR;
        setscreen(own);
        return;
    }
    marginoff();
    settextbits1(0);
    settextbits2(0);
    screen = getscreen();
    selectcharset(0);
    scr_ViewAdd("Parameters", 0, &NoInput);
    scr_ViewSetKind(VIEW_KIND);
    // The screen is the menu thread's: the thread that made it lets go.
    setscreen(own);
}

PEdit::PEditMenu::~PEditMenu() {
    End();
    if (!screen) return;
    ScreenRecord* own = getscreen();
    // The view and destroy calls name no screen and act on the calling thread's current one, so
    // the editor's screen is selected first.
    setscreen(screen);
    scr_ViewRemove();
    scr_Destroy();
    screen = nullptr;
    if (own) setscreen(own);
}

oslStatus PEdit::PEditMenu::Start() {
    if (!control || !screen) return OSL_NO_MEMORY;
    running = true;
    oslStatus st = control->StartThread(this);
    if (st != OSL_OK) running = false;
    return st;
}

oslStatus PEdit::PEditMenu::PutKey(uint16_t key) {
    return screen && scr_putkeys(&key, 1, screen) == 1 ? OSL_OK : OSL_ERROR;
}

oslStatus PEdit::PEditMenu::End() {
    if (!control || !control->IsRunning()) return OSL_ACCESS_DENIED;
    // Cleared before the wake-up key is queued: in the other order the loop could consume key 0,
    // still see the flag set and block in getinput again.
    running = false;
    // The calling task gets the editor's screen for the wake-up key, and
    // its own back afterwards: the editor's screen goes with the editor.
    ScreenRecord* own = getscreen();
    if (oslStatus st = setscreen(screen))
        pedit_debugPrint("PEditMenu::End", "Error %s set task screen for Shutdown",
                         osl_StatusText(st));
    if (oslStatus st = PutKey(0))
        pedit_debugPrint("PEditMenu::End", "Error %s injecting Shutdown Char", osl_StatusText(st));
    setscreen(own);
    return control->JoinThread();
}

oslStatus PEdit::PEditMenu::Refresh() {
    return PutKey(KEY_REFRESH);
}

// Only posts the request and does not wait. The key loop calls this on its own thread, and the
// task joins that thread while stopping, so waiting here would block both.
oslStatus PEdit::PEditMenu::Exit() {
    PEdit* task = PEdit::Existing();
    if (!task) return OSL_NOT_FOUND;
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (!m) {
        pedit_debugPrint("PEditMenu::Exit", "Can not allocate shut down message");
        return OSL_NO_MEMORY;
    }
    oslStatus st = m->Send(static_cast<ShutdownMsg::Receiver*>(task));
    if (st != OSL_OK) delete m;
    return st;
}

int PEdit::PEditMenu::Main() {
    if (oslStatus st = setscreen(screen)) {
        pedit_debugPrint("PEditMenu::Main", "Call to SetTaskScreen() failed with %s",
                         osl_StatusText(st));
        return 0;
    }
    {
        oslStatus st = OSL_OK;
        // Made on this thread with the editor's screen selected, and destroyed at the end of the
        // block before the screen is let go. If it fails to open, the loop is skipped and the
        // thread ends.
        Navigator navigator(pedit_rootMenu(), &st);
        while (st == OSL_OK && running) {
            int input = getinput();
            if (input < 0) continue;
            oslStatus result = OSL_OK;
            if (input == KEY_REFRESH) {
                result = navigator.Refresh();
            } else if (input == KEY_RAW_PREFIX) {
                int raw = -1;
                // Negative results are waited out, so the prefix stays in force until a character
                // comes or the editor stops.
                while (raw < 0 && running)
                    raw = getinput();
                if (raw >= 0) navigator.InsertChar(char16_t(raw));
            } else {
                result = navigator.ProcessKey(uint16_t(input));
            }
            // Only this status ends the editor; other refusals and errors leave the loop running
            // for the next key.
            if (result == OSL_SOFTWARE_ERROR) {
                pedit_debugPrint("PEditMenu::Main",
                                 "Catastrophic Software Error ... exiting PEdit");
                Exit();
                running = false;
            }
        }
    }
    running = false;
    setscreen(nullptr);
    return 0;
}
