/*
 * Turns the host's byte stream into typed session messages and frames outgoing ones onto the same
 * connection. Poll passes received blocks to Unframe, which strips the escapes and fills the
 * record through Append; a full record or an end marker then leads to Dispatch, which checks
 * number and type and delivers. Outgoing messages are built in one shared send area and leave
 * through Flush. The escape flag, the record and the rest state live on between calls, so a
 * message may span several receives and polls.
 */
#include "rman/TCPDirectProtocol.h"

#include "rman/RmanLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#define TCP_LOG(...) rman_log(RMAN_LOG_TCPDIRECT, 1, __VA_ARGS__)

namespace {

const uint8_t ESC = 0xFF;
const uint8_t END = 0xEF;
// Terminal numbers above the 16-bit range are another terminal's; the
// digits saturate here instead of wrapping.
const uint32_t NUMBER_CAP = 99999999;

} // namespace

TCPDirectProtocol::TCPDirectProtocol(uint16_t number, int sessionKind, uint8_t sessionFlags,
                                     RmanAPI_Receiver* sessionReceiver, RmanSettings& config)
    : termNo(number), kind(sessionKind), flags(sessionFlags), receiver(sessionReceiver),
      settings(config) {
    if (Open() == OSL_OK && socket->IsConnected()) SendMessage(RMAN_TYPE_INIT, nullptr, 0);
}

TCPDirectProtocol::~TCPDirectProtocol() {
    Close();
}

bool TCPDirectProtocol::GetHostAddress(uint16_t number, char (&addr)[RMAN_HOST_ADDR_SIZE],
                                       uint16_t* port) {
    return rman_HostOf(settings, kind, number, addr, port);
}

oslStatus TCPDirectProtocol::Open() {
    oslStatus st = Socket::Create(&socket, Socket::KIND_TCP);
    if (st != OSL_OK) {
        socket = nullptr;
        TCP_LOG("Cannot open TCP Direct socket\n");
        return st;
    }
    StartReceiving();
    char addr[RMAN_HOST_ADDR_SIZE];
    uint16_t port = RMAN_DEFAULT_HOST_PORT;
    // This failure and the next keep the unconnected socket instead of clearing it: Poll returns
    // at once on a null socket, but with this one it goes on counting towards its next check.
    if (!GetHostAddress(termNo, addr, &port)) {
        TCP_LOG("Can not Connect. cannot retrieve server name from configuration\n");
        return OSL_ERROR;
    }
    if (socket->Connect(addr, port) != OSL_OK) {
        TCP_LOG("Can not Connect. Error Code is %d ", socket->LastStatus());
        return OSL_ERROR;
    }
    return OSL_OK;
}

void TCPDirectProtocol::Close() {
    // Poll returns at once while this is set, so a call arriving during the delete does not touch
    // the dying socket.
    closing = true;
    delete socket;
    socket = nullptr;
    recordLength = 0;
    heldLength = 0;
    closing = false;
}

// A new connection starts with nothing half-received: bytes left over
// from a dropped connection must not become part of the new host's first
// message.
void TCPDirectProtocol::StartReceiving() {
    escape = false;
    recordLength = 0;
    rest = Rest::NONE;
}

int TCPDirectProtocol::Poll() {
    if (socket == nullptr || closing) return 1;
    if (socket->IsConnected()) {
        int result = 1;
        for (size_t polled = 0; polled < RMAN_BYTES_PER_POLL && socket->IsConnected();) {
            size_t count = 0;
            if (socket->Recv(receiveArea, sizeof receiveArea, &count) != OSL_OK || count == 0)
                break;
            // While this is set, Flush collects the answers instead of writing each one: three
            // null polls in a block leave as one write of 6 bytes from WriteHeld.
            holding = true;
            Unframe(receiveArea, count);
            holding = false;
            WriteHeld();
            result = 0;
            polled += count;
            if (count < sizeof receiveArea) break; // the host has no more for now
            if (receiver != nullptr && !receiver->CanTakeMore()) break;
        }
        return result;
    }
    // The count is compared before it is raised: the first six polls see 0 to 5 and return, the
    // seventh sees 6 and goes on to the check.
    if (unconnectedPolls++ < RECONNECT_POLLS) return 1;
    unconnectedPolls = 0;
    if (socket->PollConnect() == OSL_OK) {
        StartReceiving();
    } else {
        // Open overwrites the socket pointer, so the old socket has to be released first.
        Close();
        oslStatus st = Open();
        if (st != OSL_OK) return st;
    }
    if (socket != nullptr && socket->IsConnected()) SendMessage(RMAN_TYPE_INIT, nullptr, 0);
    return 1;
}

