/*
 * Passes host events from the thread that calls ToSession to the one that waits in GetNextMsg. A
 * mutex guards the list, and a counting semaphore is signalled once for each item put in, so the
 * consumer sleeps while nothing is queued. An atomic byte count follows the list and lets
 * CanTakeMore answer without the lock.
 */
#include "OpenApps/kova/TermRmanReceiver.h"

#include "osl/oslLog.h"

#include <cstdio>
#include <cstdlib>
#include <new>

TermRmanReceiver::Msg::~Msg() {
    std::free(data);
}

TermRmanReceiver::TermRmanReceiver(oslStatus* status, char letter) {
    std::snprintf(prefix, sizeof prefix, "%c>", letter);
    oslStatus st = OSL_OK;
    mutex = oslMutex::Create(&st);
    if (mutex && st == OSL_OK) ready = oslCountingSemaphore::Create(&st, 0);
    if (mutex == nullptr || ready == nullptr || st != OSL_OK) st = OSL_NO_MEMORY;
    if (status) *status = st;
}

TermRmanReceiver::~TermRmanReceiver() {
    if (mutex) mutex->Lock();
    while (oslListItem* item = list.First()) {
        list.Remove(item);
        delete item;
    }
    if (mutex) mutex->Unlock();
    delete ready;
    delete mutex;
}

// Data arrives in two calls: the first, with null data and a length, only returns a malloc'd
// buffer, and the second brings it back filled to be queued. A null 'H' of length 0 skips the
// first branch and is queued as a wake-up.
uint8_t* TermRmanReceiver::ToSession(char kind, uint8_t* data, uint32_t length) {
    if (data == nullptr && (kind == 'H' || kind == 'B') && length > 0) {
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(length));
        if (buffer == nullptr) osl_Log("%sToSession(): Failed alloc buffer\n", prefix);
        return buffer;
    }
    Msg* item = new (std::nothrow) Msg(kind, data, data ? length : 0);
    if (item == nullptr) {
        osl_Log("%sToSession(): Failed alloc message\n", prefix);
        std::free(data);
        return nullptr;
    }
    if (mutex->Lock() != OSL_OK) {
        osl_Log("%sToSession(): Failed to enter mutex\n", prefix);
        delete item;
        return nullptr;
    }
    list.Append(item);
    queuedBytes += item->length;
    mutex->Unlock();
    if (ready->Signal() != OSL_OK) osl_Log("%sToSession(): Failed to signal semaphore\n", prefix);
    return nullptr;
}

oslStatus TermRmanReceiver::GetNextMsg(Msg** item) {
    *item = nullptr;
    oslStatus st = ready->Wait();
    if (st != OSL_OK) {
        osl_Log("%sGetNextMsg(): Failed to wait on semaphore\n", prefix);
        return st;
    }
    if ((st = mutex->Lock()) != OSL_OK) {
        osl_Log("%sGetNextMsg(): Failed to enter mutex\n", prefix);
        return st;
    }
    // A wake-up from the semaphore with an empty list gives OSL_NOT_FOUND and a null item.
    oslListItem* first = list.First();
    if (first) {
        list.Remove(first);
        queuedBytes -= static_cast<Msg*>(first)->length;
    }
    mutex->Unlock();
    *item = static_cast<Msg*>(first);
    return first ? OSL_OK : OSL_NOT_FOUND;
}

oslStatus TermRmanReceiver::InjectMsg(Msg* item) {
    if (item == nullptr) return OSL_BAD_PARAMETER;
    oslStatus st = mutex->Lock();
    if (st != OSL_OK) {
        osl_Log("%sInjectMsg(): Failed to enter mutex\n", prefix);
        return st;
    }
    list.Prepend(item);
    queuedBytes += item->length;
    mutex->Unlock();
    // A failed signal is only logged: the list already owns the item, and an error returned here
    // would make WakeUp delete it while it is still queued.
    if ((st = ready->Signal()) != OSL_OK) osl_Log("%sInjectMsg(): Failed to signal semaphore\n", prefix);
    return OSL_OK;
}

oslStatus TermRmanReceiver::WakeUp() {
    Msg* item = new (std::nothrow) Msg('H', nullptr, 0);
    if (item == nullptr) return OSL_NO_MEMORY;
    oslStatus st = InjectMsg(item);
    if (st != OSL_OK) delete item;
    return st;
}

bool TermRmanReceiver::CanTakeMore() {
    return queuedBytes.load() < QUEUE_LIMIT;
}
