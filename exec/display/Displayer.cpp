/*
 * Keeps a packed-pixel display in memory and draws on it by rectangle. Drawing calls take the
 * recursive lock, cut their rectangle to the display with Clip, then hand each pixel row to the
 * bits_ functions as a span of bits, so x and width are multiplied by the pixel depth and rows by
 * the stride. Grow alone allocates frames and buffers; until a size has been set the display is 0
 * x 0, Clip refuses every rectangle and the empty vectors are not indexed. Renderers fill the
 * buffers under the lock, then call CopyToFrames to show them.
 */
#include "display/Displayer.h"

#include "display/pixelBits.h"
#include "osl/oslLock.h"
#include "osl/oslLog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Null stands for the singleton. The pointer is borrowed: replacing it deletes nothing, so whoever
// sets a view keeps it alive while it is current.
std::atomic<ApplicationView*> current{nullptr};

// Sizes are stored as uint16_t; clamping first turns a negative difference into 0, where a plain
// cast would wrap -1 to 65535.
int Clamp16(int v) {
    return std::clamp(v, 0, 0xFFFF);
}

} // namespace

ApplicationView* appView_Get() {
    ApplicationView* v = current.load();
    return v ? v : Displayer::Instance();
}

void appView_Set(ApplicationView* view) {
    current.store(view);
}

bool Displayer::ColourWanted() {
    const char* v = getenv("ORVALIS_MONOCHROME");
    return !(v && *v && strcmp(v, "0") != 0);
}

Displayer* Displayer::Instance() {
    // Allocated and never deleted, so pointers to it stay usable until the process ends.
    static Displayer* instance = new Displayer(ColourWanted());
    return instance;
}

Displayer::Displayer(bool colour) : colour(colour) {
    oslStatus status = OSL_OK;
    lock = oslMutex::Create(&status);
    if (!lock) abort(); // the display cannot work without its lock
}

Displayer::~Displayer() {
    delete lock;
}

// The mutex has to be recursive: a renderer holding it calls Width or CopyToFrames, which lock it
// again.
void Displayer::Lock() {
    lock->Lock();
}
void Displayer::Unlock() {
    lock->Unlock();
}

void Displayer::createFrameBitmaps(int left, int top, int right, int bottom, int screenWidth,
                                   int screenHeight) {
    ApplicationViewLock held(this);
    displayWidth = uint16_t(Clamp16(right - left));
    displayHeight = uint16_t(Clamp16(bottom - top));
    palette = display_FramePalette(IsColour());
    Grow(std::max<int>(displayWidth, Clamp16(screenWidth)),
         std::max<int>(displayHeight, Clamp16(screenHeight)));
}

void Displayer::SetDisplaySize(int width, int height) {
    ApplicationViewLock held(this);
    displayWidth = uint16_t(Clamp16(width));
    displayHeight = uint16_t(Clamp16(height));
    Grow(displayWidth, displayHeight);
}

// Makes the frames and buffers at least width x height, keeping what the
// old ones held at their top left. Under the lock.
void Displayer::Grow(int width, int height) {
    if (width <= frameWidth && height <= frameHeight && !frames[0].empty()) return;
    const int w = std::max(width, frameWidth), h = std::max(height, frameHeight);
    // Rows are rounded up to whole 32-bit words: 100 colour pixels are 400 bits, (400 + 31) / 32
    // gives 13 words, a stride of 52 bytes.
    const uint32_t newStride = uint32_t((size_t(w) * BitsPerPixel() + 31) / 32 * 4);
    // Copies row by row because the stride may change with the width. The new stride is at least
    // the old one, so each old row fits; added pixels start at 0.
    auto regrow = [&](std::vector<uint8_t>& v) {
        std::vector<uint8_t> grown(size_t(newStride) * std::max(h, 1), 0);
        for (int r = 0; r < frameHeight; ++r)
            memcpy(&grown[size_t(r) * newStride], &v[size_t(r) * stride], stride);
        v.swap(grown);
    };
    for (auto& f : frames)
        regrow(f);
    for (auto& b : buffers)
        regrow(b);
    // Set only after all four vectors are regrown, since regrow still reads the old height and
    // stride.
    frameWidth = w;
    frameHeight = h;
    stride = newStride;
}

