// The colours the view manager is configured with, as palette indexes or
// as colours of the palette (text/colour.h).
#pragma once

#include "text/colour.h"

// "viewmgr.foreground" (default 0) and "viewmgr.background" (default 7);
// when they are equal the foreground becomes the contrasting colour. The
// defaults stand for a key that cannot be read.
void colour_getViewMgrColours(int* foreground, int* background);
// The same as colours; the foreground inverted when both are equal.
void colour_getViewMgrRGB(RgbColour* foreground, RgbColour* background);
