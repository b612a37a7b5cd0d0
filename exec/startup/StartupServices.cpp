// The factories of the start-up's services and application makers: the
// serial task's, the scanner service's and the display accessory's, and
// the stand-ins used until a service installs its own.
#include "startup/StartupServices.h"

#include "scanner/PeekPad.h"
#include "scanner/Scanner.h"
#include "serial/oslSerialTask.h"
#include "view/PopUpToolbar.h"
#include "view/ScannerService.h"
#include "view/view.h"

#include <atomic>
#include <new>

namespace {

// The serial task (which made the system monitor) as the start-up sees
// it; deleting it deletes the task and with it every port it was given.
class SerialService : public StartupSerialTask {
public:
    // The pointer must not be null, as the calls below use it unchecked; MakeSerialService returns
    // before it gets here when there is no task.
    explicit SerialService(oslSerialTask* t) : task(t) {}
    ~SerialService() override { delete task; }
    oslStatus Start() override { return task->Start(); }
    oslStatus End() override { return task->End(); }
    oslStatus AddPort(oslSerialPort* port, int portClass, uint16_t id) override {
        return task->AddPort(port, portClass, id);
    }

private:
    oslSerialTask* task;
};

// The scanner service as the start-up sees it; while it exists it is the
// presentation manager's. Deleting it stops the devices and deletes the
// service with their ports.
class ScannerStartup : public StartupScannerTask {
public:
    // Construction already installs the service, so the presentation manager has it before Start
    // is called. In the body, service is the parameter, which hides the member of the same name.
    explicit ScannerStartup(ScannerTask* service) : service(service) {
        scanner_SetService(service);
    }
    ~ScannerStartup() override {
        // The presentation manager has to let go first: in the other order it would still hold the
        // pointer while the service is being deleted.
        scanner_SetService(nullptr);
        delete service;
    }
    oslStatus Start() override { return service->StartDevices(); }
    oslStatus End() override { return service->StopDevices(); }
    oslStatus AddScanner(oslSerialPort* port, uint16_t charset) override {
        return service->AddDevice(port, charset);
    }

private:
    ScannerTask* service;
};

// The display accessory; the redraw of the focused view steps it.
class PeekPadStartup : public StartupService {
public:
    explicit PeekPadStartup(PeekPadTask* task) : task(task) {}
    ~PeekPadStartup() override { delete task; }
    oslStatus Start() override { return task->Start(); }
    oslStatus End() override { return task->End(); }

private:
    PeekPadTask* task;
};

// Fits peekpad_Step to the type of the view's step hook: a result other than 0 becomes true.
// MakePeekPad installs it.
bool StepPeekPad(ViewEntry* view) {
    return peekpad_Step(view) != 0;
}

class IdleTool : public StartupService {
public:
    oslStatus Start() override { return OSL_OK; }
    oslStatus End() override { return OSL_OK; }
};

template <class T> T* Made(T* made, oslStatus* status) {
    *status = made ? OSL_OK : OSL_NO_MEMORY;
    return made;
}

// When there is no task, *status stays as Instance left it; only a failed allocation of the
// wrapper is reported from here.
StartupSerialTask* MakeSerialService(oslStatus* status) {
    oslSerialTask* task = oslSerialTask::Instance(status);
    if (task == nullptr) return nullptr;
    SerialService* service = new (std::nothrow) SerialService(task);
    if (service == nullptr) *status = OSL_NO_MEMORY;
    return service;
}
StartupScannerTask* MakeScannerTask(oslStatus* status) {
    ScannerTask* service = ScannerTask::Instance(status);
    if (service == nullptr) return nullptr;
    // If this allocation fails, the constructor does not run, so the service is not installed with
    // the presentation manager.
    ScannerStartup* made = new (std::nothrow) ScannerStartup(service);
    if (made == nullptr) *status = OSL_NO_MEMORY;
    return made;
}
StartupService* MakePeekPad(oslSerialPort* port, uint16_t charset, oslStatus* status) {
    PeekPadTask* task = new (std::nothrow) PeekPadTask(status, port, charset);
    if (task == nullptr) {
        // The constructor of the task did not run, so nobody has taken the port yet. The factory
        // promises to take it over on failure too, hence the delete.
        delete port;
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    PeekPadStartup* made = new (std::nothrow) PeekPadStartup(task);
    if (made == nullptr) {
        // By now the port has been handed to the task, so this path deletes the task and leaves
        // the port alone.
        delete task;
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    // Set last, so that both failure paths leave the redraw's hook as it was. On success *status
    // is what the constructor of PeekPadTask left there.
    view_SetAccessoryStep(&StepPeekPad);
    return made;
}

// The tools are process-wide and never deleted.
IdleTool idleTools[STARTUP_TOOL_COUNT];
StartupService* MakeIdleCustomChars(oslStatus* status) {
    *status = OSL_OK;
    // The address of a static object, so the caller may end it but must not delete it.
    return &idleTools[STARTUP_TOOL_CUSTOMCHARS];
}
StartupService* MakeIdleCalculator(oslStatus* status) {
    *status = OSL_OK;
    return &idleTools[STARTUP_TOOL_CALCULATOR];
}

// The pop-up toolbar, the one process-wide instance.
class Toolbar : public StartupService {
public:
    oslStatus Start() override {
        // The instance is asked for on each call and not kept, so Start and End each have to
        // handle null.
        PopUpToolbar* toolbar = PopUpToolbar::Instance();
        return toolbar ? toolbar->Start() : OSL_NO_MEMORY;
    }
    oslStatus End() override {
        PopUpToolbar* toolbar = PopUpToolbar::Instance();
        return toolbar ? toolbar->End() : OSL_NO_MEMORY;
    }
};
Toolbar toolbar;
// Asks for the instance already here, so that a failed allocation shows when the tool is made and
// not first at its Start.
StartupService* MakeToolbar(oslStatus* status) {
    *status = PopUpToolbar::Instance() ? OSL_OK : OSL_NO_MEMORY;
    return *status == OSL_OK ? &toolbar : nullptr;
}
// Indexed by StartupTool, in the same order as toolFactories below. With two entries swapped,
// startup_SetToolFactory(tool, nullptr) would put back the wrong tool.
const StartupToolFactory idleToolFactories[STARTUP_TOOL_COUNT] = {
    &MakeIdleCustomChars, &MakeIdleCalculator, &MakeToolbar};

// The four kinds of factory start with a default and their setters replace null by it, so the
// start-up can call what it reads without a null check.
std::atomic<StartupSerialTaskFactory> serialFactory{&MakeSerialService};
std::atomic<StartupScannerTaskFactory> scannerFactory{&MakeScannerTask};
std::atomic<StartupPeekPadFactory> peekPadFactory{&MakePeekPad};
std::atomic<StartupToolFactory> toolFactories[STARTUP_TOOL_COUNT] = {
    {&MakeIdleCustomChars}, {&MakeIdleCalculator}, {&MakeToolbar}};
// Indexed by the type itself, so slot 0 (APP_NONE) stays null; a null slot means that the type is
// unknown.
std::atomic<StartupAppMaker> appMakers[APP_TYPE_LIMIT] = {};
std::atomic<StartupPEditMaker> peditMaker{nullptr};

} // namespace

// Null puts the default back. The exchange stores and returns the previous factory in one step, so
// a caller can install its own, keep the result and pass it in later to restore what was there.
StartupSerialTaskFactory startup_SetSerialTaskFactory(StartupSerialTaskFactory f) {
    return serialFactory.exchange(f ? f : &MakeSerialService);
}
StartupScannerTaskFactory startup_SetScannerTaskFactory(StartupScannerTaskFactory f) {
    return scannerFactory.exchange(f ? f : &MakeScannerTask);
}
StartupPeekPadFactory startup_SetPeekPadFactory(StartupPeekPadFactory f) {
    return peekPadFactory.exchange(f ? f : &MakePeekPad);
}
StartupToolFactory startup_SetToolFactory(StartupTool tool, StartupToolFactory f) {
    // No slot ever holds null, so a null result means that the tool was out of range and nothing
    // was installed.
    if (tool < 0 || tool >= STARTUP_TOOL_COUNT) return nullptr;
    return toolFactories[tool].exchange(f ? f : idleToolFactories[tool]);
}
StartupAppMaker startup_SetAppMaker(uint32_t type, StartupAppMaker maker) {
    // Types 1 to 7 pass; 0 and 8 are refused. Null is returned for a refusal and also when the
    // type had no maker before, so the result alone does not tell them apart.
    if (type == APP_NONE || type >= APP_TYPE_LIMIT) return nullptr;
    return appMakers[type].exchange(maker);
}
StartupPEditMaker startup_SetPEditMaker(StartupPEditMaker maker) {
    return peditMaker.exchange(maker);
}

// --- For the start-up -------------------------------------------------------

StartupSerialTaskFactory startup_SerialTaskFactory() {
    return serialFactory.load();
}
StartupScannerTaskFactory startup_ScannerTaskFactory() {
    return scannerFactory.load();
}
StartupPeekPadFactory startup_PeekPadFactory() {
    return peekPadFactory.load();
}
StartupToolFactory startup_ToolFactory(StartupTool tool) {
    // The index is not checked: the caller must pass a tool from 0 to 2.
    return toolFactories[tool].load();
}
StartupAppMaker startup_AppMaker(uint32_t type) {
    return type == APP_NONE || type >= APP_TYPE_LIMIT ? nullptr : appMakers[type].load();
}
StartupPEditMaker startup_PEditMaker() {
    return peditMaker.load();
}
