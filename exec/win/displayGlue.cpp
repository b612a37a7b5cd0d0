// The display callbacks over the display surface.
#include "display/ApplicationView.h"
#include "win/display.h"

#include <algorithm>
#include <atomic>

namespace {

DisplayRecord record{};

void Nothing(DisplayRecord*) {}
const DisplayCallbacks standIn = {Nothing, Nothing, Nothing, Nothing, Nothing};
const DisplayCallbacks installed = {display_renderRect, display_fillRect, display_setCursor,
                                    display_blinkCursor, display_moveRect};
// The window's thread installs the callbacks again when the display
// changes size while the refresh thread draws: what both threads touch
// here is atomic.
std::atomic<const DisplayCallbacks*> callbacks{&standIn};

// The surface and whether it shows colour, asked on first use and again
// whenever the callbacks are installed.
std::atomic<bool> asked{false};
std::atomic<bool> colour{true};

ApplicationView* Surface() {
    ApplicationView* view = appView_Get();
    if (!asked.load()) {
        colour = view->IsColour();
        asked = true;
    }
    return view;
}

} // namespace

DisplayRecord* display_Record() {
    return &record;
}
const DisplayCallbacks* display_Callbacks() {
    return callbacks;
}

void display_installCallbacks() {
    asked = false;
    ApplicationView* view = Surface();
    record.displayWidth = view->Width();
    record.displayHeight = view->Height();
    record.gap = 4;
    callbacks = &installed;
}

void display_renderRect(DisplayRecord* r) {
    ApplicationView* view = Surface();
    ApplicationViewLock held(view);
    // In signed arithmetic: a rectangle that starts past the display (after
    // it shrank) is not drawn at all. The surface's own size bounds the
    // buffers even when the record's is out of date.
    const int width = std::min<int>(r->displayWidth, view->Width());
    const int height = std::min<int>(r->displayHeight, view->Height());
    const int w = std::min<int>(r->w, width - r->x), h = std::min<int>(r->h, height - r->y);
    if (w <= 0 || h <= 0) return;
    uint8_t* a = view->BufferA();
    uint8_t* b = view->BufferB();
    if (!a || !b) return;
    DisplayRecord clipped = *r;
    clipped.w = uint16_t(w);
    clipped.h = uint16_t(h);
    uint8_t* result = nullptr;
    if (colour)
        renderColour(&clipped, a, b, view->RowStride(), &result);
    else
        renderMono(&clipped, a, b, view->RowStride(), &result);
    view->CopyToFrames(r->x, r->y, w, h, result == b ? 1 : 0);
}

void display_fillRect(DisplayRecord* r) {
    ApplicationView* view = Surface();
    switch (r->fillKind) {
    case DISPLAY_FILL_BACKGROUND:
        view->Fill(r->x, r->y, r->w, r->h, r->background);
        break;
    case DISPLAY_FILL_FOREGROUND:
        view->FillColour(r->x, r->y, r->w, r->h, r->foreground);
        break;
    case DISPLAY_FILL_INVERT:
        view->Invert(r->x, r->y, r->w, r->h);
        break;
    default:
        break;
    }
}

void display_setCursor(DisplayRecord* r) {
    ApplicationView* view = Surface();
    const int w = std::max(0, std::min<int>(r->w, view->Width() - r->x));
    const int h = std::max(0, std::min<int>(r->h, view->Height() - r->y));
    if (r->cursorBlock)
        view->SetCursorRect(r->x, r->y, w, h);
    else // the bottom row of what is visible
        view->SetCursorRect(r->x, r->y + std::max(h, 1) - 1, w, h ? 1 : 0);
}

void display_blinkCursor(DisplayRecord*) {
    Surface()->InvertCursor();
}

void display_moveRect(DisplayRecord* r) {
    Surface()->MoveRect(r->x, r->y, r->w, r->h, r->originX, r->originY);
}
