// Segments: the chained byte blocks that carry host commands, procedures,
// replies, the send queue and print data of a KOVA session, with the number
// encoding of the protocol (a value plus '0' in one byte, -48 to 207).
//
// Every allocation of a session goes through its zero-filling allocator,
// which counts the session's bytes against a budget: running out of memory
// or over the budget is the session's fatal error "aloc". Every misuse
// (a null segment, reading past the end, a number that cannot be written)
// is fatal too, with the texts of the protocol.
#pragma once

#include <cstddef>
#include <cstdint>

struct KovaSession;

struct KovaSegment {
    KovaSegment* next;
    uint16_t size;   // allocated bytes of data
    uint16_t length; // bytes in use
    uint16_t offset; // read offset
    uint8_t* data;
};

enum : int {
    KOVA_NUM_MIN = -48,
    KOVA_NUM_MAX = 207,
    KOVA_SEGMENT_MIN = 16, // smallest size and smallest growth
};

// --- The session's allocator ---------------------------------------------

// Zero-filled memory counted against the session's budget; fatal "aloc"
// when it cannot be had. kova_free takes the size that was asked for.
void* kova_alloc(KovaSession& s, size_t bytes);
void kova_free(KovaSession& s, void* memory, size_t bytes);

// --- Segments ------------------------------------------------------------

// A new segment holding a copy of `count` bytes (none: empty).
KovaSegment* seg_Make(KovaSession& s, const uint8_t* bytes, size_t count);
// Appends chain `tail` to chain `head` and returns the joined chain.
KovaSegment* seg_Append(KovaSegment* head, KovaSegment* tail);
// Unlinks the first segment of a chain and returns the rest.
KovaSegment* seg_Unlink(KovaSession& s, KovaSegment* head);
// Frees a whole chain (none is accepted).
void seg_FreeChain(KovaSession& s, KovaSegment* chain);
// Frees one segment (already unlinked).
void seg_Free(KovaSession& s, KovaSegment* segment);

size_t seg_Remaining(KovaSession& s, const KovaSegment* segment);
void seg_Rewind(KovaSession& s, KovaSegment* segment);

void seg_PutByte(KovaSession& s, KovaSegment* segment, uint8_t byte);
void seg_PutBytes(KovaSession& s, KovaSegment* segment, const uint8_t* bytes, size_t count);
// The next unread byte: fatal "End of pkt." when none is left.
uint8_t seg_GetByte(KovaSession& s, KovaSegment* segment);
// The next `count` unread bytes in place (fatal "End of pkt." when fewer
// are left); the read offset moves past them.
const uint8_t* seg_GetBytes(KovaSession& s, KovaSegment* segment, size_t count);
// The next unread byte without taking it; 0 at the end.
uint8_t seg_Peek(KovaSession& s, const KovaSegment* segment);

// A number: fatal "Pkt.num. ..." outside -48 to 207.
void seg_PutNum(KovaSession& s, KovaSegment* segment, int value);
int seg_GetNum(KovaSession& s, KovaSegment* segment);

// The encoding of one number.
inline int kova_Num(uint8_t byte) {
    return int(byte) - 0x30;
}
