// The radio manager: owns the host link of every terminal session.
//
// One task keeps the list of open sessions, chooses each session's link
// from the configuration when it opens (host type 0 telnet, 1 TCP direct,
// 2 cellular-802; every session cellular-802 while radio.dot11.cellular802
// is on) and polls every link every 100 ms on its own thread, leaving a
// link unread while its receiver cannot take more (CanTakeMore). Sessions
// reach it through RmanAPI. When the radio-parameter thread reports a
// change, the task closes every link and stops for good. The "rman" debug
// console (RmanDebug.h) lives as long as the instance.
//
// Lock order: a session's own lock, then this mutex, then message queues.
#pragma once

#include "rman/RmanAPI.h"
#include "rman/RmanProtocol.h"
#include "osl/oslLock.h"
#include "osl/oslThread.h"

#include <atomic>
#include <cstdint>

// Host types (app.#.host.type), and the one radio.dot11.cellular802 forces.
enum : uint32_t {
    RMAN_HOST_TELNET = 0,
    RMAN_HOST_TCPDIRECT = 1,
    RMAN_HOST_CELL802 = 2,
    RMAN_HOST_CELL802_ALL = 10,
};

// One open session; a (terminal number, kind) pair occurs at most once.
struct RmanSession {
    uint16_t termNo = 0;
    int kind = 0;
    RmanAPI_Receiver* receiver = nullptr;
    uint8_t flags = 0;
    bool active = false;
    RmanProtocol* protocol = nullptr; // owned
    RmanSession* next = nullptr;
};

class RmanTask : public oslThread {
public:
    // The one radio manager, made (and its thread started) on the first
    // call together with the "rman" console; the status of that creation
    // is written on every call. Deleting the instance ends the task and the
    // console; a later call makes new ones.
    static RmanTask* Instance(oslStatus* status);

    // Ends the thread and closes every link still open.
    ~RmanTask() override;

    // 17 when the thread already runs (the constructor starts it).
    oslStatus Start() override;
    // Sets the stop flag and waits for the thread.
    oslStatus End() override;
    int Main() override;

    // 0; the host-type lookup's status; 3 for a bad host type or a pair
    // already open; 12 for an OPT_ACK session on a telnet host; 17 once
    // the task has stopped; 2 when memory is lacking. A link whose
    // connection fails or is pending still opens: it retries from Poll.
    oslStatus Open(uint16_t termNo, int kind, uint8_t flags, RmanAPI_Receiver* receiver);
    // 0, or 1 when no such session is open.
    oslStatus Close(uint16_t termNo, int kind);
    // The link's Send result; 15 when no such active session exists; 3 for
    // a length outside 0 to 65535 or missing data.
    oslStatus Send(uint16_t termNo, int kind, char type, const uint8_t* data, int length);

    oslStatus GetHostType(uint16_t termNo, int kind, uint32_t* hostType);
    // 0 with the node, or 1. The caller holds the mutex.
    oslStatus FindSession(uint16_t termNo, int kind, RmanSession** node);

    // True once the loop has ended (or is ending) for good.
    bool IsStopped() const { return stop.load(); }

    enum : uint32_t { POLL_MS = 100 };

private:
    explicit RmanTask(oslStatus* status);
    void DeleteSessions();

    oslMutex* mutex = nullptr;
    RmanSession* head = nullptr;
    std::atomic<bool> stop{false};
};
