// The interpreter's drawing and editing on the session's pages: text at
// the cursor with pending wrap and protection marks, the editing
// primitives, tab stops, qualified areas, pages and sessions.
#include "OpenApps/ansi/ANSIInterp.h"
#include "OpenApps/ansi/ANSIMarks.h"
#include "OpenApps/ansi/ANSIUtf8.h"

#include "lib/byteScan.h"
#include "text/uniTable.h"

#include "win/ScreenRecord.h"
#include "win/lineStore.h"
#include "win/scrStamp.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// line_PutAsciiCells (without units) or line_PutMappedCells, written here
// where no wide character is cut at either end of the cells, as in nearly
// every run: the number written.
uint32_t NarrowCells(TextLine* line, uint32_t index, const uint8_t* text, uint32_t n,
                     const char16_t* units, uint8_t attribute) {
    const uint32_t length = line->length;
    if (line->text == nullptr || index >= length) return 0;
    const uint32_t count = std::min(n, length - index);
    const uint32_t end = index + count;
    if (line->text[index] == WIDE_FILLER || (end < length && line->text[end] == WIDE_FILLER))
        return units == nullptr ? line_PutAsciiCells(line, index, text, n, attribute)
                                : line_PutMappedCells(line, index, text, n, units, attribute);
    char16_t* cells = line->text + index;
    if (units == nullptr)
        scan_Widen(text, cells, count);
    else
        for (uint32_t k = 0; k < count; ++k)
            cells[k] = units[text[k] - 0x20];
    std::memset(line->attributes + index, attribute, count);
    if (end > line->used) line->used = end;
    return count;
}

// After cells were written in place: the used length again.
void Retrim(TextLine* line) {
    line->used = line->length;
    line_Trim(line);
}

// The host's cursor keeps the column the host names, also the second cell
// of a wide character. A character written there, or cells inserted or
// deleted there, cut the wide character: both its halves are blanked
// first (the window would move the cursor onto the first cell instead).
void CutAt(TextLine* line, uint32_t index) {
    if (ansi_SecondCell(line, index)) line_SplitWide(line, index);
}

// Cells moved in blocks (ICH, DCH, the cell moves of the page extent) may
// leave a wide character cut at a block's edge, between cells at - 1 and
// at: its first half without the filler after it (also at the row's end,
// where the filler was pushed off), or a filler without its first half.
// The half left alone is blanked, its attribute kept, as the window blanks
// an orphaned filler. The used length is the caller's to trim.
void MendEdge(TextLine* line, uint32_t at) {
    if (line->text == nullptr || at > line->length) return;
    const bool first = at > 0 && line_CharWidth(line->text[at - 1]) == 2;
    const bool filler = at < line->length && line->text[at] == WIDE_FILLER;
    if (first && !filler)
        line->text[at - 1] = 0;
    else if (filler && !first)
        line->text[at] = 0;
}

} // namespace

// --- The cursor and the page ---------------------------------------------------

// The window may be larger than the page; nothing is written past the
// page's cells, so a cursor that got there is brought back to its edge.
void ANSIInterp::BringCursorBack() {
    WindowRecord* w = Win();
    const int rows = Rows();
    const int columns = Columns();
    StepLock hold(Unheld(screen));
    if (w->cursorRow >= rows) w->cursorRow = rows - 1;
    if (w->cursorColumn >= columns) w->cursorColumn = columns - 1;
}

// setscrollregion on the screen in hand, without looking it up again.
void ANSIInterp::ScrollRegion(int top, int bottom) {
    ScreenChange change(Unheld(screen));
    if (win_SetScrollRegion(Win(), top, bottom) == WIN_OK) scr_Touch(screen);
}

void ANSIInterp::TakeFrame() {
    frame.session = sessions.current;
    frame.page = frame.session->currentPage;
    frame.w = screen->active;
    frame.rows = std::min(int(frame.page->rows), frame.w->innerRows);
    frame.columns = std::min(int(frame.page->columns), frame.w->innerColumns);
}

// One stamp for each changed line, all newer than any before.
void ANSIInterp::StampChanged() {
    WindowRecord* w = Win();
    if (changedRows == 0 || w == nullptr) return;
    uint32_t stamps[64];
    scr_NextStamps(stamps, std::popcount(changedRows));
    int k = 0;
    for (uint64_t left = changedRows; left != 0; left &= left - 1) {
        const int row = std::countr_zero(left);
        if (row < w->innerRows) w->lines[row].stamp = stamps[k];
        ++k;
    }
    changedRows = 0;
}

void ANSIInterp::SetAttribute() {
    StepLock hold(Unheld(screen));
    Win()->attribute = attribute;
}

void ANSIInterp::MarkCells(int at, int n) {
    ANSIPage* p = Page();
    if (!protect && !p->marked) return; // no cell carries the mark
    const int cells = p->rows * p->columns;
    if (at < 0 || at >= cells || n <= 0) return;
    n = std::min(n, cells - at);
    if (protect) p->marked = 1;
    if (p->marked) std::memset(p->cellFlags + at, protect ? ANSI_CELL_PROTECTED : 0, size_t(n));
}

void ANSIInterp::SetUpScreen(int fontCode) {
    context.SetUpScreen(fontCode);
    screen = getscreen();
    changing = nullptr;
}

void ANSIInterp::ClearTextState() {
    if (charsets.SingleShiftPending()) charsets.EndSingleShift();
    context.ForgetLastCharacter();
    protect = false;
    attribute = 0;
    SetAttribute();
}

void ANSIInterp::HomeAndClear() {
    ClearTextState();
    runLength = 0;
    runText = nullptr;
    runMixed = false;
    ANSIPage* p = Page();
    std::memset(p->cellFlags, 0, size_t(p->rows) * size_t(p->columns));
    clearwin();
    settextbits1(Session()->textBits1);
    p->scrollTop = 1;
    p->scrollBottom = Rows();
    setscrollregion(1, Rows());
    Goto(1, 1);
    p->pendingWrap = 0;
}

// --- Text ------------------------------------------------------------------------

