// The session's receiver: host data from the radio manager's thread,
// queued for the host thread.
#include "OpenApps/ansi/ANSITerm.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

// One received block as the radio manager filled it, or one value put in
// by the session (a byte given back, a wake-up, a marker).
class ANSITerm::ANSIRmanReceiver::BufferItem : public oslListItem {
public:
    // The block's bytes (from new[]) become the item's.
    BufferItem(uint8_t* bytes, uint32_t length) : bytes(bytes), length(length) {}
    // A single value: a byte, or a marker above 0xFF.
    explicit BufferItem(uint32_t value) : bytes(&one), length(1), value(value) {
        one = uint8_t(value);
    }
    // A block of BLOCK_BYTES that is kept for the next ones.
    BufferItem() : bytes(new (std::nothrow) uint8_t[BLOCK_BYTES]), length(0), kept(true) {}
    ~BufferItem() override {
        if (bytes != &one) delete[] bytes;
    }
    bool Marker() const { return value > 0xFF; }

    uint8_t* bytes;
    uint32_t length;
    uint32_t read = 0;
    uint32_t value = 0;
    uint8_t one = 0;
    bool kept = false;
};

ANSITerm::ANSIRmanReceiver::ANSIRmanReceiver(oslStatus* status, ANSITerm* s) : session(s) {
    oslStatus st = OSL_OK;
    lock = oslMutex::Create(&st);
    if (st == OSL_OK) ready = oslBinarySemaphore::Create(&st);
    if (st == OSL_OK && (lock == nullptr || ready == nullptr)) st = OSL_NO_MEMORY;
    *status = st;
}

ANSITerm::ANSIRmanReceiver::~ANSIRmanReceiver() {
    for (oslList* list : {&items, &spares, &taken})
        while (oslListItem* item = list->First()) {
            list->Remove(item);
            delete item;
        }
    delete nextBlock;
    delete givenOut;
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
    // A spare block for the next one, while the lock is held anyway.
    if (!atHead && nextBlock == nullptr && spareCount > 0) {
        nextBlock = static_cast<BufferItem*>(spares.Head());
        spares.Remove(nextBlock);
        --spareCount;
    }
    oslStatus st = OSL_OK;
    // The reader is only waiting when it found the queue empty. Host data
    // of a poll wakes it when the poll ends; a value the session puts in
    // wakes it at once.
    if (wasEmpty && polling && !atHead) {
        wakeOwed = true;
    } else if (wasEmpty && ready->Signal() != OSL_OK) {
        session->Log("ToSession", "%s", "Failed to signal semaphore");
        st = OSL_ERROR;
    }
    lock->Unlock();
    return st;
}

void ANSITerm::ANSIRmanReceiver::PollBegins() {
    if (lock->Lock() != OSL_OK) return;
    polling = true;
    lock->Unlock();
}

void ANSITerm::ANSIRmanReceiver::PollEnds() {
    if (lock->Lock() != OSL_OK) return;
    polling = false;
    if (wakeOwed && ready->Signal() != OSL_OK) session->Log("ToSession", "%s", "Failed to signal semaphore");
    wakeOwed = false;
    lock->Unlock();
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
        if (length > 0 && length <= BLOCK_BYTES) {
            // A kept block: a spare one, or a new one.
            BufferItem* block = nextBlock;
            nextBlock = nullptr;
            if (block == nullptr) block = new (std::nothrow) BufferItem();
            if (block != nullptr && block->bytes != nullptr) {
                delete givenOut; // given out and never handed back
                givenOut = block;
                return block->bytes;
            }
            delete block;
        }
        uint8_t* b = new (std::nothrow) uint8_t[length ? length : 1];
        if (b == nullptr) session->Log("ToSession", "%s", "Could not allocate memory for buffer");
        return b;
    }
    // The buffer is one this receiver gave out: the block is queued as it
    // is, not copied. An empty block still carries one value, a 0.
    const bool kept = givenOut != nullptr && buffer == givenOut->bytes;
    BufferItem* item = nullptr;
    if (kept && length > 0) {
        item = givenOut;
        givenOut = nullptr;
        item->length = std::min(length, uint32_t(BLOCK_BYTES));
        item->read = 0;
    } else {
        item = length > 0 ? new (std::nothrow) BufferItem(buffer, length)
                          : new (std::nothrow) BufferItem(uint32_t(0));
        if (item == nullptr) {
            session->Log("ToSession", "%s", "Could not allocate memory for item");
            if (!kept) delete[] buffer;
            return nullptr;
        }
        if (length == 0 && !kept) delete[] buffer;
    }
    Queue(item, false);
    return nullptr;
}

