// The device start-up and shut-down.
#include "startup/Startup.h"
#include "startup/StartupServices.h"

#include "rman/RmanHooks.h"
#include "rman/RmanTask.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslBranch.h"
#include "cfg/oslConfigTask.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "audio/oslAudio.h"
#include "osl/oslConsole.h"
#include "osl/oslSerialPort.h"
#include "text/font.h"
#include "text/mapping.h"
#include "text/uniTable.h"
#include "view/PresentationMgr.h"
#include "view/RadioIndicator.h"
#include "view/StatusRegion.h"
#include "view/view.h"
#include "win/MessagePopup.h"
#include "win/display.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

StartupInfo startupInfo = {{0, 0, 0, 0}, nullptr};

namespace {

// Everything the start-up made, for the shut-down.
struct Running {
    oslRepository* repository = nullptr;
    oslConsoleTask* console = nullptr;
    StartupSerialTask* serial = nullptr;
    StartupScannerTask* scanner = nullptr;
    StartupService* peekPadTask = nullptr;
    oslConfigTask* configTask = nullptr;
    oslAudioTask* audio = nullptr;
    PresentationMgr* presentation = nullptr;
    RmanTask* rman = nullptr;
    StartupService* tools[STARTUP_TOOL_COUNT] = {};
};
Running running;

// Serial port modes (serial.#.mode).
enum : uint32_t {
    MODE_NONE = 0,
    MODE_SERIAL = 1,
    MODE_CONSOLE = 2,
    MODE_PRINTER = 3,
    MODE_SCANNER = 4,
    MODE_PEEKPAD = 5,
};

struct PortSettings {
    uint32_t mode, baud, databits, parity, stopbits, flowctrl, inputtmo, outputtmo, buffer,
        retries, charset;
};

// The keys of port n ("serial.<n>"). A key that cannot be read (the
// configuration did not open) takes its default, so that the console port
// can still say why; one without a default counts as 0, which leaves the
// port unused when it is the mode.
PortSettings ReadPortSettings(uint32_t n) {
    PortSettings s{};
    struct {
        const char* name;
        uint32_t* value;
    } keys[] = {{"mode", &s.mode},         {"baud", &s.baud},
                {"databits", &s.databits}, {"parity", &s.parity},
                {"stopbits", &s.stopbits}, {"flowctrl", &s.flowctrl},
                {"inputtmo", &s.inputtmo}, {"outputtmo", &s.outputtmo},
                {"buffer", &s.buffer},     {"retries", &s.retries},
                {"charset", &s.charset}};
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    st = branch.SetRoot("serial");
    if (st == OSL_OK) st = branch.SetPath(std::to_string(n).c_str());
    for (auto& key : keys) {
        *key.value = 0;
        if (st != OSL_OK) continue;
        oslStatus unnamed; // a key reports 4 until it has its name
        oslKey k(&unnamed, &branch);
        if (k.SetKey(key.name) != OSL_OK ||
            (k.GetValue(key.value) != OSL_OK && k.GetDefault(key.value) != OSL_OK))
            *key.value = 0;
    }
    return s;
}

// Gives the port to the service of its mode; a port nobody takes is
// closed and deleted.
void HandOver(oslSerialPort* port, const PortSettings& s) {
    const uint16_t charset = uint16_t(s.charset);
    switch (s.mode) {
    case MODE_SERIAL:
        if (running.serial) running.serial->AddPort(port, 1, charset);
        else delete port;
        return;
    case MODE_PRINTER:
        if (running.serial) running.serial->AddPort(port, 0, charset);
        else delete port;
        return;
    case MODE_CONSOLE:
        // The console keeps a port only once it opened it.
        if (running.console == nullptr || running.console->AttachPort(port) != OSL_OK) delete port;
        return;
    case MODE_SCANNER:
        if (running.scanner) running.scanner->AddScanner(port, charset);
        else delete port;
        return;
    case MODE_PEEKPAD: {
        // Only the last port of this mode keeps a display accessory.
        delete running.peekPadTask;
        oslStatus st = OSL_OK;
        running.peekPadTask = startup_PeekPadFactory()(port, charset, &st);
        if (st != OSL_OK) {
            delete running.peekPadTask;
            running.peekPadTask = nullptr;
        }
        return;
    }
    default:
        delete port;
        return;
    }
}

void OpenSerialPorts() {
    const uint32_t count = serialPortCount();
    for (uint32_t n = 1; n <= count; ++n) {
        const PortSettings s = ReadPortSettings(n);
        if (s.mode == MODE_NONE) continue;
        oslStatus st = OSL_OK;
        oslSerialPort* port = oslSerialPort::Create(
            serialPortNumber(n - 1), s.baud, s.databits, s.parity, s.stopbits, s.flowctrl,
            s.inputtmo * 100, s.outputtmo * 100, s.buffer, s.retries, &st);
        if (st != OSL_OK) {
            delete port;
            continue;
        }
        if (port != nullptr) HandOver(port, s);
    }
}

// The screens of the system's own tasks: the Display Menu, the status
// region, the parameter editor, the custom-character picker, the
// calculator, the pop-up toolbar, and the serial ports' message pop-up.
// Their room is kept before any application starts, so that the
// applications' screens, made on their own threads in whatever order, can
// never crowd them out.
const char* const kResidentScreens[] = {"PMGR", "INDC", "PMan", "Char", "Calc", "Tbar", "MPop"};
static_assert(std::size(kResidentScreens) == SCRREG_RESIDENT);

void NoteFirstApplication() {
    std::memset(startupInfo.firstAppScreenId, 0, sizeof startupInfo.firstAppScreenId);
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    st = branch.SetRoot("app.1");
    uint32_t type = 0;
    if (st == OSL_OK) {
        oslStatus unnamed;
        oslKey key(&unnamed, &branch);
        st = key.SetKey("type");
        if (st == OSL_OK) st = key.GetValue(&type);
    }
    if (st != OSL_OK) return;
    if (type == APP_ANSI) std::memcpy(startupInfo.firstAppScreenId, "ansi", 4);
    if (type == APP_KOVA) std::memcpy(startupInfo.firstAppScreenId, "kova", 4);
    view_SetFirstApplication(startupInfo.firstAppScreenId);
}

template <class T> void EndAndDelete(T*& task) {
    if (task == nullptr) return;
    task->End();
    delete task;
    task = nullptr;
}

// Every task reads the configuration: without it the device cannot run.
void ReportNoConfiguration(oslStatus status) {
    std::string why = cfgF_InitFailure();
    if (why.empty()) why = osl_StatusText(status);
    const char format[] = "s>system_Startup: the configuration cannot be opened: %s; the "
                          "program ends\n";
    std::fprintf(stderr, format, why.c_str());
    if (running.console) oslConsoleTask::Printf(running.console, format, why.c_str());
}

} // namespace

