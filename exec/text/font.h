// Fonts and glyph sets from the resource data file.
//
// A glyph set ("GSET" chunk) maps characters to glyph numbers; a font
// ("FONT" chunk) gives per glyph its metrics, its bits in a strike bitmap
// and a few layout commands (glyph/layout.h reads them). font_Init loads
// every glyph set and font once, at start-up, and orders the fonts by the
// area of their cell (halved for the double-width Chinese and Korean fonts,
// whose cell is that of a wide glyph). Everything then lives for the whole
// run and is read without locks.
//
// Every count and offset of a chunk is checked when it is loaded, glyph by
// glyph: a font chunk that points outside its payload is left out (with a
// log line), so that lookups never read out of bounds.
//
// Standard font numbers name fonts by cell size (font_GetStandard): 0-4 are
// reference sizes worked out from the display's size, 5-38 cell sizes and a
// few scripts. Each font records the number that finds it exactly.
#pragma once

#include "lib/map16.h"
#include "lib/oslStatus.h"

#include <cstdint>

struct GlyphSet {
    uint16_t id;
    uint16_t glyphCount;
    map16 map; // character -> glyph number
};

struct FontRecord {
    uint16_t headerWords[16];
    // The 8 bytes from offset 40: version, (kept), cell width, cell height,
    // (kept), underline row, underline height, mark gap.
    uint8_t info[8];
    uint16_t glyphSetId;

    const uint8_t* payload;
    uint32_t length;
    // Table offsets from the payload start (0 when absent).
    uint32_t metrics, perGlyph, runs, pageIndex, nibbleIndex, commands, strikes;
    uint8_t indexFormat; // 2 per-glyph table, 1 runs, 0 one metrics record for all
    uint16_t glyphCount;
    const map16* map;

    uint32_t sortKey;
    int next; // index of the next font in the circular size order
    uint8_t selectable;
    uint8_t standardNumber;

    int CellWidth() const { return info[2]; }
    int CellHeight() const { return info[3]; }
    int UnderlineRow() const { return info[5]; }
    int UnderlineHeight() const { return info[6]; }
    int MarkGap() const { return info[7]; }
};

struct GlyphInfo {
    uint8_t width;
    uint8_t height; // the strike's height
    int8_t xOffset;
    int8_t yOffset;
    uint8_t advance;
    uint16_t commandLength;
    const uint8_t* commands;
    uint32_t bitOffset;    // of the glyph's first column in each strike row
    const uint8_t* strike; // the strike's first row; 1 bit per pixel, MSB first
    uint32_t strikeRowBytes;
    uint8_t found; // 0 when the replacement glyph (U+FFFD) was given
};

// Loads glyph sets and fonts: 0; 2 out of memory; 4 no "GSET" or no "FONT"
// chunk, or a font names a glyph set that does not exist; 6 a character
// listed twice in a glyph set; 8 a chunk without its "qil-gset"/"qil-font"
// text, or whose tables do not read (they run past the chunk, a cell of
// size 0); 11 a version too new; 13 a font chunk that vanished during the
// second pass. Every font error is logged with the chunk's number. A chunk
// with a bad checksum is never seen (the reader skips it). A second call
// does nothing and returns 0.
oslStatus font_Init();
// Frees everything font_Init made and forgets the reference sizes (tests).
void font_Release();

// Number of fonts and the font at a place of the size order.
int font_Count();
const FontRecord* font_At(int index);

// 0 exact; 4 the nearest font (or, for the script numbers, reference size
// 0) was given; 3 for a number outside 0-38 or when no font is loaded.
oslStatus font_GetStandard(int number, const FontRecord** font);

enum FontFindMode {
    FONT_NEAREST = 0,         // least squared distance of width and height
    FONT_EXACT = 1,           // that cell size
    FONT_GLYPH_SET = 2,       // glyph-set id = width
    FONT_EXACT_GLYPH_SET = 3, // cell size and glyph-set id (character)
    FONT_HAS_CHARACTER = 4,   // has a glyph for the character (width)
    FONT_EXACT_CHARACTER = 5, // that cell size with a glyph for the character
    FONT_SMALLEST = 6,
    FONT_MIDDLE = 7,
    FONT_LARGEST = 8,
    FONT_NEAREST_FITTING = 9, // nearest no wider and no higher; else the smallest
};
// 0, 4 when no font qualifies, 3 for a mode not listed.
oslStatus font_Find(int mode, int width, int height, char16_t character, const FontRecord** font);

// The next selectable font in the circular size order; 4 (and the font
// itself) when the walk comes back to it without finding another.
oslStatus font_Next(const FontRecord* font, const FontRecord** next);

// 0; 3 bad arguments; 4 neither the character nor U+FFFD has a glyph; 13
// an index format other than 0-2. Character 0 is looked up as U+0020.
oslStatus font_GetGlyph(const FontRecord* font, char16_t character, GlyphInfo* info);
// font_GetGlyph for a wide character (two columns): a character the font
// has no glyph for gets the replacement glyph drawn twice as wide (found 0),
// so that it spans both columns.
oslStatus font_GetWideGlyph(const FontRecord* font, char16_t character, GlyphInfo* info);
// Whether the font's glyph set holds the character.
bool font_HasGlyph(const FontRecord* font, char16_t character);

int font_GetNumber(const FontRecord* font);

// The cell of reference size n (0-4); 0 x 0 for other n or without fonts.
// Worked out once, from the display's size, on the first request.
void font_GetDefaultSize(int n, int* width, int* height);
