// The session's receiver: host data from the radio manager's thread,
// queued for the host thread.
#include "OpenApps/ansi/ANSITerm.h"

#include <new>

// One received block, each byte widened to a value.
class ANSITerm::ANSIRmanReceiver::BufferItem : public oslListItem {
public:
    // A block of length 0 still carries one value, a 0.
    explicit BufferItem(uint32_t length) : length(length ? length : 1) {}
    ~BufferItem() override { delete[] values; }
    bool Allocate() {
        values = new (std::nothrow) uint32_t[length]();
        return values != nullptr;
    }

    uint32_t* values = nullptr;
    uint32_t length;
    uint32_t read = 0;
};

ANSITerm::ANSIRmanReceiver::ANSIRmanReceiver(oslStatus* status, ANSITerm* s) : session(s) {
    oslStatus st = OSL_OK;
    lock = oslMutex::Create(&st);
    if (st == OSL_OK) ready = oslBinarySemaphore::Create(&st);
    if (st == OSL_OK && (lock == nullptr || ready == nullptr)) st = OSL_NO_MEMORY;
    *status = st;
}

ANSITerm::ANSIRmanReceiver::~ANSIRmanReceiver() {
    while (oslListItem* item = items.First()) {
        items.Remove(item);
        delete item;
    }
    delete ready;
    delete lock;
}

bool ANSITerm::ANSIRmanReceiver::CanTakeMore() {
    return queued.load() < RECEIVE_QUEUE_LIMIT;
}

oslStatus ANSITerm::ANSIRmanReceiver::Queue(BufferItem* item, bool atHead) {
    if (lock->Lock() != OSL_OK) {
        session->Log("ToSession", "%s", "Failed to enter mutex");
        delete item;
        return OSL_ERROR;
    }
    const bool wasEmpty = items.IsEmpty();
    if (atHead)
        items.Prepend(item);
    else
        items.Append(item);
    queued += item->length - item->read;
    oslStatus st = OSL_OK;
    if (wasEmpty && ready->Signal() != OSL_OK) {
        session->Log("ToSession", "%s", "Failed to signal semaphore");
        st = OSL_ERROR;
    }
    lock->Unlock();
    return st;
}

uint8_t* ANSITerm::ANSIRmanReceiver::ToSession(char type, uint8_t* buffer, uint32_t length) {
    if (type == RMAN_TYPE_RESET) {
        delete[] buffer;
        ANSIResetMsg* m = new (std::nothrow) ANSIResetMsg;
        if (m == nullptr) {
            session->Log("ToSession", "%s", "Failed to create message");
        } else if (m->Send(session) != OSL_OK) {
            delete m;
        }
        return nullptr;
    }
    if (type != RMAN_TYPE_HOST) {
        delete[] buffer;
        return nullptr;
    }
    if (buffer == nullptr) {
        uint8_t* b = new (std::nothrow) uint8_t[length ? length : 1];
        if (b == nullptr) session->Log("ToSession", "%s", "Could not allocate memory for buffer");
        return b;
    }
    BufferItem* item = new (std::nothrow) BufferItem(length);
    if (item == nullptr) {
        session->Log("ToSession", "%s", "Could not allocate memory for item");
    } else if (!item->Allocate()) {
        session->Log("ToSession", "%s", "Could not allocate memory for buffer");
        delete item;
    } else {
        for (uint32_t i = 0; i < length; ++i)
            item->values[i] = buffer[i];
        Queue(item, false);
    }
    delete[] buffer;
    return nullptr;
}

uint32_t ANSITerm::ANSIRmanReceiver::GetNextChar() {
    if (lock->Lock() != OSL_OK) {
        session->Log("GetNextChar", "%s", "Failed to enter mutex (1)");
        session->KillAllThreads();
    }
    while (items.IsEmpty()) {
        lock->Unlock();
        if (ready->Wait() != OSL_OK) {
            session->Log("GetNextChar", "%s", "Failed to wait on semaphore");
            session->KillAllThreads();
        }
        if (lock->Lock() != OSL_OK) {
            session->Log("GetNextChar", "%s", "Failed to enter mutex (2)");
            session->KillAllThreads();
        }
    }
    BufferItem* item = static_cast<BufferItem*>(items.Head());
    const uint32_t value = item->values[item->read++];
    --queued;
    if (item->read >= item->length) {
        items.Remove(item);
        delete item;
    }
    lock->Unlock();
    return value;
}

oslStatus ANSITerm::ANSIRmanReceiver::InjectChar(uint32_t value) {
    BufferItem* item = new (std::nothrow) BufferItem(1);
    if (item == nullptr || !item->Allocate()) {
        session->Log("InjectChar", "%s", "Could not allocate memory for item");
        delete item;
        return OSL_NO_MEMORY;
    }
    item->values[0] = value;
    return Queue(item, true);
}