void ANSIInterp::DrawRun() {
    ANSICharsets& cs = charsets;
    // Printable ASCII in a set that takes each byte alone to a character
    // one cell wide (ASCII itself, line drawing), with the bytes 0xA0-0xFF
    // where the set takes those so too (an 8-bit set): drawn straight from
    // the bytes, not converted.
    if (runLength > 0 && !cs.SingleShiftPending()) {
        bool identity = false;
        const char16_t* units = cs.NarrowPrintables(&identity);
        const int n = runLength;
        const uint8_t* text = runText != nullptr ? runText : run;
        bool narrow = units != nullptr;
        if (narrow && runMixed && scan_Printable(text, size_t(n)) != size_t(n))
            narrow = cs.NarrowUpperHalf(&identity) && scan_Printable8(text, size_t(n)) == size_t(n);
        if (identity) units = nullptr;
        if (narrow) {
            runLength = 0;
            runText = nullptr;
            runMixed = false;
            const int done = PutAscii(text, n, units);
            if (done == n) return;
            char16_t rest[RUN_BYTES];
            if (units == nullptr)
                scan_Widen(text + done, rest, size_t(n - done));
            else
                for (int k = done; k < n; ++k)
                    rest[k - done] = units[text[k] - 0x20];
            put_chars(rest, n - done, true);
            return;
        }
    }
    HoldRun();
    while (runLength > 0) {
        const bool shifted = cs.SingleShiftPending();
        const uint16_t take = shifted ? 1 : uint16_t(runLength);
        char16_t units[RUN_BYTES];
        CsBuffer source{cs.ActiveId(), take, take, run};
        CsBuffer destination{CS_ID_UCS2, sizeof units, 0, reinterpret_cast<uint8_t*>(units)};
        const int result = cs.ToUcs2(&source, &destination);
        const int consumed = take - source.length;
        const int produced = destination.length / 2;
        if (produced > 0) {
            if (shifted)
                put_char(units[0], true);
            else
                put_chars(units, produced, true);
        }
        if (consumed == 0 && produced == 0) {
            // An incomplete character waits for its other bytes; any
            // other failure drops the first byte.
            if (result == CS_NO_MEMORY && !shifted) return;
            if (shifted) cs.EndSingleShift();
            std::memmove(run, run + 1, size_t(runLength - 1));
            --runLength;
            continue;
        }
        std::memmove(run, run + consumed, size_t(runLength - consumed));
        runLength -= consumed;
    }
    if (runLength == 0) runMixed = false;
}

void ANSIInterp::put_char(char16_t c, bool advance) {
    // Controls are not drawn, nor is U+FEFF: it takes no column, and in a
    // cell it would stand for the second half of a wide character.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == WIDE_FILLER) return;
    if (ansi_TakesNoColumn(c)) {
        JoinMark(c);
    } else {
        WindowRecord* w = Win();
        int row = 0;
        int column = 0;
        {
            ScreenChange change(Unheld(w->screen));
            const uint32_t bits = w->textBits1;
            w->textBits1 = 0;
            DrawOne(c, advance, &row, &column);
            w->textBits1 = bits;
        }
        if (!advance) Goto(row, column);
    }
    ANSICharsets& cs = charsets;
    if (cs.SingleShiftPending()) cs.EndSingleShift();
}

// The character before the cursor is the one the host wrote last: under
// the cursor while pending wrap holds it on the last column, else the one
// left of it; a wide one from either of its cells. A mark without a
// precomposed form with it is not kept: in a cell of its own it would take
// the column that the host's next character takes.
void ANSIInterp::JoinMark(char16_t mark) {
    BoundCursor();
    WindowRecord* w = Win();
    TextLine* line = &w->lines[w->cursorRow];
    int at = Page()->pendingWrap ? w->cursorColumn : w->cursorColumn - 1;
    if (at > 0 && ansi_SecondCell(line, uint32_t(at))) --at;
    if (at < 0 || uint32_t(at) >= line->used) return;
    const char16_t base = line->text[at];
    const char16_t joined = base != 0 ? ansi_Compose(base, mark) : 0;
    if (joined == 0 || line_CharWidth(joined) != line_CharWidth(base)) return;
    ScreenChange change(Unheld(w->screen));
    line->text[at] = joined;
    Changed(w->cursorRow, w->cursorRow + 1);
}

// Of a run, a character put_chars does not write with others: a wide one
// with one cell left, one that takes no column, the filler (not drawn).
void ANSIInterp::DrawAlone(char16_t c, int* row, int* column) {
    if (c == WIDE_FILLER) return;
    if (ansi_TakesNoColumn(c))
        JoinMark(c);
    else
        DrawOne(c, true, row, column);
}

// A pending wrap is carried out first, and so is the wrap of a wide
// character that finds one cell left in the row; without autowrap it takes
// the last two columns.
void ANSIInterp::PlaceFor(char16_t c) {
    if (Page()->pendingWrap && AutoWrap()) NextLine();
    BoundCursor();
    const int columns = Columns();
    if (line_CharWidth(c) == 2 && Column() == columns && columns > 1) {
        if (AutoWrap())
            NextLine();
        else
            Goto(Row(), columns - 1);
    }
}

// put_char's steps for one character, with the window's text bits cleared:
// the cell it goes to (PlaceFor), in insert mode the cells it takes
// inserted there, then the character; one that ends in the last column
// leaves pending wrap (with advance). The cell it went to: *row, *column.
void ANSIInterp::DrawOne(char16_t c, bool advance, int* row, int* column) {
    ANSIPage* p = Page();
    PlaceFor(c);
    const int columns = Columns();
    const int cells = std::max(line_CharWidth(c), 1);
    if (Modes() & ANSI_MODE_IRM) InsertCells(cells);
    *row = Row();
    *column = Column();
    MarkCells(Lin(*row, *column), cells);
    WindowRecord* w = Win();
    CutAt(&w->lines[*row - 1], uint32_t(*column - 1));
    win_putwch(w, c);
    // After the character, or on the last column: also on the second cell
    // of a wide character that ends there.
    w->cursorColumn = std::min(*column - 1 + cells, columns - 1);
    if (advance) p->pendingWrap = *column + cells - 1 >= columns ? 1 : 0;
}

