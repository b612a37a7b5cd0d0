// The view redraw: every 100 ms the refresh thread asks whether a pane
// changed and a redraw is due, and then draws, pane by pane, the rows whose
// stamps are newer than what the pane drew last. The view follows the
// cursor, honours anchors, move requests and panning, trims blank margins,
// and moves drawn pixels instead of drawing them again when it scrolls.
// Rows are composed from the screen's overlapping windows with their
// borders and titles.
#include "view/viewInternal.h"

#include "text/glyphLayout.h"
#include "win/keycodes.h"
#include "win/scrStamp.h"
#include "win/winInternal.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

uint32_t (*clockSource)() = nullptr;
bool (*accessoryStep)(ViewEntry*) = nullptr;

// One buffer serves both DrawText and shapecursor, and each glyph_Layout call overwrites it, so
// glyph positions must be read out before anything else is laid out.
GlyphLayout composition;
bool compositionMade = false;

// A half-open span [start, end) of one screen row. A null window stands for bare screen background
// that no window covers.
struct Segment {
    WindowRecord* window;
    int start, end; // screen pixels
};
// The window list of a row, made once with room for the segments of a few
// windows and grown when a row needs more.
constexpr size_t kListRoom = 16;
bool listMade = false;
// ListWindows builds the next version of the list in spare and then swaps the two, so both keep
// their capacity from row to row.
std::vector<Segment> segments;
std::vector<Segment> spare;
std::vector<char16_t> cells;
std::vector<uint8_t> cellAttributes;

// The flag is set after both reservations succeed, so a failed attempt is tried again with the
// next composed row.
bool MakeList() {
    if (listMade) return true;
    try {
        segments.reserve(kListRoom);
        spare.reserve(kListRoom);
    } catch (const std::bad_alloc&) {
        win_Print("view.c: RefreshLine: Could not create wlist.\n");
        return false;
    }
    listMade = true;
    return true;
}

// The first call initialises the buffer. The flag is a plain bool, which is why callers must hold
// the view mutex.
GlyphLayout* Composition() {
    if (!compositionMade) {
        glyph_LayoutInit(&composition);
        compositionMade = true;
    }
    return &composition;
}

ViewState& S() {
    return view_State();
}

// Draws a laid-out text whose cell 0 lies at screen pixel lineStart, over
// the screen-pixel span [a, b) of the pane's row at y.
void DrawText(ViewEntry* v, const char16_t* text, const uint8_t* attributes, int count,
              int lineStart, int a, int b, int o, int y) {
    DisplayRecord* r = display_Record();
    const int x = v->x + (a - o);
    // Screen pixels become display pixels here: with the pane at x 100, the view starting at
    // screen pixel 80 and a = 96, the span begins at 116.
    if (count <= 0) {
        // An empty line has nothing to lay out, but its span may still show old text, so it is
        // cleared to the background.
        r->x = uint16_t(x), r->y = uint16_t(y), r->w = uint16_t(b - a),
        r->h = uint16_t(v->cellHeight);
        view_FillRect(0);
        return;
    }
    GlyphLayout* layout = Composition();
    const oslStatus laid = glyph_Layout(count, text, attributes, 0, v->font, layout);
    // On a layout error the span keeps the pixels it had, since nothing is drawn over it.
    if (laid != OSL_OK) {
        win_Print("view.c: RefreshLine: Composition error %d.\n", int(laid));
        return;
    }
    r->layout = layout;
    r->x = uint16_t(x), r->y = uint16_t(y), r->w = uint16_t(b - a), r->h = uint16_t(v->cellHeight);
    // Cell 0 relative to the rectangle's left edge, negative when the line starts left of the
    // span: lineStart 0 and a = 96 give -96, so the text is cut at the span's edge and not
    // shifted.
    r->originX = lineStart - a;
    r->originY = 0;
    display_Callbacks()->renderRect(r);
}

void DrawLine(ViewEntry* v, TextLine* line, int lineStart, int a, int b, int o, int y) {
    DrawText(v, line->text, line->attributes, int(line->used), lineStart, a, b, o, y);
}

