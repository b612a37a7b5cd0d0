// Glyph layout: a row of text laid out in one font as positioned glyphs.
//
// Each character's glyph gets its pixel position from the line's origin;
// combining marks are stacked above or below their base (centred on the
// base's ink, or at its right, by combining class), Arabic letters take
// their contextual forms and lam-alef its ligatures (from the glyphs' form
// commands), and every glyph carries its character's attribute byte. The
// renderers draw a layout; the view code also uses it to find the
// character under a tap and the cursor's cell.
//
// A layout is made by its user, reused for many lines (its arrays only
// grow) and freed with glyph_LayoutFree. It points into the laid-out text,
// which must outlive its use.
#pragma once

#include "lib/oslStatus.h"
#include "text/font.h"

#include <cstdint>

// Attribute bits the renderers act on.
enum : uint8_t {
    GLYPH_UNDERLINE = 0x80,
    GLYPH_BLINK = 0x40,
    GLYPH_INVERSE = 0x20,
};

struct GlyphRecord {
    GlyphInfo info;
    int x, y;    // of the glyph's top left, in pixels from the line's origin
    int cellX;   // the pen position before the glyph
    int advance; // pen step
    bool drawn;  // false for U+0020 and U+3000
    uint8_t attribute;
};

struct CharRecord {
    bool isMark;
    uint8_t combiningClass;
    int glyph; // the glyph that shows it; -1 for none
};

struct GlyphLayout {
    int count;
    const char16_t* text;
    const uint8_t* attributes; // per character, or none
    uint8_t attribute;         // for all when there are none
    const FontRecord* font;
    int cellHeight;
    int totalWidth;
    uint8_t attributeOr;
    int glyphCount;
    GlyphRecord* glyphs;
    CharRecord* chars;
    int capacity;
    bool inUse;
};

void glyph_LayoutInit(GlyphLayout* layout);
// 3 when the layout is not in use.
oslStatus glyph_LayoutFree(GlyphLayout* layout);

// Lays out count characters: 0; 2 out of memory; 3 bad arguments (no font,
// a layout not in use); a glyph lookup's failure (the layout then holds the
// glyphs made so far).
oslStatus glyph_Layout(int count, const char16_t* text, const uint8_t* attributes,
                       uint8_t attribute, const FontRecord* font, GlyphLayout* layout);

// Arabic joining type of a character: 0 none, 1 non-joining, 2 dual,
// 3 right, 4 transparent.
int glyph_JoiningType(char16_t c);