// A run draws as its characters would one at a time through put_char, so
// that where the host's batches end changes nothing: a row at a time, each
// row taking the characters that fit from the cursor (and inserting their
// cells in insert mode), the rest wrapping as put_char wraps them.
void ANSIInterp::put_chars(const char16_t* text, int n, bool advance, int knownCells) {
    if (n <= 0) return;
    if (charsets.SingleShiftPending()) {
        put_char(text[0], advance);
        ++text;
        if (--n == 0) return;
        knownCells = 0;
    }
    // Known to be narrow, every one of them.
    const bool narrow = knownCells == n;
    ANSIPage* p = Page();
    WindowRecord* w = Win();
    BoundCursor();
    const int startRow = Row();
    const int startColumn = Column();
    if (p->pendingWrap && AutoWrap()) NextLine();
    const uint8_t pendingBefore = p->pendingWrap;
    const int columns = Columns();
    const bool insert = (Modes() & ANSI_MODE_IRM) != 0;
    // In a field or an area the extent a character inserts into depends on
    // where it goes; in the page a wide character pushed over a row's end
    // by one insert is blanked before the next would carry it over whole:
    // each character inserts for itself there.
    const bool oneByOne = insert && Session()->params.editExtent != ANSI_EXTENT_LINE;
    ScreenChange change(Unheld(w->screen));
    const uint32_t bits = w->textBits1;
    w->textBits1 = 0;
    int row = 0;
    int column = 0;
    for (int i = 0; i < n;) {
        if (oneByOne) {
            DrawAlone(text[i++], &row, &column);
            continue;
        }
        if (p->pendingWrap && AutoWrap()) NextLine();
        BoundCursor();
        column = Column();
        const int room = columns - column + 1;
        int k = 0;
        int cells = 0;
        if (narrow) {
            k = std::min(n - i, room); // one column each
            cells = k;
        } else if (i == 0 && knownCells > 0 && knownCells <= room) {
            k = n; // all of it fits in the row
            cells = knownCells;
        }
        while (i + k < n && !narrow) {
            const int width = uni_CharWidth(text[i + k]);
            if (width == 0 || cells + width > room || ansi_TakesNoColumn(text[i + k])) break;
            cells += width;
            ++k;
        }
        if (k == 0) {
            DrawAlone(text[i++], &row, &column);
            continue;
        }
        if (room == 1 && !AutoWrap() && !insert) {
            // Without autowrap each character overwrites the last column:
            // of the narrow ones that follow each other only the last stays.
            while (i + k < n && line_CharWidth(text[i + k]) == 1 &&
                   !ansi_TakesNoColumn(text[i + k]))
                ++k;
            i += k - 1;
            DrawOne(text[i++], true, &row, &column);
            continue;
        }
        if (insert) InsertCells(cells);
        WriteRow(text + i, k, cells);
        i += k;
        p->pendingWrap = column + cells - 1 >= columns ? 1 : 0;
    }
    w->textBits1 = bits;
    if (!advance) {
        p->pendingWrap = pendingBefore;
        Goto(startRow, startColumn);
    }
}

// Printable ASCII at the cursor, as put_chars with advance draws it, but
// widened straight into the lines' cells (or, with units, as the narrow
// characters units[byte - 0x20]), a row at a time. Only when the page is
// as wide as the window and nothing is inserted; it stops at a full row
// without autowrap, whose last column takes the rest. The number of
// characters drawn: put_chars draws the others.
int ANSIInterp::PutAscii(const uint8_t* text, int n, const char16_t* units) {
    // What it asks of the session, the page and the window, read once: a
    // store into the cells could otherwise be any of them for all the
    // compiler knows.
    ANSISession* s = sessions.current;
    ANSIPage* p = s->currentPage;
    WindowRecord* w = Win();
    const int columns = w->innerColumns;
    const uint32_t modes = s->params.modeBits;
    if (n <= 0 || p->columns < columns || (modes & ANSI_MODE_IRM)) return 0;
    const bool autoWrap = (modes & ANSI_MODE_DECAWM) != 0;
    BoundCursor();
    if (p->pendingWrap) {
        if (autoWrap) NextLine();
        p->pendingWrap = 0;
    }
    ScreenChange change(Unheld(w->screen));
    const bool marking = protect || p->marked;
    const uint8_t attribute = w->attribute;
    int i = 0;
    while (i < n) {
        const int row = w->cursorRow;
        const int column = w->cursorColumn;
        TextLine* line = &w->lines[row];
        const int k =
            int(NarrowCells(line, uint32_t(column), text + i, uint32_t(n - i), units, attribute));
        if (k == 0) break;
        if (marking) MarkCells(row * columns + column, k);
        Changed(row, row + 1);
        i += k;
        // ASCII in the last cell: never the second cell of a wide one.
        const bool last = column + k >= columns;
        w->cursorColumn = last ? columns - 1 : column + k;
        if (i == n) {
            if (last) p->pendingWrap = 1;
            break;
        }
        if (!autoWrap) break;
        NextLine();
    }
    return i;
}

// UTF-8 host text at the cursor, as put_chars with advance draws what
// TakeUtf8 decodes, but decoded straight into the lines' cells a row at a
// time, under PutAscii's conditions. It stops at the first byte that
// ansi_Utf8Char leaves to the interpreter, and where put_chars has more to
// decide: a wide character with one cell left, a full row without
// autowrap. The bytes taken.
size_t ANSIInterp::PutUtf8(const uint8_t* bytes, size_t n, const char16_t* gl) {
    WindowRecord* w = Win();
    const int columns = Columns();
    if (n == 0 || columns != w->innerColumns || (Modes() & ANSI_MODE_IRM)) return 0;
    // Up to the first character drawn: nothing happens for the dropped ones.
    size_t j = 0;
    size_t used = 0;
    int c = 0;
    while (j < n && (c = ansi_Utf8Char(bytes + j, n - j, gl, &used)) == 0)
        j += used;
    if (c <= 0) return j;
    ANSIPage* p = Page();
    BoundCursor();
    if (p->pendingWrap && AutoWrap()) NextLine();
    ScreenChange change(Unheld(w->screen));
    const uint8_t attribute = w->attribute;
    for (;;) {
        const int row = Row();
        const int column = Column();
        TextLine* line = &w->lines[row - 1];
        const uint32_t from = uint32_t(column - 1);
        // A character written on a second cell blanks the wide character
        // there first; one that finds no room (it wraps) leaves it.
        if (c > 0 && from + uint32_t(uni_CharWidth(char16_t(c))) <= uint32_t(columns))
            CutAt(line, from);
        uint32_t at = from;
        // c, not taken yet, is the next character to draw; 0 when none.
        while (c > 0) {
            const char16_t ch = char16_t(c);
            const uint32_t width = uint32_t(uni_CharWidth(ch));
            if (at + width > uint32_t(columns)) break;
            line->text[at] = ch;
            line->attributes[at] = attribute;
            if (width == 2) {
                line->text[at + 1] = WIDE_FILLER;
                line->attributes[at + 1] = attribute;
            }
            at += width;
            j += used;
            c = 0;
            while (j < n && (c = ansi_Utf8Char(bytes + j, n - j, gl, &used)) == 0)
                j += used;
        }
        if (at == from) break; // a wide character with one cell left
        line_CellsWritten(line, at);
        MarkCells(Lin(row, column), int(at - from));
        Changed(row - 1, row);
        // After the characters, or on the last column.
        w->cursorColumn = std::min(int(at), columns - 1);
        p->pendingWrap = at >= uint32_t(columns) ? 1 : 0;
        if (c <= 0 || at < uint32_t(columns) || !AutoWrap()) break;
        NextLine();
    }
    return j;
}

