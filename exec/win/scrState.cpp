// The small screen state calls: size, id, character set, margin, font,
// move requests, inhibit counters, anchor, access bits, colours, the
// foreground screen and the font-size map.
#include "win/screen.h"

#include "text/colour.h"
#include "win/scrRegistry.h"
#include "win/scrStamp.h"
#include "win/winInternal.h"
#include "win/winPresentation.h"
#include "win/winServices.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs a change of the calling task's screen (-15 without one), touching
// it when the change says so.
template <class Step> int Change(Step step) {
    // The step runs inside the change bracket and reports through touched whether the views have
    // something to redraw. The stamp is taken before the bracket closes, because scr_Touch expects
    // the screen's lock to be held. A step that fails leaves touched false, so no stamp is used
    // up.
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenChange change(s);
    bool touched = false;
    int code = step(s, &touched);
    if (touched) scr_Touch(s);
    return code;
}

// The owner of the screen's mixed character sets: its id's four bytes.
CsOwner OwnerOf(const ScreenRecord* s) {
    // The first byte is the highest: "ABCD" gives 0x41424344. Going through uint8_t keeps a
    // negative char from spreading its sign bits over the other bytes.
    return CsOwner(uint8_t(s->id[0])) << 24 | CsOwner(uint8_t(s->id[1])) << 16 |
           CsOwner(uint8_t(s->id[2])) << 8 | CsOwner(uint8_t(s->id[3]));
}

// A counter that was below zero is brought to 1 rather than merely increased: -3 becomes 1, so one
// raise is enough to inhibit.
int Raise(int* counter) {
    ++*counter;
    if (*counter < 1) *counter = 1;
    return WIN_OK;
}

// Stops at 0, so a surplus allow call does not cancel a later inhibit.
void Lower(int* counter) {
    if (*counter > 0) --*counter;
}

} // namespace

int screencolumns() {
    ScreenRecord* s = getscreen();
    return s != nullptr ? s->columns : 0;
}

int screenrows() {
    ScreenRecord* s = getscreen();
    return s != nullptr ? s->rows : 0;
}

void getscreenid(char* buffer) {
    ScreenRecord* s = getscreen();
    // Copies four bytes and adds no terminator; the buffer stays untouched when the task has no
    // screen.
    if (s != nullptr && buffer != nullptr) std::memcpy(buffer, s->id, 4);
}

CharsetEntry* getcharset() {
    ScreenRecord* s = getscreen();
    // Points into the screen's record rather than to a copy, so it is valid only while the screen
    // exists.
    return s != nullptr ? &s->charset : nullptr;
}

int selectcharset(uint16_t id) {
    // The touched flag is left unused, so choosing a character set takes no stamp by itself.
    return Change([id](ScreenRecord* s, bool*) {
        return cs_select(id, OwnerOf(s), &s->charset) == CS_OK ? WIN_OK : WIN_FAILURE;
    });
}

oslStatus setmargin(int size) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return OSL_NOT_FOUND;
    ScreenChange change(s);
    // Both ends are allowed: an 80-column screen takes 0 to 80. Whether the margin is on stays as
    // it was.
    if (size < 0 || size > s->columns) return OSL_BAD_PARAMETER;
    s->marginSize = size;
    scr_Touch(s);
    return OSL_OK;
}

int marginon() {
    return Change([](ScreenRecord* s, bool* touched) {
        // A margin of size 0 cannot be switched on, so setmargin has to come first. If it is on
        // already, the call succeeds without a stamp.
        if (s->marginSize == 0) return WIN_FAILURE;
        if (!s->marginOn) {
            s->marginOn = true;
            *touched = true;
        }
        return WIN_OK;
    });
}

int marginoff() {
    return Change([](ScreenRecord* s, bool* touched) {
        if (s->marginOn) {
            s->marginOn = false;
            *touched = true;
        }
        return WIN_OK;
    });
}

int setfont(int code) {
    return Change([code](ScreenRecord* s, bool* touched) {
        if (s->fontRequested != code) {
            s->fontRequested = code;
            *touched = true;
        }
        return WIN_OK;
    });
}

int requestmove() {
    return Change([](ScreenRecord* s, bool* touched) {
        // Refused only when the anchor is on and both its coordinates are nonzero; an anchor at
        // column 0, row 5 still lets the move through. requesthmove makes no such test.
        if (s->anchorOn && s->anchorColumn != 0 && s->anchorRow != 0) return WIN_FAILURE;
        s->hMoveRequest = s->vMoveRequest = true;
        *touched = true;
        return WIN_OK;
    });
}

