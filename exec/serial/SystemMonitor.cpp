/*
 * Measures memory load from a meminfo text to raise the low-memory report, and writes a test
 * pattern to a port whose key is switched on. A key change is posted to the task as a MonitorMsg
 * and handled by SerialPortTest::Run, which writes the pattern, switches the key off and starts a
 * one-shot timer. The timeout returns to the same task, which then passes a message to the
 * installed editor callback. CheckMemory is a plain call and runs on the caller's thread instead.
 * The instance and the meminfo path have a mutex each, while the callback and the test pointer are
 * atomic.
 */
#include "serial/SystemMonitor.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "osl/oslConsole.h"
#include "osl/oslSerialPort.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// Held through construction too, so that two first callers get the same task. The constructor must
// therefore not call Instance.
std::mutex instanceLock;
SystemMonitorTask* instance = nullptr;
oslStatus instanceStatus = OSL_OK;

// NotifyEditor loads this once, so that its null check and its call see the same pointer even if
// another thread installs a new one between them.
std::atomic<SystemMonitorEditorNotify> editorNotify{nullptr};

std::mutex memInfoLock;
std::string memInfoPath = "/proc/meminfo";

// The test pattern: space to '}'.
constexpr uint8_t kPatternFirst = 0x20;
// 0x7D - 0x20 + 1 = 94, so '~' (0x7E) is left out.
constexpr uint32_t kPatternLength = 94;

// "Name:   <n> kB" -> n, when the line is that field.
bool Field(const char* line, const char* name, uint64_t* value) {
    const size_t n = std::strlen(name);
    // The colon must follow the name directly, so a longer field name that merely begins with it
    // does not match. Reading line[n] stays inside the text: n characters have matched, so it is
    // the terminator at worst.
    if (std::strncmp(line, name, n) != 0 || line[n] != ':') return false;
    unsigned long long v = 0;
    // The conversion skips the blanks and stops before the unit: "MemTotal:   16000 kB" gives
    // 16000. Without digits the caller's value is left as it was.
    if (std::sscanf(line + n + 1, "%llu", &v) != 1) return false;
    *value = v;
    return true;
}

} // namespace

void systemMonitor_testing::SetMemInfoPath(const char* path) {
    std::lock_guard<std::mutex> hold(memInfoLock);
    memInfoPath = path ? path : "/proc/meminfo";
}

SystemMonitorEditorNotify systemMonitor_SetEditorNotify(SystemMonitorEditorNotify notify) {
    return editorNotify.exchange(notify);
}

// --- The task -----------------------------------------------------------------

SystemMonitorTask* SystemMonitorTask::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == nullptr) {
        oslStatus st = OSL_OK;
        instance = new (std::nothrow) SystemMonitorTask(&st);
        // A task whose queue failed is kept, and later calls report the same status without
        // building again. Only a failed allocation leaves the pointer null, so that the next call
        // tries anew.
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    }
    if (status) *status = instanceStatus;
    return instance;
}

SystemMonitorTask::SystemMonitorTask(oslStatus* status)
    : oslTask(status, OSL_PRIORITY_IDLE, "SystemMonitorTask") {
    if (*status != OSL_OK) return;
    // The thread runs before the test exists, which is why the handlers load the atomic pointer
    // and accept null.
    Start();
    // The test is in place before its keys are watched, so that the first
    // change finds it.
    SerialPortTest* test = new (std::nothrow) SerialPortTest(this, this, this);
    serialPortTest = test;
    if (test) test->MonitorKeys();
}

SystemMonitorTask::~SystemMonitorTask() {
    // The thread ends first, because its handlers use the test through a plain pointer they have
    // loaded.
    if (control && control->IsRunning()) End();
    delete serialPortTest.exchange(nullptr);
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == this) instance = nullptr;
}

