// The Linux serial port: COM1-COM9 on terminal devices (see
// PosixSerialDevices.h for where they are), made by oslSerialPort::Create.
//
// The device is opened non-blocking and used with poll. A port opened for
// reading has a reader thread that gathers bytes until the buffer is full
// or, after at least one byte, the line stays quiet for the input time-out,
// and then delivers them as one message. An eventfd cancels the reader and
// any blocked Write when the port closes.
#pragma once

#include "osl/oslSerialPort.h"
#include "osl/oslThread.h"
#include "osl/posix/PosixSerialLine.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

class PosixSerialPort : public oslSerialPort {
public:
    PosixSerialPort(oslStatus* status, uint32_t portNumber, uint32_t baud, uint32_t dataBits,
                    uint32_t parity, uint32_t stopBits, uint32_t flow, uint32_t inputTimeout,
                    uint32_t outputTimeout, uint32_t bufferSize, uint32_t retries);
    // Closes the port. Never delete a port from its own receiver's Receive.
    ~PosixSerialPort() override;

    // Errors: 3 bad mode or a code outside its table, 15 already open or the
    // device in use, 4 no such device, 6 too many open files, 8 the device
    // refuses the settings, 2 no memory for the read buffer, 1 otherwise.
    oslStatus Open(uint32_t mode) override;
    // Stops the reader (at once, also when it is blocked waiting for input),
    // aborts a blocked Write and closes the device. Called from the reader's
    // own thread (inside a delivery) it closes without waiting for itself.
    oslStatus Close() override;

    // Read back from the open device.
    oslStatus GetBaud(uint32_t* baud) override;
    oslStatus GetDataBits(uint32_t* dataBits) override;
    oslStatus GetParity(uint32_t* parity) override;
    oslStatus GetStopBits(uint32_t* stopBits) override;
    oslStatus GetFlow(uint32_t* flow) override;
    // The input time-out in effect; 17 when not open.
    oslStatus GetInputTimeout(uint32_t* ms) override;

    // Writes all bytes, waiting for room as long as the line makes progress
    // within the output time-out (0: no limit); 5 when it stalls longer, 1
    // when the device fails or the port is closed meanwhile.
    oslStatus Write(const uint8_t* bytes, uint32_t length, uint32_t* written) override;
    // What the device's buffer takes now (none while the far end holds the
    // output off with XOFF or CTS); never waits.
    oslStatus WriteNow(const uint8_t* bytes, uint32_t length, uint32_t* written) override;
    // Polls for room; Close ends the wait at once.
    oslStatus WaitWritable(uint32_t ms) override;

private:
    class Reader : public oslThread {
    public:
        explicit Reader(PosixSerialPort& p)
            : oslThread(OSL_PRIORITY_NORMAL, 0, "oslSerialPort"), port(p) {}
        oslStatus Start() override;
        oslStatus End() override;
        int Main() override { return port.ReaderMain(); }

    private:
        PosixSerialPort& port;
    };

    int ReaderMain();
    // Waits `ms` or until the port closes; false when it closes.
    bool PauseReader(uint32_t ms);
    void ReportReadError(int error, bool* logged);
    bool OnReaderThread();
    // Joins a reader whose port was closed from its own thread.
    void JoinStoppedReader();
    oslStatus ReadBack(oslStatus (*decode)(const PosixLineState&, uint32_t*), uint32_t* out);
    // Write when `wait`, else WriteNow.
    oslStatus Send(const uint8_t* bytes, uint32_t length, uint32_t* written, bool wait);

    // Serialises Open and Close.
    std::mutex openLock;
    // Shared by users of `fd` (Write, read-backs); Close takes it alone to
    // close the device.
    std::shared_mutex fdLock;
    // One Write at a time, so that concurrent writes do not interleave.
    std::mutex writeLock;

    int fd = -1;
    int cancelFd = -1;
    std::atomic<bool> closing{false};
    std::atomic<int> readerState{0}; // 0 none, 1 running, 2 asked to stop
    uint8_t* readBuffer = nullptr;
    Reader reader;
};