int requesthmove() {
    return Change([](ScreenRecord* s, bool* touched) {
        s->hMoveRequest = true;
        *touched = true;
        return WIN_OK;
    });
}

// The counters are taken under the lock but outside a change bracket,
// which would itself count.
int inhibitrefresh() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenLock hold(s);
    // Inhibits nest: two calls need two calls of allowrefresh before the counter is back at 0.
    return Raise(&s->refreshInhibit);
}

int allowrefresh() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenLock hold(s);
    Lower(&s->refreshInhibit);
    return WIN_OK;
}

int inhibitscroll() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenLock hold(s);
    return Raise(&s->scrollInhibit);
}

int allowscroll() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_FAILURE;
    ScreenLock hold(s);
    Lower(&s->scrollInhibit);
    // Reaching 0 takes a stamp, so that the views notice the screen again. This also happens when
    // the counter was 0 already.
    if (s->scrollInhibit == 0) scr_Touch(s);
    return WIN_OK;
}

int setanchor(int column, int row) {
    return Change([=](ScreenRecord* s, bool* touched) {
        // Checked before anything is stored, so a refused position leaves the old anchor in place.
        // Column and row may equal the screen's size.
        if (column < 0 || row < 0 || column > s->columns || row > s->rows) return WIN_FAILURE;
        s->anchorOn = true;
        s->anchorColumn = column;
        s->anchorRow = row;
        *touched = true;
        return WIN_OK;
    });
}

int clearanchor() {
    return Change([](ScreenRecord* s, bool* touched) {
        s->anchorOn = false;
        *touched = true;
        return WIN_OK;
    });
}

int setaccessbits(uint16_t bits) {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return WIN_BAD_ARGUMENT;
    ScreenLock hold(s);
    // Stored without a change bracket or a stamp, so the views are not told of it.
    s->accessBits = bits;
    return WIN_OK;
}

int setcolours(int foreground, int background) {
    return Change([=](ScreenRecord* s, bool* touched) {
        // Equal colours would make the text invisible, so the background is kept and the
        // foreground replaced: for 4 on 4, colour_contrastIndex(4) supplies the foreground.
        s->foreground = foreground == background ? colour_contrastIndex(foreground) : foreground;
        s->background = background;
        *touched = true;
        return WIN_OK;
    });
}

oslStatus setforeground(const char* id) {
    ScreenRecord* s = nullptr;
    oslStatus status = scrreg_SetForeground(id, &s);
    // Called only after the registry has released its lock, which ends with the call above, and
    // only when the foreground was really set.
    if (status == OSL_OK) scr_StatusRegionChanged();
    return status;
}

oslStatus scr_SetForegroundScreen(ScreenRecord* screen) {
    oslStatus status = scrreg_SetForegroundScreen(screen);
    if (status == OSL_OK) scr_StatusRegionChanged();
    return status;
}

ScreenRecord* scr_SelectForeground(const char* id) {
    return setforeground(id) == OSL_OK ? scrreg_Foreground() : nullptr;
}

// Translates a font size through numbered in/out pairs in the settings. If entry 2 has in 12 and
// out 14, then 12 becomes 14. A size without an entry comes back unchanged, as does every size
// while the "use" setting is absent or 0.
int mapfontsize(int size) {
    uint32_t use = 0;
    if (win_ReadSetting("viewmgr.fontsize.use", &use) != OSL_OK || use == 0) return size;
    uint32_t count = 5;
    // The default is set again, so that it holds whatever a failed read left in count.
    if (win_ReadSetting("viewmgr.fontsize.integer", &count) != OSL_OK) count = 5;
    for (uint32_t i = 0; i < count; ++i) {
        // The longest key takes 32 bytes: 17 for the prefix, 10 digits, 4 for ".out" and the
        // terminator.
        char key[48];
        uint32_t in = 0;
        uint32_t out = 0;
        snprintf(key, sizeof key, "viewmgr.fontsize.%u.in", i);
        if (win_ReadSetting(key, &in) != OSL_OK || in != uint32_t(size)) continue;
        snprintf(key, sizeof key, "viewmgr.fontsize.%u.out", i);
        // The first matching entry with a readable out value wins; a match without one lets the
        // search go on.
        if (win_ReadSetting(key, &out) == OSL_OK) return int(out);
    }
    return size;
}