// The cells of a bordered window's row r (screen row), composed into the
// cell buffers.
void BorderedRow(WindowRecord* w, int r) {
    // The whole width including both border cells. All cells start as horizontal line with
    // attribute 0; the top and bottom rows then need only their corners and heading, while inner
    // rows overwrite every cell.
    const int n = w->columns;
    cells.assign(size_t(n), u'\x2500');
    cellAttributes.assign(size_t(n), 0);
    if (r == w->row) {
        cells[0] = u'\x250C';
        cells[size_t(n - 1)] = u'\x2510';
        int at = 2;
        // Window ids below 90 are written as two digits in cells 2 and 3, so id 7 appears as 07.
        // The title then begins at cell 5, leaving a piece of border between them; other windows
        // start the title at cell 2.
        if (w->id < 90) {
            if (n > 3) cells[2] = char16_t('0' + w->id / 10), cells[3] = char16_t('0' + w->id % 10);
            at = 5;
        }
        if (w->title != nullptr) {
            const char16_t* title = uni_Units(w->title);
            for (int i = 0; i < uni_Count(w->title); ++i) {
                const int width = line_CharWidth(title[i]);
                // A character of width 0 takes no cell of its own, so it is dropped from the
                // title.
                if (width == 0) continue;
                // The title must leave the right corner alone: with n = 20 the last cell it may
                // use is 18, and a wide character that would need cell 19 ends it.
                if (at + width > n - 1) break;
                cells[size_t(at)] = title[i];
                if (width == 2) cells[size_t(at + 1)] = WIDE_FILLER;
                at += width;
            }
        }
    } else if (r == w->row + w->rows - 1) {
        cells[0] = u'\x2514';
        cells[size_t(n - 1)] = u'\x2518';
    } else {
        cells[0] = cells[size_t(n - 1)] = u'\x2502';
        // The lines array counts from the first row inside the border, hence the extra 1; likewise
        // cell i shows character i - 1. Cells past the line's used part become 0 with attribute 0.
        TextLine* line = &w->lines[r - w->row - 1];
        for (int i = 1; i < n - 1; ++i) {
            const uint32_t k = uint32_t(i - 1);
            cells[size_t(i)] = k < line->used ? line->text[k] : 0;
            cellAttributes[size_t(i)] = k < line->used ? line->attributes[k] : 0;
        }
    }
}

// The segments of row r over [a, b): the topmost window wins. False, with
// the message, when the list cannot take them all (the row is left as it
// was; its next change draws it).
bool ListWindows(ScreenRecord* s, int r, int a, int b, int cw) {
    if (!MakeList()) return false;
    segments.clear();
    // This push stands outside the try block because the capacity MakeList reserved means it
    // cannot allocate.
    segments.push_back({nullptr, a, b});
    try {
        // The walk goes from the bottom window upwards, and each window cuts its own span out of
        // what is listed so far. A row [0, 640) with one window over [80, 160) becomes background
        // [0, 80), window [80, 160), background [160, 640).
        for (WindowRecord* w = s->visibleBottom; w != nullptr; w = w->previous) {
            if (r < w->row || r >= w->row + w->rows) continue;
            const int ws = std::max(a, w->column * cw);
            const int we = std::min(b, (w->column + w->columns) * cw);
            if (ws >= we) continue;
            spare.clear();
            // A segment clear of the window is kept whole, a partly covered one leaves its left
            // and right remainders, and a fully covered one disappears.
            for (const Segment& g : segments) {
                if (g.end <= ws || g.start >= we) {
                    spare.push_back(g);
                    continue;
                }
                if (g.start < ws) spare.push_back({g.window, g.start, ws});
                if (g.end > we) spare.push_back({g.window, we, g.end});
            }
            spare.push_back({w, ws, we});
            // The new window was appended at the end, so sorting puts the list back in
            // left-to-right order.
            std::sort(spare.begin(), spare.end(),
                      [](const Segment& p, const Segment& q) { return p.start < q.start; });
            segments.swap(spare);
        }
    } catch (const std::bad_alloc&) {
        win_Print("view.c: RefreshLine: Could not insert to wlist.\n");
        return false;
    }
    return true;
}

// Draws one row piece by piece. The segments do not overlap and together fill [a, b), so every
// pixel of the span belongs to exactly one window or to the background.
void Compose(ViewEntry* v, int r, int a, int b, int o, int y) {
    ScreenRecord* s = v->screen;
    const int cw = v->cellWidth;
    if (!ListWindows(s, r, a, b, cw)) return;
    DisplayRecord* record = display_Record();
    for (const Segment& g : segments) {
        WindowRecord* w = g.window;
        if (w == nullptr) {
            record->x = uint16_t(v->x + g.start - o), record->y = uint16_t(y);
            record->w = uint16_t(g.end - g.start), record->h = uint16_t(v->cellHeight);
            view_FillRect(0);
        } else if (w->border == 0) {
            DrawLine(v, &w->lines[r - w->row], w->column * cw, g.start, g.end, o, y);
        } else {
            try {
                BorderedRow(w, r);
            } catch (const std::bad_alloc&) {
                // Running out of memory for the cell buffers costs this segment alone; the others
                // of the row are still drawn.
                win_Print("view.c: RefreshLine: Composition error %d.\n", int(OSL_NO_MEMORY));
                continue;
            }
            DrawText(v, cells.data(), cellAttributes.data(), int(cells.size()), w->column * cw,
                     g.start, g.end, o, y);
        }
    }
}

