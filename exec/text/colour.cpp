/*
 * Serves the palette's colours and names by index and picks a contrasting colour for each. The
 * table is filled from the display's own colours, and the calls for a single entry pass their
 * index through Wrap, so out-of-range ones still land in the tables.
 */
#include "text/colour.h"

#include "display/palette.h"

namespace {

// The colours the display's frames show.
constexpr RgbColour Rgb(uint32_t v) {
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
static_assert(COLOUR_COUNT == DISPLAY_COLOURS.size());
const RgbColour palette[COLOUR_COUNT] = {
    Rgb(DISPLAY_COLOURS[0]), Rgb(DISPLAY_COLOURS[1]), Rgb(DISPLAY_COLOURS[2]),
    Rgb(DISPLAY_COLOURS[3]), Rgb(DISPLAY_COLOURS[4]), Rgb(DISPLAY_COLOURS[5]),
    Rgb(DISPLAY_COLOURS[6]), Rgb(DISPLAY_COLOURS[7]),
};
const char* const names[COLOUR_COUNT] = {"Black", "Red",     "Green", "Yellow",
                                         "Blue",  "Magenta", "Cyan",  "White"};

int Wrap(int index) {
    // The remainder of a negative number is negative, hence the second step: -1 % 8 is -1, and
    // adding 8 gives 7.
    return ((index % COLOUR_COUNT) + COLOUR_COUNT) % COLOUR_COUNT;
}

} // namespace

void RgbColour::Invert() {
    red = uint8_t(255 - red);
    green = uint8_t(255 - green);
    blue = uint8_t(255 - blue);
}

void colour_getPalette(RgbColour out[COLOUR_COUNT], const char* outNames[COLOUR_COUNT]) {
    for (int i = 0; i < COLOUR_COUNT; ++i) {
        if (out) out[i] = palette[i];
        if (outNames) outNames[i] = names[i];
    }
}

void colour_getPaletteEntry(RgbColour* record, int index) {
    if (record) *record = palette[Wrap(index)];
}

const char* colour_getName(int index) {
    return names[Wrap(index)];
}

int colour_contrastIndex(int index) {
    RgbColour inverse = palette[Wrap(index)];
    inverse.Invert();
    for (int i = 0; i < COLOUR_COUNT; ++i)
        if (palette[i] == inverse) return i;
    // Reached when the palette lacks the exact inverse; the neighbour still differs from the
    // index, and 7 goes round to 0.
    return (Wrap(index) + 1) % COLOUR_COUNT;
}