oslStatus SystemMonitorTask::MemoryLoad(uint32_t* percent) {
    if (percent == nullptr) return OSL_BAD_PARAMETER;
    std::string path;
    {
        // Held only for the copy, so that reading the file does not block SetMemInfoPath.
        std::lock_guard<std::mutex> hold(memInfoLock);
        path = memInfoPath;
    }
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return OSL_NOT_FOUND;
    uint64_t total = 0, available = 0;
    bool haveTotal = false, haveAvailable = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        // Once a field is found, later lines are not parsed for it, so the first match counts.
        haveTotal = haveTotal || Field(line, "MemTotal", &total);
        haveAvailable = haveAvailable || Field(line, "MemAvailable", &available);
    }
    std::fclose(file);
    // Free memory alone leaves out the page cache, which the system hands
    // back on demand: on a busy machine it would read as almost full.
    if (!haveTotal || !haveAvailable || total == 0) return OSL_NOT_FOUND;
    // Keeps the unsigned subtraction below from wrapping. With 16000 in total and 4000 available
    // the result is 12000 * 100 / 16000 = 75; fractions are cut off, so 94.9 % reads as 94 and is
    // not yet low.
    if (available > total) available = total;
    *percent = uint32_t((total - available) * 100 / total);
    return OSL_OK;
}

bool SystemMonitorTask::CheckMemory() {
    uint32_t load = 0;
    if (MemoryLoad(&load) != OSL_OK || load < LOW_MEMORY_LOAD) return false;
    // Asked for each report rather than kept: the monitor outlives the
    // device shut-down, which deletes the console.
    oslStatus consoleStatus = OSL_OK;
    oslConsoleTask* console = oslConsoleTask::Instance(&consoleStatus);
    if (console && consoleStatus == OSL_OK)
        oslConsoleTask::Printf(console, "s>LOW MEMORY! %d%% load\n", int(load));
    return true;
}

oslStatus SystemMonitorTask::Handle(MonitorMsg* m) {
    oslStatus st = OSL_OK;
    SerialPortTest* test = serialPortTest.load();
    if (m->info != TEST_KEY_INFO) st = OSL_NOT_SUPPORTED;
    else if (test) test->Run(m);
    delete m;
    return st;
}

oslStatus SystemMonitorTask::Handle(SerialInputMsg* m) {
    delete m;
    return OSL_NOT_SUPPORTED;
}

oslStatus SystemMonitorTask::Handle(oslTimer::TimeoutMsg* m) {
    SerialPortTest* test = serialPortTest.load();
    // Decided before the message is deleted, since the timer pointer is read from it.
    const bool notify = test && test->IsNotifyTimer(m->timer);
    delete m;
    if (!notify) return OSL_NOT_SUPPORTED;
    test->NotifyEditor();
    return OSL_OK;
}

// --- The serial-port test -------------------------------------------------------

SerialPortTest::SerialPortTest(MonitorMsg::Receiver* monitor, SerialInputMsg::Receiver* input,
                               oslTimer::TimeoutMsg::Receiver* timeout)
    : monitorReceiver(monitor), inputReceiver(input) {
    oslStatus st = OSL_OK;
    notifyTimer = new (std::nothrow) oslTimer(&st, timeout, oslTimer::ONE_SHOT, NOTIFY_DELAY);
    // A timer that could not be built is treated as none, and Run then notifies the editor without
    // the delay.
    if (notifyTimer && st != OSL_OK) {
        delete notifyTimer;
        notifyTimer = nullptr;
    }
}

SerialPortTest::~SerialPortTest() {
    // A registration left behind would deliver to a receiver that is gone.
    if (monitoring) {
        oslStatus st = OSL_OK;
        if (oslRepository* repository = oslRepository::Instance(&st))
            repository->StopMonitoring(monitorReceiver);
    }
    delete notifyTimer;
}

