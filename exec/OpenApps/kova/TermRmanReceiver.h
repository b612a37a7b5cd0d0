// The receiver through which the radio manager hands a KOVA session its
// host traffic: a queue of events ('A' link re-opened, 'B' broadcast data,
// 'H' host data or a wake-up, 'R' the packet in flight acknowledged; other
// kinds are taken and ignored), filled on the radio manager's thread and
// emptied by the session's host thread. A wake-up is an 'H' event without
// data; the session's threads put one at the head of the queue whenever
// the host thread must look again at once.
#pragma once

#include "rman/RmanAPI.h"
#include "rman/RmanProtocol.h"
#include "osl/oslList.h"
#include "osl/oslLock.h"

#include <atomic>
#include <cstdint>

class TermRmanReceiver : public RmanAPI_Receiver {
public:
    class Msg : public oslListItem {
    public:
        Msg(char kind, uint8_t* data, uint32_t length) : kind(kind), data(data), length(length) {}
        ~Msg() override; // frees the data
        char kind;
        uint8_t* data; // malloc'd, owned; null for none
        uint32_t length;
    };

    // Status 2 when the mutex or the semaphore cannot be made.
    TermRmanReceiver(oslStatus* status, char letter);
    ~TermRmanReceiver() override;

    // With no data and kind 'H' or 'B': a buffer of `length` bytes for the
    // radio manager to fill (null when it cannot be had). Otherwise queues
    // the event; the data becomes the queue's. Always null then.
    uint8_t* ToSession(char kind, uint8_t* data, uint32_t length) override;
    // Waits for the next event and takes it; the item is the caller's.
    oslStatus GetNextMsg(Msg** item);
    // Puts an item ahead of everything queued (3 for none); the item is
    // the queue's on 0.
    oslStatus InjectMsg(Msg* item);
    // InjectMsg of a wake-up.
    oslStatus WakeUp();
    // False while the data queued and not yet taken reaches QUEUE_LIMIT
    // bytes: the radio manager then leaves the link unread, so that TCP
    // holds the host back instead of the queue growing without bound.
    bool CanTakeMore() override;
    // As much as one poll of a link may read, as the ANSI session's limit:
    // a host thread that keeps up never has a poll cut short by its queue.
    enum : uint32_t { QUEUE_LIMIT = RMAN_BYTES_PER_POLL };

private:
    oslList list;
    oslMutex* mutex = nullptr;
    oslCountingSemaphore* ready = nullptr;
    char prefix[4];
    std::atomic<uint32_t> queuedBytes{0};
};