int TCPDirectProtocol::Send(const uint8_t* data, uint16_t length, char type) {
    int st = SendMessage(type, data, length);
    if (flags & OPT_ACK) rman_Notify(receiver, RMAN_TYPE_TERMINAL);
    return st;
}

// The reply is the bare end marker. It goes through Flush, not straight to Write, to keep its
// place among the held answers.
void TCPDirectProtocol::NullPollReply() {
    sendArea[0] = ESC;
    sendArea[1] = END;
    sendLength = 2;
    Flush();
}

void TCPDirectProtocol::OnH() {
    SendMessage(RMAN_TYPE_HOST, nullptr, 0);
}

int TCPDirectProtocol::SendMessage(char type, const uint8_t* data, uint16_t length) {
    if (data == nullptr) length = 0;
    int n = snprintf(reinterpret_cast<char*>(sendArea), sizeof sendArea, "%u%c", termNo, type);
    sendLength = n > 0 ? static_cast<size_t>(n) : 0;
    if (rman_LogEnabled(RMAN_LOG_TCPDIRECT, 1)) {
        char typeText[RMAN_LOG_TEXT_SIZE], payload[RMAN_LOG_TEXT_SIZE];
        const uint8_t typeByte = static_cast<uint8_t>(type);
        rman_Printable(&typeByte, 1, typeText);
        if (length > 0)
            TCP_LOG("Sending message: [%u%s%s]", termNo, typeText,
                    rman_Printable(data, length, payload));
        else
            TCP_LOG("Sending message [%u%s]", termNo, typeText);
    }
    for (uint16_t i = 0; i < length; ++i) {
        // A round adds at most two bytes and the end marker two more. From 508 waiting bytes a
        // doubled 0xFF makes 510 and the marker 512, exactly the size of the area; a higher limit
        // would let the marker run past it.
        if (sendLength > FLUSH_AT && Flush() != 0) return 1;
        sendArea[sendLength++] = data[i];
        if (data[i] == ESC) sendArea[sendLength++] = ESC;
    }
    sendArea[sendLength++] = ESC;
    sendArea[sendLength++] = END;
    return Flush();
}

// Writes the waiting bytes of the send area, or holds them behind the
// answers held so far; 0 when all went out (or were held).
int TCPDirectProtocol::Flush() {
    size_t length = sendLength;
    // Cleared before the write, so the bytes of a failed write do not end up in front of the next
    // message.
    sendLength = 0;
    if (length == 0) return 0;
    if (!holding) return Write(sendArea, length);
    // The older answers are written first, which keeps the order. After that the copy fits, since
    // the send area gives at most 512 bytes and the held area takes 2048.
    if (heldLength + length > sizeof held && WriteHeld() != 0) return 1;
    std::memcpy(held + heldLength, sendArea, length);
    heldLength += length;
    return 0;
}

int TCPDirectProtocol::WriteHeld() {
    const size_t length = heldLength;
    heldLength = 0;
    return length == 0 ? 0 : Write(held, length);
}

int TCPDirectProtocol::Write(const uint8_t* bytes, size_t length) {
    if (socket == nullptr || !socket->IsConnected()) return 1;
    size_t sent = 0;
    return socket->Send(bytes, length, &sent) == OSL_OK && sent == length ? 0 : 1;
}

// The bytes between two escapes are taken as one run.
void TCPDirectProtocol::Unframe(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
        // The flag outlives the call: 0xFF as the last byte of one block and 0xEF as the first of
        // the next still end the message.
        if (escape) {
            escape = false;
            const uint8_t b = bytes[i];
            if (b == END)
                EndOfMessage();
            else if (b == ESC)
                Append(&ESC, 1, count - i);
            else
                TCP_LOG("unknown bcm command [Esc 0x%x] !, ignore!", b);
            ++i;
            continue;
        }
        const void* found = std::memchr(bytes + i, ESC, count - i);
        const size_t end = found ? size_t(static_cast<const uint8_t*>(found) - bytes) : count;
        // For 0x41 0xFF 0xFF 0x42 the run 0x41 is appended here, the pair adds a single 0xFF
        // above, and 0x42 follows as a run of its own.
        Append(bytes + i, end - i, count - i);
        i = end;
        if (found) {
            escape = true;
            ++i;
        }
    }
}

