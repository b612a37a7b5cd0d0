// The device display as the rest of the system sees it: a fixed pixel area
// with two shown frames and two drawing buffers, all of one size and row
// stride. The renderers draw changed text cells into the drawing buffers and
// copy them to the frames; fills, inversions and scrolls act on the frames.
// The window shows one frame and swaps to the other every 350 ms, so what
// differs between the frames blinks: the cursor is inverted in frame 2 only
// and blinking text is drawn into buffer A but not into buffer B.
//
// Pixels are packed: 4 bits per pixel (a palette index, the left pixel in
// the high nibble) on a colour display, 1 bit per pixel (most significant
// bit leftmost, a set bit the foreground) on a monochrome one. Every frame
// operation clips its rectangle to the display: nothing is written outside.
#pragma once

#include <cstdint>

class ApplicationView {
public:
    virtual bool IsColour() = 0;
    virtual uint16_t Width() = 0; // the usable display, in pixels
    virtual int Constant() = 0;   // 32
    virtual uint16_t Height() = 0;
    virtual uint32_t RowStride() = 0; // bytes per pixel row of frames and buffers
    virtual uint8_t* BufferA() = 0;
    virtual uint8_t* BufferB() = 0;
    // Colour: as FillColour. Monochrome: the background (every bit 0), so
    // that a filled row looks like a row drawn without text.
    virtual void Fill(int x, int y, int w, int h, int colour) = 0;
    // Colour: the rectangle in palette colour `colour` in both frames.
    // Monochrome: the foreground (every bit 1), whatever the colour.
    virtual void FillColour(int x, int y, int w, int h, int colour) = 0;
    virtual void Invert(int x, int y, int w, int h) = 0; // both frames
    virtual void SetCursorRect(int x, int y, int w, int h) = 0;
    virtual void InvertCursor() = 0; // the cursor rectangle in frame 2 only
    // Copies w x h pixels from the buffers' top left to (x, y) of the frames:
    // mode 0 buffer A to both, mode 1 A to frame 1 and B to frame 2; any
    // other mode does nothing.
    virtual void CopyToFrames(int x, int y, int w, int h, int mode) = 0;
    // In each frame copies the rectangle to (x + dx, y + dy).
    virtual void MoveRect(int x, int y, int w, int h, int dx, int dy) = 0;
    // Writes a frame as text lines to the console: frame 1 when `which` is
    // non-zero, frame 2 otherwise. One line per display row, one digit per
    // pixel: the palette index modulo 8, or the bit.
    virtual void Dump(int which) = 0;

    // The display lock, for the renderer that writes the drawing buffers:
    // the buffers are reallocated when the display outgrows them, so their
    // address and stride hold only while the lock is held. Recursive.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~ApplicationView() = default;
};

// Holds a surface's display lock for the life of a scope.
class ApplicationViewLock {
public:
    explicit ApplicationViewLock(ApplicationView* v) : view(v) { view->Lock(); }
    ~ApplicationViewLock() { view->Unlock(); }
    ApplicationViewLock(const ApplicationViewLock&) = delete;
    ApplicationViewLock& operator=(const ApplicationViewLock&) = delete;

private:
    ApplicationView* view;
};

// The surface the system draws on: the one set last, else the display
// surface singleton (Displayer::Instance).
ApplicationView* appView_Get();
// Sets the surface (tests; null goes back to the singleton).
void appView_Set(ApplicationView* view);
