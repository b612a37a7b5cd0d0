// The session interface of the radio manager.
//
// A terminal session holds one RmanAPI: it opens its host link by terminal
// number, sends messages of a type character through it and closes it.
// Everything the host sends comes back through the session's
// RmanAPI_Receiver, called on the radio manager's thread with the radio
// manager's mutex held, so a receiver only queues and signals and never
// calls back into the radio manager.
//
// Calling order: construct, Open, any number of Send, Close (a session may
// close and open again to reconnect).
#pragma once

#include "rman/RmanSettings.h"
#include "lib/oslStatus.h"

#include <cstdint>

class RmanTask;

// Flags byte of an Open.
enum : uint8_t {
    // After every Send the receiver gets an 'R' event (TCP direct only).
    OPT_ACK = 0x01,
    // Either bit lets broadcast messages ('B') from the host through.
    OPT_BROADCAST = 0x02,
    OPT_BROADCAST_ALT = 0x40,
};

// Type characters on the links and towards the receivers.
enum : char {
    RMAN_TYPE_HOST = 'H',      // host data
    RMAN_TYPE_RESET = 'A',     // the host resets the session
    RMAN_TYPE_BROADCAST = 'B', // broadcast data
    RMAN_TYPE_INIT = 'I',      // sent after each connection; delivered when the host sends it
    RMAN_TYPE_TEST = 'T',      // discarded
    RMAN_TYPE_TERMINAL = 'R',  // terminal data; towards a receiver, the acknowledgement
};

// The highest terminal number a session may open.
enum : uint16_t { RMAN_MAX_TERMNO = 1024 };

class RmanAPI_Receiver {
public:
    virtual ~RmanAPI_Receiver() = default;

    // The two-call rule. To hand over n bytes of a type the radio manager
    // first calls ToSession(type, nullptr, n): the receiver returns a buffer
    // of at least n bytes that it allocated, or null when it does not take
    // this type. The bytes are copied into it and ToSession(type, buffer, n)
    // is called; the buffer is the receiver's from then on, and the result
    // of this second call is not used. An event without data (the 'R'
    // acknowledgement) is one call with a null buffer and length 0.
    virtual uint8_t* ToSession(char type, uint8_t* buffer, uint32_t length) = 0;

    // Asked by the radio manager's poll, under its mutex, before it reads
    // the link: false while the session cannot take more host data, so
    // the link is left unread and the host is held back by its transport.
    virtual bool CanTakeMore() { return true; }

    // Around each poll of the link, on the radio manager's thread under its
    // mutex: what is delivered in between may wake the session's reader
    // once, when the poll ends, instead of block by block, so that a reader
    // faster than the link is not woken for every message.
    virtual void PollBegins() {}
    virtual void PollEnds() {}
};

class RmanAPI {
public:
    // Takes the radio manager (creating it on first use) and keeps the
    // status of that as the client's initialisation status.
    RmanAPI();
    // Closes a link the client still holds, so that the radio manager never
    // calls a receiver that is gone.
    ~RmanAPI();

    RmanAPI(const RmanAPI&) = delete;
    RmanAPI& operator=(const RmanAPI&) = delete;

    // 4 when the radio manager could not be made; 3 for a terminal number
    // above 1024, a null receiver, a kind outside 1 to 4, or while this
    // client holds a link; otherwise the result of RmanTask::Open.
    oslStatus Open(uint16_t termNo, int kind, uint8_t flags, RmanAPI_Receiver* receiver);
    // 0, or 1 when this client holds no open link. A client acts only on
    // the link its own Open made, never on another client's with the same
    // terminal number and kind.
    oslStatus Close();
    // The link's send result; 15 when this client holds no open link.
    oslStatus Send(char type, const uint8_t* data, int length);

    oslStatus InitStatus() const { return initStatus; }

private:
    RmanTask* task;
    RmanAPI_Receiver* receiver = nullptr;
    int kind = 0;
    uint16_t termNo = 0;
    uint8_t flags = 0;
    oslStatus initStatus;
    bool linked = false; // this client's Open succeeded and it has not closed
};

// Hands `length` bytes of `type` to a receiver by the two-call rule; 0, or
// 1 when the receiver takes no buffer for the type.
oslStatus rman_Deliver(RmanAPI_Receiver* receiver, char type, const uint8_t* data, uint32_t length);
// The data-less event: one call with a null buffer and length 0.
void rman_Notify(RmanAPI_Receiver* receiver, char type);
