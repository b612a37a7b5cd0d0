// The scanner service and the display accessory as the start-up makes
// them.
#include "OpenApps/scanner/PeekPad.h"
#include "OpenApps/scanner/Scanner.h"

#include "startup/StartupServices.h"
#include "view/ScannerService.h"
#include "view/view.h"

#include <new>

namespace {

// Deleting it stops the devices and deletes the service with its ports.
class ScannerStartup : public StartupScannerTask {
public:
    // Registers the service as soon as the wrapper exists; the destructor takes the registration
    // back, so it lasts exactly as long as the wrapper.
    explicit ScannerStartup(ScannerTask* service) : service(service) {
        scanner_SetService(service);
    }
    ~ScannerStartup() override {
        // Cleared before the delete, so that the registered pointer never names a service that is
        // being torn down.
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

StartupScannerTask* MakeScannerTask(oslStatus* status) {
    ScannerTask* service = ScannerTask::Instance(status);
    if (service == nullptr) return nullptr;
    // If this allocation fails the constructor does not run, so the service is not registered.
    // Otherwise *status stays as Instance left it, and an error from there reaches the caller
    // together with a non-null result.
    ScannerStartup* made = new (std::nothrow) ScannerStartup(service);
    if (made == nullptr) *status = OSL_NO_MEMORY;
    return made;
}

class PeekPadStartup : public StartupService {
public:
    explicit PeekPadStartup(PeekPadTask* task) : task(task) {}
    ~PeekPadStartup() override { delete task; }
    oslStatus Start() override { return task->Start(); }
    oslStatus End() override { return task->End(); }

private:
    PeekPadTask* task;
};

StartupService* MakePeekPad(oslSerialPort* port, uint16_t charset, oslStatus* status) {
    PeekPadTask* task = new (std::nothrow) PeekPadTask(status, port, charset);
    if (task == nullptr) {
        // No task exists to take the port, so it is freed here; once a task was made, the failure
        // path below deletes the task alone.
        delete port;
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    PeekPadStartup* made = new (std::nothrow) PeekPadStartup(task);
    if (made == nullptr) {
        delete task;
        *status = OSL_NO_MEMORY;
    }
    return made;
}

bool StepPeekPad(ViewEntry* view) {
    return peekpad_Step(view) != 0;
}

} // namespace

// Only hands over function pointers: no service is made until a factory is called.
void scanner_Install() {
    startup_SetScannerTaskFactory(&MakeScannerTask);
    startup_SetPeekPadFactory(&MakePeekPad);
    view_SetAccessoryStep(&StepPeekPad);
}