oslStatus SerialPortTest::MonitorKeys() {
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    if (st != OSL_OK) return st;
    const uint32_t count = serialPortCount();
    for (uint32_t n = 1; n <= count; ++n) {
        oslBranch branch(&st);
        st = branch.SetRoot("serial");
        if (st == OSL_OK) st = branch.SetPath(std::to_string(n).c_str());
        oslStatus unnamed; // a key reports 4 until it has its name
        oslKey key(&unnamed, &branch);
        if (st == OSL_OK) st = key.SetKey("test");
        if (st == OSL_OK) st = repository->MonitorKey(&key, SystemMonitorTask::TEST_KEY_INFO,
                                                      monitorReceiver, false);
        if (st != OSL_OK) return st;
        // Set with the first success, so that the destructor withdraws the earlier registrations
        // even if a later port fails.
        monitoring = true;
    }
    return OSL_OK;
}

oslStatus SerialPortTest::Run(MonitorMsg* m) {
    oslKey* key = nullptr;
    bool on = false;
    if (m->GetKey(&key, false) != OSL_OK || key == nullptr || key->GetValue(&on) != OSL_OK)
        return OSL_BAD_DATA;
    // A change to off ends here, including one that comes from Run's own SetValue(false).
    if (!on) return OSL_OK;

    oslBranch* branch = nullptr;
    char path[16] = {};
    if (key->GetBranch(&branch) != OSL_OK || branch == nullptr ||
        branch->GetFullPathText(path, sizeof path) != OSL_OK)
        return OSL_BAD_DATA;
    int n = 0;
    // "serial.3" gives 3. The check for n < 1 comes before the cast, which would turn a negative
    // number into a huge one.
    if (std::sscanf(path, "serial.%d", &n) != 1 || n < 1 || uint32_t(n) > serialPortCount())
        return OSL_BAD_DATA;

    // Keys count from 1 and serialPortNumber is asked from 0, so key 1 asks for entry 0.
    WritePattern(serialPortNumber(uint32_t(n) - 1));
    key->SetValue(false);
    if (notifyTimer == nullptr || notifyTimer->StartTimer() != OSL_OK) NotifyEditor();
    return OSL_OK;
}

void SerialPortTest::WritePattern(uint32_t portNumber) {
    // The extra zero byte ends the text for the console's "%s"; the serial path sends just the 94
    // characters. The pattern contains '%', so it must not be used as the format itself.
    char pattern[kPatternLength + 1] = {};
    for (uint32_t i = 0; i < kPatternLength; ++i)
        pattern[i] = char(kPatternFirst + i);

    oslStatus st = OSL_OK;
    // The task the start-up made, if it still exists: a test after the
    // shut-down deleted it must not make a new one.
    oslSerialTask* serial = oslSerialTask::Existing();
    int portClass = 0;
    uint32_t index = 0;
    if (serial == nullptr || serial->FindPort(portNumber, &portClass, &index) != OSL_OK) {
        oslConsoleTask* console = oslConsoleTask::Instance(&st);
        int consolePort = 0;
        if (console && console->PortNumber(&consolePort) == OSL_OK &&
            uint32_t(consolePort) == portNumber)
            oslConsoleTask::Printf(console, "%s", pattern);
        return;
    }
    uint32_t handle = 0;
    // Mode 2 is write only. The open is refused while another handle reads the port, and Run
    // switches the key off all the same.
    if (serial->Open(portClass, index, 2, &handle, inputReceiver) != OSL_OK) return;
    serial->Write(handle, reinterpret_cast<const uint8_t*>(pattern), kPatternLength);
    serial->Close(handle); // sends the buffered pattern
}

void SerialPortTest::NotifyEditor() {
    SystemMonitorEditorNotify notify = editorNotify.load();
    if (notify == nullptr) return;
    NotifyMsg* m = new (std::nothrow) NotifyMsg;
    if (m == nullptr) return;
    m->code = 0;
    // An accepted message belongs to the editor; a refused one is still ours to delete.
    if (notify(m) != OSL_OK) delete m;
}
