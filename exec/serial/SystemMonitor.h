// The system monitor: an idle-priority task that answers the serial task's
// periodic question whether memory is low, and hosts the serial-port test.
//
// The test: when the operator switches a port's "serial.#.test" key on,
// the monitor writes the 94 printable characters from space to '}' to that
// port (through the serial task when there is one, or on the console when
// the port is the console's), switches the key off again and, 700 ms later, tells the
// parameter editor to redraw so that the switch shows off.
//
// The monitor is made with the serial task and lives to the end of the
// process; the device shut-down does not end it.
#pragma once

#include "cfg/MonitorMsg.h"
#include "osl/oslMessage.h"
#include "osl/oslMessages.h"
#include "osl/oslTimer.h"
#include "serial/oslSerialTask.h"

#include <atomic>
#include <cstdint>

class SystemMonitor {
public:
    virtual ~SystemMonitor() = default;
    // True when memory is low (95 % of physical memory or more in use).
    virtual bool CheckMemory() = 0;
};

// Where the serial-port test tells the parameter editor to redraw: hands
// the message to the editor (0), or answers non-zero while there is no
// editor, and the message stays the caller's. The editor installs it and
// delivers under its own instance lock, so nothing reaches an editor that
// is being destroyed. Until it is installed nobody is told.
typedef oslStatus (*SystemMonitorEditorNotify)(NotifyMsg* m);
// Installs the delivery (null: none) and returns the previous one.
SystemMonitorEditorNotify systemMonitor_SetEditorNotify(SystemMonitorEditorNotify notify);

class SerialPortTest;

class SystemMonitorTask : public SystemMonitor,
                          public oslTask,
                          public MonitorMsg::Receiver,
                          public SerialInputMsg::Receiver,
                          public oslTimer::TimeoutMsg::Receiver {
public:
    // Marks the test's key registrations.
    enum : uint32_t { TEST_KEY_INFO = 0x84236987 };
    // The memory load at which memory counts as low, in percent.
    enum : uint32_t { LOW_MEMORY_LOAD = 95 };

    // The task, made (and started) on the first call; every call reports
    // the status of building its queue (2 when it cannot be made). Make the
    // repository first: the test monitors its keys.
    static SystemMonitorTask* Instance(oslStatus* status);
    // Stops monitoring, ends the thread and forgets the instance.
    ~SystemMonitorTask() override;

    // Prints "s>LOW MEMORY! <n>% load" on the console when memory is low.
    // Memory whose load cannot be read counts as available.
    bool CheckMemory() override;

    // The percentage of physical memory in use, counting what the system
    // can hand out at once (page cache included) as free; 4 when it cannot
    // be read.
    static oslStatus MemoryLoad(uint32_t* percent);

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    // A test key changed: runs the test (answers 0); 12 for a registration
    // that is not the test's.
    oslStatus Handle(MonitorMsg* m) override;
    oslStatus Receive(SerialInputMsg* m) override { return Post(m); }
    // 12: the test only writes.
    oslStatus Handle(SerialInputMsg* m) override;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    // The notify timer tells the editor; 12 for another timer.
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

private:
    explicit SystemMonitorTask(oslStatus* status);

    std::atomic<SerialPortTest*> serialPortTest{nullptr};
};

// The serial-port test, run on the monitor's thread.
class SerialPortTest {
public:
    enum : uint32_t { NOTIFY_DELAY = 700 };

    SerialPortTest(MonitorMsg::Receiver* monitorReceiver, SerialInputMsg::Receiver* inputReceiver,
                   oslTimer::TimeoutMsg::Receiver* timeoutReceiver);
    // Stops monitoring the keys.
    ~SerialPortTest();

    // Registers for changes of "serial.#.test", # = 1 to the number of COM
    // ports present; the first failure.
    oslStatus MonitorKeys();

    // The test for a changed key (the key stays the message's): 9 for a key
    // that cannot be read or names no present port; 0 with nothing done for
    // a key that is off.
    oslStatus Run(MonitorMsg* m);
    bool IsNotifyTimer(const oslTimer* timer) const { return timer && timer == notifyTimer; }
    // Sends the editor a NotifyMsg with code 0, when there is an editor.
    void NotifyEditor();

private:
    void WritePattern(uint32_t portNumber);

    MonitorMsg::Receiver* monitorReceiver;
    SerialInputMsg::Receiver* inputReceiver;
    oslTimer* notifyTimer = nullptr;
    bool monitoring = false;
};

namespace systemMonitor_testing {
// Reads the memory figures from this file instead of /proc/meminfo (null:
// the real one again).
void SetMemInfoPath(const char* path);
} // namespace systemMonitor_testing