// Writes n characters that fit in the row from the cursor, taking `cells`
// cells, and leaves the cursor after them, or on the last column.
void ANSIInterp::WriteRow(const char16_t* text, int n, int cells) {
    WindowRecord* w = Win();
    const int columns = Columns();
    const int row = Row();
    const int column = Column();
    TextLine* line = &w->lines[row - 1];
    MarkCells(Lin(row, column), cells);
    CutAt(line, uint32_t(column - 1));
    // The cells straight into the line, stamped once per burst.
    uint32_t taken = 0;
    if (line_PutRunCells(line, uint32_t(column - 1), text, uint32_t(n), w->attribute, false,
                         &taken) == uint32_t(n))
        Changed(row - 1, row);
    else
        win_putwchs(w, text, n);
    w->cursorColumn = std::min(column - 1 + cells, columns - 1);
}

// --- Editing primitives ----------------------------------------------------------

void ANSIInterp::Fill(int start, int end) {
    const int columns = Columns();
    const int total = Rows() * columns;
    start = std::max(start, 0);
    end = std::min(end, total - 1);
    ANSIPage* p = Page();
    p->pendingWrap = 0;
    if (start > end) return;
    WindowRecord* w = Win();
    ScreenChange change(Unheld(w->screen));
    if (p->marked) std::memset(p->cellFlags + start, 0, size_t(end - start + 1));
    const int top = start / columns;
    const int bottom = end / columns;
    for (int row = top; row <= bottom; ++row) {
        TextLine* line = &w->lines[row];
        const int from = row == top ? start % columns : 0;
        const int to = row == bottom ? end % columns : columns - 1;
        if (to == columns - 1) {
            if (from == 0)
                line_ClearCells(line);
            else
                line_EraseCells(line, uint32_t(from), line->length, false);
        } else {
            line_FillCharCells(line, uint32_t(from), 0, 0, uint32_t(to - from + 1), true);
        }
    }
    Changed(top, bottom + 1);
}

void ANSIInterp::Erase(int start, int end) {
    ANSIPage* p = Page();
    if ((Modes() & ANSI_MODE_ERM) || !ansi_AnyProtectedArea(p)) {
        Fill(start, end);
        return;
    }
    // Cells of protected areas stay; runs of the others are filled at once.
    // Each protected area marks where its cover starts and ends, so that
    // the erase costs the areas once and the cells once.
    const int columns = Columns();
    start = std::max(start, 0);
    end = std::min(end, Rows() * columns - 1);
    p->pendingWrap = 0;
    if (start > end) return;
    auto guards = [&](const ANSIField* f) {
        if (!ansi_AreaClosed(f) || (f->flags & ANSI_AREA_PROTECTED) == 0) return false;
        const int64_t from = int64_t(f->startRow - 1) * columns + f->startColumn - 1;
        const int64_t to = int64_t(f->endRow - 1) * columns + f->endColumn - 1;
        return to >= start && from <= end;
    };
    bool guarded = false;
    for (ANSIField* f = ansi_AreaRing(p)->next; f != &p->areas && !guarded; f = f->next)
        guarded = guards(f);
    if (!guarded) {
        // One run of erasable cells.
        Fill(start, end);
        return;
    }
    // A line's worth in hand, a page's from the heap.
    const size_t coverSize = size_t(end - start + 2);
    int inHand[2 * 132 + 2];
    std::vector<int> onHeap;
    int* cover = inHand;
    if (coverSize <= std::size(inHand)) {
        std::fill_n(inHand, coverSize, 0);
    } else {
        onHeap.assign(coverSize, 0);
        cover = onHeap.data();
    }
    for (ANSIField* f = ansi_AreaRing(p)->next; f != &p->areas; f = f->next) {
        if (!guards(f)) continue;
        const int64_t from = int64_t(f->startRow - 1) * columns + f->startColumn - 1;
        const int64_t to = int64_t(f->endRow - 1) * columns + f->endColumn - 1;
        ++cover[size_t(std::max<int64_t>(from, start) - start)];
        --cover[size_t(std::min<int64_t>(to, end) - start + 1)];
    }
    int depth = 0;
    int runStart = -1;
    for (int at = start; at <= end + 1; ++at) {
        bool erasable = false;
        if (at <= end) {
            depth += cover[size_t(at - start)];
            erasable = depth == 0;
        }
        if (erasable && runStart < 0) runStart = at;
        if (!erasable && runStart >= 0) {
            Fill(runStart, at - 1);
            runStart = -1;
        }
    }
    p->pendingWrap = 0;
}

void ANSIInterp::SelectiveErase(int start, int end) {
    const int columns = Columns();
    start = std::max(start, 0);
    end = std::min(end, Rows() * columns - 1);
    if (start > end) return;
    ANSIPage* p = Page();
    WindowRecord* w = Win();
    ScreenChange change(Unheld(w->screen));
    for (int at = start; at <= end;) {
        if (p->cellFlags[at] & ANSI_CELL_PROTECTED) {
            ++at;
            continue;
        }
        const int row = at / columns;
        int stop = at;
        while (stop <= end && stop / columns == row && !(p->cellFlags[stop] & ANSI_CELL_PROTECTED))
            ++stop;
        line_EraseCells(&w->lines[row], uint32_t(at % columns), uint32_t(stop - at), true);
        at = stop;
    }
    Changed(start / columns, end / columns + 1);
}

