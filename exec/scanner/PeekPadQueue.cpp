/*
 * Keeps commands in order until the port takes them: the owner writes what Pending gives and
 * reports the accepted count to Sent. `begun` refers to the front item alone, and `size` counts
 * unsent bytes only, so whatever removes an item or sends a part must adjust it.
 */
#include "scanner/PeekPadQueue.h"

#include <new>

bool PeekPadQueue::Add(Kind kind, const std::string& bytes) {
    if (bytes.size() > LIMIT) return false;
    if (kind != COMMAND) {
        // Runs backwards so that an erase does not shift the items still to be visited.
        for (size_t i = items.size(); i-- > 0;) {
            if (items[i].kind != kind || !Droppable(i)) continue;
            size -= items[i].bytes.size();
            items.erase(items.begin() + long(i));
        }
    }
    // The oldest whole commands make room for the newest.
    for (size_t i = 0; size + bytes.size() > LIMIT && i < items.size();) {
        // A partly sent front item is stepped over; after an erase `i` stays, because the next
        // item moves into its place.
        if (!Droppable(i)) {
            ++i;
            continue;
        }
        size -= items[i].bytes.size();
        items.erase(items.begin() + long(i));
    }
    if (size + bytes.size() > LIMIT) return false;
    try {
        items.push_back({kind, bytes});
    } catch (const std::bad_alloc&) {
        return false;
    }
    size += bytes.size();
    return true;
}

std::string PeekPadQueue::Pending() const {
    std::string out;
    try {
        out.reserve(size);
        for (size_t i = 0; i < items.size(); ++i)
            out.append(items[i].bytes, i == 0 ? begun : 0, std::string::npos);
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

// With items of 5 and 4 bytes, Sent(7) removes the first and leaves `begun` 2 and `size` 2.
void PeekPadQueue::Sent(size_t count) {
    while (count > 0 && !items.empty()) {
        const size_t rest = items.front().bytes.size() - begun;
        if (count < rest) {
            begun += count;
            size -= count;
            return;
        }
        count -= rest;
        size -= rest;
        begun = 0;
        items.pop_front();
    }
}

void PeekPadQueue::Clear() {
    items.clear();
    begun = 0;
    size = 0;
}
