// The presentation manager: making, starting, the message loop, ending,
// and the screen library's view requests.
#include "view/PresentationMgr.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"
#include "view/KeyboardMgr.h"
#include "view/PresentationSettings.h"
#include "view/PresentationThreads.h"
#include "view/ViewManagerAPI.h"
#include "win/screen.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Guards the pointer below. Instance holds it while it builds the manager, so nothing called from
// Construct may call Instance again.
std::mutex instanceLock;
PresentationMgr* instance = nullptr;

const char kStart[] = "PresentationMgr::Start";
const char kMain[] = "PresentationMgr::Main";
const char kEnd[] = "PresentationMgr::End";

} // namespace

// The window library's way to the manager: its view requests join the
// manager's queue.
class PresentationMgr::Presentation : public winPresentation {
public:
    explicit Presentation(PresentationMgr* o) : owner(o) {}
    // The window library's thread only queues the request; the work is done in Handle on the
    // manager's own thread.
    oslStatus Deliver(WindowingMsg* message) override { return message->Send(owner); }
    void StatusRegionChanged() override { pmgr_StatusRegion()->Changed(); }

    // Screens the manager holds a view of, so that none is left held when
    // the manager goes. Only the manager's thread touches it.
    std::vector<ScreenRecord*> held;

private:
    PresentationMgr* owner;
};

