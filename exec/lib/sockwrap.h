// The plain-function porting layer for the address, byte-order and event
// calls the libraries use.
//
// Address functions return 0 on success and -1 on failure (the platform's
// error is not passed on). Addresses handed in and out as numbers are in
// host order with a length of 4. Event functions return 0 on success and 1
// on failure.
#pragma once

#include <cstdint>

// Room for the longest dotted text, "255.255.255.255", and its zero.
constexpr int WIN_INET_TEXT_SIZE = 16;
// An event wait of this many milliseconds has no end.
constexpr uint32_t WIN_INFINITE = 0xFFFFFFFF;

// Dotted text to a host-order address and length 4. Only exactly four
// decimal parts of 0 to 255 are an address; anything else gives -1 with
// address 0 and length 0.
int win_inet_aton(const char* text, uint32_t* address, int* length);
// The dotted text of the host-order address at `address`, written to `text`
// (WIN_INET_TEXT_SIZE bytes). A length other than 4 gives an empty text
// and -1.
int win_inet_ntoa(const void* address, int length, char* text);

uint32_t win_htonl(uint32_t value);
uint32_t win_ntohl(uint32_t value);
uint16_t win_htons(uint16_t value);
uint16_t win_ntohs(uint16_t value);

// An unnamed manual-reset event: once set it stays set, releasing every
// waiter, until reset.
struct winEvent;

// Made set at once when flag is 0, else not set.
int win_event_create(int flag, winEvent** event);
int win_event_close(winEvent* event);
// 0 when the event is set within `ms` milliseconds (WIN_INFINITE: no
// limit), 1 otherwise.
int win_event_wait(winEvent* event, uint32_t ms);
int win_event_set(winEvent* event);
int win_event_reset(winEvent* event);