// One row: screen row r at pane pixel y, the visible part starting at
// screen pixel o; dx the horizontal scroll just made.
void RefreshLine(ViewEntry* v, bool force, int r, int o, int y, int dx) {
    // Picks the smallest span of the row that needs drawing. A forced row takes the full pane
    // width, a scrolled one just the strip that moving the pixels uncovered, and a changed active
    // line its visible text. Composing from the window list is kept for what the active window's
    // own line cannot supply.
    ScreenRecord* s = v->screen;
    if (r < 0 || r >= s->rows) return;
    // The row's own stamp covers changes that are not confined to the active window's line, so it
    // forces the whole row.
    if (s->rowStamps != nullptr && scr_StampIsNewer(s->rowStamps[r], v->drawnStamp)) force = true;
    const int tw = v->textWidth, cw = v->cellWidth;
    // An empty span unless something applies. With a text width of 640, dx = -16 moved the pixels
    // left and uncovers [o + 624, o + 640); dx = 16 uncovers [o, o + 16).
    int a = 0, b = 0;
    if (force)
        a = o, b = o + tw;
    else if (dx < 0)
        a = o + tw + dx, b = o + tw;
    else if (dx > 0)
        a = o, b = o + dx;
    WindowRecord* active = s->active;
    if (active == nullptr) {
        if (a < b) Compose(v, r, a, b, o, y);
        return;
    }
    const int left = (active->column + active->border) * cw;
    const int right = left + active->innerColumns * cw;
    const int top = active->row + active->border;
    const bool textRow = r >= top && r < top + active->innerRows;
    if (active != s->visibleBottom) {
        // With other windows below the active one, a forced row or a strip reaching outside the
        // active window's text area may show several windows, so it is composed. A strip wholly
        // inside that area can come straight from the active line.
        if (force || (a < b && !(textRow && a >= left && b <= right))) {
            Compose(v, r, a, b, o, y);
            return;
        }
    }
    if (!textRow) {
        if (force) Compose(v, r, a, b, o, y);
        return;
    }
    TextLine* line = &active->lines[r - top];
    // A changed line is drawn over its whole visible width, while an unchanged one gets just the
    // uncovered strip, clipped to the window. If nothing scrolled, a and b are both 0 and the
    // clipped span is empty.
    if (force || scr_StampIsNewer(line->stamp, v->drawnStamp)) {
        a = std::max(o, left), b = std::min(o + tw, right);
    } else {
        a = std::max(a, left), b = std::min(b, right);
    }
    if (a < b) DrawLine(v, line, left, a, b, o, y);
}

// aligned(before or after) of the redraw's cursor following.
int Aligned(bool after, int s, int e, int visible, int n, int c) {
    // Returns the new first pixel of the view for a cursor spanning [s, e). Without increments it
    // is the nearest start that shows the cursor: s itself, or e - visible when the cursor lies
    // past the end.
    if (!S().incrementUse || n <= 1) {
        if (!after) return s;
        return visible >= e ? 0 : e - visible;
    }
    // Increments make the view jump in steps of n cells. With n = 5 and c = 10 the step is 50; for
    // visible = 400 and a cursor at [400, 410), s2 is 400 and the result is 400 - 50 * 7 = 50, the
    // smallest multiple of 50 that still shows pixel 410.
    const int step = n * c;
    const int s2 = s / step * step;
    // A step wider than the view could leave the cursor's end out of sight, so the alignment is
    // given up.
    if (visible + s2 < e) return e - visible;
    if (!after) return s2;
    return s2 - step * ((visible + s2 - e) / step);
}

// Cells beyond the used part count as blank. Attributes are not looked at, so a space with an
// attribute is blank too.
bool BlankCell(const TextLine* line, int c) {
    if (c < 0 || uint32_t(c) >= line->used) return true;
    const char16_t ch = line->text[c];
    return ch == 0 || ch == u' ';
}

// Rows outside the window count as blank.
bool BlankRow(WindowRecord* w, int r) {
    if (r < 0 || r >= w->rows) return true;
    const TextLine* line = &w->lines[r];
    for (uint32_t i = 0; i < line->used; ++i)
        if (!BlankCell(line, int(i))) return false;
    return true;
}

// Tests rows top to bottom inclusive, clipped to the window; if no row remains, the column counts
// as blank.
bool BlankColumn(WindowRecord* w, int c, int top, int bottom) {
    for (int r = std::max(0, top); r <= bottom && r < w->rows; ++r)
        if (!BlankCell(&w->lines[r], c)) return false;
    return true;
}

