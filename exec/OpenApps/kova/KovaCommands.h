// The table of host commands: for each code 0x20 to 0x7F, and one default
// entry for every other byte, the number of fixed bytes (the code
// included), the flags and the handler.
//
// A handler gets the command's bytes. At receipt a non-zero result drops
// the command; in order the result means nothing. Codes whose handlers do
// not exist yet have their real length and flags and the default handler:
// the byte is dropped, or, with host queueing on and undefined codes not
// ignored, it is the fatal error "kova-cmd".
#pragma once

#include "OpenApps/kova/KovaSession.h"

#include <cstdint>

enum : uint8_t {
    KOVA_CMD_TAIL = 0x80,    // the last fixed byte counts the bytes that follow
    KOVA_CMD_RECEIPT = 0x01, // run by the segmenter
};

typedef int (*KovaHandler)(KovaSession& s, const KovaCmd& cmd);

struct KovaCommand {
    uint8_t length;
    uint8_t flags;
    KovaHandler handler;
};

// The entry of a code byte: 0x20-0x7F their own, every other byte the
// default entry.
const KovaCommand& kova_cmd_lookup(uint8_t code);

// The default handler (a code without one).
int kova_cmd_undefined(KovaSession& s, const KovaCmd& cmd);
