// The picture the font demonstration's sample rows must have in one font,
// made from the glyphs of a resource data file: the whole-program test
// compares it with a screenshot of the program's window.
//
//   fontdemo_rows <QilData.bin> [<standard font number>]
//
// Without a number it prints the standard numbers of the fonts that the
// demonstration's "next font" key walks through. With one it prints
// "font <number> <cell width> <cell height> <column width> <script name>",
// then per sample row "row <screen row> <pixel width> <cells>" (cells as
// hex code points, wide characters followed by their filler, as a screen
// line holds them) and the row's cell-height pixel rows, each as hex
// digits, most significant bit first, 1 for ink.
#include "OpenApps/apps/FontDemo.h"
#include "text/font.h"
#include "text/glyphLayout.h"
#include "text/resData.h"
#include "win/TextLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The sample rows' first screen row, counted from 0.
constexpr int kFirstRow = 7;

std::u16string Cells(const std::u16string& text) {
    std::u16string cells;
    for (char16_t c : text) {
        cells += c;
        if (line_CharWidth(c) == 2) cells += WIDE_FILLER;
    }
    return cells;
}

bool PrintRow(const FontRecord* font, int row, const std::u16string& cells) {
    GlyphLayout layout;
    glyph_LayoutInit(&layout);
    const oslStatus laid = glyph_Layout(int(cells.size()), cells.data(), nullptr, 0, font, &layout);
    if (laid != OSL_OK) {
        std::fprintf(stderr, "layout of row %d failed: %d\n", row, int(laid));
        glyph_LayoutFree(&layout);
        return false;
    }
    const int height = font->CellHeight();
    int width = layout.totalWidth;
    for (int k = 0; k < layout.glyphCount; ++k)
        width = std::max(width, layout.glyphs[k].x + int(layout.glyphs[k].info.width));
    std::vector<std::vector<bool>> ink(size_t(height), std::vector<bool>(size_t(width), false));
    for (int k = 0; k < layout.glyphCount; ++k) {
        const GlyphRecord& g = layout.glyphs[k];
        if (!g.drawn || g.info.strike == nullptr) continue;
        for (int r = 0; r < g.info.height; ++r) {
            const int y = g.y + r;
            if (y < 0 || y >= height) continue;
            const uint8_t* bits = g.info.strike + size_t(r) * g.info.strikeRowBytes;
            for (int c = 0; c < g.info.width; ++c) {
                const uint32_t bit = g.info.bitOffset + uint32_t(c);
                const int x = g.x + c;
                if (x >= 0 && x < width && (bits[bit / 8] >> (7 - bit % 8) & 1))
                    ink[size_t(y)][size_t(x)] = true;
            }
        }
    }
    glyph_LayoutFree(&layout);

    std::printf("row %d %d ", row, width);
    for (size_t i = 0; i < cells.size(); ++i)
        std::printf("%s%x", i ? "," : "", unsigned(cells[i]));
    std::printf("\n");
    for (const std::vector<bool>& line : ink) {
        // Padded on the right to whole hex digits.
        for (size_t x = 0; x < line.size(); x += 4) {
            unsigned digit = 0;
            for (size_t b = 0; b < 4; ++b)
                digit = digit << 1 | unsigned(x + b < line.size() && line[x + b]);
            std::printf("%x", digit);
        }
        std::printf("\n");
    }
    return true;
}

int PrintWalk() {
    std::printf("fonts");
    const FontRecord* first = font_At(0);
    const FontRecord* at = first;
    for (int i = 0; i < font_Count(); ++i) {
        const FontRecord* next = nullptr;
        if (font_Next(at, &next) != OSL_OK || next == nullptr) break;
        std::printf(" %d", font_GetNumber(next));
        if (next == first) break;
        at = next;
    }
    std::printf("\n");
    return 0;
}

int PrintFont(const char* arg) {
    const int number = std::atoi(arg);
    const FontRecord* font = nullptr;
    if (number < 5 || font_GetStandard(number, &font) != OSL_OK || font == nullptr) {
        std::fprintf(stderr, "no font has the number %s\n", arg);
        return 1;
    }
    // A screen column is as wide as the font's space.
    GlyphInfo space{};
    if (font_GetGlyph(font, u' ', &space) != OSL_OK) {
        std::fprintf(stderr, "font %d has no space\n", number);
        return 1;
    }
    std::printf("font %d %d %d %d %s\n", number, font->CellWidth(), font->CellHeight(),
                int(space.advance), FontDemo::ScriptName(FontDemo::ScriptOf(font)));
    for (int script = 0; script < FontDemo::SCRIPTS; ++script) {
        char label[48];
        std::snprintf(label, sizeof label, "[%d] %s: ", script + 3, FontDemo::ScriptName(script));
        std::u16string text(label, label + std::char_traits<char>::length(label));
        if (!PrintRow(font, kFirstRow + script, Cells(text + FontDemo::Samples(script)))) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <QilData.bin> [<standard font number>]\n", argv[0]);
        return 2;
    }
    res_UseFile(argv[1]);
    if (font_Init() != OSL_OK) {
        std::fprintf(stderr, "%s: no fonts\n", argv[1]);
        return 1;
    }
    const int result = argc == 2 ? PrintWalk() : PrintFont(argv[2]);
    font_Release();
    return result;
}
