// The growable byte block of the whole system.
//
// A Buffer is a plain record with a library of functions: 8-bit text
// buffers, the console's output, formatted output into memory, and the
// storage of 16-bit text objects (a Buffer of UCS-2 code units in host
// order, sized by buf_TextPolicy) are all built on it.
//
// Sizing: every capacity is at least the policy's minimum and a multiple of
// its granularity. Growing adds whole growth steps; a buffer shrinks only
// when at least the shrink threshold would be freed, and then keeps the
// shrink slack free above its length. A failed allocation (or a size that
// cannot be represented) leaves the buffer as it was; no function frees its
// arguments on failure.
//
// "None" is a null pointer throughout. Functions that take a destination
// "or none" make a new buffer when given none (with the source's policy)
// and return the destination, or none on failure.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct BufferPolicy {
    size_t granularity;     // every capacity is a multiple of it
    size_t initialSize;     // capacity of a new buffer when none is asked for
    size_t minimumSize;     // the capacity never goes below it
    size_t growthStep;      // growing adds whole steps
    size_t shrinkThreshold; // shrink only when this much would be freed (0: never)
    size_t shrinkSlack;     // bytes left free above the length when shrinking
};

// Granularity 16, initial 16, minimum 16, step 16, threshold 128, slack 8.
extern const BufferPolicy buf_DefaultPolicy;
// The policy of 16-bit text objects: 16, 32, 16, 32, 128, 16.
extern const BufferPolicy buf_TextPolicy;

struct Buffer {
    uint8_t* data;              // owned
    size_t length;              // bytes in use, at most capacity
    size_t capacity;            // bytes allocated
    const BufferPolicy* policy; // not owned; policies are constant
};

// A new empty buffer; policy none means buf_DefaultPolicy, capacity 0 the
// policy's initial size. None when memory runs out.
Buffer* buf_Create(const BufferPolicy* policy, size_t capacity);
// Frees the data and the record; none is accepted. Always 0.
int buf_Free(Buffer* buf);

uint8_t* buf_Data(const Buffer* buf); // none for none
size_t buf_Length(const Buffer* buf); // 0 for none

// Makes the capacity at least n: 1, or 0 on failure or for none.
int buf_Reserve(Buffer* buf, size_t n);
// When n is within the capacity, sets the length and fits the capacity to
// it (which may shrink it); n beyond the capacity changes nothing.
// 1 when the length is n afterwards, else 0.
int buf_SetLength(Buffer* buf, size_t n);

// Memory order of the common length, then the shorter first: negative, 0
// or positive. 0 also when either is none or both are the same buffer.
int buf_Compare(const Buffer* a, const Buffer* b);
// The same over at most n bytes (the strncmp rule): the shorter comes first
// only when n reaches past its length.
int buf_CompareN(const Buffer* a, const Buffer* b, size_t n);

// dst := src. Returns dst itself when it is src.
Buffer* buf_Copy(Buffer* dst, const Buffer* src);
// dst := the first min(n, length) bytes of src.
Buffer* buf_CopyN(Buffer* dst, const Buffer* src, size_t n);
// dst := a followed by b; dst may be a or b (or both). A new buffer gets
// a's policy.
Buffer* buf_Concat(Buffer* dst, const Buffer* a, const Buffer* b);
// dst := bytes offset .. offset + min(n, length - offset) of src; empty
// when offset is beyond the length. dst may be src.
Buffer* buf_Sub(Buffer* dst, const Buffer* src, size_t offset, size_t n);
// Removes min(n, length - offset) bytes at offset (nothing when offset is
// beyond the length or n is 0), then fits the capacity.
void buf_Delete(Buffer* buf, size_t offset, size_t n);
// Moves min(n, length - offset) bytes at offset (offset limited to the
// length) out of src into dst, replacing dst's contents. dst must not be
// src (none is returned then). src is untouched when dst cannot take them.
Buffer* buf_Cut(Buffer* dst, Buffer* src, size_t offset, size_t n);
// Inserts n bytes at offset; an offset beyond the length appends. The bytes
// may lie inside the buffer itself. 1, or 0 for none, no bytes, or failure.
int buf_Insert(Buffer* buf, size_t offset, const void* bytes, size_t n);

// Empties the buffer and formats into it with the system's format engine
// (lib/oslFormat.h): an 8-bit format whose "%S" arguments are 16-bit text
// objects (const Buffer*). Each character produced is one byte; a character
// above 255 becomes ".". No terminating zero is stored. The number of
// characters, or -1 when the buffer could not grow. The format is always
// text of the system's own: pass outside text as a "%s" argument.
int buf_Printf(Buffer* buf, const char* format, ...);
int buf_VPrintf(Buffer* buf, const char* format, va_list args);
