/*
 * Lets callers share serial ports through handle numbers and leaves the opening, writing and
 * closing of the device to a worker thread per port. Written bytes gather in the port's buffer and
 * go to the worker when the buffer would fill, when its flush timer expires or when a handle
 * closes, in the same queue as opens and closes, so their order holds. Input arrives as a message
 * from the port and is forwarded to the reader's receiver. A periodic timer refreshes lowMemory,
 * during which writes are refused and input is dropped. The port and handle lists are guarded by
 * the task's lock, and ports must be added before the thread runs.
 */
#include "serial/oslSerialTask.h"

#include "serial/SerialPortWorker.h"
#include "serial/SystemMonitor.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Held through construction, which also takes the monitor's instance lock. Code that holds the
// monitor's lock must therefore not call Instance or Existing here, or the two could wait for each
// other.
std::mutex instanceLock;
oslSerialTask* instance = nullptr;
oslStatus instanceStatus = OSL_OK;
// Read once, when the task builds its timer; a later change does not reach a timer that exists.
std::atomic<uint32_t> monitorInterval{oslSerialTask::MONITOR_INTERVAL};

// Handle numbers, process-wide; under the task's lock.
uint32_t nextHandle = 0;

bool Reads(uint32_t mode) {
    return mode == 1 || mode == 3;
}
bool Writes(uint32_t mode) {
    return mode == 2 || mode == 3;
}

// The class and index (from 1) of the first port item that `match` takes.
template <class Match>
bool Locate(oslList* lists, int count, Match match, int* portClass, uint32_t* index) {
    for (int c = 0; c < count; ++c) {
        // Counting restarts in each class: the third item of the second list gives class 1, index
        // 3. The outputs are written only on a match.
        uint32_t i = 0;
        // The list itself remembers the position between First and Next, so `match` must not walk
        // the same list, and the callers hold the task's lock.
        for (oslListItem* p = lists[c].First(); p; p = lists[c].Next()) {
            ++i;
            if (!match(p)) continue;
            *portClass = c;
            *index = i;
            return true;
        }
    }
    return false;
}

template <class M> oslStatus HandOutData(M* m, uint8_t** out, bool take) {
    if (out == nullptr) return OSL_BAD_PARAMETER;
    if (m->bytes == nullptr) return OSL_ACCESS_DENIED;
    *out = m->bytes;
    // A taken buffer is the caller's to delete, and asking the message again then answers
    // OSL_ACCESS_DENIED.
    if (take) m->bytes = nullptr;
    return OSL_OK;
}

} // namespace

void serialTask_testing::SetMonitorInterval(uint32_t milliseconds) {
    monitorInterval = milliseconds;
}

oslStatus SerialInputMsg::GetData(uint8_t** out, bool take) {
    return HandOutData(this, out, take);
}

// One port with its buffer, flush timer and worker. It owns the port from construction on, even
// when construction reports a failure, so deleting the item is the whole clean-up.
struct oslSerialTask::PortDataItem : oslListItem {
    PortDataItem(oslStatus* status, oslSerialPort* p, uint16_t charset, oslSerialTask* task,
                 const std::atomic<bool>* lowMemory)
        : port(p), id(charset), worker(p, task, lowMemory) {
        *status = port->GetBufferSize(&capacity);
        if (*status != OSL_OK) return;
        // With a capacity of 0 no write passes the "below capacity" test in Write, so each goes
        // straight to the worker; the one byte only gives a valid pointer.
        writeBuffer = new (std::nothrow) uint8_t[capacity ? capacity : 1];
        if (writeBuffer == nullptr) {
            *status = OSL_NO_MEMORY;
            return;
        }
        uint32_t timeout = 0;
        *status = port->GetOutputTimeout(&timeout);
        if (*status != OSL_OK) return;
        flushTimer = new (std::nothrow) oslTimer(status, task, oslTimer::ONE_SHOT, timeout);
        if (flushTimer == nullptr) *status = OSL_NO_MEMORY;
        if (*status == OSL_OK && worker.Control() == nullptr) *status = OSL_NO_MEMORY;
    }
    ~PortDataItem() override {
        delete flushTimer;
        // The worker's own destructor also ends the thread, but as a member's it runs after this
        // body, when the port would already be deleted under it.
        worker.End(); // before the port goes
        delete[] writeBuffer;
        delete port;
    }