// Trims blank rows and columns off the view (the base window alone at the
// screen's origin): more of what the screen holds comes into sight.
void Trim(ViewEntry* v, WindowRecord* w, bool anchorRow, bool anchorColumn, int* dx, int* dy) {
    const int cw = v->cellWidth, ch = v->cellHeight;
    // The cursor's cell limits every loop below, so trimming cannot push the cursor out of sight.
    const int X = v->cursorCellX / cw, Y = v->cursorCellY / ch;
    // First and last visible rows as they will be after the scroll already decided, since this
    // function adds to that scroll.
    int T = v->rowOffset - *dy / ch;
    int B = T + v->scrollRows - 1;
    if (!anchorRow) {
        int up = 0;
        // Counts blank rows at the bottom that could be given up, stopping at the cursor's row and
        // at screen row 0. With T = 10, B = 29, the cursor on row 15 and rows 27 to 29 blank, up
        // becomes 3.
        while (up < std::min(B - Y, T) && (B - up >= w->rows || BlankRow(w, B - up)))
            ++up;
        // Gives back moves that would reveal a blank row at the top: in the same example, if row 7
        // is blank and row 8 is not, up drops to 2 and the view starts at row 8.
        while (up > 0 && BlankRow(w, T - up))
            --up;
        if (up > 0) {
            *dy += up * ch;
        } else {
            // Counts the view's rows past the window's end. If there are any, nothing lies below
            // to bring into sight, so the view does not move down.
            const int P = std::max(0, B - (w->rows - 1));
            int down = 0;
            // The mirror case: blank rows at the top are given up for rows below, and the next
            // loop takes back moves that would end on a blank row.
            if (P == 0)
                while (down < std::min(w->rows - B - 1, Y - T) && BlankRow(w, T + down))
                    ++down;
            while (down > 0 && BlankRow(w, B + down))
                --down;
            *dy -= down * ch;
        }
        // The column tests look at visible rows alone, so T and B must follow the row scroll just
        // added.
        T = v->rowOffset - *dy / ch;
        B = T + v->scrollRows - 1;
    }
    if (anchorColumn) return;
    const int L = v->columnOffset - *dx / cw;
    const int R = L + v->textWidth / cw - 1;
    int k = 0;
    while (k < std::min(R - X, L) && BlankColumn(w, R - k, T, B))
        ++k;
    int back = 0;
    // Leaves out the blank columns at the far left of those that moving by k would reveal, so the
    // view starts on a column with text.
    while (back < k && BlankColumn(w, L - k + back, T, B))
        ++back;
    k -= back;
    if (k > 0) {
        *dx += k * cw;
        // Having moved left, the view must not also try the move right, which would work against
        // it.
        return;
    }
    int j = 0;
    while (j < std::min(w->columns - R - 1, X - L) && BlankColumn(w, L + j, T, B))
        ++j;
    back = 0;
    while (back < j && BlankColumn(w, R + j - back, T, B))
        ++back;
    *dx -= (j - back) * cw;
}

// The margin is the last marginRows rows of the screen: with 24 rows and 2 margin rows, rows 22
// and 23 counted from 0. It reads cursorCellY, so shapecursor must have run first.
bool CursorInMargin(const ViewEntry* v) {
    const ScreenRecord* s = v->screen;
    return s->marginOn && v->marginRows > 0 &&
           v->cursorCellY / v->cellHeight >= s->rows - v->marginRows;
}

