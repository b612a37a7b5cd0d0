#include "text/glyphLayout.h"

#include "text/uniTable.h"

#include <cstdlib>
#include <cstring>

namespace {

// Joining types of U+0620 to U+06FF, one digit per character.
const char joiningTypes[] = "01333323232222233332222222220000"
                            "22222222322444444444440000000000"
                            "11111111111111004333133322222222"
                            "22222222333333333333333333222222"
                            "22222222222222222222222222222222"
                            "32333333333323232233114444444444"
                            "44444114414444001111111111222110";

enum Placement { BASE = 0, OTHER = 1, ABOVE_RIGHT = 2, BELOW_RIGHT = 3, ABOVE = 4, BELOW = 5 };

Placement PlacementOf(int cls) {
    switch (cls) {
    case 27:
    case 28:
    case 30:
    case 31:
    case 33:
    case 34:
    case 35:
    case 230:
        return ABOVE;
    case 29:
    case 32:
    case 220:
        return BELOW;
    default:
        break;
    }
    if ((cls >= 98 && cls <= 102) || (cls >= 106 && cls <= 112) || cls == 128) return ABOVE_RIGHT;
    if (cls >= 103 && cls <= 105) return BELOW_RIGHT;
    return OTHER;
}

bool Transparent(char16_t c) {
    return glyph_JoiningType(c) == 4 || uni_IsMark(c) || (c >= 0x200E && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x206A && c <= 0x206F);
}

// Whether the neighbour in one direction joins the letter: the first
// character past the transparent ones is a dual-joining letter or the
// joiner, or, for the letter's following neighbour, a right-joining letter
// (which joins the letter before it, never the one after).
bool Joins(const char16_t* text, int count, int from, int step) {
    for (int k = from + step; k >= 0 && k < count; k += step) {
        const char16_t c = text[k];
        if (Transparent(c)) continue;
        const int t = glyph_JoiningType(c);
        return t == 2 || c == 0x200D || (t == 3 && step > 0);
    }
    return false;
}

// The next character after `from` that is not transparent; -1 for none.
int NextSolid(const char16_t* text, int count, int from) {
    for (int k = from + 1; k < count; ++k)
        if (!Transparent(text[k])) return k;
    return -1;
}

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

char16_t Pick(const uint16_t forms[4], bool before, bool after) {
    return before && after ? forms[3] : after ? forms[1] : before ? forms[2] : forms[0];
}

// The anchor shifts of a base glyph: command 0 for marks above it, 1 for
// marks below.
struct Anchors {
    int aboveDx = 0, aboveDy = 0, belowDx = 0, belowDy = 0;
    bool aboveUsed = false, belowUsed = false;
};

Anchors CollectAnchors(const GlyphInfo& g) {
    Anchors a;
    const uint8_t* p = g.commands;
    for (int k = 0; p && k < g.commandLength;) {
        const uint8_t cmd = p[k];
        if ((cmd == 0 || cmd == 1) && k + 3 <= g.commandLength) {
            (cmd == 0 ? a.aboveDx : a.belowDx) = int8_t(p[k + 1]);
            (cmd == 0 ? a.aboveDy : a.belowDy) = int8_t(p[k + 2]);
            k += 3;
        } else {
            ++k;
        }
    }
    return a;
}

// The form of the character at i its glyph's commands ask for; *last is
// the last character the glyph covers (a ligature's partner).
char16_t ChooseForm(const GlyphLayout* l, int i, const GlyphInfo& g, int* last) {
    const uint8_t* p = g.commands;
    const int n = g.commandLength;
    const uint16_t* chosen = nullptr;
    uint16_t forms[4];
    for (int k = 0; p && k < n;) {
        if (p[k] == 4 && k + 11 <= n) {
            const char16_t partner = Get16(p + k + 1);
            const int j = NextSolid(l->text, l->count, i);
            if (j >= 0 && l->text[j] == partner) {
                for (int f = 0; f < 4; ++f)
                    forms[f] = Get16(p + k + 3 + 2 * f);
                *last = j;
                return Pick(forms, Joins(l->text, l->count, i, -1),
                            Joins(l->text, l->count, j, +1));
            }
            k += 11;
        } else if (p[k] == 3 && k + 9 <= n && !chosen) {
            for (int f = 0; f < 4; ++f)
                forms[f] = Get16(p + k + 1 + 2 * f);
            chosen = forms;
            k += 9;
        } else {
            ++k; // other commands are stepped over a byte at a time
        }
    }
    if (!chosen) return 0;
    return Pick(chosen, Joins(l->text, l->count, i, -1), Joins(l->text, l->count, i, +1));
}

oslStatus Grow(GlyphLayout* l, int count) {
    if (count + 1 <= l->capacity) return OSL_OK;
    const int capacity = (count + 8) / 8 * 8;
    GlyphRecord* glyphs =
        static_cast<GlyphRecord*>(realloc(l->glyphs, size_t(capacity) * sizeof(GlyphRecord)));
    if (!glyphs) return OSL_NO_MEMORY;
    l->glyphs = glyphs;
    CharRecord* chars =
        static_cast<CharRecord*>(realloc(l->chars, size_t(capacity) * sizeof(CharRecord)));
    if (!chars) return OSL_NO_MEMORY;
    l->chars = chars;
    l->capacity = capacity;
    return OSL_OK;
}

struct Box {
    int left = 0, right = 0, top = 0, bottom = 0;
};

} // namespace

