// The TCP-direct unframer: host bytes as the link receives them, in
// receives of any size, delivered to a session that takes every type.
//
// The link's socket comes from Socket::Create; this target supplies it
// (in place of the platform's), a socket in memory that hands out the input.
#include "rman/RmanAPI.h"
#include "rman/RmanLog.h"
#include "rman/RmanSettings.h"
#include "rman/Socket.h"
#include "rman/TCPDirectProtocol.h"
#include "fuzz_support.h"

#include <cstring>
#include <new>

namespace {

// Points to the input local to the running call, so it is set before the link is made and cleared
// before that call returns. Null reads as a host with nothing to send.
fuzz::Input* pending = nullptr; // what the host sends next
// The most bytes one receive hands out. It is at least 1, so a receive with room in its buffer
// makes progress while input is left.
size_t receiveSize = 1;

class MemorySocket : public Socket {
public:
    oslStatus PollConnect() override { return OSL_OK; }
    oslStatus Connect(const char*, uint16_t) override {
        connected = true;
        return OSL_OK;
    }
    oslStatus Close() override {
        connected = false;
        return OSL_OK;
    }
    // The sender's address has no meaning here: RecvFrom leaves both values unwritten, and they
    // are dropped.
    oslStatus Recv(uint8_t* buffer, size_t size, size_t* count) override {
        uint32_t a;
        uint16_t p;
        return RecvFrom(buffer, size, count, &a, &p);
    }
    oslStatus RecvFrom(uint8_t* buffer, size_t size, size_t* count, uint32_t*,
                       uint16_t*) override {
        *count = 0;
        if (!connected) return OSL_CONNECTION_CLOSED;
        // The end of the input is a success with a count of 0, as when the host is silent; the
        // connection stays open.
        if (!pending || pending->Left() == 0) return OSL_OK;
        size_t n;
        // The smallest of three sizes wins: with a receive size of 10, a buffer of 8 and 3 bytes
        // left, Take is asked for 8 and gives 3.
        const uint8_t* p = pending->Take(receiveSize < size ? receiveSize : size, &n);
        memcpy(buffer, p, n);
        *count = n;
        return OSL_OK;
    }
    oslStatus Send(const uint8_t*, size_t length, size_t* count) override {
        if (count) *count = length;
        return connected ? OSL_OK : OSL_CONNECTION_CLOSED;
    }
    oslStatus SendTo(const uint8_t* data, size_t length, uint32_t, uint16_t,
                     size_t* count) override {
        return Send(data, length, count);
    }
    oslStatus LastStatus() const override { return OSL_OK; }
    bool IsStream() const override { return true; }
    bool IsConnected() const override { return connected; }
    oslStatus Bind(uint16_t) override { return OSL_OK; }
    oslStatus JoinMulticastGroup(const uint8_t (&)[8]) override { return OSL_OK; }
    oslStatus DropMulticastGroup(const uint8_t (&)[8]) override { return OSL_OK; }

private:
    bool connected = false;
};

// One ANSI application on terminal 7.
class Settings : public RmanSettings {
public:
    oslStatus Cellular802(bool* on) override {
        *on = false;
        return OSL_OK;
    }
    oslStatus MaxNumApps(uint32_t* count) override {
        *count = 1;
        return OSL_OK;
    }
    // The same terminal number that the target gives to the link.
    oslStatus TermNo(uint32_t, int, uint32_t* termNo) override {
        *termNo = 7;
        return OSL_OK;
    }
    oslStatus HostType(uint32_t, uint32_t* type) override {
        *type = 1;
        return OSL_OK;
    }
    oslStatus HostAddr(uint32_t, char* text, size_t size) override {
        snprintf(text, size, "127.0.0.1");
        return OSL_OK;
    }
    oslStatus HostPort(uint32_t, uint32_t* port) override {
        *port = 9999;
        return OSL_OK;
    }
};

// Takes every type and checks each handed-over length.
class Receiver : public RmanAPI_Receiver {
public:
    // Called in two ways: with a null buffer it allocates one of the wanted length (null for
    // length 0), and with a buffer it takes that back, checks the length and frees it. The buffer
    // must therefore come from the first kind of call.
    uint8_t* ToSession(char, uint8_t* buffer, uint32_t length) override {
        if (buffer == nullptr) return length ? new uint8_t[length] : nullptr;
        if (length > TCPDirectProtocol::RECORD_SIZE) abort();
        delete[] buffer;
        return nullptr;
    }
};

} // namespace

oslStatus Socket::Create(Socket** out, int) {
    *out = new (std::nothrow) MemorySocket;
    return *out ? OSL_OK : OSL_NO_MEMORY;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 2); // every trace line is formatted
    fuzz::Input in(data, size);
    // The remainder runs from 0 to AREA_SIZE - 1, so the added 1 rules out a size of 0; a single
    // byte gives 256 at the most.
    receiveSize = 1 + in.Byte() % TCPDirectProtocol::AREA_SIZE;
    const uint8_t flags = in.Byte();
    Settings settings;
    Receiver receiver;
    pending = &in;
    {
        TCPDirectProtocol link(7, RMAN_KIND_ANSI, flags, &receiver, settings);
        // The limit ends the loop even when polls take no input: 10 bytes of input allow at most
        // 36 polls.
        for (size_t polls = 0; in.Left() > 0 && polls < 2 * size + 16; ++polls)
            link.Poll();
        // The length parameter has 16 bits, so a longer input is cut to 65535 bytes instead of
        // wrapping round.
        link.Send(data, uint16_t(size < 0xFFFF ? size : 0xFFFF), 'R');
    }
    // The link is gone by now: the inner block destroys it while the input, the settings and the
    // receiver it uses still exist.
    pending = nullptr;
    return 0;
}