// Raw copy of n cells with their flags, safe for overlap: in pieces that
// stay inside one row at both ends, each moved at once.
void ANSIInterp::CopyCells(int to, int from, int n) {
    if (n <= 0 || to == from) return;
    const int columns = Columns();
    ANSIPage* p = Page();
    WindowRecord* w = Win();
    ScreenChange change(Unheld(w->screen));
    const int top = std::min(to, from) / columns;
    const int bottom = (std::max(to, from) + n - 1) / columns;
    if (top == bottom) {
        // Within one row (ICH and DCH in the line): one move; cells past
        // the used length are empty, and stay so where both ends are.
        TextLine* line = &w->lines[top];
        const int used = int(line->used);
        const int dc = to % columns;
        const int sc = from % columns;
        const int k = std::min(n, std::max({used - sc, used - dc, 0}));
        std::memmove(line->text + dc, line->text + sc, sizeof(char16_t) * size_t(k));
        std::memmove(line->attributes + dc, line->attributes + sc, size_t(k));
        if (p->marked) std::memmove(p->cellFlags + to, p->cellFlags + from, size_t(n));
        line->used = uint32_t(std::min(std::max(used, dc + k), int(line->length)));
        MendEdge(line, uint32_t(dc));
        MendEdge(line, uint32_t(dc + n));
        line_Trim(line);
        Changed(top, top + 1);
        return;
    }
    // Cells of a row from its bound on are empty (a line's cells past its
    // used length are, until a piece writes there): where both ends of a
    // piece are, nothing changes.
    int bound[64];
    for (int row = top; row <= bottom; ++row)
        bound[row - top] = int(w->lines[row].used);
    auto piece = [&](int at, int k) {
        const int dr = (to + at) / columns - top;
        const int sr = (from + at) / columns - top;
        const int dc = (to + at) % columns;
        const int sc = (from + at) % columns;
        k = std::min(k, std::max({bound[sr] - sc, bound[dr] - dc, 0}));
        if (k == 0) return;
        TextLine* d = &w->lines[top + dr];
        const TextLine* s = &w->lines[top + sr];
        std::memmove(d->text + dc, s->text + sc, sizeof(char16_t) * size_t(k));
        std::memmove(d->attributes + dc, s->attributes + sc, size_t(k));
        bound[dr] = std::max(bound[dr], dc + k);
    };
    // The longest piece from at on (at most left cells) that ends neither
    // row; backwards, the longest that ends at end (exclusive).
    auto forward = [&](int at, int left) {
        return std::min(left, columns - std::max((to + at) % columns, (from + at) % columns));
    };
    auto backward = [&](int end, int left) {
        return std::min(left, 1 + std::min((to + end - 1) % columns, (from + end - 1) % columns));
    };
    if (to < from) {
        for (int at = 0; at < n;) {
            const int k = forward(at, n - at);
            piece(at, k);
            at += k;
        }
    } else {
        for (int end = n; end > 0;) {
            const int k = backward(end, end);
            piece(end - k, k);
            end -= k;
        }
    }
    if (p->marked) std::memmove(p->cellFlags + to, p->cellFlags + from, size_t(n));
    // The cells ran on through the rows' ends: a wide character may now lie
    // across one, and may be cut where the cells copied begin and end.
    const int first = to / columns;
    const int last = (to + n - 1) / columns;
    for (int row = first; row <= last; ++row) {
        if (row > first) MendEdge(&w->lines[row], 0);
        MendEdge(&w->lines[row], uint32_t(columns));
    }
    MendEdge(&w->lines[first], uint32_t(to % columns));
    MendEdge(&w->lines[last], uint32_t((to + n - 1) % columns + 1));
    for (int row = top; row <= bottom; ++row) {
        TextLine* line = &w->lines[row];
        line->used = uint32_t(std::min(bound[row - top], int(line->length)));
        line_Trim(line);
    }
    Changed(top, bottom + 1);
}

void ANSIInterp::MoveLeft(int start, int end, int n) {
    const int total = Rows() * Columns();
    if (start - n < 0 || end >= total || start > end || n <= 0) return;
    CopyCells(start - n, start, end - start + 1);
    Fill(end - n + 1, end);
}

void ANSIInterp::MoveRight(int start, int end, int n) {
    const int total = Rows() * Columns();
    if (start < 0 || end + n >= total || start > end || n <= 0) return;
    CopyCells(start + n, start, end - start + 1);
    Fill(start, start + n - 1);
}

void ANSIInterp::ShiftRows(int top, int bottom, int n, bool down) {
    const int height = bottom - top + 1;
    if (height <= 0) return;
    n = std::min(n, height);
    WindowRecord* w = Win();
    ANSIPage* p = Page();
    const int columns = Columns();
    ScreenChange change(Unheld(w->screen));
    TextLine* first = w->lines + top - 1;
    TextLine* last = w->lines + bottom;
    uint8_t* flags = p->cellFlags + (top - 1) * columns;
    const size_t moved = size_t(height - n) * size_t(columns);
    if (down) {
        std::rotate(first, last - n, last);
        for (int k = 0; k < n; ++k)
            line_ClearCells(first + k);
        if (p->marked) {
            std::memmove(flags + n * columns, flags, moved);
            std::memset(flags, 0, size_t(n) * size_t(columns));
        }
    } else {
        std::rotate(first, first + n, last);
        for (int k = 0; k < n; ++k)
            line_ClearCells(last - 1 - k);
        if (p->marked) {
            std::memmove(flags, flags + n * columns, moved);
            std::memset(flags + moved, 0, size_t(n) * size_t(columns));
        }
    }
    Changed(top - 1, bottom);
}

void ANSIInterp::Index() {
    ANSIPage* p = Page();
    const int row = Row();
    if (row == p->scrollBottom)
        ShiftRows(p->scrollTop, p->scrollBottom, 1, false);
    else if (row < Rows())
        Goto(row + 1, Column());
}

void ANSIInterp::ReverseIndex() {
    ANSIPage* p = Page();
    const int row = Row();
    if (row == p->scrollTop)
        ShiftRows(p->scrollTop, p->scrollBottom, 1, true);
    else if (row > 1)
        Goto(row - 1, Column());
    p->pendingWrap = 0;
}

void ANSIInterp::CarriageReturn() {
    Goto(Row(), 1);
    ClearPending();
}

void ANSIInterp::NextLine() {
    Index();
    CarriageReturn();
}

void ANSIInterp::InsertLines(int n) {
    ANSIPage* p = Page();
    const int row = Row();
    const int bottom = p->scrollBottom;
    if (row < p->scrollTop || row > bottom) return;
    if (bottom - row < n)
        Fill(Lin(row, 1), Lin(bottom, Columns()));
    else
        ShiftRows(row, bottom, n, true);
    if (Modes() & ANSI_MODE_TSM)
        for (int r = row; r < row + n && r <= bottom; ++r)
            ansi_ClearCharTabsRow(p, r);
}

void ANSIInterp::DeleteLines(int n) {
    ANSIPage* p = Page();
    const int row = Row();
    const int bottom = p->scrollBottom;
    if (row < p->scrollTop || row > bottom) return;
    if (n < bottom - row + 1)
        ShiftRows(row, bottom, n, false);
    else
        Fill(Lin(row, 1), Lin(bottom, Columns()));
    p->pendingWrap = 0;
}