// A full record goes to the session as one piece of its message; the
// later pieces carry on with the same type (or are dropped with it).
void TCPDirectProtocol::Append(const uint8_t* bytes, size_t n, size_t left) {
    while (n > 0) {
        // Testing before the copy lets a message of exactly 1024 bytes wait for its end marker and
        // go out whole. With "12R" and 1022 payload bytes, Dispatch delivers 1021 of them here and
        // EndOfMessage the last one.
        if (recordLength == RECORD_SIZE) {
            TCP_LOG("buffer overflow! length=%u > %u !, data chopped !",
                    static_cast<unsigned>(left + RECORD_SIZE), static_cast<unsigned>(RECORD_SIZE));
            if (rest == Rest::NONE)
                rest = Dispatch();
            else if (rest == Rest::DELIVER)
                rman_Deliver(receiver, restType, record, recordLength);
            recordLength = 0;
        }
        const size_t k = std::min(n, size_t(RECORD_SIZE - recordLength));
        std::memcpy(record + recordLength, bytes, k);
        recordLength = uint16_t(recordLength + k);
        bytes += k;
        n -= k;
        left -= k;
    }
}

void TCPDirectProtocol::EndOfMessage() {
    // NONE means that no piece has gone out yet, so the record still begins with the number and
    // type that Dispatch parses.
    if (rest == Rest::NONE)
        Dispatch();
    else if (rest == Rest::DELIVER && recordLength > 0)
        rman_Deliver(receiver, restType, record, recordLength);
    rest = Rest::NONE;
    recordLength = 0;
}

// Tells whether the session gets the message, but runs the type's own reaction first, so a call
// has effects even when the result is false: a broadcast reaches OnB before the flags may discard
// it. Type 0, set when the type is missing, falls to the default and is dropped.
bool TCPDirectProtocol::Accepts(char type) {
    switch (type) {
    case RMAN_TYPE_RESET:
        OnA();
        return true;
    case RMAN_TYPE_BROADCAST:
        OnB();
        if (flags & (OPT_BROADCAST | OPT_BROADCAST_ALT)) return true;
        TCP_LOG("Discarded message");
        return false;
    case RMAN_TYPE_HOST:
        OnH(); // the host hears the acknowledgement before the session sees the data
        return true;
    case RMAN_TYPE_INIT:
        OnI();
        return true;
    case RMAN_TYPE_TEST:
        TCP_LOG("Discarded message");
        return false;
    default:
        return false;
    }
}

// Reads the record as a message (or its first piece) and hands it on.
TCPDirectProtocol::Rest TCPDirectProtocol::Dispatch() {
    if (recordLength == 0) {
        TCP_LOG("Send Null Poll response");
        NullPollReply();
        return Rest::DROP;
    }
    uint32_t number = 0;
    size_t i = 0;
    for (; i < recordLength && record[i] >= '0' && record[i] <= '9'; ++i) {
        number = number * 10 + (record[i] - '0');
        // The cap leaves room for one more digit: 99999999 * 10 + 9 is 999999999, which fits in 32
        // bits. A capped number cannot equal the 16-bit terminal number.
        if (number > NUMBER_CAP) number = NUMBER_CAP;
    }
    char type = 0;
    if (i == recordLength)
        number = 0xFFFF; // digits only: no type
    else
        type = static_cast<char>(record[i++]);

    char typeText[RMAN_LOG_TEXT_SIZE];
    const uint8_t typeByte = static_cast<uint8_t>(type);
    rman_Printable(&typeByte, 1, typeText);
    // Number 0 results from a frame without digits as well as from a written zero, and both are
    // accepted.
    if (number != 0 && number != termNo) {
        TCP_LOG("Wrong! Terminal Number is not %u!,msgType=%s.", number, typeText);
        return Rest::DROP;
    }
    const uint8_t* payload = record + i;
    uint32_t length = recordLength - static_cast<uint32_t>(i);
    if (rman_LogEnabled(RMAN_LOG_TCPDIRECT, 1)) {
        char text[RMAN_LOG_TEXT_SIZE];
        if (length > 0)
            TCP_LOG("Received message [%u%s%s]", number, typeText,
                    rman_Printable(payload, length, text));
        else
            TCP_LOG("Received message [%u%s]", number, typeText);
    }
    if (!Accepts(type)) return Rest::DROP;
    rman_Deliver(receiver, type, payload, length);
    // Later pieces carry no header of their own and are delivered under this type.
    restType = type;
    return Rest::DELIVER;
}
