/*
 * Carries keys and events from writers to readers through a ring of 16-bit entries, guarded by a
 * mutex and paired with a semaphore that readers wait on before locking. A key takes one entry; an
 * event takes seven, its code and three 32-bit values in halves. Bulk data stays outside the ring:
 * a copy sits in a table slot and the event carries only its handle, which the take resolves into
 * the queue's current data. That data lasts until the next event is taken or it is dropped. Soft
 * key labels hang on a separate list under the same mutex.
 */
#include "win/InputQueue.h"

#include "lib/Buffer.h"
#include "osl/oslLock.h"
#include "text/mapping.h"
#include "text/unistring.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"
#include "win/winServices.h"
#include "win/winStatus.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Every screen's queue, and the new queue of each screen being made again
// beside its old one.
static_assert(OSL_NUMBERED_SLOTS >= 2 * SCRREG_SLOTS, "numbered locks for every screen's queue");

namespace {

// Resetting the whole slot also clears its bytes pointer, which is what marks it free for the next
// post.
void FreeSlot(InputData* slot) {
    std::free(slot->bytes);
    *slot = InputData{};
}

// The table slot of a handle, or none for a stale or made-up one.
InputData* FindHandle(InputQueue* q, uint32_t handle) {
    // The low byte holds the slot number plus one, the upper 24 bits a serial: serial 5 in slot 2
    // gives 0x503. A low byte of 0 wraps to 0xFFFFFFFF here and fails the range check below.
    const uint32_t index = (handle & 0xFF) - 1;
    if (index >= uint32_t(INQ_DATA_SLOTS)) return nullptr;
    InputData* slot = &q->table[index];
    // A reused slot carries a new serial, so comparing the whole handle keeps an old event from
    // reaching newer data.
    return slot->bytes != nullptr && slot->handle == handle ? slot : nullptr;
}

// Writes the entry at the write index (room checked by the caller).
void Write(InputQueue* q, uint16_t entry) {
    q->ring[q->writeIndex] = entry;
    // The cast wraps the index from 255 back to 0.
    q->writeIndex = uint8_t(q->writeIndex + 1);
}

// A parameter event's data: the copy that the handle names becomes the
// data of the event last taken.
void TakeData(InputQueue* q, uint32_t handle) {
    InputData* slot = FindHandle(q, handle);
    if (slot == nullptr) return; // nothing to read: data stays none
    // The slot keeps ownership of the bytes; data only borrows them until inq_DropData frees the
    // slot.
    q->dataSlot = int(slot - q->table);
    q->data = slot->bytes;
    q->dataLength = slot->length;
    q->dataCharset = uint16_t(slot->header);
}

// Joins the i-th value from its two entries, low half first, as inq_PutEvent wrote them: 0x5678
// then 0x1234 gives 0x12345678.
uint32_t Param32(const uint16_t* params, int i) {
    return uint32_t(params[2 * i]) | uint32_t(params[2 * i + 1]) << 16;
}

} // namespace

// Keeps only the callback and releases nothing, so a queue in use must go through inq_Free first.
// The -1 values tell inq_Free and inq_DropData that there is nothing to delete.
void inq_Clear(InputQueue* queue) {
    InputCallback callback = queue->callback;
    *queue = InputQueue{};
    queue->callback = callback;
    queue->semaphore = -1;
    queue->mutex = -1;
    queue->dataSlot = -1;
}

oslStatus inq_Init(InputQueue* queue) {
    if (queue == nullptr) return OSL_BAD_PARAMETER;
    inq_Clear(queue);
    int sem = -1;
    oslStatus status = osl_SemCreate(0, &sem);
    if (status != OSL_OK) return status;
    int mutex = -1;
    status = osl_MutexCreate(&mutex);
    if (status != OSL_OK) {
        osl_SemDelete(sem);
        return status;
    }
    // Stored only once both exist, so a failed start leaves -1 in each and inq_Free has no lock to
    // delete.
    queue->semaphore = sem;
    queue->mutex = mutex;
    return OSL_OK;
}

// Takes no lock, since it deletes the mutex itself: no other thread may still be using the queue.
// A second call finds everything already reset.
void inq_Free(InputQueue* queue) {
    if (queue == nullptr) return;
    if (queue->semaphore >= 0) osl_SemDelete(queue->semaphore);
    if (queue->mutex >= 0) osl_MutexDelete(queue->mutex);
    queue->semaphore = -1;
    queue->mutex = -1;
    while (SoftKeyLabel* label = queue->labels) {
        queue->labels = label->next;
        delete label;
    }
    for (InputData& slot : queue->table)
        FreeSlot(&slot);
    queue->data = nullptr;
    queue->dataLength = 0;
    queue->dataSlot = -1;
}