    oslSerialPort* port;
    uint16_t id;
    // The device is opened with the first handle and closed with the last; handles between these
    // only change the count.
    uint32_t handleCount = 0;
    // A reader shares its port with no one, so while this is set the port has exactly one handle.
    bool hasReader = false;
    SerialInputMsg::Receiver* readReceiver = nullptr;
    uint8_t* writeBuffer = nullptr;
    uint32_t capacity = 0;
    // Stays below the capacity, because a write that would reach it is sent on instead of copied
    // here.
    uint32_t buffered = 0;
    oslTimer* flushTimer = nullptr;
    SerialPortWorker worker;
};

// Refers to the port item without owning it; port items stay until the task's destructor.
struct oslSerialTask::PortHandleItem : oslListItem {
    PortHandleItem(uint32_t n, PortDataItem* item, uint32_t m)
        : number(n), portItem(item), mode(m) {}
    uint32_t number;
    PortDataItem* portItem;
    uint32_t mode;
};

oslSerialTask* oslSerialTask::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == nullptr) {
        oslStatus st = OSL_OK;
        instance = new (std::nothrow) oslSerialTask(&st);
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    }
    if (status) *status = instanceStatus;
    return instance;
}

oslSerialTask* oslSerialTask::Existing() {
    std::lock_guard<std::mutex> hold(instanceLock);
    // A task that was only partly built counts as none, so callers may use the result without
    // asking for a status.
    return instanceStatus == OSL_OK ? instance : nullptr;
}

oslSerialTask::oslSerialTask(oslStatus* status)
    : oslTask(status, OSL_PRIORITY_NORMAL, "oslSerialTask") {
    if (*status != OSL_OK) return;
    lock = oslMutex::Create(status);
    if (*status != OSL_OK) return;
    monitorTimer = new (std::nothrow)
        oslTimer(status, this, oslTimer::PERIODIC, monitorInterval.load());
    if (monitorTimer == nullptr) *status = OSL_NO_MEMORY;
    if (*status != OSL_OK) return;
    systemMonitor = SystemMonitorTask::Instance(&systemMonitorStatus);
    // The serial service works without the monitor, only unguarded.
    if (systemMonitorStatus != OSL_OK) systemMonitor = nullptr;
}

oslSerialTask::~oslSerialTask() {
    // The thread must end before the timer, the items and the lock go, since its handlers use
    // them.
    if (control && control->IsRunning()) End();
    delete monitorTimer;
    // The items own their ports; the lists delete their items.
    for (oslList& list : ports)
        while (oslListItem* item = list.First()) {
            list.Remove(item);
            delete item;
        }
    while (oslListItem* item = handles.First()) {
        handles.Remove(item);
        delete item;
    }
    delete lock;
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == this) instance = nullptr;
}

// Takes ownership of the port whatever the outcome: on failure it is deleted here or by its item,
// so the caller must not touch it again.
oslStatus oslSerialTask::AddPort(oslSerialPort* port, int portClass, uint16_t id) {
    if (port == nullptr) return OSL_BAD_PARAMETER;
    oslStatus st = OSL_OK;
    // The workers are started once, when the loop begins; a port added after that would have a
    // worker that does not run.
    if (control && control->IsRunning()) st = OSL_SERVICE_UNAVAILABLE;
    else if (portClass != PRINTER && portClass != SERIAL_DEVICE) st = OSL_BAD_PARAMETER;
    if (st != OSL_OK) {
        delete port;
        return st;
    }
    PortDataItem* item = new (std::nothrow) PortDataItem(&st, port, id, this, &lowMemory);
    if (item == nullptr) {
        // Without an item nobody else owns the port. In the next failure case the item exists and
        // its destructor deletes the port, so a second delete there would be wrong.
        delete port;
        return OSL_NO_MEMORY;
    }
    if (st != OSL_OK) {
        delete item;
        return st;
    }
    oslLockGuard hold(lock);
    ports[portClass].Append(item);
    ++portCount[portClass];
    return OSL_OK;
}

// --- Queries ------------------------------------------------------------------

oslSerialTask::PortDataItem* oslSerialTask::FindPortItem(int portClass, uint32_t index) {
    // Needs the task's lock. Indexes count from 1, so 0 finds nothing, as does an index past the
    // end.
    if (portClass != PRINTER && portClass != SERIAL_DEVICE) return nullptr;
    if (index == 0) return nullptr;
    uint32_t i = 0;
    for (oslListItem* p = ports[portClass].First(); p; p = ports[portClass].Next())
        if (++i == index) return static_cast<PortDataItem*>(p);
    return nullptr;
}

