// A host session of an ANSI terminal (up to four per terminal): its own
// settings, saved cursors and text bits. The session object keeps them in
// a singly linked list; one is current.
#pragma once

#include "OpenApps/ansi/ANSIParameters.h"

#include <cstdint>

struct ANSICursor {
    int32_t column;
    int32_t row;
    uint8_t attribute;
};

struct ANSISession {
    ANSIParameters params;
    ANSICursor left;    // saved when the host leaves this session
    ANSICursor decsc;   // saved by DECSC
    uint16_t textBits1; // window text bits #1: 0x01 wrap, 0x02 scroll
    uint32_t pagesMade;
    ANSISession* next;
};

// A session made from the template: both saved cursors at (1, 1) with
// attribute 0, text bits #1 2 (3 with autowrap), one page counted. Null
// when out of memory.
ANSISession* ansi_NewSession(const ANSIParameters& from);
void ansi_FreeSession(ANSISession* session);
