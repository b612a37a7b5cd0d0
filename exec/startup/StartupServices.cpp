// The factories of the start-up's services and application makers: the
// serial task's, and the stand-ins used until a service installs its own.
#include "startup/StartupServices.h"

#include "serial/oslSerialTask.h"
#include "view/PopUpToolbar.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

// Keeps the ports it is given (open or not) until it is deleted, so that
// none is lost or left open.
class PortKeeper {
public:
    ~PortKeeper() {
        for (oslSerialPort* port : ports) {
            port->Close();
            delete port;
        }
    }
    oslStatus Keep(oslSerialPort* port) {
        if (port == nullptr) return OSL_BAD_PARAMETER;
        try {
            ports.push_back(port);
        } catch (const std::bad_alloc&) {
            delete port;
            return OSL_NO_MEMORY;
        }
        return OSL_OK;
    }

private:
    std::vector<oslSerialPort*> ports;
};

// The serial task (which made the system monitor) as the start-up sees
// it; deleting it deletes the task and with it every port it was given.
class SerialService : public StartupSerialTask {
public:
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

class IdleScannerTask : public StartupScannerTask {
public:
    oslStatus Start() override { return OSL_OK; }
    oslStatus End() override { return OSL_OK; }
    oslStatus AddScanner(oslSerialPort* port, uint16_t) override { return ports.Keep(port); }

private:
    PortKeeper ports;
};

class IdlePeekPad : public StartupService {
public:
    oslStatus Start() override { return OSL_OK; }
    oslStatus End() override { return OSL_OK; }
    PortKeeper port;
};

class IdleTool : public StartupService {
public:
    oslStatus Start() override { return OSL_OK; }
    oslStatus End() override { return OSL_OK; }
};

template <class T> T* Made(T* made, oslStatus* status) {
    *status = made ? OSL_OK : OSL_NO_MEMORY;
    return made;
}

StartupSerialTask* MakeSerialService(oslStatus* status) {
    oslSerialTask* task = oslSerialTask::Instance(status);
    if (task == nullptr) return nullptr;
    SerialService* service = new (std::nothrow) SerialService(task);
    if (service == nullptr) *status = OSL_NO_MEMORY;
    return service;
}
StartupScannerTask* MakeIdleScannerTask(oslStatus* status) {
    return Made(new (std::nothrow) IdleScannerTask, status);
}
StartupService* MakeIdlePeekPad(oslSerialPort* port, uint16_t, oslStatus* status) {
    IdlePeekPad* pad = new (std::nothrow) IdlePeekPad;
    if (pad == nullptr) {
        delete port;
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    *status = pad->port.Keep(port);
    return pad;
}

// The tools are process-wide and never deleted.
IdleTool idleTools[STARTUP_TOOL_COUNT];
StartupService* MakeIdleCustomChars(oslStatus* status) {
    *status = OSL_OK;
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
        PopUpToolbar* toolbar = PopUpToolbar::Instance();
        return toolbar ? toolbar->Start() : OSL_NO_MEMORY;
    }
    oslStatus End() override {
        PopUpToolbar* toolbar = PopUpToolbar::Instance();
        return toolbar ? toolbar->End() : OSL_NO_MEMORY;
    }
};
Toolbar toolbar;
StartupService* MakeToolbar(oslStatus* status) {
    *status = PopUpToolbar::Instance() ? OSL_OK : OSL_NO_MEMORY;
    return *status == OSL_OK ? &toolbar : nullptr;
}
const StartupToolFactory idleToolFactories[STARTUP_TOOL_COUNT] = {
    &MakeIdleCustomChars, &MakeIdleCalculator, &MakeToolbar};

std::atomic<StartupSerialTaskFactory> serialFactory{&MakeSerialService};
std::atomic<StartupScannerTaskFactory> scannerFactory{&MakeIdleScannerTask};
std::atomic<StartupPeekPadFactory> peekPadFactory{&MakeIdlePeekPad};
std::atomic<StartupToolFactory> toolFactories[STARTUP_TOOL_COUNT] = {
    {&MakeIdleCustomChars}, {&MakeIdleCalculator}, {&MakeToolbar}};
std::atomic<StartupAppMaker> appMakers[APP_TYPE_LIMIT] = {};
std::atomic<StartupPEditMaker> peditMaker{nullptr};

} // namespace

StartupSerialTaskFactory startup_SetSerialTaskFactory(StartupSerialTaskFactory f) {
    return serialFactory.exchange(f ? f : &MakeSerialService);
}
StartupScannerTaskFactory startup_SetScannerTaskFactory(StartupScannerTaskFactory f) {
    return scannerFactory.exchange(f ? f : &MakeIdleScannerTask);
}
StartupPeekPadFactory startup_SetPeekPadFactory(StartupPeekPadFactory f) {
    return peekPadFactory.exchange(f ? f : &MakeIdlePeekPad);
}
StartupToolFactory startup_SetToolFactory(StartupTool tool, StartupToolFactory f) {
    if (tool < 0 || tool >= STARTUP_TOOL_COUNT) return nullptr;
    return toolFactories[tool].exchange(f ? f : idleToolFactories[tool]);
}
StartupAppMaker startup_SetAppMaker(uint32_t type, StartupAppMaker maker) {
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
    return toolFactories[tool].load();
}
StartupAppMaker startup_AppMaker(uint32_t type) {
    return type == APP_NONE || type >= APP_TYPE_LIMIT ? nullptr : appMakers[type].load();
}
StartupPEditMaker startup_PEditMaker() {
    return peditMaker.load();
}
