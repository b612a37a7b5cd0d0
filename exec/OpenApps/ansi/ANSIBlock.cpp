// Block mode: keys inside qualified areas, typing into fields, field exit
// and the block transmission of the areas by the transfer modes.
#include "OpenApps/ansi/ANSICells.h"
#include "OpenApps/ansi/ANSIKeyboard.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "text/uniTable.h"
#include "win/keycodes.h"
#include "win/textOutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool IsSpecial(int key) {
    return key >= KEY_SPECIAL_FIRST && key < KEY_SPECIAL_LAST;
}

// A cell is empty only when both character and attribute are zero: a typed space or a blank with
// an attribute counts as content.
bool Empty(char16_t c, uint8_t attribute) {
    return c == 0 && attribute == 0;
}

// The character must fit one of the area's classes; without any class flag nothing is accepted.
// The test for c != 0 is needed because strchr also finds the string's terminating NUL, and the
// one for c < 0x80 keeps the narrowing to char exact.
bool Accepts(uint32_t flags, char16_t c) {
    if (flags & ANSI_AREA_ANY) return true;
    if ((flags & ANSI_AREA_DIGITS) &&
        (uni_IsDigit(c) || (c < 0x80 && c != 0 && std::strchr("+-%*/.,$", char(c)))))
        return true;
    return (flags & ANSI_AREA_LETTERS) && uni_IsLetter(c);
}

// The host output as a sink: each character in the host character set.
class HostSink : public ANSIBlockSink {
public:
    explicit HostSink(ANSITerm& t) : term(t) {}
    void PutChar(char16_t c) override {
        const uint16_t hostSet = term.CurrentSession()->params.hostCharset;
        uint16_t units = 1;
        uint8_t bytes[ANSI_ECHO_BYTES];
        uint16_t made = sizeof bytes;
        // A character that cannot be converted to the host's set is dropped without a substitute.
        if (ANSITerm::WideToHost(hostSet, &c, &units, bytes, &made) != 0) return;
        for (int i = 0; i < made; ++i)
            term.HostPutcKey(bytes[i]);
    }

private:
    ANSITerm& term;
};

// One block transmission's walk over the page's cells.
class Transmission {
public:
    Transmission(ScreenRecord* s, ANSIPage* p, const ANSIParameters& m, ANSIBlockSink& k)
        : screen(s), page(p), params(m), sink(k) {
        ansi_PageSize(s, p, &rows, &columns);
    }

    void Separator() {
        // Configured end-of-line characters replace the default altogether and end at the first
        // zero unit. The default is LF, with CR before it under LNM.
        if (params.eolChars[0] != 0) {
            for (int i = 0; i < ANSI_EOX_UNITS - 1 && params.eolChars[i] != 0; ++i)
                sink.PutChar(params.eolChars[i]);
            return;
        }
        if (params.modeBits & ANSI_MODE_LNM) sink.PutChar(u'\r');
        sink.PutChar(u'\n');
    }

    // The cells start to end (linear positions), a row's cells read at a
    // time; the areas are walked once, in step with the cells.
    void Range(int start, int end) {
        const bool fetm = (params.modeBits & ANSI_MODE_FETM) != 0;
        const bool gatm = (params.modeBits & ANSI_MODE_GATM) != 0;
        previousEmpty = false;
        ANSITransmitCover cover(page);
        std::vector<char16_t> text(size_t(std::max(columns, 1)));
        std::vector<uint8_t> attributes(text.size());
        // Each pass handles one row's share of the range, and the inner loop advances pos. With 80
        // columns, 85 to 170 gives row 2, columns 6 to 80, then pos is 160 and row 3 gives columns
        // 1 to 11.
        for (int pos = start; pos <= end;) {
            const int row = pos / columns + 1;
            const int first = pos % columns + 1;
            const int last = std::min(columns, first + (end - pos));
            ansi_ReadCells(screen, row, first, last - first + 1, text.data(), attributes.data());
            for (int column = first; column <= last; ++column, ++pos) {
                // No separator goes out before the range's own first cell; a caller that sends
                // several ranges puts one between them itself. FETM suppresses both separators and
                // tabs.
                if (pos != start && column == 1 && !fetm) Separator();
                // Empty cells are not sent, so a tab at a tab position stands for the gap before
                // it. This uses the state of the preceding cell and must run before previousEmpty
                // is updated.
                if (!fetm && previousEmpty && ansi_CharTab(page, row, column)) sink.PutChar(u'\t');
                const char16_t c = text[size_t(column - first)];
                previousEmpty = Empty(c, attributes[size_t(column - first)]);
                if (previousEmpty || c == WIDE_FILLER) continue;
                // With GATM every cell that has content goes out, otherwise only those the
                // transmit areas cover. A zero character that gets this far has an attribute and
                // is sent as a space.
                if (gatm || cover.Holds(row, column)) sink.PutChar(c == 0 ? u' ' : c);
            }
        }
    }

