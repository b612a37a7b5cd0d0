// The data of a screen's input queue and its soft-key labels.
//
// The queue lives inside the screen record: makescreen makes it
// (inq_Init) and scr_Destroy frees it (inq_Free). The presentation manager
// and other tasks put keys and events into the ring; the screen's task
// takes them out. The ring and the indexes are guarded by the queue's
// numbered mutex; its numbered counting semaphore counts the entries.
//
// A writer that reaches a screen through the registry takes the screen's
// lock first (scrreg_FindLocked, scrreg_ForegroundLocked), then the queue
// mutex, so the queue cannot be freed or replaced under it; nobody waits
// on the semaphore while holding the screen's lock.
#pragma once

#include "osl/oslStatus.h"

#include <cstdint>

// Returned when the queue is empty.
constexpr uint16_t INQ_EMPTY = 0xE080;

struct SoftKeyLabel {
    SoftKeyLabel* next;
    uint16_t key;
    char16_t label[10]; // at most 9 characters and a terminating 0
};

typedef void (*InputCallback)();

struct InputQueue {
    InputCallback callback; // stored with the view request; never called here
    uint8_t writeIndex;     // empty when equal to readIndex
    uint8_t readIndex;
    uint16_t ring[256];
    uint8_t* data;        // the data of the event last taken
    uint16_t dataLength;  // its length in bytes
    bool dataOwned;       // data is the queue's copy (freed with the queue)
    uint16_t params[6];   // parameter words of the event last taken
    SoftKeyLabel* labels; // newest first
    int semaphore;        // numbered counting semaphore, -1 when none
    int mutex;            // numbered mutex, -1 when none
};

// Empties the queue (keeping the callback) and makes its semaphore (count
// 0) and mutex. On failure nothing is left made: 2 out of memory, or the
// OS layer's status.
oslStatus inq_Init(InputQueue* queue);
// Deletes the semaphore and the mutex and frees the labels and the data
// copy.
void inq_Free(InputQueue* queue);
// True when entries wait.
inline bool inq_Pending(const InputQueue* queue) {
    return queue->readIndex != queue->writeIndex;
}
