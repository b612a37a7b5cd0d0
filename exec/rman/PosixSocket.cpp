/*
 * Carries a TCP or UDP link over one non-blocking descriptor, without a thread of its own. Connect
 * resolves the host and passes it to SetConnection, which opens the descriptor and waits at most
 * one step; while the connection is pending, each PollConnect waits one step more through
 * DoSelect, and it redials the kept address once the tries are used up. Receiving and sending need
 * connected to be set, and a platform error there closes the socket, after which PollConnect can
 * dial again. The state has no lock, so calls on one socket must not overlap.
 */
#include "rman/PosixSocket.h"

#include "rman/RmanHooks.h"
#include "rman/RmanLog.h"
#include "lib/IpAddr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#define SOCKET_LOG(...) rman_log(RMAN_LOG_TCPDIRECT, 2, __VA_ARGS__)

oslStatus Socket::Create(Socket** out, int kind) {
    if (out == nullptr) return OSL_BAD_PARAMETER;
    *out = new (std::nothrow) PosixSocket(kind);
    return *out ? OSL_OK : OSL_NO_MEMORY;
}

PosixSocket::PosixSocket(int kind) : stream(kind == KIND_TCP) {
    address.sin_family = AF_INET;
    // INADDR_NONE stands for no peer; SetConnection tests for it on datagram sockets.
    address.sin_addr.s_addr = INADDR_NONE;
}

PosixSocket::~PosixSocket() {
    Close();
}

// Keeps and logs a platform error; a format takes the status text and the
// error number.
oslStatus PosixSocket::Fail(int error, const char* format) {
    // The error number comes in as an argument because the logging and closing that follow may
    // overwrite errno.
    lastStatus = socket_ErrorToStatus(error);
    SOCKET_LOG(format, osl_StatusText(lastStatus), error);
    return lastStatus;
}

namespace {

// Reads "a.b.c.d": four runs of decimal digits (leading zeros allowed, as
// in "127.000.000.001") joined by dots, each at most 255. Anything else is
// refused with the reason, rather than cut down to some other host.
const char* ReadDotted(const char* text, uint32_t* value) {
    uint32_t v = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            // The end of the text and a wrong character get different reasons: "10.1" has fewer
            // than four parts, while "10x" has a part that is not a number.
            if (*p != '.') return *p ? "a part that is not a number" : "fewer than four parts";
            ++p;
        }
        if (*p < '0' || *p > '9') return "a part that is not a number";
        unsigned n = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            n = n * 10 + unsigned(*p - '0');
            // Tested after each digit, so n cannot overflow however long the run is: "256" is
            // refused when 25 becomes 256.
            if (n > 255) return "a part above 255";
        }
        // The first part ends up in the highest byte: parts 1, 2, 3 and 4 give 0x01020304, which
        // is host order.
        v = v << 8 | n;
    }
    if (*p == '.') return "more than four parts";
    if (*p) return "text after the address";
    if (v == 0) return "no host (0.0.0.0)";
    *value = v;
    return nullptr;
}

} // namespace

bool PosixSocket::GetAddrByStringAddr(const char* text, in_addr* result) {
    uint32_t v = 0;
    // On a refusal the result is left as it was, so the caller must look at the return value.
    if (const char* why = ReadDotted(text, &v)) {
        char shown[RMAN_LOG_TEXT_SIZE];
        SOCKET_LOG("GetAddrByStringAddr: \"%s\" refused: %s",
                   rman_Printable(reinterpret_cast<const uint8_t*>(text),
                                  strnlen(text, RMAN_LOG_DATA_MAX + 1), shown),
                   why);
        return false;
    }
    SOCKET_LOG("GetAddrByStringAddr %x.%x.%x.%x ", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
               v & 0xFF);
    result->s_addr = htonl(v);
    return true;
}

oslStatus PosixSocket::Connect(const char* host, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = INADDR_NONE;
    // Forgets the earlier target, so that after a refused address or a failed lookup a redial
    // cannot go to the previous host.
    address.sin_addr.s_addr = INADDR_NONE;
    if (host != nullptr) {
        // The first character alone decides: text that starts with a digit must be a dotted
        // address, so a name such as "1host" is refused and not looked up.
        if (host[0] >= '0' && host[0] <= '9') {
            if (!GetAddrByStringAddr(host, &target.sin_addr)) {
                lastStatus = OSL_BAD_PARAMETER; // what the link logs as its error code
                return OSL_ERROR;
            }
        } else {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
            addrinfo* found = nullptr;
            if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
                SOCKET_LOG("Lookup failed!");
                return OSL_ERROR;
            }
            // Takes the first result and copies the address out, since the list is freed on the
            // next line. The lookup was given no service, so the port is filled in separately
            // below.
            target.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
            freeaddrinfo(found);
            SOCKET_LOG("Found address %s", IpAddr(ntohl(target.sin_addr.s_addr)).GetText());
        }
    }
    target.sin_port = htons(port);
    return SetConnection(target);
}

