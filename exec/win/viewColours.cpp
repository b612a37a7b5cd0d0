#include "win/viewColours.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

namespace {

// A "viewmgr" colour key through the repository; the fallback when it
// cannot be read or names no colour.
uint32_t ReadColour(const char* name, uint32_t fallback) {
    oslStatus st = OSL_OK; // 4 until the branch has its root and the key its name
    oslBranch branch(&st);
    if (branch.SetRoot("viewmgr") != OSL_OK) return fallback;
    oslKey key(&st, &branch);
    uint32_t value = 0;
    if (key.SetKey(name) != OSL_OK || key.GetValue(&value) != OSL_OK || value >= COLOUR_COUNT)
        return fallback;
    return value;
}

} // namespace

void colour_getViewMgrColours(int* foreground, int* background) {
    int fg = int(ReadColour("foreground", 0));
    const int bg = int(ReadColour("background", 7));
    if (fg == bg) fg = colour_contrastIndex(fg);
    if (foreground) *foreground = fg;
    if (background) *background = bg;
}

void colour_getViewMgrRGB(RgbColour* foreground, RgbColour* background) {
    const int fg = int(ReadColour("foreground", 0));
    const int bg = int(ReadColour("background", 7));
    RgbColour f, b;
    colour_getPaletteEntry(&f, fg);
    colour_getPaletteEntry(&b, bg);
    if (fg == bg) f.Invert();
    if (foreground) *foreground = f;
    if (background) *background = b;
}
