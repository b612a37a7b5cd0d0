// The serial task: shares the configured serial devices (class 1) and
// printers (class 0) among the applications.
//
// The start-up gives the task its ports before it starts. An application
// opens a numbered handle on a port by class and index (from 1), writes
// through it and, when the handle reads, receives the port's input as
// SerialInputMsg messages. A reading handle is always the only handle of
// its port; further handles may only write. Each port's opening, closing
// and writing is done by a worker thread of the port's own, in the order
// asked, so callers never block on a device and a port that takes nothing
// holds up only its own output. Writes are collected per port and sent when
// the port's buffer would overflow or one output time-out after the last
// write. What a port holds is bounded (OUTPUT_BOUND); End gives it
// END_OUTPUT_MS more, then drops the rest and logs the count. Every 2000 ms
// the task asks the system monitor whether memory is low; while it is,
// writes answer 2 and queued writes and all input are dropped.
#pragma once

#include "osl/oslList.h"
#include "osl/oslLock.h"
#include "osl/oslMessage.h"
#include "osl/oslSerialPort.h"
#include "osl/oslTimer.h"

#include <atomic>
#include <cstdint>

class SystemMonitor;

// Bytes a port received, for the opener of its reading handle. The message
// owns `bytes` (new[]) until GetData hands them out.
class SerialInputMsg : public oslMessageOf<SerialInputMsg> {
public:
    // Takes ownership of `data` (new[]), which holds `count` bytes.
    SerialInputMsg(uint32_t handle, uint32_t count, uint8_t* data)
        : handle(handle), length(count), bytes(data) {}
    ~SerialInputMsg() override { delete[] bytes; }
    SerialInputMsg(const SerialInputMsg&) = delete;
    SerialInputMsg& operator=(const SerialInputMsg&) = delete;

    // The bytes in *out; with `take` they become the caller's (delete[])
    // and the message no longer has them. 15 when there is nothing left to
    // hand out, 3 for a null out-pointer.
    oslStatus GetData(uint8_t** out, bool take);

    uint32_t handle;
    uint32_t length;
    uint8_t* bytes;
};

class oslSerialTask : public oslTask,
                      public oslSerialPort::SerialPortInputMsg::Receiver,
                      public oslTimer::TimeoutMsg::Receiver {
public:
    enum : int { PRINTER = 0, SERIAL_DEVICE = 1, CLASSES = 2 };
    enum : uint32_t { MONITOR_INTERVAL = 2000 };
    // The most a port holds, buffered and queued for its worker (bytes, and
    // a little for each open and close): a write or first open beyond it is
    // refused. After End, what a port holds gets this long to go out.
    enum : uint32_t { OUTPUT_BOUND = 1 << 20, END_OUTPUT_MS = 1000 };

    // The task, made on the first call (with the system monitor); every call
    // reports the status of its creation (2 when it cannot be made).
    static oslSerialTask* Instance(oslStatus* status);
    // The task when it has been made, else null (nothing is made).
    static oslSerialTask* Existing();
    // Ends the thread if it still runs, deletes every port and forgets the
    // instance.
    ~oslSerialTask() override;

    // Takes the port over (also on failure; the port is then deleted): 17
    // while the task runs, 3 for another class, 2 when memory is lacking,
    // or the failure of asking the port its buffer size or output time-out
    // or of making its flush timer. `id` is the port's character set.
    oslStatus AddPort(oslSerialPort* port, int portClass, uint16_t id);

    oslStatus PortCount(int portClass, uint32_t* count);
    // Index from 1; 4 when there is no such port.
    oslStatus PortId(int portClass, uint32_t index, uint16_t* id);
    // 4 for a handle that does not exist.
    oslStatus HandlePortId(uint32_t handle, uint16_t* id);
    // The flag; 0 also when the port is missing.
    oslStatus IsPortPresent(int portClass, uint32_t index, bool* present);

    // A handle on the port: mode 1 read, 2 write, 3 both (3 for another
    // mode); 4 when the port is missing; 15 when reading is asked of a port
    // that has handles, or anything of a port that has a reader; 7 when the
    // port already holds OUTPUT_BOUND of work it has not done. The port
    // opens on its worker's thread: a device that cannot open shows the
    // message pop-up, and writes to the handle then fail at the port.
    // `receiver` gets the input of a reading handle.
    oslStatus Open(int portClass, uint32_t index, uint32_t mode, uint32_t* handle,
                   SerialInputMsg::Receiver* receiver);
    // Sends what is buffered; the last handle of a port also closes it. 4
    // for a handle that does not exist; a refused close leaves the handle
    // open and returns its status.
    oslStatus Close(uint32_t handle);
    // 4 for a handle that does not exist.
    oslStatus HandleMode(uint32_t handle, uint32_t* mode);
    // 4 for a handle that does not exist, 13 when its port is in neither
    // list.
    oslStatus HandlePort(uint32_t handle, int* portClass, uint32_t* index);
    // The class and index of the task's port on COM `portNumber`; 4 when
    // the task has none.
    oslStatus FindPort(uint32_t portNumber, int* portClass, uint32_t* index);
    // 2 while memory is low; 4 unknown handle; 15 a handle that only reads;
    // 3 for a missing buffer with a non-zero length (no bytes at all are
    // nothing to write: 0); 7, and the bytes dropped and counted, when the
    // port would hold more than OUTPUT_BOUND. Buffers the bytes, or posts
    // them with what was buffered as one write when the buffer would
    // overflow.
    oslStatus Write(uint32_t handle, const uint8_t* bytes, uint32_t length);
    oslStatus WriteByte(uint32_t handle, uint8_t byte);

    bool IsLowMemory() const { return lowMemory.load(); }

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(oslSerialPort::SerialPortInputMsg* m) override { return Post(m); }
    oslStatus Handle(oslSerialPort::SerialPortInputMsg* m) override;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

protected:
    // Closes every handle once, flushing buffers and closing ports, and
    // gives the ports' workers END_OUTPUT_MS to finish; AfterLoop waits for
    // them.
    void ReleaseResources() override;
    void BeforeLoop() override;
    void AfterLoop() override;

private:
    struct PortDataItem;
    struct PortHandleItem;

    explicit oslSerialTask(oslStatus* status);

    // Under `lock`.
    PortDataItem* FindPortItem(int portClass, uint32_t index);
    PortHandleItem* FindHandle(uint32_t handle);
    PortHandleItem* FirstHandleOn(const PortDataItem* item);
    bool HandleInUse(uint32_t number);
    // Posts the buffered bytes (and `extra` after them) as one write; on 0
    // nothing is buffered any more.
    oslStatus PostBuffered(PortDataItem* item, const uint8_t* extra = nullptr,
                           uint32_t extraLength = 0);
    oslStatus PostDeviceWork(PortDataItem* item, int op, uint32_t mode, uint32_t length,
                             uint8_t* bytes);
    // Under `lock`: calls `visit` with every port item.
    template <class Visit> void EachPort(Visit visit);

    oslList ports[CLASSES];
    uint32_t portCount[CLASSES] = {0, 0};
    oslList handles;
    oslMutex* lock = nullptr;
    std::atomic<bool> lowMemory{false};
    oslTimer* monitorTimer = nullptr;
    SystemMonitor* systemMonitor = nullptr;
    oslStatus systemMonitorStatus = OSL_OK;
};

namespace serialTask_testing {
// The interval of the memory check for tasks made after the call (2000 ms).
void SetMonitorInterval(uint32_t milliseconds);
} // namespace serialTask_testing
