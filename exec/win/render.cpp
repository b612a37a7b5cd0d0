// The 1- and 4-bit renderers of a laid-out line.
#include "display/pixelBits.h"
#include "win/display.h"

#include <algorithm>

namespace {

// What differs between the two depths: how a glyph's bits, the background
// and the underline are written, and how a pixel is inverted.
struct Depth {
    int bpp;
    uint8_t background, foreground; // fill patterns
    uint8_t fg, bg;                 // palette indexes (colour)
};

void ClearRows(uint8_t* buffer, uint32_t stride, int w, int h, const Depth& d) {
    for (int r = 0; r < h; ++r)
        bits_Fill(buffer + size_t(r) * stride, 0, size_t(w) * d.bpp, d.background);
}

// One row of a glyph's bits onto a buffer row at pixel x. Only the ink is
// written: a glyph's box may reach over its neighbour's (a combining mark,
// a negative offset), and its blank pixels must not wipe that one's ink.
// The rows were cleared to the background before any glyph.
void PutGlyphRow(uint8_t* row, int x, const uint8_t* src, uint32_t srcBit, int n, const Depth& d) {
    if (d.bpp == 1) {
        for (int i = 0; i < n;) {
            const int offset = (x + i) % 8;
            const int take = std::min(n - i, 8 - offset);
            const uint8_t bits = bits_Read(src, srcBit + uint32_t(i), take);
            row[(x + i) / 8] |= uint8_t(bits << (8 - offset - take));
            i += take;
        }
        return;
    }
    // Two pixels a byte: each set bit puts the foreground in its nibble.
    for (int i = 0; i < n; i += 8) {
        const int take = std::min(n - i, 8);
        uint8_t bits = uint8_t(bits_Read(src, srcBit + uint32_t(i), take) << (8 - take));
        for (int p = x + i; bits != 0; ++p, bits = uint8_t(bits << 1)) {
            if (!(bits & 0x80)) continue;
            uint8_t& byte = row[p / 2];
            byte = (p & 1) ? uint8_t((byte & 0xF0) | d.fg) : uint8_t((byte & 0x0F) | d.fg << 4);
        }
    }
}

void InvertSpan(uint8_t* row, int x, int n, const Depth& d) {
    if (d.bpp == 1) return bits_Invert(row, size_t(x), size_t(n));
    // p becomes foreground + background - p: the two colours swap.
    const int sum = d.fg + d.bg;
    for (int i = x; i < x + n; ++i) {
        uint8_t& byte = row[i / 2];
        const int shift = (i & 1) ? 0 : 4;
        const int p = (byte >> shift) & 0x0F;
        byte = uint8_t((byte & ~(0x0F << shift)) | (((sum - p) & 0x0F) << shift));
    }
}

void Render(const DisplayRecord* rec, uint8_t* a, uint8_t* b, uint32_t stride, uint8_t** result,
            const Depth& d) {
    const int w = rec->w, h = rec->h;
    const GlyphLayout* l = rec->layout;
    if (stride == 0) stride = uint32_t((size_t(w) * d.bpp + 15) / 16 * 2);
    const bool blinks = l && (l->attributeOr & GLYPH_BLINK) && b;
    ClearRows(a, stride, w, h, d);
    if (blinks) ClearRows(b, stride, w, h, d);
    *result = blinks ? b : a;
    if (!l || w <= 0 || h <= 0) return;

    for (int k = 0; k < l->glyphCount; ++k) {
        const GlyphRecord& g = l->glyphs[k];
        if (!g.drawn || !g.info.width || !g.info.height || !g.info.strike) continue;
        int x = g.x + rec->originX, gw = g.info.width;
        int y = g.y + rec->originY, gh = g.info.height;
        uint32_t bit = g.info.bitOffset, firstRow = 0;
        if (clipSpan(&x, &gw, &bit, w) || clipSpan(&y, &gh, &firstRow, h)) continue;
        const bool blink = g.attribute & GLYPH_BLINK;
        for (int r = 0; r < gh; ++r) {
            const uint8_t* src = g.info.strike + size_t(firstRow + r) * g.info.strikeRowBytes;
            PutGlyphRow(a + size_t(y + r) * stride, x, src, bit, gw, d);
            if (!blinks) continue;
            // A blinking glyph is missing from the second frame.
            if (!blink) PutGlyphRow(b + size_t(y + r) * stride, x, src, bit, gw, d);
        }
    }

    if (!(l->attributeOr & (GLYPH_UNDERLINE | GLYPH_INVERSE)) || !l->font) return;
    for (int k = 0; k < l->glyphCount; ++k) {
        const GlyphRecord& g = l->glyphs[k];
        if (!(g.attribute & (GLYPH_UNDERLINE | GLYPH_INVERSE))) continue;
        int x = g.cellX + rec->originX, cw = g.advance;
        if (clipSpan(&x, &cw, nullptr, w)) continue;
        // A blinking glyph's underline and inverse vanish with it.
        const bool alsoB = blinks && !(g.attribute & GLYPH_BLINK);
        if (g.attribute & GLYPH_UNDERLINE) {
            int y = l->font->UnderlineRow() + rec->originY, n = l->font->UnderlineHeight();
            if (!clipSpan(&y, &n, nullptr, h))
                for (int r = y; r < y + n; ++r) {
                    bits_Fill(a + size_t(r) * stride, size_t(x) * d.bpp, size_t(cw) * d.bpp,
                              d.foreground);
                    if (alsoB)
                        bits_Fill(b + size_t(r) * stride, size_t(x) * d.bpp, size_t(cw) * d.bpp,
                                  d.foreground);
                }
        }
        if (g.attribute & GLYPH_INVERSE) {
            int y = rec->originY, n = l->cellHeight;
            if (!clipSpan(&y, &n, nullptr, h))
                for (int r = y; r < y + n; ++r) {
                    InvertSpan(a + size_t(r) * stride, x, cw, d);
                    if (alsoB) InvertSpan(b + size_t(r) * stride, x, cw, d);
                }
        }
    }
}

} // namespace

bool clipSpan(int* start, int* length, uint32_t* sourceOffset, int limit) {
    if (*length <= 0 || *start >= limit) return true;
    if (*start < 0) {
        const int cut = -*start;
        if (cut >= *length) return true;
        *length -= cut;
        if (sourceOffset) *sourceOffset += uint32_t(cut);
        *start = 0;
    }
    if (*start + *length > limit) *length = limit - *start;
    return *length <= 0;
}

void renderMono(const DisplayRecord* record, uint8_t* a, uint8_t* b, uint32_t stride,
                uint8_t** result) {
    Render(record, a, b, stride, result, Depth{1, 0x00, 0xFF, 1, 0});
}

void renderColour(const DisplayRecord* record, uint8_t* a, uint8_t* b, uint32_t stride,
                  uint8_t** result) {
    const uint8_t fg = record->foreground & 0x0F, bg = record->background & 0x0F;
    Render(record, a, b, stride, result, Depth{4, uint8_t(bg * 0x11), uint8_t(fg * 0x11), fg, bg});
}
