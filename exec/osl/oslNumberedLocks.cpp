// The numbered lock tables: process-wide, created on first use.
#include "osl/oslLock.h"

#include <mutex>

namespace {

struct Tables {
    oslMutex* master = nullptr;
    oslMutex* mutexes[OSL_NUMBERED_SLOTS] = {};
    oslCountingSemaphore* semaphores[OSL_NUMBERED_SLOTS] = {};
};

Tables tables;
std::mutex initGuard; // only makes the first initialisation race-free

// Puts a new object into the lowest free slot. The master mutex covers both search and store, so
// two callers cannot choose the same slot. With slots 0 and 1 taken and 2 free, index receives 2;
// if osl_SyncInit fails, index is not written.
template <class T, class Make>
oslStatus CreateInSlot(T* (&slots)[OSL_NUMBERED_SLOTS], int* index, Make make) {
    oslStatus status = osl_SyncInit();
    if (status != OSL_OK) return status;
    tables.master->Lock();
    int i = 0;
    while (i < OSL_NUMBERED_SLOTS && slots[i] != nullptr) ++i;
    // Written before the outcome is known: for a full table the caller gets OSL_NUMBERED_SLOTS,
    // which SlotObject and DeleteSlot refuse as out of range.
    if (index) *index = i;
    if (i == OSL_NUMBERED_SLOTS) {
        status = OSL_REACHED_LIMIT;
    } else {
        T* object = make(&status);
        // The slot is filled only when make gives both OSL_OK and an object; otherwise it stays
        // free for the next call.
        if (status == OSL_OK && object != nullptr)
            slots[i] = object;
        else
            delete object;
        if (status == OSL_OK && object == nullptr) status = OSL_NO_MEMORY;
    }
    tables.master->Unlock();
    return status;
}

// A null master means osl_SyncInit has not succeeded, so there is no mutex to take. Deleting an
// empty slot gives OSL_OK, as delete does nothing on null.
template <class T> oslStatus DeleteSlot(T* (&slots)[OSL_NUMBERED_SLOTS], int i) {
    if (tables.master == nullptr || i < 0 || i >= OSL_NUMBERED_SLOTS) return OSL_BAD_PARAMETER;
    tables.master->Lock();
    delete slots[i];
    // Null marks the slot free, so CreateInSlot can give the same index out again.
    slots[i] = nullptr;
    tables.master->Unlock();
    return OSL_OK;
}

// Lock, unlock, wait and signal go to the slot directly; a slot that was
// never made is refused rather than dereferenced.
template <class T> T* SlotObject(T* (&slots)[OSL_NUMBERED_SLOTS], int i) {
    if (i < 0 || i >= OSL_NUMBERED_SLOTS) return nullptr;
    return slots[i];
}

} // namespace

oslStatus osl_SyncInit() {
    std::lock_guard<std::mutex> g(initGuard);
    // A non-null master is the mark of finished set-up; after a failure it stays null, so the next
    // call tries again.
    if (tables.master != nullptr) return OSL_OK;
    oslStatus status = OSL_OK;
    oslMutex* m = oslMutex::Create(&status);
    if (status != OSL_OK || m == nullptr) {
        delete m;
        return status != OSL_OK ? status : OSL_NO_MEMORY;
    }
    for (int i = 0; i < OSL_NUMBERED_SLOTS; ++i) {
        tables.mutexes[i] = nullptr;
        tables.semaphores[i] = nullptr;
    }
    // Set last, once the slots are cleared, because it declares the tables ready.
    tables.master = m;
    return OSL_OK;
}

oslStatus osl_MutexCreate(int* index) {
    return CreateInSlot(tables.mutexes, index, [](oslStatus* st) { return oslMutex::Create(st); });
}

oslStatus osl_MutexDelete(int i) { return DeleteSlot(tables.mutexes, i); }

oslStatus osl_MutexLock(int i) {
    oslMutex* m = SlotObject(tables.mutexes, i);
    return m ? m->Lock() : OSL_BAD_PARAMETER;
}

oslStatus osl_MutexUnlock(int i) {
    oslMutex* m = SlotObject(tables.mutexes, i);
    return m ? m->Unlock() : OSL_BAD_PARAMETER;
}

oslStatus osl_SemCreate(uint32_t initialCount, int* index) {
    // The lambda carries initialCount, since CreateInSlot passes make nothing but the status.
    return CreateInSlot(tables.semaphores, index, [initialCount](oslStatus* st) {
        return oslCountingSemaphore::Create(st, initialCount);
    });
}

oslStatus osl_SemDelete(int i) { return DeleteSlot(tables.semaphores, i); }

oslStatus osl_SemWait(int i) {
    oslCountingSemaphore* s = SlotObject(tables.semaphores, i);
    return s ? s->Wait() : OSL_BAD_PARAMETER;
}

oslStatus osl_SemSignal(int i) {
    oslCountingSemaphore* s = SlotObject(tables.semaphores, i);
    return s ? s->Signal() : OSL_BAD_PARAMETER;
}
