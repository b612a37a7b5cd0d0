// TCP direct: a session's messages over one TCP connection to the host, in
// frames of the terminal number in decimal, a type character, the payload
// with every 0xFF doubled, and the end marker 0xFF 0xEF:
//
//     "12" 'R' 0x41 0xFF 0xFF 0x42 0xFF 0xEF
//
// Frames from the host may leave the number out (any terminal); a frame
// that is only the end marker is a poll and is answered with one. The link
// sends an empty 'I' after every connection, answers each 'H' with an
// empty 'H' before delivering it, lets 'B' through only for sessions with
// a broadcast flag, drops 'T', and reconnects by itself: an unconnected
// link checks its connection on every 7th poll and otherwise opens anew,
// reading its host from the configuration again.
#pragma once

#include "rman/RmanAPI.h"
#include "rman/RmanProtocol.h"
#include "rman/RmanSettings.h"
#include "rman/Socket.h"

class TCPDirectProtocol : public RmanProtocol {
public:
    enum : size_t {
        RECORD_SIZE = 1024,    // a received message is delivered in pieces of this size
        AREA_SIZE = 512,       // the send area
        FLUSH_AT = 508,        // the send area is written out when more bytes wait
        RECEIVE_SIZE = 16384,  // one receive
        HELD_SIZE = 2048,      // answers held while a received block is unframed
    };
    enum : int { RECONNECT_POLLS = 6 }; // unconnected polls between two checks

    // Opens the link; a connection that fails or is pending is retried
    // from Poll. `settings` must outlive the link.
    TCPDirectProtocol(uint16_t termNo, int kind, uint8_t flags, RmanAPI_Receiver* receiver,
                      RmanSettings& settings);
    ~TCPDirectProtocol() override;

    // 0 when bytes were received and processed, else 1 (or the status of
    // a failed reopen). A full block is followed at once by the next, up
    // to RMAN_BYTES_PER_POLL bytes or until the receiver can take no more.
    // The answers to a block's messages (acknowledgements, polls) go out
    // together once the block is unframed, before the next receive: in
    // the same order, and before anything else can be sent.
    int Poll() override;
    // Frames and writes one message (0 or 1); a session with OPT_ACK gets
    // its 'R' event whatever the result.
    int Send(const uint8_t* data, uint16_t length, char type) override;

    void NullPollReply() override;
    void OnH() override;

    // Makes the socket and connects it: 0 when connected or pending.
    oslStatus Open();
    // Releases the socket.
    void Close();
    // Frames and writes one message; 0 or 1.
    int SendMessage(char type, const uint8_t* data, uint16_t length);
    // The configured host of the terminal number for this link's kind.
    bool GetHostAddress(uint16_t number, char (&addr)[RMAN_HOST_ADDR_SIZE], uint16_t* port);

private:
    // What becomes of the rest of a message longer than the record.
    enum class Rest { NONE, DELIVER, DROP };

    void StartReceiving();
    void Unframe(const uint8_t* bytes, size_t count);
    // Appends n bytes without escapes; `left` is how many bytes of the
    // received block are left from the first of them.
    void Append(const uint8_t* bytes, size_t n, size_t left);
    void EndOfMessage();
    Rest Dispatch();
    bool Accepts(char type);
    int Flush();
    // Writes bytes to the socket; 0 when all went out.
    int Write(const uint8_t* bytes, size_t length);
    // Writes the answers held back while unframing; 0 when all went out.
    int WriteHeld();

    Socket* socket = nullptr;
    bool escape = false;
    bool closing = false;

    // The message being received.
    uint8_t record[RECORD_SIZE];
    uint16_t recordLength = 0;
    Rest rest = Rest::NONE;
    char restType = 0;

    uint16_t termNo;
    int kind;
    uint8_t flags;
    RmanAPI_Receiver* receiver;
    RmanSettings& settings;

    uint8_t receiveArea[RECEIVE_SIZE];
    uint8_t sendArea[AREA_SIZE];
    size_t sendLength = 0;
    bool holding = false;
    uint8_t held[HELD_SIZE];
    size_t heldLength = 0;
    int unconnectedPolls = 0;
};
