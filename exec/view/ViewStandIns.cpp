// What answers behind the presentation manager's interfaces, and the state
// it shares with the view manager: the view manager, the hot keys and
// macros and the settings themselves (tests may install their own), and
// stand-ins for the status region and the scanner service until those
// install themselves.
#include "view/HotKeys.h"
#include "view/PresentationKeys.h"
#include "view/PresentationParams.h"
#include "view/PresentationMgr.h"
#include "view/PresentationSettings.h"
#include "view/ScannerService.h"
#include "view/StatusRegion.h"
#include "view/ViewManagerAPI.h"
#include "view/view.h"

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

// None: the view manager itself (view/view.h).
std::atomic<ViewManagerAPI*> views{nullptr};

} // namespace

ViewManagerAPI* view_SetManager(ViewManagerAPI* manager) {
    ViewManagerAPI* previous = views.exchange(manager);
    return previous ? previous : view_RealManager();
}
ViewManagerAPI* view_Manager() {
    ViewManagerAPI* installed = views.load();
    return installed ? installed : view_RealManager();
}

// --- Hot keys and macros ----------------------------------------------------

namespace {

// None: the hot-key map and the macro table (view/HotKeys.h).
std::atomic<PresentationKeys*> keys{nullptr};

} // namespace

PresentationKeys* pmgr_SetKeys(PresentationKeys* k) {
    PresentationKeys* previous = keys.exchange(k);
    return previous ? previous : pmgr_RealKeys();
}
PresentationKeys* pmgr_Keys() {
    PresentationKeys* installed = keys.load();
    return installed ? installed : pmgr_RealKeys();
}

// --- Settings ---------------------------------------------------------------

namespace {

std::atomic<PresentationSettingsFactory> settingsFactory{&pmgr_MakeParams};

} // namespace

PresentationSettingsFactory pmgr_SetSettingsFactory(PresentationSettingsFactory factory) {
    return settingsFactory.exchange(factory ? factory : &pmgr_MakeParams);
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