int glyph_JoiningType(char16_t c) {
    if (c < 0x0620 || c > 0x06FF) return 0;
    return joiningTypes[c - 0x0620] - '0';
}

void glyph_LayoutInit(GlyphLayout* layout) {
    if (!layout) return;
    memset(layout, 0, sizeof *layout);
    layout->inUse = true;
}

oslStatus glyph_LayoutFree(GlyphLayout* layout) {
    if (!layout || !layout->inUse) return OSL_BAD_PARAMETER;
    free(layout->glyphs);
    free(layout->chars);
    memset(layout, 0, sizeof *layout);
    return OSL_OK;
}

oslStatus glyph_Layout(int count, const char16_t* text, const uint8_t* attributes,
                       uint8_t attribute, const FontRecord* font, GlyphLayout* l) {
    if (!font || !l || !l->inUse || count < 0 || (count > 0 && !text)) return OSL_BAD_PARAMETER;
    l->count = count;
    l->text = text;
    l->attributes = attributes;
    l->attribute = attribute;
    l->font = font;
    l->cellHeight = font->CellHeight();
    l->totalWidth = 0;
    l->attributeOr = 0;
    l->glyphCount = 0;
    if (oslStatus s = Grow(l, count); s != OSL_OK) return s;

    bool hasMarks = false;
    for (int i = 0; i < count; ++i) {
        l->chars[i] = {uni_IsMark(text[i]), uint8_t(uni_CombiningClass(text[i])), -1};
        hasMarks = hasMarks || l->chars[i].isMark;
    }

    const int gap = font->MarkGap();
    int pen = 0;
    Box box;
    Anchors anchors;
    // A wide character takes two columns (the space's advance is a
    // column), whatever its glyph's own advance: what follows it is drawn
    // at its own column.
    int wideAdvance = -1;
    auto twoColumns = [&] {
        if (wideAdvance < 0) {
            GlyphInfo space;
            wideAdvance = 2 * (font_GetGlyph(font, 0x20, &space) == OSL_OK ? int(space.advance)
                                                                           : font->CellWidth());
        }
        return wideAdvance;
    };

    // Makes the glyph of character c for text position i; the positions up
    // to *last (a ligature's partner) belong to it too.
    auto place = [&](char16_t c, int i, bool asBase, int* last) -> oslStatus {
        const Placement where = asBase ? BASE : PlacementOf(l->chars[i].combiningClass);
        const bool wide = where == BASE && uni_CharWidth(c) == 2;
        GlyphInfo g;
        // A wide character without a glyph gets the replacement glyph
        // spanning both its columns.
        if (oslStatus s = wide ? font_GetWideGlyph(font, c, &g) : font_GetGlyph(font, c, &g);
            s != OSL_OK)
            return s;
        if (asBase || g.found) {
            if (const char16_t form = ChooseForm(l, i, g, last); form) {
                GlyphInfo formGlyph;
                if (font_GetGlyph(font, form, &formGlyph) == OSL_OK && formGlyph.found)
                    g = formGlyph;
            }
        }
        GlyphRecord& r = l->glyphs[l->glyphCount];
        r.info = g;
        int advance = 0;
        switch (where) {
        case BASE:
        case OTHER:
            r.x = g.xOffset + pen;
            r.y = g.yOffset;
            advance = where == BASE ? g.advance : 0;
            if (wide && advance != twoColumns()) {
                // Centred in its two columns.
                r.x += (twoColumns() - advance) / 2;
                advance = twoColumns();
            }
            break;
        case ABOVE_RIGHT:
            r.x = box.right + g.xOffset + (anchors.aboveUsed ? 0 : anchors.aboveDx);
            r.y = box.top + g.yOffset - gap - 1 + (anchors.aboveUsed ? 0 : anchors.aboveDy);
            anchors.aboveUsed = true;
            break;
        case BELOW_RIGHT:
            r.x = box.right + g.xOffset + (anchors.belowUsed ? 0 : anchors.belowDx);
            r.y = box.bottom + gap + g.yOffset + 1 + (anchors.belowUsed ? 0 : anchors.belowDy);
            anchors.belowUsed = true;
            break;
        case ABOVE:
            r.x = (box.left + box.right - g.width) / 2;
            r.y = box.top - gap - g.height;
            break;
        case BELOW:
            // Right under the base (and the marks below it so far), a gap
            // away, as a mark above sits a gap above it.
            r.x = (box.left + box.right - g.width) / 2;
            r.y = box.bottom + gap;
            break;
        }
        if (where == BASE) {
            if (hasMarks) {
                box = {r.x, r.x + g.width, r.y, r.y + g.height};
                anchors = CollectAnchors(g);
            }
        } else {
            // A mark takes only what sticks out to the right of its base.
            const int right = r.x + g.width;
            advance = where != OTHER && right > box.right ? right - box.right : 0;
            if (r.x < box.left) box.left = r.x;
            if (right > box.right) box.right = right;
            if (r.y < box.top) box.top = r.y;
            if (r.y + g.height > box.bottom) box.bottom = r.y + g.height;
        }
        r.cellX = pen;
        r.advance = advance;
        r.attribute = attributes ? attributes[i] : attribute;
        r.drawn = c != 0x20 && c != 0x3000;
        l->attributeOr |= r.attribute;
        ++l->glyphCount;
        pen += advance;
        return OSL_OK;
    };

    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c == 0xFEFF) continue;
        if (uni_IsHighSurrogate(c) && i + 1 < count && uni_IsLowSurrogate(text[i + 1])) {
            l->chars[i].glyph = l->glyphCount;
            continue;
        }
        const bool mark = l->chars[i].isMark;
        int last = i;
        if (mark && pen == 0 && l->glyphCount == 0) {
            // A mark needs a base: a space where the line starts (once, so
            // that the glyphs never outnumber the characters by more than
            // one, whatever the font's advances).
            if (oslStatus s = place(0x20, i, true, &last); s != OSL_OK) return s;
            last = i;
        }
        const int glyph = l->glyphCount;
        if (oslStatus s = place(c, i, !mark, &last); s != OSL_OK) return s;
        for (int k = i; k <= last; ++k)
            l->chars[k].glyph = glyph;
        i = last;
    }
    l->totalWidth = pen;
    return OSL_OK;
}
