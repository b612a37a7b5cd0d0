/*
 * Wraps the platform's address and byte-order calls and builds a manual-reset event from a mutex
 * and a condition variable. Waiters sleep until the flag in winEvent is set; it stays set for
 * later waiters until reset.
 */
#include "lib/sockwrap.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

int win_inet_aton(const char* text, uint32_t* address, int* length) {
    in_addr parsed;
    // inet_pton takes only the four-part dotted decimal form; inet_aton
    // would also take "10.1.2", "0x0a.1.2.3" and trailing garbage.
    bool ok = text && inet_pton(AF_INET, text, &parsed) == 1;
    if (address) *address = ok ? ntohl(parsed.s_addr) : 0;
    if (length) *length = ok ? 4 : 0;
    return ok ? 0 : -1;
}

int win_inet_ntoa(const void* address, int length, char* text) {
    if (!text) return -1;
    // Emptied first, so the failure below leaves a valid empty text.
    text[0] = '\0';
    if (!address || length != 4) return -1;
    uint32_t a;
    std::memcpy(&a, address, sizeof a);
    std::snprintf(text, WIN_INET_TEXT_SIZE, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF,
                  (a >> 8) & 0xFF, a & 0xFF);
    return 0;
}

uint32_t win_htonl(uint32_t value) {
    return htonl(value);
}
uint32_t win_ntohl(uint32_t value) {
    return ntohl(value);
}
uint16_t win_htons(uint16_t value) {
    return htons(value);
}
uint16_t win_ntohs(uint16_t value) {
    return ntohs(value);
}

// Once the event is shared, set is read and changed only with the mutex held.
struct winEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
};

int win_event_create(int flag, winEvent** event) {
    if (!event) return 1;
    *event = new (std::nothrow) winEvent;
    if (!*event) return 1;
    (*event)->set = flag == 0;
    return 0;
}

int win_event_close(winEvent* event) {
    if (!event) return 1;
    // No thread may still be using or waiting on the event.
    delete event;
    return 0;
}

int win_event_wait(winEvent* event, uint32_t ms) {
    if (!event) return 1;
    std::unique_lock<std::mutex> lock(event->mutex);
    // Checked before sleeping and after each wake-up, so an event already set returns at once and
    // a spurious wake-up does not count.
    auto isSet = [event] { return event->set; };
    if (ms == WIN_INFINITE) {
        event->changed.wait(lock, isSet);
        return 0;
    }
    // One fixed deadline, so spurious wake-ups do not lengthen the wait. With ms 0 this only tests
    // the flag.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return event->changed.wait_until(lock, deadline, isSet) ? 0 : 1;
}

int win_event_set(winEvent* event) {
    if (!event) return 1;
    // Notified under the lock: a released waiter may close the event at once.
    std::lock_guard<std::mutex> lock(event->mutex);
    event->set = true;
    event->changed.notify_all();
    return 0;
}

int win_event_reset(winEvent* event) {
    if (!event) return 1;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->set = false;
    return 0;
}
