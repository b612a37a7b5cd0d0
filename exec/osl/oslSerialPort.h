// The portable serial port.
//
// A port holds its line settings as small codes (tables below), opens for
// reading, writing or both, writes bytes, and hands what it receives to one
// input receiver as oslSerialPort::SerialPortInputMsg messages. Ports are
// made by oslSerialPort::Create for the COM ports 1-9; the console
// application implements the same interface as a pseudo-port.
//
// Line-setting codes:
//   code  baud    data bits  parity  stop bits  flow
//   0     110     6          none    1          none
//   1     300     7          odd     1.5        hardware (CTS/DSR)
//   2     600     8          even    2          software (XON/XOFF)
//   3     1200               mark
//   4     2400               space
//   5-14  4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000,
//         256000
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslLock.h"
#include "osl/oslMessage.h"

#include <atomic>
#include <cstdint>
#include <string>

class oslSerialPort {
public:
    // Bytes received on a port. The message owns `bytes` (allocated with
    // new[]) until GetData hands them out.
    class SerialPortInputMsg : public oslMessageOf<SerialPortInputMsg> {
    public:
        // Takes ownership of `data` (new[]), which holds `count` bytes.
        SerialPortInputMsg(oslSerialPort* from, uint32_t count, uint8_t* data)
            : port(from), length(count), bytes(data) {}
        ~SerialPortInputMsg() override { delete[] bytes; }

        // The bytes in *out; with `take` they become the caller's (free them
        // with delete[]) and the message no longer has them. 15 when there
        // is nothing left to hand out, 3 for a null out-pointer.
        oslStatus GetData(uint8_t** out, bool take);

        oslSerialPort* port;
        uint32_t length;
        uint8_t* bytes;
    };

    // A new port for COM `portNumber` (1-9): status 3 for another number, 2
    // when memory is lacking, else that of making the receiver lock. Time-outs
    // are in milliseconds; `bufferSize` is the most one delivery carries.
    static oslSerialPort* Create(uint32_t portNumber, uint32_t baud, uint32_t dataBits,
                                 uint32_t parity, uint32_t stopBits, uint32_t flow,
                                 uint32_t inputTimeout, uint32_t outputTimeout, uint32_t bufferSize,
                                 uint32_t retries, oslStatus* status);

    oslSerialPort(oslStatus* status, uint32_t portNumber, uint32_t baud, uint32_t dataBits,
                  uint32_t parity, uint32_t stopBits, uint32_t flow, uint32_t inputTimeout,
                  uint32_t outputTimeout, uint32_t bufferSize, uint32_t retries);
    virtual ~oslSerialPort();

    oslSerialPort(const oslSerialPort&) = delete;
    oslSerialPort& operator=(const oslSerialPort&) = delete;

    // Mode 1 read, 2 write, 3 both; 3 for another mode, 15 when already open.
    virtual oslStatus Open(uint32_t mode) = 0;
    virtual oslStatus Close() = 0;

    // The settings; a device port reads the line settings back from the
    // device (17 when not open, 8 when they cannot be read, 9 when the
    // device holds a value outside the table). Here: the stored values.
    virtual oslStatus GetBaud(uint32_t* baud);
    virtual oslStatus GetDataBits(uint32_t* dataBits);
    virtual oslStatus GetParity(uint32_t* parity);
    virtual oslStatus GetStopBits(uint32_t* stopBits);
    virtual oslStatus GetFlow(uint32_t* flow);
    virtual oslStatus GetInputTimeout(uint32_t* ms);
    virtual oslStatus GetOutputTimeout(uint32_t* ms);
    virtual oslStatus GetBufferSize(uint32_t* bytes);
    // Kept for the port's users; the port itself does not retry.
    virtual oslStatus GetRetries(uint32_t* retries);

    // 17 not open, 15 not open for writing; 0 when all bytes went, 5 when
    // fewer went (`written` has the count), 1 when the write failed.
    virtual oslStatus Write(const uint8_t* bytes, uint32_t length, uint32_t* written) = 0;
    virtual oslStatus WriteByte(uint8_t byte);
    // Writes what the device takes now, never waiting for room: 0 also when
    // it took less (`written` has the count; none while the line is held
    // off); otherwise the errors of Write. For users that must not wait on
    // a peripheral. Here: Write, a short write being no error.
    virtual oslStatus WriteNow(const uint8_t* bytes, uint32_t length, uint32_t* written);
    // Waits up to `ms` until the device takes bytes again: 0 when it does
    // (or has failed, which the next write reports), 5 when the time ran
    // out, 17 when the port is not open or closes meanwhile. Here: 12, as a
    // port whose writes never wait has no room to wait for.
    virtual oslStatus WaitWritable(uint32_t ms);

    // Whether a console line typed on this port may go to the task that
    // registered `name`, with the argument text `args`. A port that refuses
    // tells the operator why. Device ports take every line.
    virtual bool AcceptsCommand(const char* name, const std::string& args);

    // The receiver of received bytes (null: none). Deliveries and this call
    // are serialised, so no delivery reaches a receiver after it was
    // replaced.
    oslStatus SetReceiver(SerialPortInputMsg::Receiver* receiver);
    uint32_t GetPortNumber() const { return portNumber; }
    // 15 when not open.
    oslStatus GetOpenMode(uint32_t* mode) const;

protected:
    // Copies `length` bytes into a new message and sends it to the input
    // receiver, under the receiver lock. 0 also when there is no receiver or
    // it refuses the message (which is then deleted); 2 when memory is
    // lacking.
    oslStatus DeliverInput(const uint8_t* data, uint32_t length);

    const uint32_t portNumber;
    const uint32_t baud;
    const uint32_t dataBits;
    const uint32_t parity;
    const uint32_t stopBits;
    const uint32_t flow;
    const uint32_t inputTimeout;
    const uint32_t outputTimeout;
    const uint32_t bufferSize;
    const uint32_t retries;

    std::atomic<bool> isOpen{false};
    std::atomic<uint32_t> openMode{0};

    SerialPortInputMsg::Receiver* inputReceiver = nullptr; // under receiverLock
    oslMutex* receiverLock = nullptr;
};

// The COM ports present, probed once (COM1 to COM9 in order) on the first
// call of either function: a port counts when it opens, or is in use, or
// too many files are open.
uint32_t serialPortCount();
// The COM number of the i-th present port, from 0; 0 when there is none.
uint32_t serialPortNumber(uint32_t i);

// The line-setting tables for the parameter editor: how many codes each
// setting has, the code at table index i (equal to i; -1 past the end) and
// its label (null past the end).
uint32_t serialBaudCount();
uint32_t serialDataBitsCount();
uint32_t serialParityCount();
uint32_t serialStopBitsCount();
uint32_t serialFlowCount();
int32_t serialBaudCode(uint32_t i);
int32_t serialDataBitsCode(uint32_t i);
int32_t serialParityCode(uint32_t i);
int32_t serialStopBitsCode(uint32_t i);
int32_t serialFlowCode(uint32_t i);
const char* serialBaudLabel(uint32_t i);
const char* serialDataBitsLabel(uint32_t i);
const char* serialParityLabel(uint32_t i);
const char* serialStopBitsLabel(uint32_t i);
const char* serialFlowLabel(uint32_t i);
