// The device work of one port of the serial task (opening, writing,
// closing) in the order the task hands it over, on a thread of the port's
// own: a port that takes nothing (held off by XOFF or CTS, or a far end
// that stops reading) holds up its own work and nobody else's.
//
// A write goes out as fast as the port takes it, without limit in time
// while the task runs, so that a stall loses nothing. Once the worker is
// told to finish, what waits gets a last time limit; what the port has not
// taken by then is dropped and counted, and the count logged as
// "s>COM<n>: <count> bytes the port did not take were dropped".
#pragma once

#include "osl/oslSerialPort.h"
#include "osl/oslThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// One piece of a port's device work.
struct SerialMsg {
    enum : int { OPEN = 0, CLOSE = 1, WRITE = 2 };
    // Takes ownership of `data` (new[]; write only).
    SerialMsg(int op, uint32_t mode, uint32_t count, uint8_t* data)
        : op(op), mode(mode), length(count), bytes(data) {}
    ~SerialMsg() { delete[] bytes; }
    SerialMsg(const SerialMsg&) = delete;
    SerialMsg& operator=(const SerialMsg&) = delete;

    int op;
    uint32_t mode; // open: 1 read, 2 write, 3 both
    uint32_t length;
    uint8_t* bytes;
};

class SerialPortWorker : public oslThread {
public:
    // How long a write waits for room before it looks at the time limit;
    // what a piece of work counts in Held besides its bytes.
    enum : uint32_t { WAIT_SLICE_MS = 50, WORK_COST = 64 };

    // `input` becomes the port's input receiver when it opens; while
    // `lowMemory` is set, writes are dropped.
    SerialPortWorker(oslSerialPort* port, oslSerialPort::SerialPortInputMsg::Receiver* input,
                     const std::atomic<bool>* lowMemory);
    // Ends the thread (what waits is given no more time) and deletes the
    // work it did not do.
    ~SerialPortWorker() override;

    oslStatus Start() override;
    // Finish (0) unless Finish came first, then waits for the thread.
    oslStatus End() override;
    int Main() override;

    // Queues the work (deleted once done); never waits.
    void Add(SerialMsg* work);
    // What waits, and work added later, is written for at most `ms` more;
    // then writes are dropped and counted, and opens skipped, while closes
    // still run; the thread ends once nothing is left. Does not wait.
    void Finish(uint32_t ms);
    // What the work not yet done holds: the bytes of its writes and
    // WORK_COST a piece.
    uint64_t Held() const { return held.load(); }
    // Counts bytes that never reach the port (also those a caller was
    // refused), for the line at the end.
    void CountDropped(uint64_t bytes) { dropped += bytes; }

private:
    // The next work, left at the front until done; null once finishing
    // with nothing left.
    SerialMsg* Next();
    void Done(SerialMsg* work);
    void Write(const SerialMsg& work);
    bool PastTheEnd() const;

    oslSerialPort* const port;
    oslSerialPort::SerialPortInputMsg::Receiver* const input;
    const std::atomic<bool>* const lowMemory;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<SerialMsg*> work; // under `lock`
    bool finishing = false;      // under `lock`
    // Steady-clock milliseconds after which writes are dropped (0: none).
    std::atomic<long long> endAt{0};
    std::atomic<uint64_t> held{0};
    std::atomic<uint64_t> dropped{0};
};
