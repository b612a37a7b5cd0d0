// Messages, message queues and the task pattern.
//
// Tasks talk only by messages. A sender builds a message and calls its Send
// with a receiver; the receiver's Receive runs in the sender's thread and
// queues the message on the task's oslReceiver. The task's thread takes
// messages one at a time, first in first out, and Dispatch calls the
// receiver's Handle, which owns the message and deletes it.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslList.h"
#include "osl/oslLock.h"
#include "osl/oslThread.h"

#include <atomic>
#include <cstdint>

class oslMessage {
public:
    virtual ~oslMessage() = default;
    // Hands the message to its receiver's Handle, which then owns it.
    virtual oslStatus Dispatch() = 0;
};

// Base of an ordinary message class M: gives M a nested Receiver interface
// and the Send/Dispatch pair. `class KeyMsg : public oslMessageOf<KeyMsg>`.
template <class M> class oslMessageOf : public oslMessage {
public:
    class Receiver {
    public:
        virtual ~Receiver() = default;
        // Runs in the sender's thread; tasks only queue the message.
        virtual oslStatus Receive(M* message) = 0;
        // Runs in the receiving task's thread; owns and deletes the message.
        virtual oslStatus Handle(M* message) = 0;
    };

    // On 0 the message belongs to the receiver side; on any other status it
    // stays with the sender, which deletes it.
    oslStatus Send(Receiver* to) {
        receiver = to;
        if (to == nullptr) return OSL_BAD_PARAMETER;
        return to->Receive(static_cast<M*>(this));
    }

    oslStatus Dispatch() override {
        if (receiver == nullptr) {
            delete this; // nobody to own it
            return OSL_UNDELIVERABLE;
        }
        return receiver->Handle(static_cast<M*>(this));
    }

    Receiver* GetReceiver() const { return receiver; }

protected:
    Receiver* receiver = nullptr;
};

// A queued message; the item owns the message until it is taken.
class MsgItem : public oslListItem {
public:
    explicit MsgItem(oslMessage* m) : message(m) {}
    ~MsgItem() override { delete message; }
    oslMessage* Take() {
        oslMessage* m = message;
        message = nullptr;
        return m;
    }

private:
    oslMessage* message;
};

// A task's first-in first-out message queue.
class oslReceiver {
public:
    explicit oslReceiver(oslStatus* status);
    virtual ~oslReceiver();

    oslReceiver(const oslReceiver&) = delete;
    oslReceiver& operator=(const oslReceiver&) = delete;

    // Queues a message from any thread. On a non-zero status the message
    // is still the caller's.
    virtual oslStatus Receive(oslMessage* message) { return Post(message); }
    oslStatus Post(oslMessage* message);

    // Waits for a message, takes the oldest and dispatches it outside the
    // queue lock; returns the status of Dispatch or of the wait.
    oslStatus WaitAndDispatch();
    // As WaitAndDispatch, but gives up with 5 "Timed Out" after `ms`.
    oslStatus WaitAndDispatchFor(uint32_t ms);

    uint32_t PendingCount() const { return pendingCount.load(); }

private:
    oslStatus TakeAndDispatch();

    oslList messages;
    std::atomic<uint32_t> pendingCount{0};
    oslCountingSemaphore* ready = nullptr;
    oslMutex* lock = nullptr;
};

class ShutdownMsg : public oslMessageOf<ShutdownMsg> {};

// The task pattern: a thread that waits on its own queue until a
// ShutdownMsg sets `stopped`. Tasks add the receiver interfaces of the
// messages they accept and queue them with Post.
class oslTask : public oslThread, public oslReceiver, public ShutdownMsg::Receiver {
public:
    oslTask(oslStatus* status, int priority, const char* name);

    // 17 when the thread runs; otherwise starts it with its status.
    oslStatus Start() override;
    // 17 when the thread does not run; otherwise releases what the task
    // holds, sends itself a ShutdownMsg and joins the thread.
    oslStatus End() override;
    int Main() override;

    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(ShutdownMsg* m) override;

    bool IsStopped() const { return stopped.load(); }

protected:
    // Called by End before the shut-down message is sent.
    virtual void ReleaseResources() {}
    // Called on the task's thread before and after its loop.
    virtual void BeforeLoop() {}
    virtual void AfterLoop() {}

    std::atomic<bool> stopped{true};
};