void inq_IdWords(const char id[4], uint16_t words[2]) {
    // The low byte comes first: 'A','B' becomes 0x4241. The uint8_t casts stop a character above
    // 0x7F from sign-extending over its neighbour.
    for (int i = 0; i < 2; ++i)
        words[i] = uint16_t(uint8_t(id[2 * i]) | uint8_t(id[2 * i + 1]) << 8);
}

void inq_WordsId(const uint16_t words[2], char id[4]) {
    for (int i = 0; i < 2; ++i) {
        id[2 * i] = char(words[i] & 0xFF);
        id[2 * i + 1] = char(words[i] >> 8);
    }
}

oslStatus inq_Lock(InputQueue* queue) {
    return osl_MutexLock(queue->mutex);
}
void inq_Unlock(InputQueue* queue) {
    osl_MutexUnlock(queue->mutex);
}
oslStatus inq_WaitOne(InputQueue* queue) {
    return osl_SemWait(queue->semaphore);
}

oslStatus inq_Signal(InputQueue* queue, int n) {
    for (int i = 0; i < n; ++i) {
        oslStatus status = osl_SemSignal(queue->semaphore);
        if (status != OSL_OK) return status;
    }
    return OSL_OK;
}

// Neither locks nor signals: the caller holds the mutex across the room check and the write, and
// signals the entry afterwards.
bool inq_PutKey(InputQueue* queue, uint16_t key) {
    if (inq_Room(queue) < 1) return false;
    Write(queue, key);
    return true;
}

// Call with the mutex held and one semaphore count already consumed for the first entry; the loop
// below consumes the counts of an event's other six. A plain key returns early and leaves the last
// event's parameters and data in place.
uint16_t inq_Take(InputQueue* q) {
    if (q->readIndex == q->writeIndex) return INQ_EMPTY;
    const uint16_t entry = q->ring[q->readIndex];
    q->readIndex = uint8_t(q->readIndex + 1);
    if (!key_IsEvent(entry)) return entry;
    inq_DropData(q);
    // An event's seven entries went in whole and were signalled before the
    // writer let the mutex go, so each wait returns at once; a word that is
    // missing is never waited for under the mutex.
    for (uint16_t& word : q->params) {
        word = 0;
        if (q->readIndex == q->writeIndex) continue;
        inq_WaitOne(q);
        word = q->ring[q->readIndex];
        q->readIndex = uint8_t(q->readIndex + 1);
    }
    // KEY_DATA carries header, length and handle, so the handle is the third value; KEY_DATA_REF
    // has it first.
    if (entry == KEY_DATA) TakeData(q, Param32(q->params, 2));
    if (entry == KEY_DATA_REF) TakeData(q, Param32(q->params, 0));
    return entry;
}

uint16_t inq_Get(InputQueue* queue) {
    // Waiting comes before locking: a reader sleeping with the mutex held would keep writers from
    // ever adding an entry.
    if (inq_WaitOne(queue) != OSL_OK) return INQ_EMPTY;
    if (inq_Lock(queue) != OSL_OK) return INQ_EMPTY;
    const uint16_t entry = inq_Take(queue);
    inq_Unlock(queue);
    return entry;
}

oslStatus inq_PutEvent(InputQueue* queue, uint16_t code, uint32_t first, uint32_t second,
                       uint32_t third) {
    oslStatus status = inq_Lock(queue);
    if (status != OSL_OK) return status;
    // Room for the whole event is checked before the first write, so a full ring never holds part
    // of one.
    if (inq_Room(queue) < INQ_EVENT_ENTRIES) {
        inq_Unlock(queue);
        return OSL_OUT_OF_SPACE;
    }
    Write(queue, code);
    for (uint32_t value : {first, second, third}) {
        Write(queue, uint16_t(value));
        Write(queue, uint16_t(value >> 16));
    }
    status = inq_Signal(queue, INQ_EVENT_ENTRIES);
    inq_Unlock(queue);
    return status;
}

oslStatus inq_PostEvent(InputQueue* queue, uint16_t code, int32_t first, int32_t second) {
    return inq_PutEvent(queue, code, uint32_t(first), uint32_t(second), 0);
}

// Takes ownership of copy, which must come from malloc: on each failure path it is freed here,
// otherwise the slot holds it until the data is dropped.
oslStatus inq_PostData(InputQueue* queue, uint32_t header, uint8_t* copy, uint16_t length) {
    oslStatus status = inq_Lock(queue);
    if (status != OSL_OK) {
        std::free(copy);
        return status;
    }
    InputData* slot = nullptr;
    for (InputData& s : queue->table)
        if (s.bytes == nullptr) {
            slot = &s;
            break;
        }
    if (slot == nullptr || inq_Room(queue) < INQ_EVENT_ENTRIES) {
        inq_Unlock(queue);
        std::free(copy);
        return OSL_OUT_OF_SPACE;
    }
    // The serial is kept to 24 bits so that the shift by 8 below fits in 32.
    queue->dataSerial = (queue->dataSerial + 1) & 0xFFFFFF;
    slot->bytes = copy;
    slot->length = length;
    slot->header = header;
    slot->handle = queue->dataSerial << 8 | uint32_t(slot - queue->table + 1);
    // Re-entrant: the event goes in under the same hold, so no reader sees
    // the slot filled without its event.
    status = inq_PutEvent(queue, KEY_DATA, header, length, slot->handle);
    if (status != OSL_OK) FreeSlot(slot);
    inq_Unlock(queue);
    return status;
}