// Where the view looks: the scroll (dx, dy) in pixels, positive to show
// columns further left and rows further up.
void WorkOutScroll(ViewEntry* v, uint32_t now, int* dxOut, int* dyOut) {
    // The rules are tried in order of precedence: panning, the one-row correction, anchors,
    // following the cursor, move requests, then trimming. The early returns leave pending move
    // requests set for a later redraw. The result need not be whole cells; RedrawPane rounds it.
    ScreenRecord* s = v->screen;
    ViewState& st = S();
    const ViewSettings& set = view_Settings();
    const int cw = v->cellWidth, ch = v->cellHeight;
    int dx = 0, dy = 0;
    *dxOut = *dyOut = 0;
    const bool viewMode = view_ViewMode();
    if (viewMode || st.panRunView == v) {
        // On entering view mode panning starts from the present offsets, so the view does not
        // jump.
        if (viewMode && !v->lastViewMode) v->panRow = v->rowOffset, v->panColumn = v->columnOffset;
        *dxOut = (v->columnOffset - v->panColumn) * cw;
        *dyOut = (v->rowOffset - v->panRow) * ch;
        return;
    }
    // Undoes the one-row scroll noted further down, once the margin that accompanied it is gone.
    // The redraw flag makes the next pass apply the ordinary rules again.
    if (st.oneRowCorrection && !s->marginOn && v->lastMargin) {
        st.oneRowCorrection = false;
        v->redraw = true;
        *dyOut = ch;
        return;
    }
    const bool anchorColumn = s->anchorOn && s->anchorColumn != 0;
    const bool anchorRow = s->anchorOn && s->anchorRow != 0;
    // Anchors count from 1, and 0 means none. Anchor column 5 with offset 0 gives -4 cells, so the
    // offset becomes 4 and column 5 is the first one shown.
    if (anchorColumn) dx = (v->columnOffset - s->anchorColumn + 1) * cw;
    if (anchorRow) dy = (v->rowOffset - s->anchorRow + 1) * ch;
    // Cursor following and trimming are skipped here; an axis without an anchor then stays where
    // it is.
    if ((anchorColumn && anchorRow) || s->scrollInhibit > 0 || CursorInMargin(v)) {
        *dxOut = dx, *dyOut = dy;
        return;
    }
    if (!anchorColumn) {
        const int start = v->columnOffset * cw;
        const int sx = v->cursorCellX, ex = sx + v->cursorCellWidth;
        int to = start;
        if (sx < start)
            to = Aligned(false, sx, ex, v->textWidth, set.incrementX, cw);
        else if (ex > start + v->textWidth)
            to = Aligned(true, sx, ex, v->textWidth, set.incrementX, cw);
        dx = start - to;
    }
    if (!anchorRow) {
        const int start = v->rowOffset * ch;
        const int sy = v->cursorCellY, ey = sy + v->cursorCellHeight;
        int to = start;
        if (sy < start)
            to = Aligned(false, sy, ey, v->scrollHeight, set.incrementY, ch);
        else if (ey > start + v->scrollHeight)
            to = Aligned(true, sy, ey, v->scrollHeight, set.incrementY, ch);
        dy = start - to;
        // Remembers that following the cursor moved the view down exactly one row just as the
        // margin came on.
        if (dy == -ch && s->marginOn && !v->lastMargin) st.oneRowCorrection = true;
    }
    bool requested = false;
    // A request replaces the scroll worked out so far, anchors included, with the position nearest
    // the screen's start that shows the cursor: with a text width of 640, a cursor ending at 600
    // gives offset 0. It is cleared once honoured, so it acts a single time.
    if (s->hMoveRequest) {
        const int ex = v->cursorCellX + v->cursorCellWidth;
        dx = v->columnOffset * cw - (ex <= v->textWidth ? 0 : ex - v->textWidth);
        s->hMoveRequest = false;
        requested = true;
    }
    if (s->vMoveRequest) {
        const int ey = v->cursorCellY + v->cursorCellHeight;
        dy = v->rowOffset * ch - (ey <= v->scrollHeight ? 0 : ey - v->scrollHeight);
        s->vMoveRequest = false;
        requested = true;
    }
    WindowRecord* base = s->visibleBottom;
    // Trimming reads the base window's lines as if they were the screen's, which holds when that
    // window is active, has no border and sits at row and column 0.
    if (!requested && st.shift && base != nullptr && s->active == base && base->column == 0 &&
        base->row == 0 && base->border == 0) {
        // The wait applies when the view would otherwise stay put; if it scrolls anyway, trimming
        // joins that scroll at once.
        if (dx == 0 && dy == 0 && now - s->clock < 1000)
            v->redraw = true; // decided again once the screen has been still a second
        else
            Trim(v, base, anchorRow, anchorColumn, &dx, &dy);
    }
    *dxOut = dx, *dyOut = dy;
}

// Offsets are kept in whole cells, so a partial cell becomes a full one in the same direction: -13
// with cell 8 gives -16.
int AwayFromZero(int d, int cell) {
    if (d == 0) return 0;
    const int cells = (std::abs(d) + cell - 1) / cell;
    return d > 0 ? cells * cell : -cells * cell;
}

void Fill(int x, int y, int w, int h) {
    // A negative size would turn into a huge one in the casts to uint16_t below.
    if (w <= 0 || h <= 0) return;
    DisplayRecord* r = display_Record();
    r->x = uint16_t(x), r->y = uint16_t(y), r->w = uint16_t(w), r->h = uint16_t(h);
    view_FillRect(0);
}