    int rows = 0;
    int columns = 0;

private:
    ScreenRecord* screen;
    ANSIPage* page;
    const ANSIParameters& params;
    ANSIBlockSink& sink;
    bool previousEmpty = false;
};

// Turns a row and column counted from 1 into a position counted from 0: row 2, column 5 of 80
// columns is 84.
int Lin(int row, int column, int columns) {
    return (row - 1) * columns + column - 1;
}

} // namespace

// --- Block transmission ------------------------------------------------------------

void ANSITermKeyboard::BlockTransmit(ANSITerm& t, int key, ANSIBlockSink& sink) {
    ANSISession* session = t.CurrentSession();
    if (session == nullptr || t.Screen() == nullptr) return;
    ANSIParameters& p = session->params;
    ANSIPage* page = session->currentPage;
    // The lock is set in the session and in the template before the sink is asked whether it
    // discards, so it takes effect even when no cell is sent.
    if (p.modeBits & ANSI_MODE_KBDLOCK) {
        p.modeBits |= ANSI_MODE_KAM;
        t.Template().modeBits |= ANSI_MODE_KAM;
    }
    if (sink.Discards()) return;
    Transmission x(t.Screen(), page, p, sink);
    const int columns = x.columns;
    const int last = x.rows * columns - 1;
    int row = 0;
    int column = 0;
    ansi_GetCursor(t.Screen(), &row, &column);
    const int pos = Lin(row, column, columns);
    const bool ttm = (p.modeBits & ANSI_MODE_TTM) != 0;
    // Without TTM a range ends before the cursor, or on it when the cursor
    // is on the range's last cell.
    auto cut = [&](int end) { return ttm || pos > end ? end : (pos == end ? end : pos - 1); };

    // SATM sends the page, MATM each closed transmit area, and neither of them only the transmit
    // area under the cursor. With 1920 cells and no TTM, a cursor at 100 ends the page's range at
    // 99; a cursor at 0 makes the end -1, and Range sends nothing.
    if (p.modeBits & ANSI_MODE_SATM) {
        x.Range(0, cut(last));
    } else if (p.modeBits & ANSI_MODE_MATM) {
        int previousEnd = -1;
        int previousRow = 0;
        for (ANSIField* f = ansi_AreaRing(page)->next; f != &page->areas; f = f->next) {
            if (!ansi_AreaClosed(f) || !(f->flags & ANSI_AREA_TRANSMIT)) continue;
            int start = Lin(f->startRow, f->startColumn, columns);
            // This has to come before cut, which would let a one-cell area under the cursor
            // through.
            if (!ttm && start >= pos) continue;
            const int end = std::min(cut(Lin(f->endRow, f->endColumn, columns)), last);
            // Cells shared with the area sent before go out once: after an end of 50, an area from
            // 40 to 60 starts at 51, and one that ends by 50 is skipped. A previousEnd of -1 means
            // that nothing has been sent yet.
            start = std::max(start, previousEnd + 1);
            if (start > end) continue;
            if (previousEnd >= 0 && f->startRow != previousRow && !(p.modeBits & ANSI_MODE_FETM))
                x.Separator();
            x.Range(start, end);
            previousEnd = end;
            previousRow = f->startRow;
        }
    } else {
        // A cursor outside every transmit area sends no cells, but the terminating key below can
        // still follow.
        ANSIField* f = ansi_AreaAt(page, row, column, ANSI_AREA_TRANSMIT);
        if (f != nullptr)
            x.Range(Lin(f->startRow, f->startColumn, columns),
                    std::min(cut(Lin(f->endRow, f->endColumn, columns)), last));
    }
    // Key 0 stands for no key. SendTerminatingKey writes to the host through the member term and
    // not through the sink, so term must point at t first.
    if ((p.modeBits & ANSI_MODE_XMITKEY) && key != 0 && !sink.Printer()) {
        term = &t;
        SendTerminatingKey(key);
    }
}

