/*
 * Joins a telnet parser to a TCP socket on one side and to the session's receiver on the other.
 * Poll feeds each received block to the inherited Parse, and Send passes session data to the
 * inherited conversion; the overrides at the end give the parser its way to the socket, the
 * receiver and the log. The negotiated options are kept in one object that both directions share,
 * and it is filled before the connection is attempted.
 */
#include "rman/Telnet/TelnetDirectProtocol.h"

#include "rman/RmanLog.h"

#define TELNET_LOG(level, ...) rman_log(RMAN_LOG_TELNET, level, __VA_ARGS__)

// The session's kind and flags change nothing here: the host is an ANSI
// application's whatever the session.
TelnetDirectProtocol::TelnetDirectProtocol(uint16_t number, int, uint8_t,
                                           RmanAPI_Receiver* sessionReceiver, RmanSettings& config)
    : termNo(number), receiver(sessionReceiver), settings(config) {
    static const int both[] = {TNO_SGA, TNO_BINARY, TNO_TTYPE};
    static const int hostOnly[] = {TNO_ECHO};
    // The window size is only taken by a server that heard WILL NAWS first;
    // after WONT it keeps a 0 x 0 window.
    static const int terminalOnly[] = {TNO_NAWS};
    // The count in each call has to match the length of the array passed with it.
    options.SetOptions(TelnetNegOpt::SET_WILL | TelnetNegOpt::SET_DO, 3, both);
    options.SetOptions(TelnetNegOpt::SET_DO, 1, hostOnly);
    options.SetOptions(TelnetNegOpt::SET_WILL, 1, terminalOnly);

    char addr[RMAN_HOST_ADDR_SIZE];
    uint16_t port = RMAN_DEFAULT_HOST_PORT;
    if (!GetHostName(termNo, addr, &port)) {
        TELNET_LOG(2, "TelnetDirectProtocol: GetHostName failed.\n");
        return;
    }
    if (Socket::Create(&socket, Socket::KIND_TCP) != OSL_OK) {
        socket = nullptr;
        TELNET_LOG(2, "Cannot create TelnetDirectProtocol socket\n");
        return;
    }
    // A failed connect only gets logged. The socket stays, so that Poll can go on asking it for
    // the connection.
    if (socket->Connect(addr, port) != OSL_OK)
        TELNET_LOG(2, "Can not Connect. Error Code is %d ", socket->LastStatus());
}

TelnetDirectProtocol::~TelnetDirectProtocol() {
    // Makes Poll, Send and the socket writes return early if they are called while the socket is
    // being deleted.
    closing = true;
    delete socket;
    socket = nullptr;
    closing = false;
}

bool TelnetDirectProtocol::GetHostName(uint16_t number, char (&addr)[RMAN_HOST_ADDR_SIZE],
                                       uint16_t* port) {
    // The kind is fixed to ANSI here, whatever kind the constructor was given.
    return rman_HostOf(settings, RMAN_KIND_ANSI, number, addr, port);
}

int TelnetDirectProtocol::Poll() {
    if (socket == nullptr || closing) return OSL_SERVICE_UNAVAILABLE;
    if (socket->IsConnected()) {
        int result = 1;
        for (size_t polled = 0; polled < RMAN_BYTES_PER_POLL && socket->IsConnected();) {
            size_t count = 0;
            if (socket->Recv(receiveArea, sizeof receiveArea, &count) != OSL_OK || count == 0)
                break;
            Parse(&options, receiveArea, count);
            result = 0;
            polled += count;
            if (count < sizeof receiveArea) break; // the host has no more for now
            if (receiver != nullptr && !receiver->CanTakeMore()) break;
        }
        return result;
    }
    // Unlike the TCP direct link, this one asks on each unconnected poll and keeps the same
    // socket. The poll that completes the connection still returns 1; its data is read from the
    // next poll on.
    if (socket->PollConnect() == OSL_OK) {
        // A new host connection: nothing of a sequence cut by the old one
        // may carry over. The agreed options stay.
        options.ResetParserState();
        ResetBuffers();
    }
    return 1;
}

int TelnetDirectProtocol::Send(const uint8_t* data, uint16_t length, char) {
    if (socket == nullptr || closing) return OSL_SERVICE_UNAVAILABLE;
    return ConvertDataStreamToTelnet(&options, data, length);
}

oslStatus TelnetDirectProtocol::WriteToSocket(const uint8_t* data, size_t length) {
    if (closing) return OSL_SERVICE_UNAVAILABLE;
    // Having nothing to write counts as success even without a connection, so this test has to
    // stay ahead of the socket test.
    if (data == nullptr || length == 0) return OSL_OK;
    if (socket == nullptr || !socket->IsConnected()) return OSL_ERROR;
    size_t sent = 0;
    // A send that takes only part of the bytes is reported as an error.
    return socket->Send(data, length, &sent) == OSL_OK && sent == length ? OSL_OK : OSL_ERROR;
}

oslStatus TelnetDirectProtocol::WriteOutput(const uint8_t* data, size_t length) {
    return WriteToSocket(data, length);
}

oslStatus TelnetDirectProtocol::WriteReply(const uint8_t* data, size_t length) {
    return WriteToSocket(data, length);
}

oslStatus TelnetDirectProtocol::DeliverData(const uint8_t* data, size_t length) {
    // The telnet stream carries no message types, so the data is delivered under this fixed one.
    return rman_Deliver(receiver, RMAN_TYPE_HOST, data, static_cast<uint32_t>(length));
}

void TelnetDirectProtocol::TraceV(const char* format, va_list args) {
    rman_vlog(RMAN_LOG_TELNET, 2, format, args);
}

void TelnetDirectProtocol::ErrorV(const char* format, va_list args) {
    rman_vlog(RMAN_LOG_TELNET, 1, format, args);
}