void ShowCursor(ViewEntry* v, int marginOffset) {
    ScreenRecord* s = v->screen;
    const int cw = v->cellWidth, ch = v->cellHeight;
    int x, y, w, h;
    if (view_ViewMode()) {
        // In view mode the cursor is a half-cell block at the position kept in cursorX and
        // cursorY, clamped into the pane for drawing.
        w = std::max(1, cw / 2), h = std::max(1, ch / 2);
        x = std::clamp(v->cursorX, 0, std::max(0, v->textWidth - w));
        y = std::clamp(v->cursorY, 0, std::max(0, v->textHeight - h));
    } else {
        w = v->cursorCellWidth, h = v->cursorCellHeight;
        if (CursorInMargin(v)) {
            x = v->cursorCellX - marginOffset * cw;
            // Margin rows lie below the scrolling part: with 24 rows, 2 margin rows, 16-pixel
            // cells and scrollHeight 352, a cursor on row 23 is drawn at y = 368.
            y = v->scrollHeight + (v->cursorCellY / ch - (s->rows - v->marginRows)) * ch;
        } else {
            x = v->cursorCellX - v->columnOffset * cw;
            y = v->cursorCellY - v->rowOffset * ch;
        }
        // Kept so that view mode begins with its cursor where the text cursor was.
        v->cursorX = x, v->cursorY = y;
    }
    // A cursor that is not wholly inside the pane is not drawn, and cursorShown is then left
    // unset.
    if (x >= 0 && y >= 0 && x + w <= v->textWidth && y + h <= v->textHeight) {
        DisplayRecord* r = display_Record();
        r->x = uint16_t(v->x + x), r->y = uint16_t(v->y + y), r->w = uint16_t(w),
        r->h = uint16_t(h);
        display_Callbacks()->setCursor(r);
        display_Callbacks()->blinkCursor(r);
        S().cursorShown = true;
    }
    if (accessoryStep != nullptr && accessoryStep(v)) v->redraw = true;
}

void RedrawPane(ViewEntry* v, bool current, uint32_t now) {
    ScreenRecord* s = v->screen;
    // Held to the end of the function, so the rows, stamps and cursor all come from one state of
    // the screen.
    ScreenLock held(s);
    // Becomes drawnStamp at the end and is what view_NeedsRedraw compares.
    const uint32_t seen = s->sequence;
    s->lastRefresh = scr_NextStamp();
    // drawnStamp and the redraw flags stay untouched, so the changes are still pending when the
    // inhibit ends.
    if (s->refreshInhibit > 0) return;
    // A screen made again at another size: all of the pane is drawn again,
    // and what its old size covered is cleared.
    if (s->columns != v->drawnColumns || s->rows != v->drawnRows) {
        v->drawnColumns = s->columns;
        v->drawnRows = s->rows;
        v->fullRedraw = true;
    }
    if (v->drawnStamp == seen && !v->redraw && !v->fullRedraw) return;
    // Cleared before the work, because WorkOutScroll and ShowCursor may set it again to ask for
    // another pass.
    v->redraw = false;
    // The cursor is an inversion of pixels on the display, so it has to be undone before they are
    // moved or drawn over.
    if (current) view_RemoveCursor();
    // The margin code and WorkOutScroll read the cursor cell, so it is worked out before them.
    shapecursor(v);
    DisplayRecord* record = display_Record();
    record->foreground = uint8_t(s->foreground);
    record->background = uint8_t(s->background);
    const int cw = v->cellWidth, ch = v->cellHeight;

    // The margin rows at the bottom of the pane.
    const bool margin = s->marginOn && v->marginRows > 0;
    v->scrollHeight = v->textHeight;
    v->scrollRows = v->visibleRows;
    if (margin) {
        v->scrollHeight = std::max(0, v->textHeight - v->marginHeight);
        v->scrollRows = std::max(0, v->visibleRows - v->marginRows);
        // The margin has its own column offset, which changes when the cursor is in the margin and
        // outside the visible part. With 8-pixel cells and a text width of 640, a cursor ending at
        // 648 moves it to 1.
        const int before = v->marginColumnOffset;
        if (CursorInMargin(v)) {
            if (v->cursorCellX < v->marginColumnOffset * cw)
                v->marginColumnOffset = v->cursorCellX / cw;
            const int end = v->cursorCellX + v->cursorCellWidth;
            if (end > v->marginColumnOffset * cw + v->textWidth)
                v->marginColumnOffset = (end - v->textWidth + cw - 1) / cw;
        }
        // No pixels are moved for the margin, so a new column offset means drawing all its rows
        // again.
        const bool force = v->fullRedraw || !v->marginDrawn || before != v->marginColumnOffset;
        for (int k = 0; k < v->marginRows && k < v->visibleRows; ++k)
            RefreshLine(v, force, s->rows - v->marginRows + k, v->marginColumnOffset * cw,
                        v->y + v->scrollHeight + k * ch, 0);
    }

    int dx, dy;
    WorkOutScroll(v, now, &dx, &dy);
    dx = AwayFromZero(dx, cw);
    dy = AwayFromZero(dy, ch);
    // Offsets never go below 0.
    if (v->columnOffset - dx / cw < 0) dx = v->columnOffset * cw;
    // Limits the upward scroll to what is left above: at row offset 2, a scroll of 5 rows becomes
    // 2.
    if (v->rowOffset - dy / ch < 0) dy = v->rowOffset * ch;
    int uncoveredFrom = 0, uncoveredTo = 0; // scrolling rows drawn whatever their stamps
    if (dx != 0 || dy != 0) {
        // With a full redraw pending, everything is drawn anew and moving old pixels would be
        // wasted.
        if (!v->fullRedraw) {
            // A scroll by the whole pane or more leaves no pixels worth moving.
            if (std::abs(dx) >= v->textWidth || std::abs(dy) >= v->scrollHeight) {
                v->fullRedraw = true;
            } else {
                // The rectangle is the part that stays visible, at its old place, and originX and
                // originY carry the distance. For dx = -16 and a text width of 640 it starts 16
                // pixels in and is 624 wide.
                record->x = uint16_t(v->x + std::max(0, -dx));
                record->y = uint16_t(v->y + std::max(0, -dy));
                record->w = uint16_t(v->textWidth - std::abs(dx));
                record->h = uint16_t(v->scrollHeight - std::abs(dy));
                record->originX = dx, record->originY = dy;
                display_Callbacks()->moveRect(record);
                // Rows scrolled into sight may carry old stamps and must be forced. With 16-pixel
                // cells, dy = 32 forces rows 0 and 1; dy = -32 with 20 scrolling rows forces 18
                // and 19.
                if (dy > 0) uncoveredTo = dy / ch;
                if (dy < 0) uncoveredFrom = v->scrollRows + dy / ch, uncoveredTo = v->scrollRows;
            }
        }
        // From here on the offsets describe the new position, which the row loop below relies on.
        v->columnOffset -= dx / cw;
        v->rowOffset -= dy / ch;
    }
    const bool full = v->fullRedraw;
    const int o = v->columnOffset * cw;
    if (full) {
        // The part of the pane right of the screen: no row draws there.
        const int right = std::max(0, s->columns * cw - o);
        Fill(v->x + right, v->y, v->textWidth - right, v->scrollHeight);
    }
    // With the margin on, its rows show only at the bottom: the scrolling
    // part ends above them.
    const int scrollingRows = margin ? std::max(0, s->rows - v->marginRows) : s->rows;
    for (int j = 0; j < v->scrollRows; ++j) {
        const int r = v->rowOffset + j;
        const int y = v->y + j * ch;
        // Below the last scrolling row there is no line to draw, so the pane is cleared there.
        if (r >= scrollingRows) {
            Fill(v->x, y, v->textWidth, ch);
            continue;
        }
        // The margin gone: what it covered, and its rows that the
        // scrolling part left blank, are drawn again.
        const bool wasMargin =
            v->marginDrawn && !margin &&
            (j >= v->visibleRows - v->marginRows || r >= s->rows - v->marginRows);
        // Rows not forced here can still be drawn by RefreshLine, when their stamps are newer or a
        // sideways scroll uncovered a strip.
        const bool force = full || (j >= uncoveredFrom && j < uncoveredTo) || wasMargin;
        RefreshLine(v, force, r, o, y, full ? 0 : dx);
    }
    if (current) ShowCursor(v, v->marginColumnOffset);
    // Set after the rows, because RefreshLine compares their stamps with the previous value.
    v->drawnStamp = seen;
    v->fullRedraw = false;
    // The next redraw compares these with the state then, to notice view mode being entered and
    // the margin coming or going.
    v->lastViewMode = view_ViewMode();
    v->lastMargin = s->marginOn;
    v->marginDrawn = margin;
}

} // namespace