// The session's extent is numbered as its setting: 0 page, 1 field,
// 2 line, 3 qualified area (SEE translates the host's numbering).
bool ANSIInterp::ExtentEnd(int* end) {
    ANSIPage* p = Page();
    const int row = Row();
    const int column = Column();
    switch (Session()->params.editExtent) {
    case ANSI_EXTENT_PAGE:
        *end = Lin(Rows(), Columns());
        return true;
    case ANSI_EXTENT_FIELD: {
        int start = 0;
        return FieldRange(&start, end);
    }
    case ANSI_EXTENT_LINE:
        *end = Lin(row, Columns());
        return true;
    case ANSI_EXTENT_AREA: {
        ANSIField* f = ansi_AreaAt(p, row, column, 0xFFFFFFFF);
        if (f == nullptr || f->endRow == 0) return false;
        *end = std::min(Lin(f->endRow, f->endColumn), Lin(Rows(), Columns()));
        return true;
    }
    default:
        return false;
    }
}

void ANSIInterp::CutUnderCursor() {
    WindowRecord* w = Win();
    TextLine* line = &w->lines[w->cursorRow];
    if (!ansi_SecondCell(line, uint32_t(w->cursorColumn))) return;
    ScreenChange change(Unheld(w->screen));
    CutAt(line, uint32_t(w->cursorColumn));
    Changed(w->cursorRow, w->cursorRow + 1);
}

// ICH and DCH within the cursor's row (the line extent, or a field) move
// and blank as MoveRight and MoveLeft do, with the row in hand.
void ANSIInterp::InsertCells(int n) {
    int end = 0;
    if (!RowExtentEnd(&end)) return;
    const int row = Row();
    const int columns = Columns();
    const int base = (row - 1) * columns;
    const int at = base + Column() - 1;
    if (end < at) return;
    CutUnderCursor();
    n = std::min(n, end - at + 1);
    if (end - at + 1 <= n)
        Fill(at, end);
    else if (end < base + columns)
        RowInsert(row - 1, base, at - base, end - base, n);
    else
        MoveRight(at, end - n, n);
}

void ANSIInterp::DeleteCells(int n) {
    int end = 0;
    if (RowExtentEnd(&end)) {
        const int row = Row();
        const int columns = Columns();
        const int base = (row - 1) * columns;
        const int at = base + Column() - 1;
        if (end >= at) {
            CutUnderCursor();
            n = std::min(n, end - at + 1);
            if (at + n > end)
                Fill(at, end);
            else if (end < base + columns)
                RowDelete(row - 1, base, at - base, end - base, n);
            else
                MoveLeft(at + n, end, n);
        }
    }
    ClearPending();
}

namespace {

// The used length from `used` down over trailing empty cells.
uint32_t TrimmedUsed(const TextLine* line, uint32_t used) {
    while (used > 0 && line->text[used - 1] == 0 && line->attributes[used - 1] == 0)
        --used;
    return used;
}

} // namespace

// The cells of columns from to last (from 0) of one row move n to the
// right, those pushed past last lost, and n blank cells take their place
// (n < last - from + 1): a copy of the cells as CopyCells makes it (cells
// past the used length are empty and stay so), then a fill.
void ANSIInterp::RowInsert(int row, int base, int from, int last, int n) {
    ANSIPage* p = Page();
    WindowRecord* w = Win();
    ScreenChange change(Unheld(w->screen));
    TextLine* line = &w->lines[row];
    const int moved = last - from - n + 1;
    const int used = int(line->used);
    const int k = std::min(moved, std::max(used - from, 0));
    if (k > 0) {
        std::memmove(line->text + from + n, line->text + from, sizeof(char16_t) * size_t(k));
        std::memmove(line->attributes + from + n, line->attributes + from, size_t(k));
    }
    if (p->marked) {
        std::memmove(p->cellFlags + base + from + n, p->cellFlags + base + from, size_t(moved));
        std::memset(p->cellFlags + base + from, 0, size_t(n));
    }
    p->pendingWrap = 0;
    const uint32_t copied = uint32_t(std::min(std::max(used, from + n + k), int(line->length)));
    if (line->text[from] != WIDE_FILLER && line->text[from + n] != WIDE_FILLER) {
        // No wide character cut at either end of the blank cells: what
        // line_FillCharCells does with empty cells, at once. The used
        // length already covers them.
        std::memset(line->text + from, 0, sizeof(char16_t) * size_t(n));
        std::memset(line->attributes + from, 0, size_t(n));
        line->used = TrimmedUsed(line, copied);
    } else {
        line->used = TrimmedUsed(line, copied);
        line_FillCharCells(line, uint32_t(from), 0, 0, uint32_t(n), true);
    }
    // A wide character pushed over last loses its filler; one that lay
    // across last and the cell after it, its first half.
    MendEdge(line, uint32_t(last + 1));
    line->used = TrimmedUsed(line, line->used);
    Changed(row, row + 1);
}

// The cells of columns from + n to last (from 0) of one row move n to the
// left, and n blank cells enter before last + 1 (from + n <= last).
void ANSIInterp::RowDelete(int row, int base, int from, int last, int n) {
    ANSIPage* p = Page();
    WindowRecord* w = Win();
    ScreenChange change(Unheld(w->screen));
    TextLine* line = &w->lines[row];
    const int moved = last - from - n + 1;
    const int first = last - n + 1; // the first blank cell
    const int used = int(line->used);
    const int k = std::min(moved, std::max(used - from, 0));
    if (k > 0) {
        std::memmove(line->text + from, line->text + from + n, sizeof(char16_t) * size_t(k));
        std::memmove(line->attributes + from, line->attributes + from + n, size_t(k));
    }
    if (p->marked) {
        std::memmove(p->cellFlags + base + from, p->cellFlags + base + from + n, size_t(moved));
        std::memset(p->cellFlags + base + first, 0, size_t(n));
    }
    p->pendingWrap = 0;
    line->used = TrimmedUsed(line, uint32_t(std::min(std::max(used, from + k), int(line->length))));
    if (last == Columns() - 1) {
        // To the row's end: nothing to blank past the used length.
        if (uint32_t(first) < line->used)
            line_EraseCells(line, uint32_t(first), line->length, false);
    } else if (line->text[first] != WIDE_FILLER && line->text[last + 1] != WIDE_FILLER) {
        std::memset(line->text + first, 0, sizeof(char16_t) * size_t(n));
        std::memset(line->attributes + first, 0, size_t(n));
        line->used = TrimmedUsed(line, std::max(line->used, uint32_t(last + 1)));
    } else {
        line_FillCharCells(line, uint32_t(first), 0, 0, uint32_t(n), true);
    }
    // Wide characters cut where the cells deleted end, where the blanks
    // begin and past last.
    for (const int edge : {from, first, last + 1})
        MendEdge(line, uint32_t(edge));
    line->used = TrimmedUsed(line, line->used);
    Changed(row, row + 1);
}

