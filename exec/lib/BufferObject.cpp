/*
 * Owns one Buffer and turns the int or pointer answers of the buf_ functions into status codes. A
 * constructor can end without a buffer, so the status methods test this object's own buffer first
 * and report OSL_INITIALIZING, while a missing buffer in another operand gives OSL_ERROR. The
 * destructor frees the block, so copying has to build a second one.
 */
#include "lib/BufferObject.h"

BufferObject::BufferObject() : buf_(buf_Create(nullptr, 0)) {}

BufferObject::BufferObject(const BufferObject& other) : buf_(buf_Copy(nullptr, other.buf_)) {}

// The Buffer keeps the policy pointer itself, so the policy must outlive this object.
BufferObject::BufferObject(const BufferPolicy* policy, size_t capacity)
    : buf_(buf_Create(policy, capacity)) {}

BufferObject::BufferObject(oslStatus* status, size_t capacity)
    : buf_(buf_Create(nullptr, capacity)) {
    if (status) *status = buf_ ? OSL_OK : OSL_NO_MEMORY;
}

BufferObject::~BufferObject() {
    buf_Free(buf_);
}

namespace {

oslStatus result(bool ok) {
    return ok ? OSL_OK : OSL_ERROR;
}

} // namespace

oslStatus BufferObject::Reserve(size_t n) {
    if (!buf_) return OSL_INITIALIZING;
    return result(buf_Reserve(buf_, n));
}

// Does not grow: a length beyond the capacity gives OSL_ERROR, so call Reserve first.
oslStatus BufferObject::SetLength(size_t n) {
    if (!buf_) return OSL_INITIALIZING;
    return result(buf_SetLength(buf_, n));
}

// buf_Compare also answers 0 for a missing buffer, hence the tests before it; an object without
// one is not even equal to itself.
bool BufferObject::operator==(const BufferObject& other) const {
    return buf_ && other.buf_ && buf_Compare(buf_, other.buf_) == 0;
}

bool BufferObject::IsEqual(const BufferObject& other, size_t n) const {
    return buf_ && other.buf_ && buf_CompareN(buf_, other.buf_, n) == 0;
}

oslStatus BufferObject::Assign(const BufferObject& other) {
    if (!buf_) return OSL_INITIALIZING;
    return result(other.buf_ && buf_Copy(buf_, other.buf_));
}

oslStatus BufferObject::Assign(const BufferObject& other, size_t n) {
    if (!buf_) return OSL_INITIALIZING;
    return result(other.buf_ && buf_CopyN(buf_, other.buf_, n));
}

// The buffer is destination and first part at once, so its bytes stay in front. Appending an
// object to itself doubles it: "ab" becomes "abab".
oslStatus BufferObject::Append(const BufferObject& other) {
    return Concat(*this, other);
}

oslStatus BufferObject::Concat(const BufferObject& a, const BufferObject& b) {
    if (!buf_) return OSL_INITIALIZING;
    return result(a.buf_ && b.buf_ && buf_Concat(buf_, a.buf_, b.buf_));
}

oslStatus BufferObject::Sub(BufferObject& dest, size_t offset, size_t n) const {
    if (!buf_) return OSL_INITIALIZING;
    return result(dest.buf_ && buf_Sub(dest.buf_, buf_, offset, n));
}

oslStatus BufferObject::Cut(BufferObject& dest, size_t offset, size_t n) {
    if (!buf_) return OSL_INITIALIZING;
    return result(dest.buf_ && buf_Cut(dest.buf_, buf_, offset, n));
}

oslStatus BufferObject::Delete(size_t offset, size_t n) {
    if (!buf_) return OSL_INITIALIZING;
    buf_Delete(buf_, offset, n);
    return OSL_OK;
}

oslStatus BufferObject::Insert(size_t offset, const void* bytes, size_t n) {
    if (!buf_) return OSL_INITIALIZING;
    return result(buf_Insert(buf_, offset, bytes, n));
}