uint32_t ANSITerm::ANSIRmanReceiver::Take(uint8_t* out, uint32_t room, uint32_t* marker,
                                          int32_t waitMs) {
    *marker = NO_MARKER;
    if (lock->Lock() != OSL_OK) {
        session->Log("GetNextChar", "%s", "Failed to enter mutex (1)");
        session->KillAllThreads();
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (items.IsEmpty()) {
        lock->Unlock();
        oslStatus st;
        if (waitMs < 0) {
            st = ready->Wait();
        } else {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            st = left.count() > 0 ? ready->WaitFor(uint32_t(left.count())) : OSL_TIMED_OUT;
        }
        if (st != OSL_OK && st != OSL_TIMED_OUT) {
            session->Log("GetNextChar", "%s", "Failed to wait on semaphore");
            session->KillAllThreads();
            return 0;
        }
        if (lock->Lock() != OSL_OK) {
            session->Log("GetNextChar", "%s", "Failed to enter mutex (2)");
            session->KillAllThreads();
            return 0;
        }
        if (st == OSL_TIMED_OUT && items.IsEmpty()) {
            lock->Unlock();
            return 0;
        }
    }
    // The blocks the last take copied go back for the next ones now.
    while (oslListItem* item = taken.First()) {
        taken.Remove(item);
        Done(static_cast<BufferItem*>(item));
    }
    // Whole blocks are taken off the queue under the lock and copied after
    // it, so that the radio manager's thread seldom finds the lock held (and
    // the host thread then seldom has to wake it); a block the room cannot
    // hold whole is copied in part at once.
    uint32_t n = 0;
    while (n < room && !items.IsEmpty()) {
        BufferItem* item = static_cast<BufferItem*>(items.Head());
        if (item->Marker()) {
            // A marker comes alone, after the bytes ahead of it.
            if (n > 0) break;
            *marker = item->value;
            items.Remove(item);
            Done(item);
            --queued;
            break;
        }
        const uint32_t left = item->length - item->read;
        if (left <= room - n) {
            items.Remove(item);
            taken.Append(item);
            n += left;
            continue;
        }
        std::memcpy(out + n, item->bytes + item->read, room - n);
        item->read += room - n;
        n = room;
    }
    queued -= n;
    lock->Unlock();
    uint32_t at = 0;
    for (oslListItem* i = taken.First(); i != nullptr; i = taken.Next()) {
        const BufferItem* item = static_cast<const BufferItem*>(i);
        std::memcpy(out + at, item->bytes + item->read, item->length - item->read);
        at += item->length - item->read;
    }
    return n;
}

void ANSITerm::ANSIRmanReceiver::Done(BufferItem* item) {
    if (item->kept && spareCount < SPARES) {
        spares.Append(item);
        ++spareCount;
        return;
    }
    delete item;
}

oslStatus ANSITerm::ANSIRmanReceiver::InjectChar(uint32_t value) {
    BufferItem* item = new (std::nothrow) BufferItem(value);
    if (item == nullptr) {
        session->Log("InjectChar", "%s", "Could not allocate memory for item");
        return OSL_NO_MEMORY;
    }
    return Queue(item, true);
}