PresentationMgr* PresentationMgr::Instance(oslStatus* status) {
    oslStatus ignored;
    if (status == nullptr) status = &ignored;
    std::unique_lock<std::mutex> hold(instanceLock);
    if (instance != nullptr) {
        *status = OSL_OK;
        return instance;
    }
    oslStatus st = OSL_OK;
    PresentationMgr* made = new (std::nothrow) PresentationMgr(&st);
    if (made == nullptr) {
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    // Construct runs only when the base classes came up; otherwise the constructor's status is the
    // one reported.
    if (st == OSL_OK) st = made->Construct();
    *status = st;
    if (st != OSL_OK) {
        // The destructor takes the instance lock itself.
        hold.unlock();
        delete made;
        return nullptr;
    }
    // Published last, so other callers never get a manager that is only partly built.
    instance = made;
    return made;
}

PresentationMgr::PresentationMgr(oslStatus* status)
    : oslReceiver(status), oslThread(OSL_PRIORITY_NORMAL, 0, "PresentationMgr") {}

// In the order of the parts' dependencies; the first failure stops it.
oslStatus PresentationMgr::Construct() {
    if (control == nullptr) return OSL_NO_MEMORY;
    oslStatus st = OSL_OK;
    console = oslConsoleTask::Instance(&st);
    if (st != OSL_OK) return st;
    keyboard = KeyboardMgr::Instance(&st);
    if (keyboard == nullptr) return st != OSL_OK ? st : OSL_NO_MEMORY;
    scanner = scanner_Service();
    semPresMgrInitialized = oslBinarySemaphore::Create(&st);
    if (st != OSL_OK) return st;
    refresh = new (std::nothrow) ThreadRefresh(this, &st);
    if (refresh == nullptr) return OSL_NO_MEMORY;
    if (st != OSL_OK) return st;
    st = CreateIndicators();
    if (st != OSL_OK) return st;
    settings = pmgr_MakeSettings(this, &st);
    if (settings == nullptr) return st;
    statusRegion = pmgr_StatusRegion()->MakeStatusRegion(this, &st);
    if (statusRegion == nullptr) return st != OSL_OK ? st : OSL_NO_MEMORY;
    idle = new (std::nothrow) IdleThread;
    if (idle == nullptr || idle->Control() == nullptr) return OSL_NO_MEMORY;
    presentation = new (std::nothrow) Presentation(this);
    if (presentation == nullptr) return OSL_NO_MEMORY;
    // The window library learns of the manager only now, when the settings and indicators its
    // requests lead to exist. Requests may queue from here on, but nothing is dispatched before
    // Main runs.
    win_SetPresentation(presentation);
    return OSL_OK;
}

// On a failure the indicators already made stay in their members, and the destructor that Instance
// then runs deletes them.
oslStatus PresentationMgr::CreateIndicators() {
    StatusRegionServices* region = pmgr_StatusRegion();
    oslStatus st = OSL_OK;
    productIndicator = region->MakeIndicator(u"Orvalis", 0, &st);
    if (productIndicator == nullptr) return st != OSL_OK ? st : OSL_NO_MEMORY;
    enterIndicator = region->MakeIndicator(u"Enter", 0, &st);
    if (enterIndicator == nullptr) return st != OSL_OK ? st : OSL_NO_MEMORY;
    viewIndicator = region->MakeIndicator(u"View", 0, &st);
    if (viewIndicator == nullptr) return st != OSL_OK ? st : OSL_NO_MEMORY;
    levelIndicator = region->MakeMultiLabel(&st);
    if (levelIndicator == nullptr) return st != OSL_OK ? st : OSL_NO_MEMORY;
    if ((st = levelIndicator->AddLabel(u"Supervisor", 0, 2)) != OSL_OK) return st;
    if ((st = levelIndicator->AddLabel(u" Quillmar ", 32, 3)) != OSL_OK) return st;
    productIndicator->SetState(1);
    enterIndicator->SetState(1);
    viewIndicator->SetState(0);
    return OSL_OK;
}

PresentationMgr::~PresentationMgr() {
    {
        std::lock_guard<std::mutex> hold(instanceLock);
        // A manager that failed to build was never published, and another thread may have
        // published a new one since; the test leaves that one in place.
        if (instance == this) instance = nullptr;
    }
    if (control != nullptr && control->IsRunning()) End();
    // Must come before the object is deleted below, or the window library would keep a dangling
    // pointer.
    if (presentation != nullptr && win_GetPresentation() == presentation) win_SetPresentation(nullptr);
    delete refresh;
    delete statusRegion;
    delete idle;
    delete settings;
    delete productIndicator;
    delete enterIndicator;
    delete viewIndicator;
    delete levelIndicator;
    delete semPresMgrInitialized;
    delete presentation;
    // Requests still queued go with the queue.
}

void PresentationMgr::Log(const char* where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Buffer* text = buf_Create(nullptr, 0);
    if (text != nullptr && buf_VPrintf(text, format, args) >= 0) {
        std::string line(reinterpret_cast<const char*>(buf_Data(text)), buf_Length(text));
        osl_Log("%s> %s: %s\n", "V", where, line.c_str());
    } else {
        va_end(args);
        // The first formatting attempt may have used up the argument list, so it is started afresh
        // before it is read a second time.
        va_start(args, format);
        osl_VLog(format, args);
    }
    buf_Free(text);
    va_end(args);
}

// --- Start and end ------------------------------------------------------------

oslStatus PresentationMgr::Start() {
    // Set before the manager's thread starts, since its loop tests the flag at once.
    running = true;
    oslStatus st = statusRegion->Start();
    if (st != OSL_OK) {
        Log(kStart, "Status region thread start failed");
        return st;
    }
    if ((st = idle->Start()) != OSL_OK) {
        Log(kStart, "Idle thread start failed");
        return st;
    }
    if ((st = control->StartThread(this)) != OSL_OK) {
        Log(kStart, "Start failed");
        return st;
    }
    oslBinarySemaphore* ready;
    {
        // Only the pointer is fetched under the lock. Waiting with it held would block
        // SignalInitialized, which needs the same lock to signal, and neither side could go on.
        std::lock_guard<std::mutex> hold(initLock);
        ready = semPresMgrInitialized;
    }
    if (ready == nullptr || ready->Wait() != OSL_OK)
        Log(kStart, "Semaphore semPresMgrInitialized->Wait() failed");
    oslStatus failed;
    {
        std::lock_guard<std::mutex> hold(initLock);
        failed = statusRegionStatus;
        delete semPresMgrInitialized;
        // Null tells SignalInitialized that nobody waits any more. Deleting under the lock means
        // that the semaphore can't vanish in the middle of a Signal.
        semPresMgrInitialized = nullptr;
    }
    if (failed != OSL_OK) Log(kStart, "Status region failed: %s", osl_StatusText(failed));
    // In a normal start Main has stored the screen before it dispatches the request that ends the
    // wait above, so the refresh thread gets a valid one.
    refresh->SetScreen(pmgrScreen.load());
    st = refresh->Start();
    if (st != OSL_OK) Log(kStart, "Start refresh-thread failed");
    // A status-region failure outranks the refresh thread's status, as it happened first.
    return failed != OSL_OK ? failed : st;
}

void PresentationMgr::SignalInitialized(oslStatus status) {
    std::lock_guard<std::mutex> hold(initLock);
    if (semPresMgrInitialized == nullptr) return; // Start is past its wait
    // The first failure sticks: after OSL_ERROR a later OSL_OK changes nothing, whereas an error
    // after OSL_OK is still recorded.
    if (statusRegionStatus == OSL_OK) statusRegionStatus = status;
    semPresMgrInitialized->Signal();
}

void PresentationMgr::StatusRegionFailed(oslStatus status) {
    // A failure reported with OSL_OK is turned into OSL_ERROR, so that Start can't take it for
    // success.
    SignalInitialized(status != OSL_OK ? status : OSL_ERROR);
}

oslStatus PresentationMgr::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_ACCESS_DENIED;
    // The refresh thread draws the status screen: it stops before the
    // status region lets that screen go.
    refresh->End();
    statusRegion->End();
    idle->End();
    // Requests from now on are not handled: they go to the stand-in.
    if (win_GetPresentation() == presentation) win_SetPresentation(nullptr);
    // The manager's thread sleeps in its queue wait, so it is stopped by a message: handling it
    // clears the running flag on that thread, and the loop ends after that dispatch.
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (m == nullptr) {
        Log(kEnd, "Error allocating ShutdownMsg");
        return OSL_NO_MEMORY;
    }
    oslStatus st = m->Send(this);
    if (st != OSL_OK) {
        // An unsent message still belongs to the sender; a delivered one is deleted by its
        // handler.
        delete m;
        Log(kEnd, "Error sending ShutdownMsg");
        return st;
    }
    return control->JoinThread();
}