uint16_t Displayer::Width() {
    ApplicationViewLock held(this);
    return displayWidth;
}

uint16_t Displayer::Height() {
    ApplicationViewLock held(this);
    return displayHeight;
}

uint32_t Displayer::RowStride() {
    ApplicationViewLock held(this);
    return stride;
}

uint8_t* Displayer::BufferA() {
    ApplicationViewLock held(this);
    return buffers[0].empty() ? nullptr : buffers[0].data();
}

uint8_t* Displayer::BufferB() {
    ApplicationViewLock held(this);
    return buffers[1].empty() ? nullptr : buffers[1].data();
}

int Displayer::FrameWidth() {
    ApplicationViewLock held(this);
    return frameWidth;
}

int Displayer::FrameHeight() {
    ApplicationViewLock held(this);
    return frameHeight;
}

const uint8_t* Displayer::Frame(int which) {
    ApplicationViewLock held(this);
    std::vector<uint8_t>& f = frames[which == 2 ? 1 : 0];
    return f.empty() ? nullptr : f.data();
}

int Displayer::Pixel(int which, int x, int y) {
    ApplicationViewLock held(this);
    // The bounds are those of the frames, not of the display, so pixels in the reserve beyond the
    // window can be read too.
    if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight || frames[0].empty()) return 0;
    const uint8_t* row = &frames[which == 2 ? 1 : 0][size_t(y) * stride];
    return bits_Read(row, size_t(x) * BitsPerPixel(), BitsPerPixel());
}

