// cs_convert: any set to any set, through UCS-2.
#include "text/csCodec.h"
#include "text/csRegistry.h"
#include "text/uniTable.h"

#include <algorithm>

namespace {

// Bytes of UCS-2 held between the two steps when neither side is UCS-2.
constexpr size_t workBytes = 200;

bool IsError(int r) {
    return r != CS_OK && r != CS_NO_MEMORY;
}

// Whether a copy may end in front of unit n.
bool IsBoundary(const uint8_t* units, size_t n) {
    const char16_t c = cs_GetUnit(units + 2 * n);
    if (uni_IsMark(c)) return false;
    return !(uni_IsLowSurrogate(c) && n > 0 && uni_IsHighSurrogate(cs_GetUnit(units + 2 * n - 2)));
}

int CopyUcs2(CsBuffer* src, CsBuffer* dst, int mode) {
    const size_t units = src->length / 2;
    size_t n = std::min<size_t>(src->length, dst->capacity) / 2;
    if (n < units) {
        while (n > 0 && !IsBoundary(src->data, n))
            --n;
    } else if (n > 0 && uni_IsHighSurrogate(cs_GetUnit(src->data + 2 * n - 2))) {
        --n; // its low half may come with the next buffer
    }
    std::copy(src->data, src->data + 2 * n, dst->data);
    dst->length = uint16_t(2 * n);
    const bool all = 2 * n == src->length;
    cs_ApplyMode(src, 2 * n, mode);
    return all ? CS_OK : CS_NO_MEMORY;
}

// Neither side UCS-2: source to a UCS-2 work buffer, then on to the
// destination. Each unit remembers where its character began in the
// source, so that what the destination could not take is given back to
// the source exactly, whatever the sets map to what.
int Through(const CsCodec* from, const CsCodec* to, bool narrowDestination, CsBuffer* src,
            CsBuffer* dst, int mode) {
    uint8_t work[workBytes];
    uint16_t offsets[workBytes / 2];
    size_t room = workBytes;
    if (narrowDestination) room = std::min<size_t>(room, 2 * size_t(dst->capacity));
    CsBuffer s = *src;
    CsBuffer w{CS_ID_UCS2, uint16_t(room), 0, work};
    const int first = from->Decode(&s, &w, CS_MODE_CONSUME, offsets);
    const size_t decoded = src->length - s.length;

    CsBuffer ws{CS_ID_UCS2, w.length, w.length, work};
    const int second = to->Encode(&ws, dst, CS_MODE_CONSUME);
    const size_t unitsDone = (w.length - ws.length) / 2;
    const size_t done = unitsDone < w.length / 2u ? offsets[unitsDone] : decoded;
    const bool left = done < src->length;
    cs_ApplyMode(src, done, mode);

    if (IsError(first)) return first;
    if (IsError(second)) return second;
    return first == CS_NO_MEMORY || second == CS_NO_MEMORY || left ? CS_NO_MEMORY : CS_OK;
}

int Convert(CsBuffer* src, CsBuffer* dst, int mode) {
    const CsCodec* from = nullptr;
    const CsCodec* to = nullptr;
    if (src->charset != CS_ID_UCS2) {
        const int slot = cs_LoadSet(src->charset);
        if (slot < 0) return slot;
        from = cs_SlotCodec(slot);
    }
    if (dst->charset != CS_ID_UCS2) {
        const int slot = cs_LoadSet(dst->charset);
        if (slot < 0) return slot;
        to = cs_SlotCodec(slot);
    }
    if (src->charset != CS_ID_UCS2 && !from) return CS_FAILURE;
    if (dst->charset != CS_ID_UCS2 && !to) return CS_FAILURE;
    if (!from && !to) return CopyUcs2(src, dst, mode);
    if (!from) return to->Encode(src, dst, mode);
    if (!to) return from->Decode(src, dst, mode, nullptr);
    const int dstClass = cs_class(dst->charset);
    return Through(from, to, dstClass == CS_CLASS_7BIT || dstClass == CS_CLASS_8BIT, src, dst,
                   mode);
}

} // namespace

int cs_convert(CsBuffer* src, CsBuffer* dst, int mode) {
    if (!src || !dst || mode < CS_MODE_KEEP || mode > CS_MODE_SHIFT) return CS_BAD_PARAMETER;
    if ((src->length && !src->data) || (dst->capacity && !dst->data)) return CS_BAD_PARAMETER;
    dst->length = 0;
    if (!cs_Lock()) return CS_FAILURE;
    const int result = Convert(src, dst, mode);
    cs_Unlock();
    return result;
}
