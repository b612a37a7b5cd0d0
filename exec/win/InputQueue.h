// The data of a screen's input queue and its soft-key labels, and the
// queue-level operations behind the task calls of win/input.h.
//
// The queue lives inside the screen record: makescreen makes it
// (inq_Init) and scr_Destroy frees it (inq_Free). The presentation manager
// and other tasks put keys and events into the ring; the screen's task
// takes them out. The ring, the indexes, the data table and the labels are
// guarded by the queue's numbered mutex; its numbered counting semaphore
// counts the entries (every entry written is signalled once).
//
// A writer that reaches a screen through the registry takes the screen's
// lock first (scrreg_FindLocked, scrreg_ForegroundLocked), then the queue
// mutex, so the queue cannot be freed or replaced under it; nobody waits
// on the semaphore while holding the screen's lock.
//
// Room: the ring holds 255 entries (equal indexes mean empty). A key is
// one entry, an event seven; an item that does not fit whole is refused and
// nothing unread is overwritten.
//
// Data events: a posted copy goes into the queue's data table and the event
// carries its handle (a slot number and a serial), never a pointer, so a
// stale or made-up handle finds nothing. Taking the event makes the copy
// the data of the event last taken; it is freed when the next event with
// parameters is taken, and everything still in the table goes with the
// queue.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

// Returned when the queue is empty.
constexpr uint16_t INQ_EMPTY = 0xE080;

constexpr int INQ_RING_SIZE = 256;
constexpr int INQ_ROOM = INQ_RING_SIZE - 1;
constexpr int INQ_EVENT_ENTRIES = 7; // the code and six parameter words
constexpr int INQ_LABEL_CELLS = 10;  // 9 characters and a terminating 0
// Every data event the ring can hold, and the one last taken.
constexpr int INQ_DATA_SLOTS = INQ_ROOM / INQ_EVENT_ENTRIES + 1;

struct SoftKeyLabel {
    SoftKeyLabel* next;
    uint16_t key;
    char16_t label[INQ_LABEL_CELLS];
};

typedef void (*InputCallback)();

// A copy posted with a data event; free when bytes is none.
struct InputData {
    uint8_t* bytes;
    uint16_t length;
    uint32_t header; // low word: the character set of the bytes
    uint32_t handle;
};

struct InputQueue {
    InputCallback callback; // stored with the view request; never called here
    uint8_t writeIndex;     // empty when equal to readIndex
    uint8_t readIndex;
    uint16_t ring[INQ_RING_SIZE];
    uint8_t* data;        // the data of the event last taken (in the table), or none
    uint16_t dataLength;  // its length in bytes
    uint16_t params[6];   // parameter words of the event last taken
    SoftKeyLabel* labels; // newest first
    int semaphore;        // numbered counting semaphore, -1 when none
    int mutex;            // numbered mutex, -1 when none

    InputData table[INQ_DATA_SLOTS];
    int dataSlot;         // the table slot of data, -1 when none
    uint16_t dataCharset; // the character set of data
    uint32_t dataSerial;  // grows with every copy posted

    bool secretInput; // the owner takes a password: key traces show '*'
};

// Empties the queue (keeping the callback) and makes its semaphore (count
// 0) and mutex. On failure nothing is left made: 2 out of memory, or the
// OS layer's status.
oslStatus inq_Init(InputQueue* queue);
// Deletes the semaphore and the mutex and frees the labels and every data
// copy.
void inq_Free(InputQueue* queue);
// Forgets everything the queue holds without freeing it (a copy of the
// record owns it), keeping the callback: no semaphore, mutex, labels or
// data.
void inq_Clear(InputQueue* queue);
// True when entries wait. Other threads than the reader hold the mutex.
inline bool inq_Pending(const InputQueue* queue) {
    return queue->readIndex != queue->writeIndex;
}
// Free entries of the ring (the mutex held).
inline int inq_Room(const InputQueue* queue) {
    return INQ_ROOM - uint8_t(queue->writeIndex - queue->readIndex);
}

// The two words that name a screen after KEY_REDIRECT: the first character
// in the low byte of the first word.
void inq_IdWords(const char id[4], uint16_t words[2]);
void inq_WordsId(const uint16_t words[2], char id[4]);

// --- Ring (the mutex held unless stated) --------------------------------

oslStatus inq_Lock(InputQueue* queue);
void inq_Unlock(InputQueue* queue);
// One semaphore wait (the mutex not held).
oslStatus inq_WaitOne(InputQueue* queue);
// n signals: 0, or the first failure.
oslStatus inq_Signal(InputQueue* queue, int n);
// Writes one key: false (nothing written) when the ring is full.
bool inq_PutKey(InputQueue* queue, uint16_t key);
// Takes one item after one semaphore wait: the key or event code, or
// INQ_EMPTY. An event's six words go to params (one more wait each); a
// data event's copy becomes the data of the event last taken.
uint16_t inq_Take(InputQueue* queue);
// Waits once, then takes one item under the mutex (the reader's call).
uint16_t inq_Get(InputQueue* queue);

// --- Events (each takes the mutex itself) -------------------------------

// Writes code and the words of first, second, third and signals seven
// times: 0; 7 when the ring has no room for all seven (nothing written);
// else the mutex's or the semaphore's status.
oslStatus inq_PutEvent(InputQueue* queue, uint16_t code, uint32_t first, uint32_t second,
                       uint32_t third);
// inq_PutEvent(code, first, second, 0).
oslStatus inq_PostEvent(InputQueue* queue, uint16_t code, int32_t first, int32_t second);
// Takes over the copy (malloc'd, length bytes) into the data table and
// queues KEY_DATA with (header, length, handle). 0; 7 without room in the
// ring or the table; the copy is freed on every failure.
oslStatus inq_PostData(InputQueue* queue, uint32_t header, uint8_t* copy, uint16_t length);
// The reader's data of the event last taken as UCS-2 (see eventdatatext).
int inq_DataText(InputQueue* queue, struct Buffer* text);
// Forgets the data of the event last taken (freed).
void inq_DropData(InputQueue* queue);
// Column and row of the event last taken.
void inq_LastParams(const InputQueue* queue, int32_t* first, int32_t* second);
// Sound 3 (scan accepted).
void inq_DataBeep();

// --- Labels (each takes the mutex itself) -------------------------------

// 0, 2 out of memory.
oslStatus inq_AddLabel(InputQueue* queue, uint16_t key, const char16_t* label);
// 0, 4 when the key has no label.
oslStatus inq_RemoveLabel(InputQueue* queue, uint16_t key);
// Copies the newest label of the key: true, or false with label emptied.
bool inq_FindLabel(InputQueue* queue, uint16_t key, char16_t label[INQ_LABEL_CELLS]);
