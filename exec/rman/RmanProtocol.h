// A host link of one session: telnet, TCP direct or the inert cellular-802
// link. The radio manager makes one for each open session, with the
// session's terminal number, kind, flags and receiver, and deletes it at
// Close, which closes the link. Every call comes under the radio manager's
// mutex: Poll on its thread every 100 ms, Send on the session's thread.
#pragma once

#include <cstdint>

// A Poll that received a full block reads the next one at once, until the
// socket has no more, the session's receiver can take no more, or this
// many bytes came in this poll: a busy host is not held to a few blocks per
// round, and one link cannot keep the others waiting. With a round every
// 100 ms this bounds a link at about 5 MB/s.
enum : int { RMAN_BYTES_PER_POLL = 512 * 1024 };

class RmanProtocol {
public:
    virtual ~RmanProtocol() = default;

    // Receives and processes whatever the link has (RMAN_BYTES_PER_POLL
    // bytes at most).
    virtual int Poll() = 0;
    // Sends one message of a type character.
    virtual int Send(const uint8_t* data, uint16_t length, char type) = 0;

    // Hooks of the TCP-direct dispatcher; the other links leave them empty.
    virtual void NullPollReply() {}
    virtual void OnI() {}
    virtual void OnH() {}
    virtual void OnA() {}
    virtual void OnB() {}
};