oslStatus system_Startup() {
    oslStatus st = OSL_OK;
    messagePopup_SetShuttingDown(false);
    display_installCallbacks();
    font_Init();
    uni_InitTable();
    ini_chs();
    oslStatus repositoryStatus = OSL_OK;
    running.repository = oslRepository::Instance(&repositoryStatus);

    // A singleton whose making failed is not started (nor deleted: it is
    // still the instance, which the shut-down deletes).
    oslStatus consoleStatus = OSL_OK;
    running.console = oslConsoleTask::Instance(&consoleStatus);
    running.serial = startup_SerialTaskFactory()(&st);
    if (st != OSL_OK) EndAndDelete(running.serial);
    running.scanner = startup_ScannerTaskFactory()(&st);
    if (st != OSL_OK) EndAndDelete(running.scanner);
    OpenSerialPorts();
    if (running.console && consoleStatus == OSL_OK) running.console->Start();
    if (running.serial) running.serial->Start();
    if (running.scanner) running.scanner->Start();
    if (running.peekPadTask) running.peekPadTask->Start();
    if (repositoryStatus != OSL_OK) {
        // Said on the console port (whose settings are the defaults then),
        // which the shut-down's end of the console task writes out.
        ReportNoConfiguration(repositoryStatus);
        system_Shutdown();
        return repositoryStatus;
    }

    running.configTask = oslConfigTask::Instance(&st);
    if (running.configTask && st == OSL_OK) running.configTask->Start();
    running.audio = oslAudioTask::Instance(&st);
    if (running.audio && st == OSL_OK) running.audio->Start();

    NoteFirstApplication();
    scr_InitLibrary();
    for (const char* id : kResidentScreens)
        scrreg_Reserve(id);
    running.presentation = PresentationMgr::Instance(&st);
    if (running.presentation) running.presentation->Start();
    pmgr_StatusRegion()->ShowAll();
    // The host link pulses "Rx" and "Tx" from its first socket on.
    rman_SetActivityIndicator(RadioIndicatorOnScreen::Instance());
    running.rman = RmanTask::Instance(&st);

    startupInfo.startupApps = new (std::nothrow) StartupApps(&st);

    for (int tool = 0; tool < STARTUP_TOOL_COUNT; ++tool) {
        StartupService*& made = running.tools[tool];
        made = startup_ToolFactory(StartupTool(tool))(&st);
        if (made != nullptr && st == OSL_OK) made->Start();
        else made = nullptr;
    }
    return OSL_OK;
}

void system_Shutdown() {
    // A message pop-up would hold its caller (the serial task) for ten
    // seconds, and the shut-down with it.
    messagePopup_SetShuttingDown(true);
    // The pop-up tools are process-wide: ended, not deleted.
    for (int tool = STARTUP_TOOL_COUNT - 1; tool >= 0; --tool) {
        if (running.tools[tool]) running.tools[tool]->End();
        running.tools[tool] = nullptr;
    }
    delete startupInfo.startupApps;
    startupInfo.startupApps = nullptr;
    delete running.rman;
    running.rman = nullptr;
    rman_SetActivityIndicator(nullptr);
    RadioIndicatorOnScreen::Destroy();
    pmgr_StatusRegion()->HideAll();
    EndAndDelete(running.presentation);
    EndAndDelete(running.configTask);
    EndAndDelete(running.peekPadTask);
    EndAndDelete(running.scanner);
    EndAndDelete(running.serial);
    EndAndDelete(running.audio);
    EndAndDelete(running.console);
    delete running.repository;
    running.repository = nullptr;
    // Last: every task that drew text has ended.
    font_Release();
}