GlyphLayout* view_CompositionLayout() {
    return Composition();
}

void view_SetClock(uint32_t (*clock)()) {
    clockSource = clock;
}
uint32_t view_Now() {
    return clockSource != nullptr ? clockSource() : scr_Clock();
}
void view_SetAccessoryStep(bool (*step)(ViewEntry*)) {
    accessoryStep = step;
}

// The caller must have put the rectangle in the display record first; this adds just the kind.
void view_FillRect(int kind) {
    DisplayRecord* r = display_Record();
    r->fillKind = uint8_t(kind);
    display_Callbacks()->fillRect(r);
}

void view_RemoveCursor() {
    ViewState& st = S();
    // Inverting a cursor that is not shown would draw one, so the call does nothing then and may
    // be repeated.
    if (!st.cursorShown) return;
    display_Callbacks()->blinkCursor(display_Record());
    st.cursorShown = false;
}

void shapecursor(ViewEntry* v) {
    ScreenRecord* s = v->screen;
    WindowRecord* w = s->active;
    const int cw = v->cellWidth, ch = v->cellHeight;
    if (w == nullptr) {
        v->cursorCellX = 0, v->cursorCellY = 0, v->cursorCellWidth = cw, v->cursorCellHeight = ch;
        return;
    }
    // Adds up the window's place, its border, the active part's first row and the cursor's row
    // within it: 3 + 1 + 0 + 4 with 16-pixel cells gives 128.
    v->cursorCellY = (w->row + w->border + w->activeTop + w->cursorRow) * ch;
    v->cursorCellHeight = ch;
    const int left = (w->column + w->border) * cw;
    TextLine* line = win_CurrentLine(w);
    const int c = w->cursorColumn;
    int x = 0, width = cw;
    // Glyph widths can differ from the cell width, so the line is laid out to find where the
    // cursor's character really lies.
    if (line->used > 0) {
        GlyphLayout* layout = Composition();
        const oslStatus laid =
            glyph_Layout(int(line->used), line->text, line->attributes, 0, v->font, layout);
        if (laid != OSL_OK) {
            win_Print("view.c: shapecursor: Composition error %d.\n", int(laid));
            v->cursorCellX = 0, v->cursorCellWidth = cw;
            return;
        }
        if (c < layout->count && layout->chars[c].glyph >= 0) {
            const GlyphRecord& g = layout->glyphs[layout->chars[c].glyph];
            x = g.cellX, width = std::max(1, g.advance);
        } else if (c > 0 && c < layout->count && line->text[c] == WIDE_FILLER &&
                   layout->chars[c - 1].glyph >= 0) {
            // The second cell of a wide character (a host's cursor stands
            // there): the right half of its glyph.
            const GlyphRecord& g = layout->glyphs[layout->chars[c - 1].glyph];
            // For a glyph at 80 with advance 17, the right half starts at 88 and is 9 wide, so the
            // halves cover it without a gap.
            x = g.cellX + g.advance / 2, width = std::max(1, g.advance - g.advance / 2);
        } else {
            int end = 0;
            for (int i = 0; i < layout->glyphCount; ++i)
                end = std::max(end, layout->glyphs[i].cellX + layout->glyphs[i].advance);
            // Past the text, the cursor stands one cell further for each column: 5 characters
            // ending at pixel 40 and a cursor in column 7 give 56 with 8-pixel cells. A character
            // without a glyph puts it at the text's end.
            x = end + std::max(0, c - int(line->used)) * cw;
        }
    } else {
        x = c * cw;
    }
    v->cursorCellX = left + x;
    v->cursorCellWidth = width;
}

