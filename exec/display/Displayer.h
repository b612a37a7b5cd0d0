// The display surface: the two shown frames and the two drawing buffers in
// memory, packed at 4 bits per pixel on a colour display and 1 bit on a
// monochrome one. The window converts the shown frame into its own image
// when it paints, under the display lock (Frame).
//
// The frames are at least as large as the display; when the window grows
// past them they are reallocated under the lock, keeping what they show.
// The display is monochrome when the environment variable
// ORVALIS_MONOCHROME is set to anything but "" or "0", so that the 1-bit
// renderer can be used on a colour desktop.
#pragma once

#include "display/ApplicationView.h"
#include "display/palette.h"

#include <array>
#include <cstdint>
#include <vector>

class oslMutex;

class Displayer final : public ApplicationView {
public:
    // The process-wide surface, made on the first call; colour unless
    // ORVALIS_MONOCHROME says otherwise. It starts at 0 x 0 pixels.
    static Displayer* Instance();
    // Whether the environment leaves the display in colour.
    static bool ColourWanted();
    // A surface of its own (tests).
    explicit Displayer(bool colour);
    ~Displayer();
    Displayer(const Displayer&) = delete;
    Displayer& operator=(const Displayer&) = delete;

    // The display becomes (right - left) x (bottom - top) pixels; the frames
    // are made at least that large, and at least screenWidth x screenHeight
    // (the whole screen, so that growing the window needs no new frames).
    void createFrameBitmaps(int left, int top, int right, int bottom, int screenWidth = 0,
                            int screenHeight = 0);
    // A new display size (the window was resized); frames grow as needed.
    void SetDisplaySize(int width, int height);

    bool IsColour() override { return colour; }
    uint16_t Width() override;
    int Constant() override { return 32; }
    uint16_t Height() override;
    uint32_t RowStride() override;
    uint8_t* BufferA() override;
    uint8_t* BufferB() override;
    void Fill(int x, int y, int w, int h, int colour) override;
    void FillColour(int x, int y, int w, int h, int colour) override;
    void Invert(int x, int y, int w, int h) override;
    void SetCursorRect(int x, int y, int w, int h) override;
    void InvertCursor() override;
    void CopyToFrames(int x, int y, int w, int h, int mode) override;
    void MoveRect(int x, int y, int w, int h, int dx, int dy) override;
    void Dump(int which) override;
    void Lock() override;
    void Unlock() override;

    int BitsPerPixel() const { return colour ? 4 : 1; }
    // What a pixel value of the frames shows (display/palette.h): 16
    // entries on a colour display, 2 on a monochrome one.
    const std::array<uint32_t, 16>& Palette() const { return palette; }
    int PaletteSize() const { return colour ? 16 : 2; }
    // Frame 1 or 2 (pixel rows of RowStride bytes, FrameHeight rows); hold
    // the lock while reading it.
    const uint8_t* Frame(int which);
    int FrameWidth();
    int FrameHeight();
    // The palette index (colour) or bit (monochrome) of a pixel of a frame,
    // 0 outside it.
    int Pixel(int which, int x, int y);

private:
    struct Rect {
        int x, y, w, h;
    };
    bool Clip(Rect* r) const;
    void Grow(int width, int height);
    void FillFrames(Rect r, uint8_t pattern);
    void InvertFrame(int index, Rect r);

    const bool colour;
    // Built with the frames; fixed, since the depth is fixed for the life
    // of the surface.
    std::array<uint32_t, 16> palette{};
    oslMutex* lock;
    uint16_t displayWidth = 0, displayHeight = 0;
    int frameWidth = 0, frameHeight = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> frames[2];
    std::vector<uint8_t> buffers[2];
    int32_t cursorX = 1, cursorY = 1, cursorW = 1, cursorH = 1;
};