void ANSITermKeyboard::SendTerminatingKey(int key) {
    const ANSIParameters& p = Params();
    HostSink host(*term);
    auto endOfBlock = [&] {
        for (int i = 0; i < ANSI_EOX_UNITS - 1 && p.eobChars[i] != 0; ++i)
            host.PutChar(p.eobChars[i]);
        term->HostFlush();
    };
    // Special keys and Enter are followed by the end-of-block characters and a flush, even when a
    // special key has no sequence. Other keys go out alone, without either.
    if (IsSpecial(key)) {
        char sequence[ANSI_KEY_SEQUENCE_BYTES];
        if (Sequence(key, sequence))
            for (const char* s = sequence; *s != 0; ++s)
                term->HostPutcKey(uint8_t(*s));
        endOfBlock();
        return;
    }
    if (key == '\r') {
        term->HostPutcKey('\r');
        if (p.modeBits & ANSI_MODE_LNM) term->HostPutcKey('\n');
        endOfBlock();
        return;
    }
    uint8_t bytes[ANSI_ECHO_BYTES];
    const int n = ToHost(char16_t(key), bytes);
    if (n < 0) return;
    if (ansi_IsControl(key)) {
        term->HostWrite(bytes, n);
        return;
    }
    for (int i = 0; i < n; ++i)
        term->HostPutcKey(bytes[i]);
}

void ANSITermKeyboard::TransmitToHost(int key) {
    HostSink sink(*term);
    BlockTransmit(*term, key, sink);
}

// --- Keys inside an area ------------------------------------------------------------

bool ANSITermKeyboard::Typable(int pos) {
    const int columns = draw->PageColumns();
    // The range is checked before the position is split into row and column. Cells outside every
    // area are not typable, and only area flags count here; the protection of single cells is
    // tested by field_char and Backspace.
    if (pos < 0 || pos >= draw->PageRows() * columns) return false;
    const uint32_t flags = ansi_FlagsAt(Page(), pos / columns + 1, pos % columns + 1);
    return flags != ANSI_AREA_NONE && !(flags & ANSI_AREA_PROTECTED);
}

int ANSITermKeyboard::FirstFree(const ANSIField* area) {
    const int columns = draw->PageColumns();
    const int start = Lin(area->startRow, area->startColumn, columns);
    const int end = Lin(area->endRow, area->endColumn, columns);
    // When every cell is protected the result is the area's start, so callers always have a
    // position to go to.
    for (int pos = start; pos <= end && pos < draw->PageRows() * columns; ++pos)
        if (!(Page()->cellFlags[pos] & ANSI_CELL_PROTECTED)) return pos;
    return start;
}

