#include "lib/Buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

const BufferPolicy buf_DefaultPolicy = {16, 16, 16, 16, 128, 8};
const BufferPolicy buf_TextPolicy = {16, 32, 16, 32, 128, 16};

namespace {

const BufferPolicy& policyOf(const Buffer* buf) {
    return buf->policy ? *buf->policy : buf_DefaultPolicy;
}

// x rounded up to a multiple of unit; false when that does not fit a size_t.
bool roundUp(size_t x, size_t unit, size_t* out) {
    if (unit <= 1) {
        *out = x;
        return true;
    }
    size_t rest = x % unit;
    if (rest == 0) {
        *out = x;
        return true;
    }
    if (x > SIZE_MAX - (unit - rest)) return false;
    *out = x + (unit - rest);
    return true;
}

// The capacity a policy gives for a wanted size, raised to the minimum.
// No block may exceed PTRDIFF_MAX bytes, so larger sizes fail here rather
// than reach the allocator.
bool sizeFor(const BufferPolicy& p, size_t n, size_t* out) {
    return roundUp(std::max({n, p.minimumSize, size_t{1}}), p.granularity, out) &&
           *out <= static_cast<size_t>(PTRDIFF_MAX);
}

bool reallocTo(Buffer* buf, size_t capacity) {
    if (capacity == buf->capacity) return true;
    auto* data = static_cast<uint8_t*>(std::realloc(buf->data, capacity));
    if (!data) return false;
    buf->data = data;
    buf->capacity = capacity;
    return true;
}

// Fits the capacity to a wanted size: grows by whole steps, shrinks only
// past the threshold. False (buffer unchanged) when the allocation fails
// or the size cannot be represented.
bool fit(Buffer* buf, size_t n) {
    const BufferPolicy& p = policyOf(buf);
    size_t cap = buf->capacity;
    if (n == cap) return true;
    size_t want;
    if (n > cap) {
        size_t steps;
        if (!roundUp(n - cap, std::max(p.growthStep, size_t{1}), &steps)) return false;
        if (steps > SIZE_MAX - cap) return false;
        want = cap + steps;
    } else {
        if (p.shrinkThreshold == 0 || cap - n < p.shrinkThreshold) return true;
        want = n + std::min(p.shrinkSlack, cap - n);
    }
    size_t capacity;
    if (!sizeFor(p, want, &capacity)) return false;
    return reallocTo(buf, capacity);
}

bool grow(Buffer* buf, size_t n) {
    return n <= buf->capacity || fit(buf, n);
}

// Sets the length and lets the capacity follow it down.
void setLength(Buffer* buf, size_t n) {
    buf->length = n;
    fit(buf, n); // a failed shrink keeps the larger block, which is fine
}

// dst := n bytes at src (which may lie inside dst). False with dst
// unchanged when it cannot grow.
bool assign(Buffer* dst, const uint8_t* src, size_t n) {
    if (dst->data && src >= dst->data && src < dst->data + dst->capacity) {
        std::memmove(dst->data, src, n); // within dst: n fits already
    } else {
        if (!grow(dst, n)) return false;
        if (n) std::memcpy(dst->data, src, n);
    }
    setLength(dst, n);
    return true;
}

// Shared by the functions that take a destination "or none".
Buffer* assignOrCreate(Buffer* dst, const Buffer* like, const uint8_t* src, size_t n) {
    if (dst) return assign(dst, src, n) ? dst : nullptr;
    Buffer* made = buf_Create(like->policy, n);
    if (!made) return nullptr;
    if (n) std::memcpy(made->data, src, n);
    made->length = n;
    return made;
}

int sign(int x) {
    return (x > 0) - (x < 0);
}

} // namespace

Buffer* buf_Create(const BufferPolicy* policy, size_t capacity) {
    const BufferPolicy& p = policy ? *policy : buf_DefaultPolicy;
    size_t size;
    if (!sizeFor(p, capacity ? capacity : p.initialSize, &size)) return nullptr;
    auto* buf = static_cast<Buffer*>(std::malloc(sizeof(Buffer)));
    if (!buf) return nullptr;
    buf->data = static_cast<uint8_t*>(std::malloc(size));
    if (!buf->data) {
        std::free(buf);
        return nullptr;
    }
    buf->length = 0;
    buf->capacity = size;
    buf->policy = &p;
    return buf;
}

int buf_Free(Buffer* buf) {
    if (buf) {
        std::free(buf->data);
        std::free(buf);
    }
    return 0;
}