// Returns OSL_OK for a connection that is still pending as well as for a finished one; connected
// tells them apart. PollConnect differs here and answers OSL_ERROR while pending.
oslStatus PosixSocket::SetConnection(const sockaddr_in& target) {
    // An open connection is kept even if the target differs, so Close must come before a change of
    // host.
    if (connected) return OSL_OK;
    // Kept because PollConnect redials from it; Close leaves it alone.
    address = target;
    Close();

    handle = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        handle = -1;
        return Fail(errno, "Error: socket() fails: %s(%d)");
    }
    // Closing resets the connection instead of lingering.
    linger off{1, 0};
    setsockopt(handle, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    // The radio manager reads a link once a round (100 ms): the kernel
    // must hold what the host sends meanwhile, which its own sizing of a
    // receive buffer read in bursts does not grow to.
    if (stream) {
        int size = RECEIVE_BUFFER;
        // Has to come before connect, since TCP settles its window scaling while the connection is
        // being set up.
        setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

    // A datagram socket without a peer skips connect: it can then receive from any sender, and
    // each SendTo names its destination.
    if (!stream && address.sin_addr.s_addr == INADDR_NONE) {
        connected = true;
        return OSL_OK;
    }
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        SOCKET_LOG("SetConnection(...) Success.");
        connected = true;
        return OSL_OK;
    }
    // The usual result for TCP on a non-blocking socket. The first wait below already counts: if
    // it times out, 9 of the 10 tries are left for PollConnect, so one attempt waits about a
    // second in all.
    if (errno == EINPROGRESS) {
        retries = CONNECT_RETRIES;
        oslStatus st = DoSelect();
        if (st == OSL_OK) {
            SOCKET_LOG("SetConnection(...) Success.");
            connected = true;
            return OSL_OK;
        }
        // Refused while waiting (already logged and closed), or pending.
        return handle < 0 ? st : OSL_OK;
    }
    oslStatus st = Fail(errno, "Error Connect errno is %s(%d) ");
    // The status in st was taken before this call, so closing cannot replace the reason for the
    // failure.
    Close();
    return st;
}

// One wait of at most 100 ms for the pending connection.
oslStatus PosixSocket::DoSelect() {
    pollfd p{handle, POLLOUT, 0};
    int result = poll(&p, 1, STEP_MS);
    int error = 0;
    if (result > 0) {
        socklen_t size = sizeof error;
        // Reading SO_ERROR also clears it, so the value is fetched once and kept in error.
        if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == 0) {
            retries = 0;
            return OSL_OK;
        }
        // Refused or unreachable: writable, but not connected.
        retries = 0;
        oslStatus st = Fail(error, "Error Connect errno is %s(%d) ");
        Close();
        return st;
    }
    if (result == 0) {
        // Only a wait that ran its full time uses up a try; a poll that fails, for example when
        // interrupted, leaves the count alone.
        if (retries > 0) --retries;
        lastStatus = OSL_TIMED_OUT;
    } else {
        error = errno;
        lastStatus = socket_ErrorToStatus(error);
    }
    SOCKET_LOG("DoSelect: socket=0x%X select=%d retries left=%u last error=%s(%d)",
               static_cast<unsigned>(handle), result, static_cast<unsigned>(retries),
               osl_StatusText(lastStatus), error);
    return lastStatus;
}

oslStatus PosixSocket::PollConnect() {
    if (connected) return OSL_OK;
    // With no tries left, or after a refusal closed the handle, the attempt is over and a new
    // socket is opened to the same address.
    if (retries == 0 || handle < 0) {
        SOCKET_LOG("Connect() fails. Retry !");
        return SetConnection(address);
    }
    oslStatus st = DoSelect();
    // A closed handle means the attempt was refused and st holds the reason; an open one means it
    // is still pending.
    if (st != OSL_OK) return handle < 0 ? st : OSL_ERROR;
    SOCKET_LOG("Connect() Success.");
    connected = true;
    retries = 0;
    return OSL_OK;
}

oslStatus PosixSocket::Close() {
    retries = 0;
    if (handle < 0) return OSL_OK;
    int h = handle;
    // Forgotten before close is called: Linux releases the descriptor even when close reports an
    // error, and a second close could hit a number already reused elsewhere.
    handle = -1;
    connected = false;
    if (close(h) != 0) {
        int error = errno;
        lastStatus = socket_ErrorToStatus(error);
        SOCKET_LOG("Error Close errno is %s ", osl_StatusText(lastStatus));
        return lastStatus;
    }
    return OSL_OK;
}

oslStatus PosixSocket::Recv(uint8_t* buffer, size_t size, size_t* count) {
    uint32_t addr;
    uint16_t port;
    return RecvFrom(buffer, size, count, &addr, &port);
}