// Cuts the rectangle to the display; false when nothing of it is left.
bool Displayer::Clip(Rect* r) const {
    // A cut on the left shortens the width: x -5 with w 20 spans 0 to 15, leaving 15 pixels. A
    // negative size counts as 0 and leaves nothing.
    long x0 = std::max<long>(r->x, 0), y0 = std::max<long>(r->y, 0);
    long x1 = std::min<long>(long(r->x) + std::max(r->w, 0), displayWidth);
    long y1 = std::min<long>(long(r->y) + std::max(r->h, 0), displayHeight);
    x1 = std::min<long>(x1, frameWidth);
    y1 = std::min<long>(y1, frameHeight);
    if (x0 >= x1 || y0 >= y1) return false;
    *r = {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    return true;
}

void Displayer::FillFrames(Rect r, uint8_t pattern) {
    ApplicationViewLock held(this);
    if (!Clip(&r)) return;
    const int bpp = BitsPerPixel();
    for (auto& f : frames)
        for (int row = r.y; row < r.y + r.h; ++row)
            bits_Fill(&f[size_t(row) * stride], size_t(r.x) * bpp, size_t(r.w) * bpp, pattern);
}

void Displayer::Fill(int x, int y, int w, int h, int c) {
    if (colour) return FillColour(x, y, w, h, c);
    FillFrames({x, y, w, h}, 0x00);
}

void Displayer::FillColour(int x, int y, int w, int h, int c) {
    // Multiplying by 0x11 repeats the palette index in both nibbles, colour 5 giving 0x55, so the
    // pattern suits a span starting at either pixel of a byte.
    FillFrames({x, y, w, h}, colour ? uint8_t((c & 0x0F) * 0x11) : uint8_t(0xFF));
}

// The caller holds the lock. A second call with the same rectangle restores the pixels.
void Displayer::InvertFrame(int index, Rect r) {
    if (!Clip(&r)) return;
    const int bpp = BitsPerPixel();
    for (int row = r.y; row < r.y + r.h; ++row)
        bits_Invert(&frames[index][size_t(row) * stride], size_t(r.x) * bpp, size_t(r.w) * bpp);
}

void Displayer::Invert(int x, int y, int w, int h) {
    ApplicationViewLock held(this);
    InvertFrame(0, {x, y, w, h});
    InvertFrame(1, {x, y, w, h});
}

void Displayer::SetCursorRect(int x, int y, int w, int h) {
    // Leaves the frames alone: a cursor already drawn stays in frame 2 unless it is inverted back
    // before the rectangle changes.
    ApplicationViewLock held(this);
    cursorX = x;
    cursorY = y;
    cursorW = w;
    cursorH = h;
}

void Displayer::InvertCursor() {
    ApplicationViewLock held(this);
    InvertFrame(1, {cursorX, cursorY, cursorW, cursorH});
}

void Displayer::CopyToFrames(int x, int y, int w, int h, int mode) {
    if (mode != 0 && mode != 1) return;
    ApplicationViewLock held(this);
    Rect r{x, y, w, h};
    if (!Clip(&r)) return;
    // The buffers' pixels are those at the origin of the rectangle asked
    // for: a cut on the left or top moves into them as well, and what lies
    // beyond the buffers' own size is not there to be copied.
    const long sx = long(r.x) - x, sy = long(r.y) - y;
    // For x -3 and w 10, Clip leaves x 0 and w 7, and sx is 3: buffer pixels 3 to 9 are copied. In
    // a frame 8 pixels wide only 5 remain to copy.
    r.w = int(std::min<long>(r.w, frameWidth - sx));
    r.h = int(std::min<long>(r.h, frameHeight - sy));
    if (r.w <= 0 || r.h <= 0) return;
    const int bpp = BitsPerPixel();
    for (int f = 0; f < 2; ++f) {
        const std::vector<uint8_t>& src = buffers[mode == 1 ? f : 0];
        for (int row = 0; row < r.h; ++row)
            bits_Copy(&frames[f][size_t(r.y + row) * stride], size_t(r.x) * bpp,
                      &src[size_t(sy + row) * stride], size_t(sx) * bpp, size_t(r.w) * bpp);
    }
}

void Displayer::MoveRect(int x, int y, int w, int h, int dx, int dy) {
    ApplicationViewLock held(this);
    Rect src{x, y, w, h};
    if (!Clip(&src)) return;
    Rect dst{src.x + dx, src.y + dy, src.w, src.h};
    // This may cut the target's left or top, so the source start is worked back from it: x 0, w
    // 10, dx -4 gives target x 0 with w 6, read from sx 4.
    if (!Clip(&dst)) return;
    // The part of the source that lands inside the display.
    const int sx = dst.x - dx, sy = dst.y - dy;
    const int bpp = BitsPerPixel();
    // With dy 0 source and target share a row and may overlap, which bits_Copy does not allow.
    std::vector<uint8_t> scratch(stride);
    for (auto& f : frames) {
        // Rows in the order that never reads a row already written.
        for (int i = 0; i < dst.h; ++i) {
            // Moving down by 2 from the top would overwrite row 2 before it is read for row 4, so
            // downward moves start at the bottom.
            const int row = dy > 0 ? dst.h - 1 - i : i;
            bits_Copy(scratch.data(), 0, &f[size_t(sy + row) * stride], size_t(sx) * bpp,
                      size_t(dst.w) * bpp);
            bits_Copy(&f[size_t(dst.y + row) * stride], size_t(dst.x) * bpp, scratch.data(), 0,
                      size_t(dst.w) * bpp);
        }
    }
}

void Displayer::Dump(int which) {
    ApplicationViewLock held(this);
    const int bpp = BitsPerPixel();
    const std::vector<uint8_t>& f = frames[which ? 0 : 1];
    std::string line;
    for (int row = 0; row < std::min<int>(displayHeight, frameHeight); ++row) {
        line.clear();
        for (int x = 0; x < std::min<int>(displayWidth, frameWidth); ++x) {
            const int v = bits_Read(&f[size_t(row) * stride], size_t(x) * bpp, bpp);
            // The modulo keeps a pixel to one digit: index 15 prints as 7.
            line.push_back(char('0' + (colour ? v % 8 : v)));
        }
        osl_Log("%s\n", line.c_str());
    }
}
