// The telnet link of an ANSI session: the host's byte stream over TCP,
// with the option negotiation of TelnetParser. Received data goes to the
// session as type 'H'; the session's data goes out with every 0xFF doubled
// (the type character is not used). The options the terminal accepts:
// will and do for SUPPRESS-GO-AHEAD, BINARY and TERMINAL-TYPE, do for ECHO.
// A link whose host is not configured, or that has no socket, answers 17
// from Poll and Send for its whole life.
#pragma once

#include "rman/RmanAPI.h"
#include "rman/RmanProtocol.h"
#include "rman/RmanSettings.h"
#include "rman/Socket.h"
#include "telnet/telparse.h"

class TelnetDirectProtocol : public RmanProtocol, public TelnetParser {
public:
    enum : size_t { AREA_SIZE = 512 }; // one receive

    // Finds the host and connects; a pending or failed connection goes on
    // from Poll. `settings` must outlive the link.
    TelnetDirectProtocol(uint16_t termNo, int kind, uint8_t flags, RmanAPI_Receiver* receiver,
                         RmanSettings& settings);
    ~TelnetDirectProtocol() override;

    // 0 when a block was received and parsed; 1 otherwise; 17 without a
    // socket. A full block is followed at once by the next, up to
    // RMAN_BYTES_PER_POLL bytes or until the receiver can take no more,
    // each parsed on its own.
    int Poll() override;
    // 0 when the block was written; 3 for an empty or too long block; 1
    // when the write failed or there is no connection; 17 without a socket.
    int Send(const uint8_t* data, uint16_t length, char type) override;

    // The host of the ANSI application that carries the terminal number.
    bool GetHostName(uint16_t number, char (&addr)[RMAN_HOST_ADDR_SIZE], uint16_t* port);

    const TelnetNegOpt& Options() const { return options; }

protected:
    oslStatus WriteOutput(const uint8_t* data, size_t length) override;
    oslStatus WriteReply(const uint8_t* data, size_t length) override;
    oslStatus DeliverData(const uint8_t* data, size_t length) override;
    void TraceV(const char* format, va_list args) override;
    void ErrorV(const char* format, va_list args) override;

private:
    oslStatus WriteToSocket(const uint8_t* data, size_t length);

    Socket* socket = nullptr;
    TelnetNegOpt options;
    bool closing = false;
    uint16_t termNo;
    RmanAPI_Receiver* receiver;
    RmanSettings& settings;
    uint8_t receiveArea[AREA_SIZE];
};
