// Socket over BSD sockets. Handles are always non-blocking; a pending
// connect (EINPROGRESS) is waited for in steps of 100 ms with poll, and a
// writable socket counts as connected only when SO_ERROR is clear (a
// refused connect makes it writable too). Sends use MSG_NOSIGNAL so that a
// reset host cannot end the process; names are looked up with getaddrinfo.
#pragma once

#include "rman/Socket.h"

#include <netinet/in.h>

class PosixSocket : public Socket {
public:
    explicit PosixSocket(int kind);
    ~PosixSocket() override;

    oslStatus PollConnect() override;
    oslStatus Connect(const char* host, uint16_t port) override;
    oslStatus Close() override;
    oslStatus Recv(uint8_t* buffer, size_t size, size_t* count) override;
    oslStatus RecvFrom(uint8_t* buffer, size_t size, size_t* count, uint32_t* address,
                       uint16_t* port) override;
    oslStatus Send(const uint8_t* data, size_t length, size_t* count) override;
    oslStatus SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port,
                     size_t* count) override;
    oslStatus LastStatus() const override { return lastStatus; }
    bool IsStream() const override { return stream; }
    bool IsConnected() const override { return connected; }
    oslStatus Bind(uint16_t port) override;
    oslStatus JoinMulticastGroup(const uint8_t (&request)[8]) override;
    oslStatus DropMulticastGroup(const uint8_t (&request)[8]) override;

    // Waits a connect step may take, and the waits of one attempt.
    enum : int { STEP_MS = 100, CONNECT_RETRIES = 10 };
    // A send that finds the socket full waits for it in steps of STEP_MS;
    // after this many steps without progress it gives up.
    enum : int { SEND_WAIT_STEPS = 10 };
    // The kernel's receive buffer of a TCP socket: twice what one poll of
    // the radio manager takes from a link (RMAN_BYTES_PER_POLL).
    enum : int { RECEIVE_BUFFER = 1 << 20 };

    // A dotted IPv4 address ("a.b.c.d", each part decimal 0-255, leading
    // zeros allowed, not 0.0.0.0) into network order; anything else is
    // refused and the reason logged.
    static bool GetAddrByStringAddr(const char* text, in_addr* address);

private:
    oslStatus SetConnection(const sockaddr_in& address);
    oslStatus DoSelect();
    oslStatus Fail(int error, const char* format);
    oslStatus SendAll(const uint8_t* data, size_t length, const sockaddr_in* to,
                      const char* errorFormat, size_t* count);
    oslStatus Membership(int option, const uint8_t (&request)[8], const char* errorFormat);

    bool stream;
    int handle = -1;
    bool connected = false;
    oslStatus lastStatus = OSL_OK;
    sockaddr_in address{};
    int retries = 0;
};