void ANSITermKeyboard::BlockKey(int key) {
    const ANSIParameters& p = Params();
    // Without the flag Enter acts as the next-field key and takes that key's whole path, including
    // the transmission of an auto-enter area.
    if (key == '\r' && !(p.flags2 & ANSI_FLAG2_XMITENTER)) key = KEY_SHIFT_RIGHT;
    if (p.arrowMode == 1) {
        switch (key) {
        case KEY_RIGHT:
            key = KEY_SHIFT_RIGHT;
            break;
        case KEY_LEFT:
            key = KEY_SHIFT_LEFT;
            break;
        case KEY_UP:
            key = KEY_SHIFT_UP;
            break;
        case KEY_DOWN:
            key = KEY_SHIFT_DOWN;
            break;
        default:
            break;
        }
    }
    // The area is noted before the cursor moves. Cases that break are compared with the area
    // afterwards, and the field is exited only if the cursor left it; cases that return have done
    // their own field handling.
    ANSIField* before = ansi_AreaAt(Page(), draw->CursorRow(), draw->CursorColumn(), 0xFFFFFFFF);
    switch (key) {
    case 0x08:
    case 0x7F:
        Backspace();
        return;
    case KEY_LEFT:
        MoveCell(-1);
        break;
    case KEY_RIGHT:
        MoveCell(1);
        break;
    case KEY_UP:
        MoveRow(-1);
        break;
    case KEY_DOWN:
        MoveRow(1);
        break;
    case KEY_SHIFT_LEFT:
    case KEY_SHIFT_RIGHT:
        // This comes before MoveField because AutoEnter looks at the area under the cursor, which
        // MoveField changes.
        AutoEnter(key == KEY_SHIFT_RIGHT ? KEY_RIGHT : KEY_LEFT);
        MoveField(key == KEY_SHIFT_RIGHT);
        return;
    case KEY_SHIFT_UP:
    case KEY_SHIFT_DOWN:
        MoveFieldRow(key == KEY_SHIFT_DOWN);
        return;
    case KEY_CLEAR_FIELD:
        ClearField();
        return;
    default:
        if ((IsSpecial(key) && key != KEY_DISPLAY_MENU && key != KEY_VIEW_MODE) ||
            ansi_IsControl(key)) {
            // The field is justified and filled first, so that the block sent to the host holds
            // the finished text.
            field_exit(before);
            TransmitToHost(key);
        } else {
            field_char(key);
        }
        return;
    }
    ANSIField* after = ansi_AreaAt(Page(), draw->CursorRow(), draw->CursorColumn(), 0xFFFFFFFF);
    if (before != nullptr && after != before) field_exit(before);
}

void ANSITermKeyboard::AutoEnter(int key) {
    ANSIField* area = ansi_AreaAt(Page(), draw->CursorRow(), draw->CursorColumn(), 0xFFFFFFFF);
    if (area != nullptr && (area->flags & ANSI_AREA_AUTO_ENTER)) TransmitToHost(key);
}

void ANSITermKeyboard::Backspace() {
    ANSIPage* page = Page();
    const int columns = draw->PageColumns();
    const int total = draw->PageRows() * columns;
    const int pos = Pos();
    // Protection may come from the area or from the single cell. Unlike in Typable, a cell outside
    // every area does not count as protected.
    auto isProtected = [&](int at) {
        const uint32_t flags = ansi_FlagsAt(page, at / columns + 1, at % columns + 1);
        return (flags != ANSI_AREA_NONE && (flags & ANSI_AREA_PROTECTED)) ||
               (page->cellFlags[at] & ANSI_CELL_PROTECTED);
    };
    ANSIField* area = ansi_AreaAt(page, draw->CursorRow(), draw->CursorColumn(), 0xFFFFFFFF);
    const bool lastCell = area != nullptr && pos == Lin(area->endRow, area->endColumn, columns);
    const bool nextProtected = pos + 1 < total && isProtected(pos + 1);
    char16_t c = 0;
    uint8_t attribute = 0;
    ansi_ReadCell(term->Screen(), draw->CursorRow(), draw->CursorColumn(), &c, &attribute);
    // On a field's last cell, or before a protected one, a filled cell is blanked where it is and
    // the cursor stays. Elsewhere the cursor first steps back and blanks the cell it reaches.
    if ((lastCell || nextProtected) && c != 0) {
        draw->BlankCells(pos, pos);
        return;
    }
    if (pos - 1 < 0 || isProtected(pos - 1)) return;
    GotoPos(pos - 1);
    draw->BlankCells(pos - 1, pos - 1);
}

void ANSITermKeyboard::MoveCell(int step) {
    // Positions are linear, so a step runs over row ends: from 79 to 80 is the next row of 80
    // columns. If no typable cell comes before the page's edge, the cursor stays.
    for (int pos = Pos() + step; pos >= 0 && pos < draw->PageRows() * draw->PageColumns();
         pos += step) {
        if (Typable(pos)) {
            GotoPos(pos);
            return;
        }
    }
}

