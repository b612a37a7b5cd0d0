// The stand-ins behind the presentation manager's interfaces, and the
// state it shares with the view manager. Each stand-in answers until the
// subsystem that it stands for installs itself.
#include "view/PresentationKeys.h"
#include "view/PresentationMgr.h"
#include "view/PresentationSettings.h"
#include "view/ScannerService.h"
#include "view/StatusRegion.h"
#include "view/ViewManagerAPI.h"

#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <cstring>
#include <mutex>
#include <new>

// --- Shared state -----------------------------------------------------------

namespace {

std::atomic<uint16_t> permissions{0};
std::atomic<bool> viewMode{false};
std::atomic<bool> idleFlag{false};

} // namespace

uint16_t view_Permissions() {
    return permissions.load();
}
void view_SetPermissions(uint16_t word) {
    permissions.store(word);
}
bool view_ViewMode() {
    return viewMode.load();
}
void view_SetViewMode(bool on) {
    viewMode.store(on);
}
std::atomic<bool>& view_IdleFlag() {
    return idleFlag;
}

// --- The view manager -------------------------------------------------------

namespace {

// One pane, always on the foreground screen; the "PMGR" screen is made and
// shown, nothing is drawn or selected.
class StandInViews : public ViewManagerAPI {
public:
    int InitViewAPI() override {
        if (makescreen(40, 25, "PMGR", "") != 0) return 2;
        selectcharset(8);
        return setforeground("PMGR") == OSL_OK ? 0 : 2;
    }
    void ExitViewAPI() override { scr_Destroy(); }
    void CurrentScreenId(char id[4]) override {
        std::memcpy(id, "    ", 4);
        if (ScreenRecord* front = scrreg_ForegroundLocked()) {
            std::memcpy(id, front->id, 4);
            scr_Unlock(front);
        }
    }
    char CurrentPaneLetter() override { return 0; }
    char DefaultLetter() override { return 0x40; }
    const void* CurrentView() override { return scrreg_Foreground(); }
    void ShowDefaultView() override { setforeground("PMGR"); }
    void FocusCurrent() override {}
    void MarkCurrentForRedraw() override {}
    void Cycle(int) override {}
    void ToggleSplit() override {}
    int SelectByHotKey(uint16_t) override { return 1; }
    void StartPanRun() override {}
    int Key(uint16_t) override { return 1; }
    void Tap(int32_t, int32_t) override {}
    void MenuSelect(int) override {}
    int RegisterView(ScreenRecord*, int) override { return 0; }
    void SetStatusView(ScreenRecord*) override {}
    void MakeSystemView(ScreenRecord*) override {}
    void Release(ScreenRecord*) override {}
    void PopUp(ScreenRecord*) override {}
    void DrawDisplayMenu() override {}
    void Refresh() override {}
};

StandInViews standInViews;
std::atomic<ViewManagerAPI*> views{&standInViews};

} // namespace

ViewManagerAPI* view_SetManager(ViewManagerAPI* manager) {
    return views.exchange(manager ? manager : &standInViews);
}
ViewManagerAPI* view_Manager() {
    return views.load();
}

// --- Hot keys and macros ----------------------------------------------------

namespace {

class NoDiversions : public PresentationKeys {
public:
    bool DeliverHotKey(uint16_t) override { return false; }
    bool LookupMacro(uint16_t, std::u16string*) override { return false; }
};

NoDiversions noDiversions;
std::atomic<PresentationKeys*> keys{&noDiversions};

} // namespace

PresentationKeys* pmgr_SetKeys(PresentationKeys* k) {
    return keys.exchange(k ? k : &noDiversions);
}
PresentationKeys* pmgr_Keys() {
    return keys.load();
}

// --- Settings ---------------------------------------------------------------

namespace {

// Keeps the defaults; nothing is monitored, so nothing arrives.
class DefaultSettings : public PresentationSettings {
public:
    oslStatus Handle(MonitorMsg* message) override {
        delete message;
        return OSL_NOT_SUPPORTED;
    }
};

PresentationSettings* MakeDefaultSettings(PresentationMgr*, oslStatus* status) {
    PresentationSettings* settings = new (std::nothrow) DefaultSettings;
    *status = settings ? OSL_OK : OSL_NO_MEMORY;
    return settings;
}

std::atomic<PresentationSettingsFactory> settingsFactory{&MakeDefaultSettings};

} // namespace

PresentationSettingsFactory pmgr_SetSettingsFactory(PresentationSettingsFactory factory) {
    return settingsFactory.exchange(factory ? factory : &MakeDefaultSettings);
}

