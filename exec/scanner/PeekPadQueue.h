// The commands waiting to go to the Peek-Pad.
//
// While writes fail the queue must neither grow without end nor replay
// stale screens when the accessory is back: a screen frame (or a
// brightness) that a newer one of the same kind replaces before any of it
// went out is dropped; the queue holds at most LIMIT bytes, the oldest
// whole commands not yet begun going first; and a write that sent only a
// part resumes where it stopped, so no byte goes out twice.
//
// Not locked: its owner serialises the calls.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class PeekPadQueue {
public:
    enum Kind { COMMAND, FRAME, BRIGHTNESS };
    enum : size_t { LIMIT = 256 };

    // Queues the command; false when it could not be kept (longer than the
    // limit, or no memory).
    bool Add(Kind kind, const std::string& bytes);
    // What to write next: the rest of the first command and all after it.
    std::string Pending() const;
    // `count` bytes of what Pending gave went out.
    void Sent(size_t count);
    void Clear();
    size_t Size() const { return size; }
    bool Empty() const { return size == 0; }

private:
    struct Item {
        Kind kind;
        std::string bytes;
    };
    // Whether item i may still be dropped: none of it went out.
    bool Droppable(size_t i) const { return i > 0 || begun == 0; }

    std::deque<Item> items;
    size_t begun = 0; // bytes of the first item that went out
    size_t size = 0;  // bytes still to go
};
