// What answers behind the presentation manager's interfaces, and the state
// it shares with the view manager: the view manager, the hot keys and
// macros, the settings and the status region themselves (tests may install
// their own), and a stand-in for the scanner service until it installs
// itself.
#include "view/HotKeys.h"
#include "view/PresentationKeys.h"
#include "view/PresentationParams.h"
#include "view/PresentationMgr.h"
#include "view/PresentationSettings.h"
#include "view/ScannerService.h"
#include "view/StatusRegion.h"
#include "view/StatusRegionThread.h"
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

// None: the status region itself (view/StatusRegionThread.h).
std::atomic<StatusRegionServices*> statusRegion{nullptr};

} // namespace

StatusRegionServices* pmgr_SetStatusRegion(StatusRegionServices* services) {
    StatusRegionServices* previous = statusRegion.exchange(services);
    return previous ? previous : pmgr_RealStatusRegion();
}
StatusRegionServices* pmgr_StatusRegion() {
    StatusRegionServices* installed = statusRegion.load();
    return installed ? installed : pmgr_RealStatusRegion();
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
