/*
 * Carries messages from posting threads to one task thread and runs them there. Post appends under
 * the lock and then raises the semaphore, so a count stands for a queued item; a successful wait
 * uses up one count and TakeAndDispatch removes the head. Start clears the stop flag and launches
 * the thread, Main loops on the queue, and End posts a shutdown message, whose handler ends that
 * loop, and then joins.
 */
#include "osl/oslMessage.h"

#include <new>

oslReceiver::oslReceiver(oslStatus* status) {
    oslStatus st = OSL_OK;
    ready = oslCountingSemaphore::Create(&st, 0);
    if (st == OSL_OK) lock = oslMutex::Create(&st);
    if (status) *status = st;
}

oslReceiver::~oslReceiver() {
    delete lock;
    delete ready;
    // `messages` deletes the queued items, and each item its message.
}

oslStatus oslReceiver::Post(oslMessage* message) {
    if (lock == nullptr || ready == nullptr) return OSL_SERVICE_UNAVAILABLE;
    if (message == nullptr) return OSL_BAD_PARAMETER;
    oslStatus st = lock->Lock();
    if (st != OSL_OK) return st;
    MsgItem* item = new (std::nothrow) MsgItem(message);
    if (item == nullptr) {
        st = OSL_NO_MEMORY;
    } else {
        messages.Append(item);
        ++pendingCount;
        st = ready->Signal();
        if (st != OSL_OK) {
            // Undo the append so the list matches the semaphore; Take empties the item first, or
            // deleting it would also delete the message the caller still owns.
            messages.Remove(item);
            --pendingCount;
            item->Take();
            delete item;
        }
    }
    lock->Unlock();
    return st;
}

oslStatus oslReceiver::TakeAndDispatch() {
    oslStatus st = lock->Lock();
    if (st != OSL_OK) {
        // The wait already used up a count, so give it back for the item still queued.
        ready->Signal();
        return st;
    }
    MsgItem* item = static_cast<MsgItem*>(messages.First());
    oslMessage* message = nullptr;
    if (item != nullptr) {
        messages.Remove(item);
        --pendingCount;
        message = item->Take();
        delete item;
    }
    lock->Unlock();
    if (message == nullptr) return OSL_ERROR;
    return message->Dispatch();
}

oslStatus oslReceiver::WaitAndDispatch() {
    if (lock == nullptr || ready == nullptr) return OSL_SERVICE_UNAVAILABLE;
    oslStatus st = ready->Wait();
    if (st != OSL_OK) return st;
    return TakeAndDispatch();
}

oslStatus oslReceiver::WaitAndDispatchFor(uint32_t ms) {
    if (lock == nullptr || ready == nullptr) return OSL_SERVICE_UNAVAILABLE;
    oslStatus st = ready->WaitFor(ms);
    if (st != OSL_OK) return st;
    return TakeAndDispatch();
}

oslTask::oslTask(oslStatus* status, int priority, const char* name)
    : oslThread(priority, 0, name), oslReceiver(status) {
    // The oslReceiver base has already written status; its error is kept, and a missing thread
    // control replaces only OSL_OK.
    if (status && *status == OSL_OK && control == nullptr) *status = OSL_NO_MEMORY;
}

oslStatus oslTask::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Cleared before the thread starts, since the flag begins true and Main would leave its loop
    // at once.
    stopped = false;
    return control->StartThread(this);
}

oslStatus oslTask::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    ReleaseResources();
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (m == nullptr) return OSL_NO_MEMORY;
    // The queue is first in, first out, so messages posted earlier are handled before the
    // shutdown.
    oslStatus st = m->Send(this);
    if (st != OSL_OK) {
        delete m;
        return st;
    }
    return control->JoinThread();
}

int oslTask::Main() {
    BeforeLoop();
    while (!stopped) WaitAndDispatch();
    AfterLoop();
    return 0;
}

oslStatus oslTask::Handle(ShutdownMsg* m) {
    stopped = true;
    delete m;
    return OSL_OK;
}