int PresentationMgr::Main() {
    // Failures are collected, not acted on at once: the remaining steps still run, and both
    // outcomes share the cleanup after the loop.
    bool failed = false;
    if (keyboard->RegisterReceivers(this, this) != OSL_OK) {
        Log(kMain, "Error registering with KeyBoardMgr");
        failed = true;
    }
    if (console->Register("PMGR", true, this) != OSL_OK) failed = true;
    if (scanner->RegisterReceiver(this) != OSL_OK) {
        Log(kMain, "Error opening Scanner");
        failed = true;
    }
    scanner->Open();
    scanner->Arm();
    if (view_Manager()->InitViewAPI() != 0) failed = true;
    pmgrScreen = getscreen();
    if (failed) {
        Log(kMain, "Initialization function(s) failed; task exit!");
        // The status region's request will never be handled: Start must
        // not wait for it.
        SignalInitialized(OSL_ERROR);
    } else {
        while (running) {
            if (WaitAndDispatch() != OSL_OK) Log(kMain, "Error in processing a message");
            // Checked after each message, because handling one may have changed the view mode.
            ShowViewMode();
        }
    }
    scanner->Close();
    if (scanner->UnregisterReceiver(this) != OSL_OK) Log(kMain, "Error closing Scanner");
    console->Unregister(this);
    if (keyboard->Unregister(this) != OSL_OK) Log(kMain, "Error Deregistering with the Keyboard");
    // Views that were never removed by request are released here, before the view interface
    // closes.
    for (ScreenRecord* screen : presentation->held)
        scr_ViewRelease(screen);
    presentation->held.clear();
    pmgrScreen = nullptr;
    view_Manager()->ExitViewAPI();
    releasetaskvars();
    return 0;
}

void PresentationMgr::ShowViewMode() {
    const bool on = view_ViewMode();
    // Compared with the last state shown, so the indicator is touched only when the mode changes
    // and not once per message.
    if (on == viewShown) return;
    viewShown = on;
    viewIndicator->SetState(on ? 1 : 0);
}

oslStatus PresentationMgr::Handle(ShutdownMsg* m) {
    running = false;
    delete m;
    return OSL_OK;
}

oslStatus PresentationMgr::Handle(MonitorMsg* m) {
    // Passed on whole: unlike the other handlers here, this one doesn't delete the message.
    return settings->Handle(m);
}

// --- The screen library's requests -------------------------------------------

oslStatus PresentationMgr::Handle(WindowingMsg* m) {
    ViewManagerAPI* views = view_Manager();
    ScreenRecord* screen = m->GetScreen();
    // Needs no lock, because the list is used only on the manager's thread: here and in the
    // cleanup of Main.
    std::vector<ScreenRecord*>& held = presentation->held;
    switch (m->op) {
    case WindowingMsg::VIEW_ADD:
        if (screen == nullptr) break;
        // A screen added again is not listed twice, so the cleanup in Main releases it once.
        if (scr_ViewAttach(screen) == OSL_OK &&
            std::find(held.begin(), held.end(), screen) == held.end())
            held.push_back(screen);
        views->RegisterView(screen, m->value);
        views->DrawDisplayMenu();
        break;
    case WindowingMsg::VIEW_KIND:
        if (screen == nullptr) break;
        // The status bit is tested first and wins: 0x30 makes a status view, 0x20 alone (as the
        // toolbar sends) a system view.
        if (m->ch & 0x10) {
            views->SetStatusView(screen);
            views->DrawDisplayMenu();
            // This is what Start waits for: the status view is registered and the menu drawn
            // before the semaphore is signalled.
            SignalInitialized(OSL_OK);
        } else if (m->ch & 0x20) {
            views->MakeSystemView(screen);
            views->DrawDisplayMenu();
        }
        break;
    case WindowingMsg::VIEW_FLAGS:
        view_SetPermissions(m->code);
        break;
    case WindowingMsg::VIEW_REMOVE:
        if (screen == nullptr) break;
        // The view manager lets go of the screen first; only then is the manager's own hold on it
        // dropped.
        views->Release(screen);
        held.erase(std::remove(held.begin(), held.end(), screen), held.end());
        scr_ViewRelease(screen);
        views->DrawDisplayMenu();
        break;
    case WindowingMsg::VIEW_SOLO:
        if (screen != nullptr) views->PopUp(screen);
        break;
    case WindowingMsg::VIEW_NO_SCREEN:
        views->DrawDisplayMenu();
        break;
    default:
        break; // an unknown request is ignored
    }
    // Every case leaves by break, those without a screen too, so the message is deleted here
    // exactly once.
    delete m;
    return OSL_OK;
}
