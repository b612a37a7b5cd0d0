// The soft-key label layout of the status region.
#include "display/ApplicationView.h"
#include "lib/oslStatus.h"
#include "text/colour.h"
#include "text/font.h"
#include "text/textLog.h"

#include <mutex>

namespace {

std::mutex lock;
bool known = false;
SoftkeyLayout layout;

// Keys of the terminal models; 0 for a model without a fixed count.
int KeyCount(int platform) {
    switch (platform) {
    case 1:
        return 10;
    case 4:
        return 4;
    case 6:
        return 12;
    default:
        return 0;
    }
}

} // namespace

SoftkeyLayout softkey_WorkOut(int platform, int displayWidth, int cell) {
    const int keys = KeyCount(platform);
    if (cell <= 0) {
        win_DebugPrintf("### softkey: no status-region font; one pixel a character\n");
        cell = 1;
    }
    int w = displayWidth / cell;
    if (w > 132) w = 132;
    const int d = w / 7;
    if (d == 0) return {1, w, 1, 1};
    const int rows = keys ? 1 : (4 + d - 1) / d;
    const int perRow = keys ? (keys + rows - 1) / rows : (d < 12 / rows ? d : 12 / rows);
    // Narrower than one character and a separator per label: none is left
    // for the labels (never a negative width).
    const int labelWidth = w / perRow - 1;
    return {rows, w, perRow * rows, labelWidth > 0 ? labelWidth : 0};
}

namespace {

const SoftkeyLayout& Get() {
    std::lock_guard<std::mutex> guard(lock);
    if (!known) {
        int cell = 0;
        font_GetDefaultSize(softkey_FontCode(), &cell, nullptr);
        layout = softkey_WorkOut(osl_PlatformType(), appView_Get()->Width(), cell);
        known = true;
    }
    return layout;
}

} // namespace

int softkey_FontCode() {
    return 1;
}
int softkey_Rows() {
    return Get().rows;
}
int softkey_Width() {
    return Get().width;
}
int softkey_LabelCount() {
    return Get().count;
}
int softkey_LabelWidth() {
    return Get().labelWidth;
}

void softkey_Reset() {
    std::lock_guard<std::mutex> guard(lock);
    known = false;
}
