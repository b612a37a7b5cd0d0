/*
 * Holds what serial ports have in common: stored settings, default write behaviour, delivery of
 * input and the label tables. The constructor fixes the settings and the getters hand them back
 * through one null-checked helper. A derived port supplies Open, Close and Write, and passes
 * received bytes to DeliverInput, which sends a copy to the receiver chosen with SetReceiver. Both
 * of these take receiverLock, so the receiver cannot change in the middle of a delivery.
 */
#include "osl/oslSerialPort.h"

#include <cstring>
#include <new>

namespace {

// The position in each table is the setting's code, so reordering labels changes what a stored
// code means: code 6 is "9600" and code 7 is "14.4 k".
const char* const kBaudLabels[] = {"110",  "300",    "600",     "1200",   "2400",
                                   "4800", "9600",   "14.4 k",  "19.2 k", "38.4 k",
                                   "56 k", "57.6 k", "115.2 k", "128 k",  "256 k"};
const char* const kDataBitsLabels[] = {"6", "7", "8"};
const char* const kParityLabels[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kStopBitsLabels[] = {"1", "1.5", "2"};
const char* const kFlowLabels[] = {"None", "Hardware", "Software"};

// N is deduced from the table, so the bound follows its length: for the 15 baud labels, 14 gives
// 14 and 15 gives -1.
template <size_t N> int32_t CodeAt(const char* const (&)[N], uint32_t i) {
    return i < N ? static_cast<int32_t>(i) : -1;
}

template <size_t N> const char* LabelAt(const char* const (&labels)[N], uint32_t i) {
    return i < N ? labels[i] : nullptr;
}

oslStatus Stored(uint32_t* out, uint32_t value) {
    if (out == nullptr) return OSL_BAD_PARAMETER;
    *out = value;
    return OSL_OK;
}

} // namespace

oslStatus oslSerialPort::SerialPortInputMsg::GetData(uint8_t** out, bool take) {
    if (out == nullptr) return OSL_BAD_PARAMETER;
    // Null once a caller has taken the bytes, so a second call is refused.
    if (bytes == nullptr) return OSL_ACCESS_DENIED;
    *out = bytes;
    // Dropping the pointer keeps the destructor from freeing the caller's bytes; without take they
    // live only as long as the message. length is unchanged either way.
    if (take) bytes = nullptr;
    return OSL_OK;
}

oslSerialPort::oslSerialPort(oslStatus* status, uint32_t portNumber, uint32_t baud,
                             uint32_t dataBits, uint32_t parity, uint32_t stopBits, uint32_t flow,
                             uint32_t inputTimeout, uint32_t outputTimeout, uint32_t bufferSize,
                             uint32_t retries)
    : portNumber(portNumber), baud(baud), dataBits(dataBits), parity(parity), stopBits(stopBits),
      flow(flow), inputTimeout(inputTimeout), outputTimeout(outputTimeout), bufferSize(bufferSize),
      retries(retries) {
    oslStatus st = OSL_OK;
    receiverLock = oslMutex::Create(&st);
    // A null lock with a good status is reported as lacking memory, so callers need only test the
    // status.
    if (receiverLock == nullptr && st == OSL_OK) st = OSL_NO_MEMORY;
    if (status) *status = st;
}

oslSerialPort::~oslSerialPort() {
    delete receiverLock;
}

oslStatus oslSerialPort::GetBaud(uint32_t* out) {
    return Stored(out, baud);
}
oslStatus oslSerialPort::GetDataBits(uint32_t* out) {
    return Stored(out, dataBits);
}
oslStatus oslSerialPort::GetParity(uint32_t* out) {
    return Stored(out, parity);
}
oslStatus oslSerialPort::GetStopBits(uint32_t* out) {
    return Stored(out, stopBits);
}
oslStatus oslSerialPort::GetFlow(uint32_t* out) {
    return Stored(out, flow);
}
oslStatus oslSerialPort::GetInputTimeout(uint32_t* out) {
    return Stored(out, inputTimeout);
}
oslStatus oslSerialPort::GetOutputTimeout(uint32_t* out) {
    return Stored(out, outputTimeout);
}
oslStatus oslSerialPort::GetBufferSize(uint32_t* out) {
    return Stored(out, bufferSize);
}
oslStatus oslSerialPort::GetRetries(uint32_t* out) {
    return Stored(out, retries);
}

oslStatus oslSerialPort::WriteNow(const uint8_t* bytes, uint32_t length, uint32_t* written) {
    const oslStatus st = Write(bytes, length, written);
    // Only the short-write status is turned into success: if 3 of 10 bytes went, the result is
    // OSL_OK with written at 3, and the caller must send the other 7.
    return st == OSL_TIMED_OUT ? OSL_OK : st;
}

oslStatus oslSerialPort::WaitWritable(uint32_t) {
    return OSL_NOT_SUPPORTED;
}

oslStatus oslSerialPort::WriteByte(uint8_t byte) {
    // The count is dropped, as the status already tells whether the single byte went.
    uint32_t written = 0;
    return Write(&byte, 1, &written);
}

bool oslSerialPort::AcceptsCommand(const char*, const std::string&) {
    return true;
}

oslStatus oslSerialPort::SetReceiver(SerialPortInputMsg::Receiver* receiver) {
    if (receiverLock == nullptr) return OSL_SERVICE_UNAVAILABLE;
    oslLockGuard g(receiverLock);
    inputReceiver = receiver;
    return OSL_OK;
}

oslStatus oslSerialPort::GetOpenMode(uint32_t* mode) const {
    if (mode == nullptr) return OSL_BAD_PARAMETER;
    // A closed port leaves *mode untouched.
    if (!isOpen.load()) return OSL_ACCESS_DENIED;
    *mode = openMode.load();
    return OSL_OK;
}

oslStatus oslSerialPort::DeliverInput(const uint8_t* data, uint32_t length) {
    // Without the lock no receiver can have been set, so this counts as having none.
    if (length == 0 || receiverLock == nullptr) return OSL_OK;
    // Held until Send returns, so the receiver's Receive runs under this lock and should be brief.
    oslLockGuard g(receiverLock);
    if (inputReceiver == nullptr) return OSL_OK;
    uint8_t* copy = new (std::nothrow) uint8_t[length];
    if (copy == nullptr) return OSL_NO_MEMORY;
    // The message may be handled later on another thread, so it needs its own bytes and the caller
    // can reuse its buffer.
    memcpy(copy, data, length);
    SerialPortInputMsg* message = new (std::nothrow) SerialPortInputMsg(this, length, copy);
    if (message == nullptr) {
        // No message exists yet to own the copy; once one is built, its destructor frees the
        // bytes.
        delete[] copy;
        return OSL_NO_MEMORY;
    }
    // A refused message is still the sender's, so it is deleted here, and its bytes with it.
    if (message->Send(inputReceiver) != OSL_OK) delete message;
    return OSL_OK;
}

uint32_t serialBaudCount() {
    // This and the counts below are literals, so each must be changed together with its label
    // table.
    return 15;
}
uint32_t serialDataBitsCount() {
    return 3;
}
uint32_t serialParityCount() {
    return 5;
}
uint32_t serialStopBitsCount() {
    return 3;
}
uint32_t serialFlowCount() {
    return 3;
}

int32_t serialBaudCode(uint32_t i) {
    return CodeAt(kBaudLabels, i);
}
int32_t serialDataBitsCode(uint32_t i) {
    return CodeAt(kDataBitsLabels, i);
}
int32_t serialParityCode(uint32_t i) {
    return CodeAt(kParityLabels, i);
}
int32_t serialStopBitsCode(uint32_t i) {
    return CodeAt(kStopBitsLabels, i);
}
int32_t serialFlowCode(uint32_t i) {
    return CodeAt(kFlowLabels, i);
}

const char* serialBaudLabel(uint32_t i) {
    // The pointer refers to a string literal, so the caller must not free it.
    return LabelAt(kBaudLabels, i);
}
const char* serialDataBitsLabel(uint32_t i) {
    return LabelAt(kDataBitsLabels, i);
}
const char* serialParityLabel(uint32_t i) {
    return LabelAt(kParityLabels, i);
}
const char* serialStopBitsLabel(uint32_t i) {
    return LabelAt(kStopBitsLabels, i);
}
const char* serialFlowLabel(uint32_t i) {
    return LabelAt(kFlowLabels, i);
}