bool view_NeedsRedraw() {
    std::lock_guard<std::recursive_mutex> hold(S().mutex);
    const ViewLayout& c = S().current;
    for (int i = 0; i < VIEW_PANES; ++i) {
        ViewEntry* v = c.pane[i];
        if (v == nullptr || c.type[i] == 0) continue;
        ScreenLock held(v->screen);
        const ScreenRecord* s = v->screen;
        // RedrawPane would draw nothing for an inhibited screen, so it does not count as needing a
        // redraw.
        if (s->refreshInhibit > 0) continue;
        if (s->fontRequested != v->fontCode || s->sequence != v->drawnStamp || v->redraw ||
            v->fullRedraw)
            return true;
    }
    return false;
}

bool view_RedrawDue() {
    const uint32_t now = view_Now();
    const uint32_t last = S().lastRedraw;
    // A redraw is due when the idle flag is set, or a second after the last one so that steady
    // output still shows. A clock that reads earlier than the last redraw also counts as due, so
    // the wait cannot get stuck.
    return view_IdleFlag().load() || now < last || now - last >= 1000;
}

void view_Redraw() {
    ViewState& st = S();
    std::lock_guard<std::recursive_mutex> hold(st.mutex);
    Composition();
    const ViewLayout& c = st.current;
    bool fontAsked = false;
    // One pane with a new font request is enough, since applying the layout deals with the layout
    // as a whole.
    for (int i = 0; i < VIEW_PANES && !fontAsked; ++i) {
        ViewEntry* v = c.pane[i];
        if (v == nullptr || c.type[i] == 0) continue;
        ScreenLock held(v->screen);
        fontAsked = v->screen->refreshInhibit <= 0 && v->screen->fontRequested != v->fontCode;
    }
    // Not under a screen's lock: the layout may change the foreground.
    if (fontAsked) view_ApplyLayout(&st.current);
    const uint32_t now = view_Now();
    for (int i = 0; i < VIEW_PANES; ++i) {
        ViewEntry* v = c.pane[i];
        // RedrawPane divides by the cell sizes, so a view without a usable font is passed over.
        if (v == nullptr || c.type[i] == 0 || v->cellWidth <= 0 || v->cellHeight <= 0) continue;
        RedrawPane(v, i == c.current, now);
    }
    // Taken after the drawing, so the second until the next forced redraw does not include the
    // time this one took.
    st.lastRedraw = view_Now();
    view_IdleFlag() = false;
}

void view_Refresh() {
    // When a redraw is needed but not yet due, nothing is lost: the stamps and flags stay as they
    // are, and a later call finds them.
    if (view_NeedsRedraw() && view_RedrawDue()) view_Redraw();
}
