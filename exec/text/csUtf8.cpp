// UTF-8 (id 99), as the UTF-8 standard gives it: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF.
#include "text/csCodec.h"
#include "text/csUtf8.h"

#include <new>

namespace {

// Holds no fields, so one instance can serve many calls. Both directions stop at the first problem
// and keep what came before it: dst->length and cs_ApplyMode get the progress made so far on
// errors as well as on success.
class Utf8Codec : public CsCodec {
public:
    int Decode(CsBuffer* src, CsBuffer* dst, int mode, uint16_t* offsets) const override {
        size_t in = 0, out = 0;
        int result = CS_OK;
        while (in < src->length) {
            // ASCII, the common case, stands for itself.
            if (src->data[in] < 0x80 && cs_Room(dst, out) >= 2) {
                // With under 2 bytes of room, ASCII takes the general path below, whose room check
                // reports CS_NO_MEMORY.
                Put(dst, &out, offsets, in, char16_t(src->data[in]));
                ++in;
                continue;
            }
            uint32_t cp;
            size_t used;
            // Input cut inside a character leaves used at 0, so `in` stays on the lead byte and
            // the partial character is not counted as consumed.
            result = cs_utf8char(src->data + in, src->length - in, &cp, &used);
            if (result != CS_OK) {
                in += used; // a bad continuation byte: the lead is consumed
                break;
            }
            // Room is checked for the whole character, so a surrogate pair is never half written.
            const size_t need = cp > 0xFFFF ? 4 : 2;
            if (cs_Room(dst, out) < need) {
                result = CS_NO_MEMORY;
                break;
            }
            if (cp > 0xFFFF) {
                // U+1F600 leaves 0xF600: the top bits 0x3D give 0xD83D, the low ten bits 0x200
                // give 0xDC00 + 0x200 = 0xDE00.
                cp -= 0x10000;
                Put(dst, &out, offsets, in, char16_t(0xD800 + (cp >> 10)));
                Put(dst, &out, offsets, in, char16_t(0xDC00 + (cp & 0x3FF)));
            } else {
                Put(dst, &out, offsets, in, char16_t(cp));
            }
            in += used;
        }
        dst->length = uint16_t(out);
        cs_ApplyMode(src, in, mode);
        return result;
    }

    int Encode(CsBuffer* src, CsBuffer* dst, int mode) const override {
        size_t in = 0, out = 0;
        int result = CS_OK;
        while (in < src->length) {
            // A single byte left over is half a unit; it is reported like a cut character and not
            // consumed.
            if (src->length - in < 2) {
                result = CS_NO_MEMORY;
                break;
            }
            uint32_t cp = cs_GetUnit(src->data + in);
            size_t units = 1;
            // A low half is legal only after a high half, which consumes it below; met here it
            // stands alone.
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                result = CS_BAD_PARAMETER;
                break;
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (src->length - in < 4) { // the low half may follow
                    result = CS_NO_MEMORY;
                    break;
                }
                const char16_t low = cs_GetUnit(src->data + in + 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    result = CS_BAD_PARAMETER;
                    break;
                }
                // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F
                // 98 80.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                units = 2;
            }
            uint8_t bytes[4];
            size_t n;
            if (cp < 0x80) {
                bytes[0] = uint8_t(cp);
                n = 1;
            } else if (cp < 0x800) {
                bytes[0] = uint8_t(0xC0 | cp >> 6);
                bytes[1] = uint8_t(0x80 | (cp & 0x3F));
                n = 2;
            } else if (cp < 0x10000) {
                bytes[0] = uint8_t(0xE0 | cp >> 12);
                bytes[1] = uint8_t(0x80 | (cp >> 6 & 0x3F));
                bytes[2] = uint8_t(0x80 | (cp & 0x3F));
                n = 3;
            } else {
                bytes[0] = uint8_t(0xF0 | cp >> 18);
                bytes[1] = uint8_t(0x80 | (cp >> 12 & 0x3F));
                bytes[2] = uint8_t(0x80 | (cp >> 6 & 0x3F));
                bytes[3] = uint8_t(0x80 | (cp & 0x3F));
                n = 4;
            }
            // The sequence is built in bytes[] first, so dst never ends in part of a character.
            if (cs_Room(dst, out) < n) {
                result = CS_NO_MEMORY;
                break;
            }
            for (size_t k = 0; k < n; ++k)
                dst->data[out++] = bytes[k];
            in += 2 * units;
        }
        dst->length = uint16_t(out);
        cs_ApplyMode(src, in, mode);
        return result;
    }

private:
    static void Put(CsBuffer* dst, size_t* out, uint16_t* offsets, size_t in, char16_t c) {
        // One entry per 16-bit unit written: the source byte where its character starts. Both
        // halves of a pair get the same offset.
        if (offsets) offsets[*out / 2] = uint16_t(in);
        cs_PutUnit(dst->data + *out, c);
        *out += 2;
    }
};

} // namespace

// When allocation fails the pointer returned is empty and *result is CS_NO_MEMORY.
std::shared_ptr<CsCodec> cs_MakeUtf8Codec(int* result) {
    Utf8Codec* codec = new (std::nothrow) Utf8Codec;
    *result = codec ? CS_OK : CS_NO_MEMORY;
    return std::shared_ptr<CsCodec>(codec);
}
