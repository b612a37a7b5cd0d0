// Hand-made "GSET" and "FONT" chunks for the font, layout and renderer tests.
#pragma once

#include "fixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

inline void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (24 - 8 * i)));
}

struct TestGlyph {
    char16_t c;
    int width, height, x, y, advance;
    std::vector<uint32_t> rows; // bits of each row, the leftmost pixel highest
    Bytes commands;
};

struct TestFont {
    int cellWidth, cellHeight;
    uint16_t setId;
    std::vector<TestGlyph> glyphs; // in character order
    int underlineRow = 0, underlineHeight = 1, markGap = 1;
};

// A glyph whose rows are all `bits` (the leftmost pixel highest).
inline TestGlyph Solid(char16_t c, int w, int h, int x, int y, int advance, uint32_t bits) {
    return {c, w, h, x, y, advance, std::vector<uint32_t>(size_t(h), bits), {}};
}

// A "GSET" payload: each set's characters as single-character ranges
// merged into runs.
inline Bytes Gset(const std::vector<std::pair<uint16_t, std::vector<char16_t>>>& sets,
                  uint16_t version = 1) {
    Bytes head = {'q', 'i', 'l', '-', 'g', 's', 'e', 't'};
    Put16(&head, version);
    Put16(&head, uint16_t(sets.size()));
    std::vector<Bytes> records;
    Bytes lists;
    size_t recordBytes = 0;
    std::vector<std::vector<std::pair<char16_t, char16_t>>> runs;
    for (auto& [id, chars] : sets) {
        std::vector<std::pair<char16_t, char16_t>> r;
        for (char16_t c : chars)
            if (!r.empty() && r.back().second + 1 == c)
                r.back().second = c;
            else
                r.push_back({c, c});
        runs.push_back(r);
        recordBytes += 2 + 6 + 2;
    }
    const size_t listsAt = head.size() + recordBytes;
    Bytes out = head;
    for (size_t i = 0; i < sets.size(); ++i) {
        Put16(&out, sets[i].first);
        Put16(&out, uint16_t(runs[i].size()));
        Put32(&out, uint32_t(listsAt + lists.size()));
        Put16(&out, 0);
        for (auto [a, b] : runs[i]) {
            Put16(&lists, a);
            Put16(&lists, b);
        }
    }
    out.insert(out.end(), lists.begin(), lists.end());
    return out;
}

// A "FONT" payload of index format 2: one strike per glyph, one metrics
// record per glyph.
inline Bytes Font(const TestFont& f) {
    const size_t n = f.glyphs.size();
    const uint32_t metricsAt = 78, perGlyphAt = uint32_t(metricsAt + 10 * n);
    Bytes commands;
    std::vector<uint32_t> commandAt;
    for (const TestGlyph& g : f.glyphs) {
        commandAt.push_back(uint32_t(commands.size()));
        commands.insert(commands.end(), g.commands.begin(), g.commands.end());
    }
    const uint32_t commandsAt = uint32_t(perGlyphAt + 6 * n);
    const uint32_t strikesAt = uint32_t(commandsAt + commands.size());
    uint32_t bitmapAt = uint32_t(strikesAt + 10 * n);
    Bytes out = {'q', 'i', 'l', '-', 'f', 'o', 'n', 't'};
    out.resize(40, 0);
    out.push_back(1);
    out.push_back(0);
    out.push_back(uint8_t(f.cellWidth));
    out.push_back(uint8_t(f.cellHeight));
    out.push_back(0);
    out.push_back(uint8_t(f.underlineRow));
    out.push_back(uint8_t(f.underlineHeight));
    out.push_back(uint8_t(f.markGap));
    Put16(&out, f.setId);
    for (uint32_t v : {metricsAt, perGlyphAt, 0u, 0u, 0u, commandsAt, strikesAt})
        Put32(&out, v);
    for (size_t i = 0; i < n; ++i) {
        const TestGlyph& g = f.glyphs[i];
        out.push_back(uint8_t(g.width));
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(int8_t(g.x)));
        out.push_back(uint8_t(int8_t(g.y)));
        out.push_back(uint8_t(g.advance));
        out.push_back(0);
        Put16(&out, uint16_t(g.commands.size()));
        Put16(&out, uint16_t(commandAt[i]));
    }
    for (size_t i = 0; i < n; ++i) {
        Put32(&out, 0); // each glyph starts its own strike
        Put16(&out, uint16_t(i));
    }
    out.insert(out.end(), commands.begin(), commands.end());
    Bytes bitmaps;
    for (const TestGlyph& g : f.glyphs) {
        const uint32_t rowBytes = 4;
        Put32(&out, bitmapAt + uint32_t(bitmaps.size()));
        Put32(&out, rowBytes);
        out.push_back(uint8_t(g.height));
        out.push_back(0);
        for (int r = 0; r < g.height; ++r)
            Put32(&bitmaps, r < int(g.rows.size()) ? g.rows[size_t(r)] : 0);
    }
    out.insert(out.end(), bitmaps.begin(), bitmaps.end());
    return out;
}

inline std::vector<char16_t> Chars(const TestFont& f) {
    std::vector<char16_t> v;
    for (const TestGlyph& g : f.glyphs)
        v.push_back(g.c);
    return v;
}

// A resource file with one glyph set per font and the fonts in this order.
inline Bytes FontFile(const std::vector<TestFont>& fonts) {
    std::vector<std::pair<uint16_t, std::vector<char16_t>>> sets;
    std::vector<Bytes> parts;
    for (const TestFont& f : fonts)
        sets.push_back({f.setId, Chars(f)});
    parts.push_back(Chunk("GSET", Gset(sets)));
    for (const TestFont& f : fonts)
        parts.push_back(Chunk("FONT", Font(f)));
    return Join(parts);
}

// A plain font of a cell size: space, "A" (a box of the cell's width less
// one), U+FFFD, and any extra characters, all solid glyphs.
inline TestFont PlainFont(int w, int h, uint16_t setId, std::vector<char16_t> extra = {}) {
    TestFont f{w, h, setId, {}};
    std::vector<char16_t> chars = {0x20, 'A'};
    chars.insert(chars.end(), extra.begin(), extra.end());
    chars.push_back(0xFFFD);
    std::sort(chars.begin(), chars.end());
    for (char16_t c : chars) {
        const uint32_t bits = c == 0x20 ? 0 : uint32_t(((1ull << (w - 1)) - 1) << (33 - w));
        f.glyphs.push_back(Solid(c, c == 0x20 ? w : w - 1, h, 0, 0, w, bits));
    }
    return f;
}

} // namespace fixture
