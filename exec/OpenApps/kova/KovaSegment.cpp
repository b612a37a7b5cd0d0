/*
 * Keeps a session's bytes in growable blocks that are written at the end, read from an offset and
 * linked into chains. Each block is two allocations, the header and its buffer, both charged to
 * bytesHeld and given back at the same sizes. Writes go through seg_PutBytes, which makes room and
 * appends; reads that take bytes go through seg_GetBytes, which checks what is left before it
 * moves the offset. Errors leave through kova_fatal, which does not return.
 */
#include "OpenApps/kova/KovaSegment.h"

#include "OpenApps/kova/KovaSession.h"

#include <cstdlib>
#include <cstring>
#include <new>

void* kova_alloc(KovaSession& s, size_t bytes) {
    if (bytes == 0) bytes = 1;
    // Subtracting from the budget, not adding to bytesHeld, keeps the sum from wrapping, and the
    // first test keeps the subtraction from going below 0. With a budget of 100 and 90 held, 10
    // bytes pass and 11 fail (90 > 89).
    if (bytes > s.byteBudget || s.bytesHeld > s.byteBudget - bytes) kova_fatal(s, "aloc");
    void* memory = std::calloc(1, bytes);
    if (memory == nullptr) kova_fatal(s, "aloc");
    s.bytesHeld += bytes;
    return memory;
}

void kova_free(KovaSession& s, void* memory, size_t bytes) {
    if (memory == nullptr) return;
    // The same step from 0 to 1 as in kova_alloc, so a zero-byte block is given back at the size
    // it was charged.
    if (bytes == 0) bytes = 1;
    s.bytesHeld = bytes > s.bytesHeld ? 0 : s.bytesHeld - bytes;
    std::free(memory);
}

namespace {

KovaSegment* Check(KovaSession& s, KovaSegment* segment) {
    if (segment == nullptr) kova_fatal(s, "NULL pkt.");
    return segment;
}

const KovaSegment* Check(KovaSession& s, const KovaSegment* segment) {
    if (segment == nullptr) kova_fatal(s, "NULL pkt.");
    return segment;
}

size_t Rounded(size_t n) {
    // 0 and 5 give 16, 17 gives 32. From 65521 on the result is 65536, too big for the 16-bit
    // size, so callers test it.
    return n < size_t(KOVA_SEGMENT_MIN) ? size_t(KOVA_SEGMENT_MIN) : (n + 15) / 16 * 16;
}

// Room for `more` bytes beyond the length; grows by at least 16 bytes.
void Reserve(KovaSession& s, KovaSegment* segment, size_t more) {
    size_t need = size_t(segment->length) + more;
    if (need <= segment->size) return;
    // A full 16-byte buffer that needs 1 more byte grows to 32; with 34 more (need 50) it grows to
    // 64.
    size_t grown = Rounded(need > size_t(segment->size) + KOVA_SEGMENT_MIN
                               ? need
                               : size_t(segment->size) + KOVA_SEGMENT_MIN);
    if (grown > 0xFFFF) kova_fatal(s, "aloc");
    // The old buffer stays until its bytes are copied, so a fatal error here leaves the segment
    // intact; for that moment both count against the budget.
    uint8_t* data = static_cast<uint8_t*>(kova_alloc(s, grown));
    if (segment->length) std::memcpy(data, segment->data, segment->length);
    kova_free(s, segment->data, segment->size);
    segment->data = data;
    segment->size = uint16_t(grown);
}

} // namespace

KovaSegment* seg_Make(KovaSession& s, const uint8_t* bytes, size_t count) {
    if (count > 0xFFFF) kova_fatal(s, "aloc");
    KovaSegment* segment = static_cast<KovaSegment*>(kova_alloc(s, sizeof(KovaSegment)));
    size_t size = Rounded(count);
    if (size > 0xFFFF) {
        kova_free(s, segment, sizeof(KovaSegment));
        kova_fatal(s, "aloc");
    }
    // The segment is freed again when its buffer cannot be had.
    try {
        segment->data = static_cast<uint8_t*>(kova_alloc(s, size));
    } catch (...) {
        kova_free(s, segment, sizeof(KovaSegment));
        throw;
    }
    segment->size = uint16_t(size);
    if (count) std::memcpy(segment->data, bytes, count);
    segment->length = uint16_t(count);
    return segment;
}

KovaSegment* seg_Append(KovaSegment* head, KovaSegment* tail) {
    if (head == nullptr) return tail;
    KovaSegment* last = head;
    while (last->next)
        last = last->next;
    last->next = tail;
    return head;
}

KovaSegment* seg_Unlink(KovaSession& s, KovaSegment* head) {
    Check(s, head);
    KovaSegment* rest = head->next;
    head->next = nullptr;
    return rest;
}

void seg_Free(KovaSession& s, KovaSegment* segment) {
    if (segment == nullptr) return;
    kova_free(s, segment->data, segment->size);
    kova_free(s, segment, sizeof(KovaSegment));
}

void seg_FreeChain(KovaSession& s, KovaSegment* chain) {
    while (chain) {
        KovaSegment* next = chain->next;
        seg_Free(s, chain);
        chain = next;
    }
}

size_t seg_Remaining(KovaSession& s, const KovaSegment* segment) {
    Check(s, segment);
    return segment->offset < segment->length ? size_t(segment->length - segment->offset) : 0;
}

void seg_Rewind(KovaSession& s, KovaSegment* segment) {
    Check(s, segment)->offset = 0;
}

void seg_PutByte(KovaSession& s, KovaSegment* segment, uint8_t byte) {
    seg_PutBytes(s, segment, &byte, 1);
}

void seg_PutBytes(KovaSession& s, KovaSegment* segment, const uint8_t* bytes, size_t count) {
    Check(s, segment);
    if (count == 0) return;
    if (size_t(segment->length) + count > 0xFFFF) kova_fatal(s, "aloc");
    Reserve(s, segment, count);
    std::memcpy(segment->data + segment->length, bytes, count);
    segment->length = uint16_t(segment->length + count);
}

uint8_t seg_GetByte(KovaSession& s, KovaSegment* segment) {
    return *seg_GetBytes(s, segment, 1);
}

// The pointer leads into the segment's own buffer: a later write that makes the segment grow, or
// freeing it, ends its validity.
const uint8_t* seg_GetBytes(KovaSession& s, KovaSegment* segment, size_t count) {
    if (seg_Remaining(s, segment) < count) kova_fatal(s, "End of pkt.");
    const uint8_t* at = segment->data + segment->offset;
    segment->offset = uint16_t(segment->offset + count);
    return at;
}

uint8_t seg_Peek(KovaSession& s, const KovaSegment* segment) {
    return seg_Remaining(s, segment) ? segment->data[segment->offset] : 0;
}

void seg_PutNum(KovaSession& s, KovaSegment* segment, int value) {
    if (value < KOVA_NUM_MIN || value > KOVA_NUM_MAX)
        kova_fatal(s, "Pkt.num. %d<%d[%d]%d>%d", KOVA_NUM_MIN, value < KOVA_NUM_MIN, value,
                   value > KOVA_NUM_MAX, KOVA_NUM_MAX);
    // 5 is written as 0x35, -48 as 0 and 207 as 255, which uses the byte's full range.
    seg_PutByte(s, segment, uint8_t(value + 0x30));
}

int seg_GetNum(KovaSession& s, KovaSegment* segment) {
    return kova_Num(seg_GetByte(s, segment));
}