uint8_t* buf_Data(const Buffer* buf) {
    return buf ? buf->data : nullptr;
}

size_t buf_Length(const Buffer* buf) {
    return buf ? buf->length : 0;
}

int buf_Reserve(Buffer* buf, size_t n) {
    return buf && grow(buf, n) ? 1 : 0;
}

int buf_SetLength(Buffer* buf, size_t n) {
    if (!buf) return 0;
    if (n <= buf->capacity) setLength(buf, n);
    return buf->length == n ? 1 : 0;
}

int buf_Compare(const Buffer* a, const Buffer* b) {
    if (!a || !b || a == b) return 0;
    size_t common = std::min(a->length, b->length);
    int c = common ? std::memcmp(a->data, b->data, common) : 0;
    if (c) return sign(c);
    return (a->length > b->length) - (a->length < b->length);
}

int buf_CompareN(const Buffer* a, const Buffer* b, size_t n) {
    if (!a || !b || a == b) return 0;
    size_t shorter = std::min(a->length, b->length);
    size_t common = std::min(n, shorter);
    int c = common ? std::memcmp(a->data, b->data, common) : 0;
    if (c) return sign(c);
    if (n <= shorter) return 0;
    return (a->length > b->length) - (a->length < b->length);
}

Buffer* buf_Copy(Buffer* dst, const Buffer* src) {
    if (!src) return nullptr;
    if (dst == src) return dst;
    return assignOrCreate(dst, src, src->data, src->length);
}

Buffer* buf_CopyN(Buffer* dst, const Buffer* src, size_t n) {
    if (!src) return nullptr;
    return assignOrCreate(dst, src, src->data, std::min(n, src->length));
}

Buffer* buf_Concat(Buffer* dst, const Buffer* a, const Buffer* b) {
    if (!a || !b) return nullptr;
    size_t la = a->length, lb = b->length;
    if (la > SIZE_MAX - lb) return nullptr;
    Buffer* made = nullptr;
    if (!dst) {
        dst = made = buf_Create(a->policy, la + lb);
        if (!dst) return nullptr;
    } else if (!grow(dst, la + lb)) {
        return nullptr;
    }
    // Read a and b through their records only now: growing dst may have
    // moved their data when either is dst.
    if (dst == b) {
        std::memmove(dst->data + la, dst->data, lb);
        if (a != dst && la) std::memcpy(dst->data, a->data, la);
    } else {
        if (a != dst && la) std::memcpy(dst->data, a->data, la);
        if (lb) std::memcpy(dst->data + la, b->data, lb);
    }
    if (made) {
        made->length = la + lb;
    } else {
        setLength(dst, la + lb);
    }
    return dst;
}

Buffer* buf_Sub(Buffer* dst, const Buffer* src, size_t offset, size_t n) {
    if (!src) return nullptr;
    size_t start = std::min(offset, src->length);
    size_t count = std::min(n, src->length - start);
    return assignOrCreate(dst, src, src->data + start, count);
}

void buf_Delete(Buffer* buf, size_t offset, size_t n) {
    if (!buf || offset > buf->length || n == 0) return;
    size_t count = std::min(n, buf->length - offset);
    std::memmove(buf->data + offset, buf->data + offset + count, buf->length - offset - count);
    setLength(buf, buf->length - count);
}

Buffer* buf_Cut(Buffer* dst, Buffer* src, size_t offset, size_t n) {
    if (!src || dst == src) return nullptr;
    size_t start = std::min(offset, src->length);
    size_t count = std::min(n, src->length - start);
    Buffer* out = assignOrCreate(dst, src, src->data + start, count);
    if (out) buf_Delete(src, start, count);
    return out;
}

int buf_Insert(Buffer* buf, size_t offset, const void* bytes, size_t n) {
    if (!buf || !bytes) return 0;
    if (n == 0) return 1;
    if (n > SIZE_MAX - buf->length) return 0;
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint8_t* copy = nullptr;
    if (buf->data && in >= buf->data && in < buf->data + buf->capacity) {
        // Growing would move the bytes, and opening the gap would shift them.
        copy = static_cast<uint8_t*>(std::malloc(n));
        if (!copy) return 0;
        std::memcpy(copy, in, n);
        in = copy;
    }
    int ok = 0;
    if (grow(buf, buf->length + n)) {
        size_t at = std::min(offset, buf->length);
        std::memmove(buf->data + at + n, buf->data + at, buf->length - at);
        std::memcpy(buf->data + at, in, n);
        buf->length += n;
        ok = 1;
    }
    std::free(copy);
    return ok;
}
