// The resource data file: any bytes as "QilData.bin", its chunks found,
// every glyph set and font loaded and every glyph looked up, every
// character-set map registered, loaded and used both ways.
#include "display/Displayer.h"
#include "fuzz_support.h"
#include "text/font.h"
#include "text/mapping.h"
#include "text/resData.h"

#include <cstring>

namespace {

void UseFonts() {
    if (font_Init() != OSL_OK) return;
    for (int i = 0; i < font_Count(); ++i) {
        const FontRecord* f = font_At(i);
        GlyphInfo g;
        for (uint32_t c = 0; c < 0x10000; c += 1 + c / 64)
            if (font_GetGlyph(f, char16_t(c), &g) == OSL_OK && g.found && g.height &&
                g.width) {
                // The glyph's last bit must lie inside its strike.
                const uint64_t last = uint64_t(g.bitOffset) + g.width - 1;
                volatile uint8_t b = g.strike[(g.height - 1) * size_t(g.strikeRowBytes) +
                                              size_t(last / 8)];
                (void)b;
            }
        const FontRecord* next = nullptr;
        font_Next(f, &next);
    }
    const FontRecord* f = nullptr;
    for (int n = 0; n <= 39; ++n)
        font_GetStandard(n, &f);
    for (int mode = 0; mode <= 9; ++mode)
        font_Find(mode, 8, 16, 0x4E00, &f);
}

// Every set the file registers, both ways, and mixed with the others.
void UseCharsets(const uint8_t* data, size_t size) {
    if (ini_chs() != OSL_OK) return;
    uint16_t ids[16];
    int count = 0;
    for (uint32_t id = 0; id < 0x1000 && count < 16; ++id)
        if (cs_class(uint16_t(id)) != CS_CLASS_NONE && id != CS_ID_UTF8) ids[count++] = uint16_t(id);
    uint8_t sample[64];
    const size_t n = size < sizeof sample ? size : sizeof sample;
    for (size_t i = 0; i < n; ++i)
        sample[i] = data[size - 1 - i]; // the file's tail as text
    for (int i = 0; i < count; ++i) {
        uint8_t ucs[256], back[256];
        uint8_t text[64];
        memcpy(text, sample, n);
        CsBuffer s{ids[i], uint16_t(n), uint16_t(n), text};
        CsBuffer u{CS_ID_UCS2, sizeof ucs, 0, ucs};
        cs_convert(&s, &u, CS_MODE_SHIFT);
        CsBuffer us{CS_ID_UCS2, u.length, u.length, ucs};
        CsBuffer b{ids[i], sizeof back, 0, back};
        cs_convert(&us, &b, CS_MODE_CONSUME);
        uint16_t mixed;
        if (cs_createmixed(ids[i], ids[(i + 1) % count], &mixed, 1) == CS_OK) {
            CsBuffer ms{mixed, uint16_t(n), uint16_t(n), sample};
            CsBuffer mu{CS_ID_UCS2, sizeof ucs, 0, ucs};
            cs_convert(&ms, &mu, CS_MODE_KEEP);
            cs_releasemixed(mixed, 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Displayer* display = [] {
        fuzz::QuietLog();
        Displayer* d = new Displayer(true);
        d->createFrameBitmaps(0, 0, 320, 240);
        appView_Set(d);
        return d;
    }();
    (void)display;
    const std::string path = fuzz::PathOf("QilData.bin");
    fuzz::WriteFile(path, data, size);
    res_UseFile(path.c_str());
    // The last input's fonts were released and the maps hold copies: its
    // file's memory is no longer needed, and keeping it would grow without
    // bound over a long run.
    res_ReleaseRetired();
    int chunks = 0;
    for (resHandle h = res_FindChunk("CMAP", 0); h && chunks < 1000; h = res_FindChunk("CMAP", h))
        if (res_ChunkData(h)) ++chunks;
    res_CountChunks("FONT");
    UseFonts();
    font_Release();
    UseCharsets(data, size);
    return 0;
}