void ANSITermKeyboard::MoveRow(int step) {
    const int column = draw->CursorColumn();
    // The column is kept and rows without a typable cell there are skipped, with no move if none
    // is found.
    for (int row = draw->CursorRow() + step; row >= 1 && row <= draw->PageRows(); row += step) {
        if (Typable(Lin(row, column, draw->PageColumns()))) {
            draw->MoveCursor(row, column);
            return;
        }
    }
}

// Field exit, then the first free cell of the nearest unprotected area
// before / after the cursor; no wrap.
void ANSITermKeyboard::MoveField(bool forward) {
    ANSIPage* page = Page();
    const int columns = draw->PageColumns();
    const int pos = Pos();
    ANSIField* area = ansi_AreaAt(page, draw->CursorRow(), draw->CursorColumn(), 0xFFFFFFFF);
    field_exit(area);
    const int from = area != nullptr ? Lin(area->startRow, area->startColumn, columns) : pos;
    ANSIField* target = nullptr;
    // Forward takes the first area starting after the cursor; backward keeps overwriting the
    // target and ends with the last one starting before the current area, so the ring must be in
    // page order. With starts at 10, 100 and 200 and the cursor at 110, back goes to 10 and
    // forward to 200.
    for (ANSIField* f = ansi_AreaRing(page)->next; f != &page->areas; f = f->next) {
        if (f == area || !ansi_AreaClosed(f) || (f->flags & ANSI_AREA_PROTECTED)) continue;
        const int start = Lin(f->startRow, f->startColumn, columns);
        if (forward && start > pos) {
            target = f;
            break;
        }
        if (!forward && start < from) target = f;
    }
    if (target != nullptr) GotoPos(FirstFree(target));
}

void ANSITermKeyboard::MoveFieldRow(bool down) {
    const int row = draw->CursorRow();
    // On the outermost row the key does nothing at all: no transmission and no field exit.
    if (down ? row >= draw->PageRows() : row <= 1) return;
    AutoEnter(down ? KEY_DOWN : KEY_UP);
    ANSIPage* page = Page();
    const int columns = draw->PageColumns();
    const int column = draw->CursorColumn();
    field_exit(ansi_AreaAt(page, row, column, 0xFFFFFFFF));
    for (int r = row + (down ? 1 : -1); r >= 1 && r <= draw->PageRows(); r += down ? 1 : -1) {
        // Among the unprotected areas that start on this row, the one whose first free cell is
        // nearest in column wins, and the earlier in the ring on a tie. From column 40, cells at
        // columns 10 and 60 are 30 and 20 away, so 60 is taken.
        int best = -1;
        for (ANSIField* f = ansi_AreaRing(page)->next; f != &page->areas; f = f->next) {
            if (!ansi_AreaClosed(f) || f->startRow != r || (f->flags & ANSI_AREA_PROTECTED))
                continue;
            const int free = FirstFree(f);
            if (best < 0 ||
                std::abs(free % columns + 1 - column) < std::abs(best % columns + 1 - column))
                best = free;
        }
        if (best >= 0) {
            GotoPos(best);
            return;
        }
    }
}

void ANSITermKeyboard::ClearField() {
    ANSIField* area = ansi_AreaAt(Page(), draw->CursorRow(), draw->CursorColumn(), 0xFFFFFFFF);
    if (area == nullptr) return;
    draw->EraseArea();
    // The cursor goes to the first cell that is not protected, which need not be the area's start.
    GotoPos(FirstFree(area));
}

// --- Typing into a field --------------------------------------------------------------