PresentationSettings* pmgr_MakeSettings(PresentationMgr* owner, oslStatus* status) {
    oslStatus ignored;
    if (status == nullptr) status = &ignored;
    *status = OSL_OK;
    PresentationSettings* settings = settingsFactory.load()(owner, status);
    if (settings == nullptr && *status == OSL_OK) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK) {
        delete settings;
        settings = nullptr;
    }
    return settings;
}

// --- The status region ------------------------------------------------------

namespace {

class SilentStatusIndicator : public StatusIndicator {
public:
    oslStatus SetState(int) override { return OSL_OK; }
    bool HitTest(int, int) override { return false; }
};

class SilentMultiLabel : public KeyMapIndicator {
public:
    oslStatus AddLabel(const char16_t*, uint8_t, int) override { return OSL_OK; }
    oslStatus SetState(int) override { return OSL_OK; }
};

// A thread that makes a one-row "INDC" screen, offers it as the status
// view and keeps it until it is ended.
class PlainStatusRegion : public StatusRegionTask, public oslThread {
public:
    PlainStatusRegion(PresentationMgr* o, oslStatus* status)
        : oslThread(OSL_PRIORITY_NORMAL, 0, "PresentationMgr::StatusRegionThread"), owner(o) {
        stop = oslBinarySemaphore::Create(status);
        if (*status == OSL_OK && control == nullptr) *status = OSL_NO_MEMORY;
    }
    ~PlainStatusRegion() override {
        End();
        delete stop;
    }
    oslStatus Start() override {
        if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
        return control->StartThread(this);
    }
    oslStatus End() override {
        if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
        stop->Signal();
        return control->JoinThread();
    }
    int Main() override {
        int result = makescreen(40, 1, "INDC", "");
        if (result == 0) result = scr_ViewAdd(nullptr, 1, nullptr);
        if (result == 0) result = scr_ViewSetKind(0x10);
        if (result != 0) {
            owner->StatusRegionFailed(result == -10 ? OSL_NO_MEMORY : OSL_ERROR);
        } else {
            stop->Wait();
            scr_ViewRemove();
        }
        scr_Destroy();
        releasetaskvars();
        return 0;
    }

private:
    PresentationMgr* owner;
    oslBinarySemaphore* stop = nullptr;
};

class PlainStatusServices : public StatusRegionServices {
public:
    StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) override {
        return Made(new (std::nothrow) PlainStatusRegion(owner, status), status);
    }
    StatusIndicator* MakeIndicator(const char16_t*, uint8_t, oslStatus* status) override {
        *status = OSL_OK;
        return Made(new (std::nothrow) SilentStatusIndicator, status);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* status) override {
        *status = OSL_OK;
        return Made(new (std::nothrow) SilentMultiLabel, status);
    }
    void ShowAll() override {}
    void HideAll() override {}

private:
    template <class T> static T* Made(T* made, oslStatus* status) {
        if (made == nullptr) *status = OSL_NO_MEMORY;
        if (*status != OSL_OK) {
            delete made;
            made = nullptr;
        }
        return made;
    }
};

PlainStatusServices plainStatus;
std::atomic<StatusRegionServices*> statusRegion{&plainStatus};

} // namespace

StatusRegionServices* pmgr_SetStatusRegion(StatusRegionServices* services) {
    return statusRegion.exchange(services ? services : &plainStatus);
}
StatusRegionServices* pmgr_StatusRegion() {
    return statusRegion.load();
}

// --- The scanner service ----------------------------------------------------

namespace {

// Takes one receiver and never has a scan.
class NoScanner : public ScannerService {
public:
    oslStatus RegisterReceiver(ScannerMsg::Receiver* r) override {
        std::lock_guard<std::mutex> hold(lock);
        if (receiver != nullptr) return OSL_ACCESS_DENIED;
        receiver = r;
        return OSL_OK;
    }
    oslStatus UnregisterReceiver(ScannerMsg::Receiver* r) override {
        std::lock_guard<std::mutex> hold(lock);
        if (r == nullptr || receiver != r) return OSL_ACCESS_DENIED;
        receiver = nullptr;
        return OSL_OK;
    }
    oslStatus Open() override { return OSL_OK; }
    oslStatus Close() override { return OSL_OK; }
    oslStatus Arm() override { return OSL_OK; }
    oslStatus BadBeep() override { return OSL_OK; }
    uint32_t CharsWaiting() override { return 0; }
    uint32_t ReadChars(char16_t*, uint32_t) override { return 0; }

private:
    std::mutex lock;
    ScannerMsg::Receiver* receiver = nullptr;
};

NoScanner noScanner;
std::atomic<ScannerService*> scanner{&noScanner};

} // namespace

ScannerService* scanner_SetService(ScannerService* service) {
    return scanner.exchange(service ? service : &noScanner);
}
ScannerService* scanner_Service() {
    return scanner.load();
}
