// The telnet stream parser and encoder.
//
// The terminal never starts a negotiation: it answers the host's requests
// from a fixed table of accepted options (TelnetNegOpt), answers the
// terminal-type and environment sub-negotiations, and volunteers its window
// size whenever the host mentions that option. Parse takes one received
// block, keeps the state of a sequence that a block boundary cuts in the
// option table, and ends by writing the replies and delivering the data
// bytes; ConvertDataStreamToTelnet encodes one outgoing block (0xFF doubled,
// IAC EOR / IAC GA as the options ask). Where the bytes go is left to the
// derived class.
#pragma once

#include "lib/oslStatus.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Telnet command bytes.
enum : uint8_t {
    TN_IAC = 255,
    TN_DONT = 254,
    TN_DO = 253,
    TN_WONT = 252,
    TN_WILL = 251,
    TN_SB = 250,
    TN_GA = 249,
    TN_SE = 240,
    TN_EOR = 239,
    TN_EOF = 236,
};

// Options.
enum : int {
    TNO_BINARY = 0,
    TNO_ECHO = 1,
    TNO_SGA = 3, // suppress go-ahead
    TNO_TTYPE = 24,
    TNO_EOR = 25,
    TNO_NAWS = 31, // window size
    TNO_ENVIRON = 36,
};

// The negotiation state of one link: what the terminal agreed to, and the
// parser's place inside a sequence that a block boundary cut.
class TelnetNegOpt {
public:
    enum : int {
        OPTIONS = 127,        // option bytes kept
        LAST_NEGOTIATED = 36, // the rules cover options 0 to 36
    };
    enum : uint8_t {
        WILL_BIT = 0x01,    // the terminal agrees to perform the option
        DO_BIT = 0x02,      // the terminal agrees that the host performs it
        PENDING_BIT = 0x20, // a request of the terminal awaits its answer
    };
    // SetOptions flags.
    enum : int { SET_WILL = 0x01, SET_DO = 0x02 };

    TelnetNegOpt();
    virtual ~TelnetNegOpt() = default;

    // What the terminal reports of itself.
    virtual const char* TerminalType() const { return "VT220"; }
    // Columns then rows, each 16 bits big-endian: 80 x 24.
    virtual void WindowSize(uint8_t (&size)[4]) const;
    virtual const char* Environment() const { return ""; }

    // For each option: the will bit from SET_WILL, the do bit from SET_DO.
    // 3 for count 0 or an option outside 0 to 36 (which is skipped).
    oslStatus SetOptions(int flags, int count, const int* options);
    // WILL sets the will bit, WONT clears it, DO sets the do bit, DONT
    // clears it; 3 for an option outside 0 to 36 or another verb.
    oslStatus Apply(int option, int verb);
    // The bits; false for options outside 0 to 36.
    bool Will(int option) const;
    bool Wont(int option) const;
    bool Do(int option) const;
    // Options 0 to 126 have a pending bit.
    void SetPending(int option, bool on);
    bool IsPending(int option) const;

    // Forgets a sequence in progress; the agreed options stay. A new
    // connection starts here, so a link dropped inside a sub-negotiation
    // cannot swallow the next host's data.
    void ResetParserState();

private:
    friend class TelnetParser;

    // Where the parser stands between two received bytes.
    enum class State : uint8_t {
        DATA,       // plain data
        IAC,        // an IAC was seen
        OPTION,     // a negotiation verb was seen; its option byte is next
        SB_TYPE,    // inside a sub-negotiation, its type is next
        SB_REQUEST, // the type was read; the request byte is next
        SB_SKIP,    // the rest of the sub-negotiation is skipped up to SE
    };

    uint8_t option[OPTIONS];
    State state = State::DATA;
    uint8_t savedVerb = 0;
    int savedType = 0;
};

class TelnetParser {
public:
    enum : size_t { BUFFER_SIZE = 8192 };

    TelnetParser() = default;
    virtual ~TelnetParser() = default;

    TelnetParser(const TelnetParser&) = delete;
    TelnetParser& operator=(const TelnetParser&) = delete;

    // Parses one received block with the option table (the parser's own
    // when null), then writes the replies and delivers the data. 0, or the
    // delivery's status. Blocks of any length are taken: the buffers are
    // written out whenever they fill.
    oslStatus Parse(TelnetNegOpt* options, const uint8_t* data, size_t length);

    // Encodes and writes one outgoing block: 3 for null data, length 0 or
    // above 8,192; otherwise the status of the write. A block whose doubled
    // bytes and trailer do not fit the output buffer is written in parts.
    oslStatus ConvertDataStreamToTelnet(TelnetNegOpt* options, const uint8_t* data, size_t length);

    // A command from the terminal's own side goes out as IAC and the
    // command byte; one from the host is only logged (12).
    oslStatus Command(uint8_t command, bool fromHost, size_t left);

protected:
    // Where the bytes go.
    virtual oslStatus WriteOutput(const uint8_t* data, size_t length) = 0;
    virtual oslStatus WriteReply(const uint8_t* data, size_t length) = 0;
    virtual oslStatus DeliverData(const uint8_t* data, size_t length) = 0;
    // Log lines; the base prints nothing.
    virtual void TraceV(const char* format, va_list args);
    virtual void ErrorV(const char* format, va_list args);

    // Empties the three buffers.
    void ResetBuffers();

private:
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void Parse_Telnet(TelnetNegOpt& o, uint8_t command, size_t left);
    void Negotiate(TelnetNegOpt& o, uint8_t optionByte);
    oslStatus GenericNegotiationResponse(TelnetNegOpt& o, int option, uint8_t verb);
    oslStatus CreateReply(int option, uint8_t verb);
    void TN_SubOptionNeg_Start(TelnetNegOpt& o, uint8_t byte, size_t left);
    void InsertText(const char* text);

    oslStatus AppendReply(const uint8_t* bytes, size_t length);
    oslStatus AppendData(uint8_t byte);
    oslStatus FlushReplies();
    oslStatus FlushData();
    oslStatus FlushOutput();

    TelnetNegOpt defaults;
    uint8_t reply[BUFFER_SIZE];
    size_t replyLength = 0;
    uint8_t data[BUFFER_SIZE];
    size_t dataLength = 0;
    uint8_t output[BUFFER_SIZE];
    size_t outputLength = 0;
    oslStatus deliverStatus = OSL_OK;
};