// Frees the bytes that data points to, so pointers taken from it earlier must not be used
// afterwards.
void inq_DropData(InputQueue* q) {
    if (q->dataSlot >= 0) FreeSlot(&q->table[q->dataSlot]);
    q->dataSlot = -1;
    q->data = nullptr;
    q->dataLength = 0;
    q->dataCharset = 0;
}

int inq_DataText(InputQueue* q, Buffer* text) {
    if (text == nullptr) return WIN_BAD_ARGUMENT;
    buf_SetLength(text, 0);
    // Counted in bytes, allowing one two-byte UCS-2 unit for each source byte.
    const size_t room = 2 * size_t(q->dataLength);
    if (!buf_Reserve(text, room)) return WIN_NO_MEMORY;
    if (q->data == nullptr || q->dataLength == 0) return WIN_OK;
    // Consuming advances this copy of the reference only: the data stays for
    // another reading. A buffer length is 16 bits, so long data goes in
    // parts.
    CsBuffer source{q->dataCharset, q->dataLength, q->dataLength, q->data};
    size_t produced = 0;
    int result;
    for (;;) {
        // The cap is even so that no unit is split between parts. With 40000 source bytes room is
        // 80000: a first part takes up to 65534 bytes and the next is offered what remains.
        const size_t left = room - produced;
        CsBuffer target{CS_ID_UCS2, uint16_t(left > 0xFFFE ? 0xFFFE : left), 0,
                        text->data + produced};
        result = cs_convert(&source, &target, CS_MODE_CONSUME);
        produced += target.length;
        // Goes on only when the target ran full with source left; a pass that produced nothing
        // also ends the loop, or it could spin forever.
        if (result != CS_NO_MEMORY || source.length == 0 || target.length == 0) break;
    }
    // A failed conversion leaves the text empty rather than partly filled.
    buf_SetLength(text, result == CS_OK ? produced : 0);
    return result;
}

void inq_LastParams(const InputQueue* q, int32_t* first, int32_t* second) {
    if (first) *first = int32_t(Param32(q->params, 0));
    if (second) *second = q->params[2];
}

void inq_DataBeep() {
    win_PlaySound(WIN_SOUND_SCAN_ACCEPT);
}

oslStatus inq_AddLabel(InputQueue* queue, uint16_t key, const char16_t* label) {
    SoftKeyLabel* item = new (std::nothrow) SoftKeyLabel{};
    if (item == nullptr) return OSL_NO_MEMORY;
    item->key = key;
    // Stops one cell short, so the zeroed last cell ends a label that was cut. A null label is
    // stored as empty.
    for (int i = 0; i < INQ_LABEL_CELLS - 1 && label && label[i]; ++i)
        item->label[i] = label[i];
    oslStatus status = inq_Lock(queue);
    if (status != OSL_OK) {
        delete item;
        return status;
    }
    // New labels go in front, so a second label for the same key hides the older one until
    // inq_RemoveLabel takes it off.
    item->next = queue->labels;
    queue->labels = item;
    inq_Unlock(queue);
    return OSL_OK;
}

oslStatus inq_RemoveLabel(InputQueue* queue, uint16_t key) {
    oslStatus status = inq_Lock(queue);
    if (status != OSL_OK) return status;
    SoftKeyLabel* found = nullptr;
    // Walking the links rather than the items lets the head be unlinked the same way as any other
    // item.
    for (SoftKeyLabel** link = &queue->labels; *link; link = &(*link)->next)
        if ((*link)->key == key) {
            found = *link;
            *link = found->next;
            break;
        }
    inq_Unlock(queue);
    delete found;
    return found ? OSL_OK : OSL_NOT_FOUND;
}

bool inq_FindLabel(InputQueue* queue, uint16_t key, char16_t label[INQ_LABEL_CELLS]) {
    label[0] = 0;
    if (inq_Lock(queue) != OSL_OK) return false;
    bool found = false;
    for (const SoftKeyLabel* item = queue->labels; item && !found; item = item->next)
        if (item->key == key) {
            // Copied out under the mutex, because another thread may delete the item once it is
            // released.
            std::memcpy(label, item->label, sizeof item->label);
            found = true;
        }
    inq_Unlock(queue);
    return found;
}