// 0 from the cursor to end, 1 from start to the cursor, 2 start to end.
void ANSIInterp::EraseParts(int how, int start, int end, bool selective) {
    BoundCursor();
    const int at = Lin(Row(), Column());
    if (how == 0)
        start = at;
    else if (how == 1)
        end = at;
    else if (how != 2)
        return;
    selective ? SelectiveErase(start, end) : Erase(start, end);
}

void ANSIInterp::EraseInPage(int how, bool selective) {
    EraseParts(how, 0, Lin(Rows(), Columns()), selective);
}

void ANSIInterp::EraseInLine(int how, bool selective) {
    EraseParts(how, Lin(Row(), 1), Lin(Row(), Columns()), selective);
}

// The field at the cursor: from the stop at or before it to the cell
// before the next stop after it.
bool ANSIInterp::FieldRange(int* start, int* end) {
    ANSIPage* p = Page();
    const int row = Row();
    const int column = Column();
    const int first = ansi_CharTabAtOrBefore(p, row, column);
    const int next = ansi_NextCharTab(p, row, column);
    if (first == 0 || next == 0) return false;
    *start = Lin(row, first);
    *end = Lin(row, next - 1);
    return true;
}

void ANSIInterp::EraseInField(int how) {
    int start = 0;
    int end = 0;
    if (FieldRange(&start, &end)) EraseParts(how, start, end, false);
}

void ANSIInterp::EraseInArea(int how) {
    ANSIField* f = ansi_AreaAt(Page(), Row(), Column(), 0xFFFFFFFF);
    if (f != nullptr)
        EraseParts(how, Lin(f->startRow, f->startColumn), Lin(f->endRow, f->endColumn), false);
}

// --- Tab stops and areas ---------------------------------------------------------

// Tabs are cursor movements: each clears pending wrap, also where no stop
// lets the cursor move.
void ANSIInterp::Tab() {
    const int next = ansi_NextCharTab(Page(), Row(), Column());
    if (next != 0 && next <= Columns()) Goto(Row(), next);
    ClearPending();
}

void ANSIInterp::BackTab() {
    const int previous = ansi_PreviousCharTab(Page(), Row(), Column());
    if (previous != 0) Goto(Row(), previous);
    ClearPending();
}

void ANSIInterp::LineTab() {
    const int next = ansi_NextLineTab(Page(), Row());
    if (next != 0 && next <= Rows()) Goto(next, Column());
    ClearPending();
}

void ANSIInterp::SetTabStop() {
    if (Modes() & ANSI_MODE_TSM)
        ansi_SetCharTab(Page(), Row(), Column(), true);
    else
        ansi_SetCharTabColumn(Page(), Column(), true);
}

void ANSIInterp::ClearTabs(int how) {
    ANSIPage* p = Page();
    switch (how) {
    case 0:
        if (Modes() & ANSI_MODE_TSM)
            ansi_SetCharTab(p, Row(), Column(), false);
        else
            ansi_SetCharTabColumn(p, Column(), false);
        break;
    case 1:
        ansi_SetLineTab(p, Row(), false);
        break;
    case 2:
        ansi_ClearCharTabsRow(p, Row());
        break;
    case 3:
        ansi_ClearCharTabs(p);
        break;
    case 4:
        ansi_ClearLineTabs(p);
        break;
    default:
        break;
    }
}

void ANSIInterp::TabControl(int how) {
    ANSISession* s = Session();
    switch (how) {
    case 0:
        SetTabStop();
        break;
    case 1:
        ansi_SetLineTab(Page(), Row(), true);
        break;
    case 2:
    case 3:
    case 4:
        ClearTabs(how - 2);
        break;
    case 5:
    case 6:
        for (ANSIPage* p = s->pages.next; p != &s->pages; p = p->next)
            how == 5 ? ansi_ClearCharTabs(p) : ansi_ClearLineTabs(p);
        break;
    default:
        break;
    }
}

void ANSIInterp::TabJustify() {
    int start = 0;
    int end = 0;
    if (!FieldRange(&start, &end)) return;
    const int at = Lin(Row(), Column());
    if (at == start)
        Fill(start, end);
    else
        MoveRight(start, at - 1, end - at + 1);
    Tab();
    ClearPending();
}

void ANSIInterp::DefineArea(bool extended) {
    uint32_t f = 0;
    for (int i = 0; i < paramCount; ++i) {
        const uint32_t ps = P(i);
        switch (ps) {
        case 0:
            f |= 0x10001A;
            break;
        case 1:
            f = (f & ~0x10001Au) | 0x1;
            break;
        case 2:
            f |= 0x100002;
            break;
        case 3:
            f |= 0x0A;
            break;
        case 4:
            f |= 0x12;
            break;
        case 5:
            f |= 0x22;
            break;
        case 6:
            f = (f & ~0x80u) | 0x42;
            break;
        case 7:
            ansi_SetCharTab(Page(), Row(), Column(), true);
            break;
        case 8:
            f = (f & ~0x10001Au) | 0x03;
            break;
        case 9:
            f = (f & ~0x40u) | 0x82;
            break;
        default: {
            static const uint32_t kExtended[] = {0x102,  0x403,  0x203,  0x802,   0x1002,
                                                 0x2002, 0x4002, 0x8000, 0x10002, 0x20002};
            if (!extended || ps < 20 || ps > 29) return; // defines nothing
            f |= kExtended[ps - 20];
            break;
        }
        }
    }
    ansi_DefineArea(Page(), Row(), Column(), f);
}

// CSI > Pn ; Ps... m: the renditions applied to the attributes of Pn cells
// from the cursor, up to the page end.
void ANSIInterp::CellRendition() {
    BoundCursor();
    const int columns = Columns();
    const int at = Lin(Row(), Column());
    const int n = N(0, Rows() * columns - at);
    WindowRecord* w = Win();
    ScreenChange change(Unheld(w->screen));
    for (int k = at; k < at + n; ++k) {
        TextLine* line = &w->lines[k / columns];
        uint8_t a = line->attributes[k % columns];
        if (paramCount == 1) a = 0;
        for (int i = 1; i < paramCount; ++i)
            a = Rendition(a, P(i));
        line->attributes[k % columns] = a;
    }
    for (int row = at / columns; row <= (at + n - 1) / columns; ++row)
        Retrim(&w->lines[row]);
    Changed(at / columns, (at + n - 1) / columns + 1);
}

