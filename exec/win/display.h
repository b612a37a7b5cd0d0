// The display back end of the window library: the view code fills the one
// DisplayRecord with a request and calls one of five callbacks, which turn
// it into pixels on the display surface (display/ApplicationView.h):
// render a laid-out line of glyphs into a rectangle, fill or invert a
// rectangle, set the cursor rectangle, blink the cursor (invert it in the
// second frame) and move pixels.
//
// A rendered line goes into the surface's drawing buffers first, through
// the 4-bit renderer on a colour display or the 1-bit one on a monochrome
// display, and is then copied into the two frames: the same pixels into
// both, or, when the line holds blinking text, buffer B without it into
// the second frame, so that it blinks as the window alternates the frames.
//
// The record and the callbacks belong to the thread that draws (the
// presentation manager's refresh thread, under the view mutex). Nothing is
// ever drawn outside the display, whatever the record holds.
#pragma once

#include "text/glyphLayout.h"

#include <cstdint>

struct DisplayRecord {
    uint16_t displayWidth, displayHeight; // pixels
    uint16_t gap;                         // pane gap: 4; the view code lays panes apart by it
    GlyphLayout* layout;                  // the line to render
    uint16_t x, y, w, h;                  // the rectangle
    uint8_t fillKind;                     // 0 background, 1 foreground, 2 invert
    // Rendering: where the layout's origin lies from the rectangle's top
    // left. Moving: the distances dx and dy.
    int32_t originX, originY;
    uint8_t flags;                  // the view code's own
    uint8_t cursorBlock;            // the cursor is the whole cell, else its bottom row
    uint8_t foreground, background; // palette indexes 0-7
};

enum : uint8_t {
    DISPLAY_FILL_BACKGROUND = 0,
    DISPLAY_FILL_FOREGROUND = 1,
    DISPLAY_FILL_INVERT = 2,
};

struct DisplayCallbacks {
    void (*renderRect)(DisplayRecord* record);
    void (*fillRect)(DisplayRecord* record);
    void (*setCursor)(DisplayRecord* record);
    void (*blinkCursor)(DisplayRecord* record);
    void (*moveRect)(DisplayRecord* record);
};

// The process's display record.
DisplayRecord* display_Record();
// The callbacks for the view code: the ones below once installed, until
// then stand-ins that do nothing.
const DisplayCallbacks* display_Callbacks();

// Stores the surface's width and height and the pane gap 4 in the record
// and installs the callbacks below. Called when the window is made, again
// at device start-up and after every change of the display size.
void display_installCallbacks();

void display_renderRect(DisplayRecord* record);
// Kind 0: Fill with the background colour; 1: FillColour with the
// foreground; 2: Invert; any other kind does nothing.
void display_fillRect(DisplayRecord* record);
// The cursor rectangle, clipped to the display: the whole cell with the
// cursor-block flag, else the cell's bottom pixel row.
void display_setCursor(DisplayRecord* record);
void display_blinkCursor(DisplayRecord* record);
// Moves the rectangle's pixels by (originX, originY).
void display_moveRect(DisplayRecord* record);

// The renderers: compose the record's w x h rectangle at the buffers' top
// left (row stride 0: the tightest whole 16-bit words). *result is buffer
// A, or B when the layout holds blinking glyphs (A then has them, B not).
void renderMono(const DisplayRecord* record, uint8_t* a, uint8_t* b, uint32_t stride,
                uint8_t** result);
void renderColour(const DisplayRecord* record, uint8_t* a, uint8_t* b, uint32_t stride,
                  uint8_t** result);

// Clips a span to [0, limit): a part left of 0 is cut off (the source
// offset, when given, grows by as much) and a part past the limit too.
// True when nothing of it is visible (length 0 or less, start at or past
// the limit).
bool clipSpan(int* start, int* length, uint32_t* sourceOffset, int limit);