void ANSITermKeyboard::field_char(int key) {
    ANSIPage* page = Page();
    const int row = draw->CursorRow();
    const int column = draw->CursorColumn();
    ANSIField* area = ansi_AreaAt(page, row, column, 0xFFFFFFFF);
    // This key and KEY_VIEW_MODE bracket an entry during which a full field triggers neither
    // auto-enter nor auto-tab. The closing key then performs them once, whether or not the field
    // is full.
    if (key == KEY_DISPLAY_MENU) {
        scanEntry = true;
        return;
    }
    if (key == KEY_VIEW_MODE) {
        scanEntry = false;
        if (area != nullptr && (area->flags & ANSI_AREA_AUTO_ENTER)) TransmitToHost('\r');
        if (area != nullptr && (area->flags & ANSI_AREA_AUTO_TAB)) MoveField(true);
        return;
    }
    const int columns = draw->PageColumns();
    const int pos = Pos();
    const uint32_t flags = ansi_FlagsAt(page, row, column);
    if (area == nullptr || (flags & ANSI_AREA_PROTECTED) ||
        (page->cellFlags[pos] & ANSI_CELL_PROTECTED) || !Accepts(flags, char16_t(key))) {
        beep();
        return;
    }
    const int end =
        std::min(Lin(area->endRow, area->endColumn, columns), draw->PageRows() * columns - 1);
    // The next cell is worked out from the position being typed into, past protected cells: with
    // 11 and 12 protected, typing at 10 leads to 13. A result beyond end means the field is full.
    int next = pos + 1;
    while (next <= end && (page->cellFlags[next] & ANSI_CELL_PROTECTED))
        ++next;
    draw->put_char(char16_t(key), false);
    if (next <= end) {
        GotoPos(next);
        return;
    }
    if (scanEntry) return;
    // Transmission comes before the tab because, without SATM and MATM, the area sent is the one
    // under the cursor.
    if (area->flags & ANSI_AREA_AUTO_ENTER) TransmitToHost('\r');
    if (area->flags & ANSI_AREA_AUTO_TAB) MoveField(true);
}

// Justifies the area's text and fills the cells it freed; the cursor
// stays where it is.
void ANSITermKeyboard::field_exit(ANSIField* area) {
    if (area == nullptr || (area->flags & ANSI_AREA_PROTECTED)) return;
    const int columns = draw->PageColumns();
    const int start = Lin(area->startRow, area->startColumn, columns);
    const int end =
        std::min(Lin(area->endRow, area->endColumn, columns), draw->PageRows() * columns - 1);
    if (start > end) return;
    const int length = end - start + 1;
    auto empty = [&](int pos) {
        char16_t c = 0;
        uint8_t attribute = 0;
        ansi_ReadCell(term->Screen(), pos / columns + 1, pos % columns + 1, &c, &attribute);
        return Empty(c, attribute);
    };
    const char16_t fill = (area->flags & ANSI_AREA_SPACE_FILL)  ? u' '
                          : (area->flags & ANSI_AREA_ZERO_FILL) ? u'0'
                                                                : 0;
    // BlockKey can call this after the cursor has already left the area, so it is the present
    // position that has to be restored, not one inside the field.
    const int row = draw->CursorRow();
    const int column = draw->CursorColumn();
    const bool right = (area->flags & ANSI_AREA_RIGHT_JUSTIFY) != 0;
    int k = 0;
    // k counts the empty cells on the side the text has to move to. For an area from 10 to 19 with
    // 123 at its start and right justification, k is 7: three cells move to 17 and 10 to 16 are
    // blanked. An area that is wholly empty has k equal to length and moves nothing.
    while (k < length && empty(right ? end - k : start + k))
        ++k;
    if (k > 0 && k < length) {
        if (right) {
            draw->MoveCells(start + k, start, length - k);
            draw->BlankCells(start, start + k - 1);
        } else {
            draw->MoveCells(start, start + k, length - k);
            draw->BlankCells(end - k + 1, end);
        }
    }
    if (fill != 0) {
        const int step = right ? 1 : -1;
        // Filling starts at the side away from the text and stops at the first cell with content,
        // so gaps inside the text stay. In the example above, zero fill gives 0000000123; a wholly
        // empty area is filled from end to end.
        for (int pos = right ? start : end; pos >= start && pos <= end && empty(pos); pos += step)
            draw->PutCell(pos / columns + 1, pos % columns + 1, fill);
    }
    draw->MoveCursor(row, column);
}
