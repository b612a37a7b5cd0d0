// A small owner of one Buffer that reports status codes.
//
// An object whose buffer could not be made holds none; every operation on
// it then answers 16 "Initializing". Otherwise operations answer 0, or 1
// when they fail (the buffer is then as it was).
#pragma once

#include "lib/Buffer.h"
#include "lib/oslStatus.h"

#include <cstddef>
#include <cstdint>

class BufferObject {
public:
    // A new empty buffer with the default policy.
    BufferObject();
    // A copy of the other's buffer (none when it has none or memory runs out).
    BufferObject(const BufferObject& other);
    BufferObject(const BufferPolicy* policy, size_t capacity);
    // Default policy; status 0, or 2 when the buffer cannot be made.
    BufferObject(oslStatus* status, size_t capacity);
    ~BufferObject();

    // Assignment reports a status: use Assign.
    BufferObject& operator=(const BufferObject&) = delete;

    Buffer* GetBuffer() const { return buf_; }
    uint8_t* Data() const { return buf_Data(buf_); }
    size_t Length() const { return buf_Length(buf_); }

    oslStatus Reserve(size_t n);
    // 0 when the length afterwards is n, else 1.
    oslStatus SetLength(size_t n);

    // Both hold buffers with equal bytes; IsEqual compares at most n bytes.
    bool operator==(const BufferObject& other) const;
    bool IsEqual(const BufferObject& other, size_t n) const;

    oslStatus Assign(const BufferObject& other);
    oslStatus Assign(const BufferObject& other, size_t n);
    oslStatus Append(const BufferObject& other);
    // This := a followed by b (either may be this object).
    oslStatus Concat(const BufferObject& a, const BufferObject& b);
    // dest := the bytes offset .. offset + n of this object.
    oslStatus Sub(BufferObject& dest, size_t offset, size_t n) const;
    // Moves those bytes out of this object into dest, which must differ.
    oslStatus Cut(BufferObject& dest, size_t offset, size_t n);
    oslStatus Delete(size_t offset, size_t n);
    oslStatus Insert(size_t offset, const void* bytes, size_t n);

private:
    Buffer* buf_;
};