// --- Sessions and pages ------------------------------------------------------------

void ANSIInterp::ResetSession() {
    ANSISessionList& list = context.Sessions();
    ANSISession* fresh = ansi_NewSession(templateParams);
    if (fresh == nullptr) {
        context.Fatal();
        return;
    }
    // The new session has the settings' size, which a column switch may
    // have left: the screen is made again to the page's size.
    if (screencolumns() != fresh->params.columns || screenrows() != fresh->params.rows)
        context.RequestRebuild();
    ANSISession* old = list.current;
    fresh->next = old->next;
    if (list.first == old) {
        list.first = fresh;
    } else {
        ANSISession* s = list.first;
        while (s->next != old)
            s = s->next;
        s->next = fresh;
    }
    list.current = fresh;
    ansi_FreeSession(old);
    SetUpScreen(fresh->params.defaultFont);
}

void ANSIInterp::CompatibilityLevel() {
    if (P(0) != 62) return;
    uint32_t& t = templateParams.modeBits;
    if (P(1) == 0 || P(1) == 2) t &= ~ANSI_MODE_7BIT;
    if (P(1) == 1) t |= ANSI_MODE_7BIT;
    SetMode(ANSI_MODE_7BIT, (t & ANSI_MODE_7BIT) != 0);
    ResetSession();
    ClearTextState();
    settextbits1(Session()->textBits1);
}

void ANSIInterp::ConformanceLevel() {
    ANSICharsets& cs = charsets;
    // Levels 1 and 2: ISO Latin-1 supplemental into G2, invoked into GR.
    cs.Designate(0, '.', 'A', 0, &Session()->params);
    cs.ShiftGR(2);
    cs.AsciiIntoG0();
}

bool ANSIInterp::SavePage() {
    return scr_saveimage(&Page()->image) == WIN_OK;
}

void ANSIInterp::ShowPage() {
    if (changing != nullptr) TakeFrame();
    ANSIPage* p = Page();
    if (p->image == nullptr || scr_restoreimage(p->image) != WIN_OK) {
        clearwin();
        std::memset(p->cellFlags, 0, size_t(p->rows) * size_t(p->columns));
    }
    setscrollregion(p->scrollTop, std::min(int(p->scrollBottom), Rows()));
}

void ANSIInterp::NextPage(int n) {
    if (!SavePage()) return;
    ANSISession* s = Session();
    for (; n > 0; --n) {
        ANSIPage* p = s->currentPage;
        if (p->next != &s->pages) {
            s->currentPage = p->next;
        } else if (s->pagesMade < s->params.pages) {
            ANSIPage* made = ansi_NewSessionPage(s);
            if (made == nullptr) break;
            ++s->pagesMade;
            s->currentPage = made;
        } else {
            break;
        }
    }
    ShowPage();
}

void ANSIInterp::PreviousPage(int n) {
    if (!SavePage()) return;
    ANSISession* s = Session();
    for (; n > 0 && s->currentPage->previous != &s->pages; --n)
        s->currentPage = s->currentPage->previous;
    ShowPage();
}

void ANSIInterp::ShowPageImage(int n) {
    ANSISession* s = Session();
    ANSIPage* p = s->pages.next;
    for (int k = 1; k < n && p != &s->pages; ++k)
        p = p->next;
    if (p != &s->pages && p->image != nullptr) scr_restoreimage(p->image);
}

void ANSIInterp::SwitchSessions() {
    ANSISessionList& list = context.Sessions();
    const int rows = list.current->params.rows;
    const int columns = list.current->params.columns;
    for (int i = 0; i < paramCount; ++i) {
        ANSISession* s = list.current;
        const uint32_t ps = P(i);
        if (ps == 1 || ps == 2) {
            s->left = ANSICursor{Column(), Row(), attribute};
            if (!SavePage()) break;
        }
        if (ps == 1) {
            if (s->next == nullptr && list.count < MAX_SESSIONS) {
                s->next = ansi_NewSession(templateParams);
                if (s->next == nullptr) {
                    context.Fatal();
                    return;
                }
                ++list.count;
            }
            list.current = s->next != nullptr ? s->next : list.first;
        } else if (ps == 2) {
            ANSISession* previous = list.first;
            if (s == list.first) {
                while (previous->next != nullptr)
                    previous = previous->next;
            } else {
                while (previous->next != s)
                    previous = previous->next;
            }
            list.current = previous;
        } else if (ps == 0) {
            ANSISession* after = s->next;
            if (list.first == s) {
                list.first = after;
            } else {
                ANSISession* previous = list.first;
                while (previous->next != s)
                    previous = previous->next;
                previous->next = after;
            }
            ansi_FreeSession(s);
            --list.count;
            if (list.first == nullptr) {
                list.first = ansi_NewSession(templateParams);
                if (list.first == nullptr) {
                    list.current = nullptr;
                    context.Fatal();
                    return;
                }
                list.count = 1;
            }
            list.current = after != nullptr ? after : list.first;
        }
    }
    ANSISession* s = list.current;
    templateParams = s->params;
    if (s->params.rows != rows || s->params.columns != columns) {
        context.RequestRebuild();
        SetUpScreen(s->params.defaultFont);
        // A rebuild lets the session mutex go while the keyboard thread
        // ends, and a host-link reset may then have replaced every session.
        s = list.current;
        if (s == nullptr) return;
    } else if (s->params.anchorEnabled) {
        setanchor(s->params.anchorX, s->params.anchorY);
    }
    ShowPage();
    settextbits1(s->textBits1);
    Goto(s->left.row, s->left.column);
    attribute = s->left.attribute;
    SetAttribute();
}

void ANSIInterp::Columns132(bool on) {
    ANSISession* s = Session();
    s->params.columns = on ? 132 : 80;
    ansi_FreeSessionPages(s);
    s->currentPage = ansi_NewSessionPage(s);
    if (s->currentPage == nullptr) {
        context.Fatal();
        return;
    }
    s->pagesMade = 1;
    s->decsc = ANSICursor{1, 1, 0};
    s->left = ANSICursor{1, 1, attribute};
    const uint8_t kept = attribute;
    context.RequestRebuild();
    SetUpScreen(s->params.columns <= 80 ? s->params.font80 : s->params.font132);
    HomeAndClear();
    attribute = kept;
    SetAttribute();
}
