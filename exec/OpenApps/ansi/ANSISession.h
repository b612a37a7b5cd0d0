// A host session of an ANSI terminal (up to four per terminal): its own
// settings, saved cursors, text bits and pages. The session object keeps
// them in a singly linked list; one is current.
#pragma once

#include "OpenApps/ansi/ANSIPage.h"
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
    ANSIPage pages; // sentinel of the page ring
    ANSIPage* currentPage;
    ANSISession* next;
};

// The sessions of one terminal.
struct ANSISessionList {
    ANSISession* first = nullptr;
    ANSISession* current = nullptr;
    int count = 0;
};

// A session made from the template: both saved cursors at (1, 1) with
// attribute 0, text bits #1 2 (3 with autowrap), one page made and
// current. Null when out of memory (nothing left allocated).
ANSISession* ansi_NewSession(const ANSIParameters& from);
// Frees every page and the record.
void ansi_FreeSession(ANSISession* session);
// Appends a page of the session's size to its ring: the page, or none.
ANSIPage* ansi_NewSessionPage(ANSISession* session);
// Frees every page of the ring.
void ansi_FreeSessionPages(ANSISession* session);
