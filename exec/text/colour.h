// The 8-colour palette of screens, views and the display surface, with
// each colour's contrasting colour (so that text never vanishes when its
// foreground and background are set equal). The colours the view manager
// is configured with are read in win/viewColours.h, above the
// configuration.
#pragma once

#include <cstdint>

struct RgbColour {
    uint8_t red, green, blue;
    // Each component becomes 255 - component.
    void Invert();
    bool operator==(const RgbColour& other) const = default;
};

enum { COLOUR_COUNT = 8 };

// The eight colours and their names ("Black", "Red", ... "White").
void colour_getPalette(RgbColour palette[COLOUR_COUNT], const char* names[COLOUR_COUNT]);
// The colour of an index 0-7 (other indexes are taken modulo 8).
void colour_getPaletteEntry(RgbColour* record, int index);
const char* colour_getName(int index);
// The index of the palette colour equal to the inverse of colour `index`;
// (index + 1) mod 8 when none is. With this palette 0<->7, 1<->6, 2<->5,
// 3<->4.
int colour_contrastIndex(int index);

// The soft-key labels of the status region, worked out once from the
// display width, the cell width of reference font size 1 and the terminal
// model (this build's model shows 12 labels in one row).
int softkey_FontCode(); // 1: the reference font size of the status region
int softkey_Rows();
int softkey_Width(); // the display width in characters, at most 132
int softkey_LabelCount();
int softkey_LabelWidth(); // characters per label
struct SoftkeyLayout {
    int rows, width, count, labelWidth;
};
// The layout for a platform type, a display width and a cell width
// (a cell width of 0 counts as 1 pixel).
SoftkeyLayout softkey_WorkOut(int platform, int displayWidth, int cellWidth);
// Forgets the layout so that the next call works it out again (tests).
void softkey_Reset();
