// The host link's socket: TCP or UDP, always non-blocking.
//
// A connection completes in steps of at most 100 ms of waiting, so that the
// radio manager's poll loop never blocks for long: Connect starts it and
// waits once, PollConnect advances it (or starts a new attempt once the
// previous one has used its ten waits). Receive, send and close errors
// close the connection; the next PollConnect then reconnects to the same
// address. Every platform error becomes an oslStatus through one table
// (socket_ErrorToStatus) and is logged on the TCPDirect channel at level 2.
// A socket is used by one link at a time, under the radio manager's mutex.
#pragma once

#include "lib/oslStatus.h"

#include <cstddef>
#include <cstdint>

class Socket {
public:
    enum : int { KIND_TCP = 1, KIND_UDP = 2 };

    // Kind 1 makes a TCP socket, any other kind a UDP socket. 2 when memory
    // is lacking, else 0 with the socket, which has no handle yet.
    static oslStatus Create(Socket** out, int kind);

    // Closes the socket.
    virtual ~Socket() = default;

    // Advances a pending or lost connection; 0 once connected.
    virtual oslStatus PollConnect() = 0;
    // Host text (a dotted IPv4 address, or a name to look up) and port in
    // host order. 0 when connected or when the connection is pending.
    virtual oslStatus Connect(const char* host, uint16_t port) = 0;
    virtual oslStatus Close() = 0;

    // 23 when not connected. Nothing waiting is 0 with a count of 0.
    virtual oslStatus Recv(uint8_t* buffer, size_t size, size_t* count) = 0;
    // As Recv; the sender's address and port in network order.
    virtual oslStatus RecvFrom(uint8_t* buffer, size_t size, size_t* count, uint32_t* address,
                               uint16_t* port) = 0;
    // Sends every byte (waiting in bounded steps while the socket is
    // full); 23 when not connected.
    virtual oslStatus Send(const uint8_t* data, size_t length, size_t* count) = 0;
    // As Send, to an address and port in network order.
    virtual oslStatus SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port,
                             size_t* count) = 0;

    // The last error as a status.
    virtual oslStatus LastStatus() const = 0;
    virtual bool IsStream() const = 0;
    virtual bool IsConnected() const = 0;

    // Binds the socket's handle to any local address and the port.
    virtual oslStatus Bind(uint16_t port) = 0;
    // Multicast membership: group address, then interface address, 4
    // bytes each in network order.
    virtual oslStatus JoinMulticastGroup(const uint8_t (&request)[8]) = 0;
    virtual oslStatus DropMulticastGroup(const uint8_t (&request)[8]) = 0;
};

// The platform error (errno) to status table of the sockets.
oslStatus socket_ErrorToStatus(int error);
