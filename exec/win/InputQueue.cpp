#include "win/InputQueue.h"

#include "osl/oslLock.h"

#include <cstdlib>

oslStatus inq_Init(InputQueue* queue) {
    if (queue == nullptr) return OSL_BAD_PARAMETER;
    InputCallback callback = queue->callback;
    *queue = InputQueue{};
    queue->callback = callback;
    queue->semaphore = -1;
    queue->mutex = -1;
    int sem = -1;
    oslStatus status = osl_SemCreate(0, &sem);
    if (status != OSL_OK) return status;
    int mutex = -1;
    status = osl_MutexCreate(&mutex);
    if (status != OSL_OK) {
        osl_SemDelete(sem);
        return status;
    }
    queue->semaphore = sem;
    queue->mutex = mutex;
    return OSL_OK;
}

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
    if (queue->dataOwned) std::free(queue->data);
    queue->data = nullptr;
    queue->dataLength = 0;
    queue->dataOwned = false;
}