oslSerialTask::PortHandleItem* oslSerialTask::FindHandle(uint32_t handle) {
    for (oslListItem* h = handles.First(); h; h = handles.Next()) {
        PortHandleItem* item = static_cast<PortHandleItem*>(h);
        if (item->number == handle) return item;
    }
    return nullptr;
}

oslSerialTask::PortHandleItem* oslSerialTask::FirstHandleOn(const PortDataItem* port) {
    for (oslListItem* h = handles.First(); h; h = handles.Next()) {
        PortHandleItem* item = static_cast<PortHandleItem*>(h);
        if (item->portItem == port) return item;
    }
    return nullptr;
}

bool oslSerialTask::HandleInUse(uint32_t number) {
    return FindHandle(number) != nullptr;
}

oslStatus oslSerialTask::PortCount(int portClass, uint32_t* count) {
    if (count == nullptr) return OSL_BAD_PARAMETER;
    if (portClass != PRINTER && portClass != SERIAL_DEVICE) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    *count = portCount[portClass];
    return OSL_OK;
}

oslStatus oslSerialTask::PortId(int portClass, uint32_t index, uint16_t* id) {
    if (id == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    PortDataItem* item = FindPortItem(portClass, index);
    if (item == nullptr) return OSL_NOT_FOUND;
    *id = item->id;
    return OSL_OK;
}

oslStatus oslSerialTask::HandlePortId(uint32_t handle, uint16_t* id) {
    if (id == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    PortHandleItem* h = FindHandle(handle);
    if (h == nullptr) return OSL_NOT_FOUND;
    *id = h->portItem->id;
    return OSL_OK;
}

oslStatus oslSerialTask::IsPortPresent(int portClass, uint32_t index, bool* present) {
    if (present == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    *present = FindPortItem(portClass, index) != nullptr;
    return OSL_OK;
}

oslStatus oslSerialTask::HandleMode(uint32_t handle, uint32_t* mode) {
    if (mode == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    PortHandleItem* h = FindHandle(handle);
    if (h == nullptr) return OSL_NOT_FOUND;
    *mode = h->mode;
    return OSL_OK;
}

oslStatus oslSerialTask::HandlePort(uint32_t handle, int* portClass, uint32_t* index) {
    if (portClass == nullptr || index == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    PortHandleItem* h = FindHandle(handle);
    if (h == nullptr) return OSL_NOT_FOUND;
    const oslListItem* own = h->portItem;
    bool found = Locate(
        ports, CLASSES, [&](oslListItem* p) { return p == own; }, portClass, index);
    // A handle's item was taken from these lists and stays in them until the destructor, so a miss
    // means damaged state, not a wrong argument.
    return found ? OSL_OK : OSL_SOFTWARE_ERROR;
}

oslStatus oslSerialTask::FindPort(uint32_t portNumber, int* portClass, uint32_t* index) {
    if (portClass == nullptr || index == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    bool found = Locate(
        ports, CLASSES,
        [&](oslListItem* p) {
            return static_cast<PortDataItem*>(p)->port->GetPortNumber() == portNumber;
        },
        portClass, index);
    return found ? OSL_OK : OSL_NOT_FOUND;
}

// --- Handles --------------------------------------------------------------------

oslStatus oslSerialTask::PostDeviceWork(PortDataItem* item, int op, uint32_t mode,
                                        uint32_t length, uint8_t* bytes) {
    // Takes over the bytes in either case: the message deletes them later, or they are deleted
    // here when there is no message.
    SerialMsg* m = new (std::nothrow) SerialMsg(op, mode, length, bytes);
    if (m == nullptr) {
        delete[] bytes;
        return OSL_NO_MEMORY;
    }
    item->worker.Add(m);
    return OSL_OK;
}

// The caller holds the lock, and `visit` must not walk a port list itself, since that would move
// the position this loop depends on.
template <class Visit> void oslSerialTask::EachPort(Visit visit) {
    for (oslList& list : ports)
        for (oslListItem* p = list.First(); p; p = list.Next())
            visit(static_cast<PortDataItem*>(p));
}

oslStatus oslSerialTask::PostBuffered(PortDataItem* item, const uint8_t* extra,
                                      uint32_t extraLength) {
    // Added in 64 bits so that a sum beyond 32 bits is seen and not wrapped into a small
    // allocation.
    const uint64_t total = uint64_t(item->buffered) + extraLength;
    if (total > UINT32_MAX) return OSL_BAD_PARAMETER;
    uint8_t* bytes = new (std::nothrow) uint8_t[total ? total : 1];
    if (bytes == nullptr) return OSL_NO_MEMORY;
    // Old bytes first, then the new ones, in a single piece of work: 30 buffered and 100 extra
    // become one write of 130.
    std::memcpy(bytes, item->writeBuffer, item->buffered);
    if (extraLength) std::memcpy(bytes + item->buffered, extra, extraLength);
    oslStatus st = PostDeviceWork(item, SerialMsg::WRITE, 0, uint32_t(total), bytes);
    // Emptied only once the worker has the copy; after a failure the bytes stay for a later
    // attempt.
    if (st == OSL_OK) item->buffered = 0;
    return st;
}

oslStatus oslSerialTask::Open(int portClass, uint32_t index, uint32_t mode, uint32_t* handle,
                              SerialInputMsg::Receiver* receiver) {
    if (handle == nullptr) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    PortDataItem* item = FindPortItem(portClass, index);
    if (item == nullptr) return OSL_NOT_FOUND;
    if (mode < 1 || mode > 3) return OSL_BAD_PARAMETER;
    // Only writers share a port: two handles of mode 2 are accepted together, while a further one
    // of mode 1 or 3 is refused.
    if (item->handleCount != 0 && (Reads(mode) || item->hasReader)) return OSL_ACCESS_DENIED;
    // Nor may opens and closes pile up behind a write the port does not take.
    if (item->handleCount == 0 &&
        item->worker.Held() + SerialPortWorker::WORK_COST > OUTPUT_BOUND)
        return OSL_OUT_OF_SPACE;

    uint32_t number = nextHandle;
    // The counter wraps to 0 after its last value, and a handle opened long ago may still hold a
    // number it comes to again.
    while (HandleInUse(number))
        ++number;
    // Made before the port is asked to open, so that running out of memory
    // leaves nothing half done.
    PortHandleItem* h = new (std::nothrow) PortHandleItem(number, item, mode);
    if (h == nullptr) return OSL_NO_MEMORY;
    // Success means that the opening is queued, not that the device is open; the worker reports a
    // failed opening itself, after this call may have returned.
    if (item->handleCount == 0) {
        if (oslStatus st = PostDeviceWork(item, SerialMsg::OPEN, mode, 0, nullptr)) {
            delete h;
            return st;
        }
        item->hasReader = Reads(mode);
        item->readReceiver = Reads(mode) ? receiver : nullptr;
    }
    nextHandle = number + 1;
    handles.Append(h);
    ++item->handleCount;
    *handle = number;
    return OSL_OK;
}

oslStatus oslSerialTask::Close(uint32_t handle) {
    oslLockGuard hold(lock);
    PortHandleItem* h = FindHandle(handle);
    if (h == nullptr) return OSL_NOT_FOUND;
    PortDataItem* item = h->portItem;
    // The buffer belongs to the port, so closing one handle also sends what other writers left
    // there. It must be queued ahead of the CLOSE, behind which the device no longer takes it.
    if (item->buffered) {
        item->flushTimer->StopTimer();
        PostBuffered(item);
    }
    if (item->handleCount > 1) {
        handles.Remove(h);
        delete h;
        --item->handleCount;
        return OSL_OK;
    }
    // If the closing cannot be queued the handle stays valid, so the caller can close it again.
    if (oslStatus st = PostDeviceWork(item, SerialMsg::CLOSE, 0, 0, nullptr)) return st;
    item->hasReader = false;
    item->readReceiver = nullptr;
    handles.Remove(h);
    delete h;
    item->handleCount = 0;
    return OSL_OK;
}

oslStatus oslSerialTask::Write(uint32_t handle, const uint8_t* bytes, uint32_t length) {
    if (lowMemory) return OSL_NO_MEMORY;
    if (bytes == nullptr && length != 0) return OSL_BAD_PARAMETER;
    oslLockGuard hold(lock);
    PortHandleItem* h = FindHandle(handle);
    if (h == nullptr) return OSL_NOT_FOUND;
    if (!Writes(h->mode)) return OSL_ACCESS_DENIED;
    PortDataItem* item = h->portItem;
    // A port that takes nothing must not hold ever more.
    if (uint64_t(item->buffered) + item->worker.Held() + length > OUTPUT_BOUND) {
        // The caller keeps these bytes, but they count in the total the worker logs when it ends.
        item->worker.CountDropped(length);
        return OSL_OUT_OF_SPACE;
    }
    // Each buffered write starts the wait afresh, so the timer runs from the last write and not
    // from the first.
    item->flushTimer->StopTimer();
    // Strictly below: with a capacity of 100 and 60 buffered, 39 more are kept, while 40 more send
    // all 100 at once.
    if (uint64_t(item->buffered) + length < item->capacity) {
        if (length) std::memcpy(item->writeBuffer + item->buffered, bytes, length);
        item->buffered += length;
        item->flushTimer->StartTimer();
        return OSL_OK;
    }
    oslStatus st = PostBuffered(item, bytes, length);
    // What was buffered before still goes out with the timer.
    if (st != OSL_OK && item->buffered) item->flushTimer->StartTimer();
    return st;
}

oslStatus oslSerialTask::WriteByte(uint32_t handle, uint8_t byte) {
    return Write(handle, &byte, 1);
}

void oslSerialTask::ReleaseResources() {
    // Collected first: Close changes the list.
    std::vector<uint32_t> open;
    {
        oslLockGuard hold(lock);
        for (oslListItem* h = handles.First(); h; h = handles.Next())
            open.push_back(static_cast<PortHandleItem*>(h)->number);
    }
    // Once each: a close that cannot be posted does not hold up the end.
    for (uint32_t number : open)
        Close(number);
    // Done after the closes, so that the time limit covers the last output they queued. Finish
    // does not wait, so the limits of the ports run side by side.
    oslLockGuard hold(lock);
    EachPort([](PortDataItem* item) { item->worker.Finish(END_OUTPUT_MS); });
}

// --- The task's thread --------------------------------------------------------

void oslSerialTask::BeforeLoop() {
    monitorTimer->StartTimer();
    oslLockGuard hold(lock);
    // Work queued before this point waits in the worker's queue and is done once its thread runs.
    EachPort([](PortDataItem* item) { item->worker.Start(); });
}

void oslSerialTask::AfterLoop() {
    monitorTimer->StopTimer();
    // Waited for outside the lock, which the callers' writes take. The
    // items stay until the destructor.
    std::vector<SerialPortWorker*> workers;
    {
        oslLockGuard hold(lock);
        EachPort([&](PortDataItem* item) { workers.push_back(&item->worker); });
    }
    // A limit set earlier by Finish is kept; without one, output still waiting gets no more time.
    for (SerialPortWorker* worker : workers)
        worker->End();
}

oslStatus oslSerialTask::Handle(oslSerialPort::SerialPortInputMsg* m) {
    if (lowMemory) {
        delete m;
        return OSL_OK;
    }
    // Looked up and sent under the lock under which Close clears the
    // receiver, so no input reaches a receiver after its handle closed.
    oslLockGuard hold(lock);
    PortHandleItem* h = nullptr;
    // The first handle on the port is enough: if the port has a reader, that is its only handle.
    for (oslListItem* p = handles.First(); p && !h; p = handles.Next()) {
        PortHandleItem* item = static_cast<PortHandleItem*>(p);
        if (item->portItem->port == m->port) h = item;
    }
    oslStatus st = OSL_OK;
    if (h && h->portItem->readReceiver) {
        uint8_t* bytes = nullptr;
        // The buffer moves into the new message without a copy, so from here on it must be deleted
        // here if that message cannot be made.
        if (m->GetData(&bytes, true) == OSL_OK) {
            SerialInputMsg* in = new (std::nothrow) SerialInputMsg(h->number, m->length, bytes);
            if (in == nullptr) {
                delete[] bytes;
                st = OSL_NO_MEMORY;
            } else if (in->Send(h->portItem->readReceiver) != OSL_OK) {
                delete in;
            }
        }
    }
    delete m;
    return st;
}

oslStatus oslSerialTask::Handle(oslTimer::TimeoutMsg* m) {
    oslTimer* timer = m->timer;
    delete m;
    if (timer == monitorTimer) {
        // Asked before the lock is taken, so that reading the memory figures holds up no caller.
        // The flag is set anew each period and so also clears when memory recovers.
        if (systemMonitor) lowMemory = systemMonitor->CheckMemory();
        return OSL_OK;
    }
    oslLockGuard hold(lock);
    PortDataItem* owner = nullptr;
    auto owns = [&](oslListItem* p) {
        // Overwritten for each item tried; it is the right one only when Locate succeeds, because
        // the search stops there.
        owner = static_cast<PortDataItem*>(p);
        return owner->flushTimer == timer;
    };
    int portClass = 0;
    uint32_t index = 0;
    if (!Locate(ports, CLASSES, owns, &portClass, &index)) return OSL_NOT_FOUND;
    // A timeout already on its way when a write or close emptied the buffer finds nothing to send.
    return owner->buffered ? PostBuffered(owner) : OSL_OK;
}