// OSL_OK with a count of 0 means nothing has arrived yet. A closed or failed connection returns
// another status and leaves the socket closed.
oslStatus PosixSocket::RecvFrom(uint8_t* buffer, size_t size, size_t* count, uint32_t* from,
                                uint16_t* port) {
    if (count) *count = 0;
    if (from) *from = 0;
    if (port) *port = 0;
    if (!connected) return OSL_CONNECTION_CLOSED;
    if (buffer == nullptr || count == nullptr) return OSL_BAD_PARAMETER;
    // Zeroed because a stream receive need not fill in the sender, and from and port then report
    // 0.
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t n;
    do {
        n = recvfrom(handle, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // An empty socket is no error for the caller; only lastStatus records it.
        if (errno == EAGAIN) {
            lastStatus = OSL_TIMED_OUT;
            return OSL_OK;
        }
        oslStatus st = Fail(errno, "Error Recv errno is %s(%d)");
        Close();
        return st;
    }
    // On a stream, 0 bytes mean the host has ended the connection, so size must be above 0 there.
    // On a datagram socket it is an empty datagram and is passed on as OSL_OK.
    if (n == 0 && stream) {
        SOCKET_LOG("Server socket has been closed");
        Close();
        return OSL_CONNECTION_CLOSED;
    }
    if (n > 0) rman_ActivityIndicator()->Pulse(RMAN_ACTIVITY_RX);
    *count = static_cast<size_t>(n);
    // Address and port stay in network order, the order SendTo expects, so a reply can use them
    // unchanged.
    if (from) *from = sender.sin_addr.s_addr;
    if (port) *port = sender.sin_port;
    return OSL_OK;
}

oslStatus PosixSocket::Send(const uint8_t* data, size_t length, size_t* count) {
    return SendAll(data, length, nullptr, "Error Send errno is %s(%d)", count);
}

oslStatus PosixSocket::SendTo(const uint8_t* data, size_t length, uint32_t to, uint16_t port,
                              size_t* count) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = to;
    // No htons here, unlike in Connect and Bind: the caller passes network order.
    target.sin_port = port;
    return SendAll(data, length, &target, "Error Sendto errno is %s(%d)", count);
}

// Sends everything. A full socket is waited for in steps of 100 ms, so a
// slow host does not cost the queued data; only a socket that takes
// nothing for SEND_WAIT_STEPS steps, or any other error, closes it.
oslStatus PosixSocket::SendAll(const uint8_t* data, size_t length, const sockaddr_in* to,
                               const char* errorFormat, size_t* count) {
    // Stays 0 on any failure, even if part of the data has already gone out; on success it is the
    // whole length.
    if (count) *count = 0;
    if (!connected) return OSL_CONNECTION_CLOSED;
    if (data == nullptr && length > 0) return OSL_BAD_PARAMETER;
    rman_ActivityIndicator()->Pulse(RMAN_ACTIVITY_TX);
    size_t sent = 0;
    int waits = 0;
    while (sent < length) {
        ssize_t n = to ? sendto(handle, data + sent, length - sent, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(to), sizeof *to)
                       : send(handle, data + sent, length - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            // Progress starts the count again, so the limit applies to consecutive waits.
            waits = 0;
            continue;
        }
        if (errno == EINTR) continue;
        // Ten waits of up to 100 ms pass this test; the next EAGAIN in a row fails it and falls
        // through to the close below.
        if (errno == EAGAIN && waits++ < SEND_WAIT_STEPS) {
            pollfd p{handle, POLLOUT, 0};
            poll(&p, 1, STEP_MS);
            continue;
        }
        oslStatus st = Fail(errno, errorFormat);
        Close();
        return st;
    }
    if (count) *count = length;
    return OSL_OK;
}

// Uses the handle that SetConnection opens, so Connect has to come first. A failure leaves the
// socket open.
oslStatus PosixSocket::Bind(uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        int error = errno;
        lastStatus = socket_ErrorToStatus(error);
        SOCKET_LOG("Error: Cannot bind to Port %d. %s(%d)", port, osl_StatusText(lastStatus),
                   error);
        return lastStatus;
    }
    return OSL_OK;
}

// The request is the group address in its first 4 bytes and the local interface in the last 4,
// both already in network order, so they are copied without conversion.
oslStatus PosixSocket::Membership(int option, const uint8_t (&request)[8],
                                  const char* errorFormat) {
    ip_mreq m{};
    memcpy(&m.imr_multiaddr.s_addr, request, 4);
    memcpy(&m.imr_interface.s_addr, request + 4, 4);
    if (setsockopt(handle, IPPROTO_IP, option, &m, sizeof m) != 0) return Fail(errno, errorFormat);
    return OSL_OK;
}

oslStatus PosixSocket::JoinMulticastGroup(const uint8_t (&request)[8]) {
    return Membership(IP_ADD_MEMBERSHIP, request, "Error: Cannot JoinMulticastGroup. %s(%d)");
}

oslStatus PosixSocket::DropMulticastGroup(const uint8_t (&request)[8]) {
    return Membership(IP_DROP_MEMBERSHIP, request, "Error: Cannot DropMulticastGroup. %s(%d)");
}
