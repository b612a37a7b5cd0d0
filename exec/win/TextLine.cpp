/*
 * Edits one row of screen text, held as two parallel arrays of characters and attributes with a
 * used length behind which the cells count as empty. A wide character takes two cells, the second
 * holding WIDE_FILLER, and neither half may stay alone. So a typical write checks its range,
 * breaks up a wide character it would start inside, writes or moves cells, mends a filler left at
 * its end and then recomputes the used length. Functions named with Cells leave the stamp alone,
 * so a caller can join several changes under one stamp; their plain counterparts stamp the line
 * themselves.
 */
#include "win/TextLine.h"

#include "lib/byteScan.h"
#include "text/textLog.h"
#include "text/uniTable.h"
#include "win/scrStamp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// An end record fails this test, and so does a null pointer. Functions that touch cells check it
// first, because the helpers below index the arrays without looking.
bool Usable(const TextLine* line) {
    return line != nullptr && line->text != nullptr && line->attributes != nullptr &&
           line->length > 0;
}

// Both arrays must hold 0. A cell without a character but with an attribute still shows something,
// so it is not empty and trimming stops at it.
bool IsEmpty(const TextLine* line, uint32_t i) {
    return line->text[i] == 0 && line->attributes[i] == 0;
}

bool IsWide(char16_t c) {
    return line_CharWidth(c) == 2;
}

// No bounds check and no change to the used length: the caller has checked the range and sets the
// used length afterwards.
void SetCell(TextLine* line, uint32_t i, char16_t c, uint8_t attribute) {
    line->text[i] = c;
    line->attributes[i] = attribute;
}

// Moves the cells [from, length - by) right by `by`; the last `by` cells
// fall off. A wide character whose filler fell off is blanked.
void ShiftRight(TextLine* line, uint32_t from, uint32_t by) {
    // When from + by reaches the end, no cell would survive the move; the caller overwrites the
    // whole tail anyway.
    if (by == 0 || from + by >= line->length) return;
    // With length 10, from 3 and by 2, n is 5: cells 3 to 7 land on 5 to 9 and the old cells 8 and
    // 9 are lost. Cells 3 and 4 keep their old contents until the caller writes them.
    uint32_t n = line->length - from - by;
    std::memmove(line->text + from + by, line->text + from, n * sizeof(char16_t));
    std::memmove(line->attributes + from + by, line->attributes + from, n);
    uint32_t last = line->length - 1;
    if (IsWide(line->text[last])) line->text[last] = 0;
}

// Deletes n cells at from; the rest moves left, empty cells enter at the
// end.
void ShiftLeft(TextLine* line, uint32_t from, uint32_t n) {
    // Needs from + n to be at most the length, or the unsigned subtraction wraps. With length 10,
    // from 2 and n 3, five cells move from 5 to 2, and cells 7 to 9 are zeroed.
    uint32_t rest = line->length - from - n;
    std::memmove(line->text + from, line->text + from + n, rest * sizeof(char16_t));
    std::memmove(line->attributes + from, line->attributes + from + n, rest);
    std::memset(line->text + line->length - n, 0, n * sizeof(char16_t));
    std::memset(line->attributes + line->length - n, 0, n);
}

// Declared ahead because SplitAt needs it, while its body uses FinishCells below.
oslStatus SplitWideCells(TextLine* line, uint32_t index);

// A write or erase starting on a filler first blanks its wide character.
void SplitAt(TextLine* line, uint32_t index) {
    // With a wide character in cells 4 and 5, a write starting at 5 would leave cell 4 without its
    // filler, so both become 0 first. The split also trims, so the used length may be smaller
    // after this call. An index equal to the length is allowed and does nothing.
    if (index < line->length && line->text[index] == WIDE_FILLER) SplitWideCells(line, index);
}

// A filler at `end` whose first cell is gone becomes 0.
void MendOrphan(TextLine* line, uint32_t end) {
    // Here end is the cell just after the written ones. A narrow character written at 4 over a
    // wide one in 4 and 5 leaves a filler at 5 whose neighbour is no longer wide, so it is
    // cleared; its attribute stays.
    if (end >= line->length || line->text[end] != WIDE_FILLER) return;
    if (end > 0 && IsWide(line->text[end - 1])) return;
    line->text[end] = 0;
}

// After cells were written up to `end`: the used length covers them, then
// shrinks over trailing empty cells.
void FinishCells(TextLine* line, uint32_t end) {
    // Callers that only removed something pass 0, which leaves just the clamp and the trim.
    if (end > line->used) line->used = end;
    if (line->used > line->length) line->used = line->length;
    line_Trim(line);
}

// The same, and the line is stamped.
void Finish(TextLine* line, uint32_t end) {
    FinishCells(line, end);
    line_Stamp(line);
}

// A status, and the line stamped when it is 0.
oslStatus Stamped(TextLine* line, oslStatus status) {
    // A refused change leaves the stamp as it was, so the line does not look changed. The status
    // is computed by the caller's argument, before the stamp is taken.
    if (status == OSL_OK) line_Stamp(line);
    return status;
}

// Cells of a source line, empty past its used length.
char16_t SourceChar(const TextLine* s, uint32_t i) {
    // Lets line_CopySpan read past a shorter source line: beyond the used length nothing is read
    // from the buffer.
    return i < s->used ? s->text[i] : 0;
}
uint8_t SourceAttr(const TextLine* s, uint32_t i) {
    return i < s->used ? s->attributes[i] : 0;
}

// "    text(...)=(n)'...'" or "    attr(...)=(n) ...": at most 100 cells,
// the output broken after every 70 characters, " ... " when cut.
void PrintCells(const char* head, const void* where, uint32_t used, const char16_t* text,
                const uint8_t* attributes) {
    // The caller passes either text or attributes and none for the other; a text pointer selects
    // the quoted form.
    char start[96];
    snprintf(start, sizeof start, "(%d)%s", int(used), text != nullptr ? "'" : " ");
    std::string out;
    int column = 0;
    uint32_t shown = used < 100 ? used : 100;
    for (uint32_t i = 0; i < shown; ++i) {
        char cell[16];
        if (text != nullptr) {
            char16_t c = text[i];
            // Characters outside printable ASCII appear as their hexadecimal code in parentheses,
            // so a filler or an empty cell can be told from a space.
            if (c < 32 || c > 126)
                snprintf(cell, sizeof cell, "(%x)", unsigned(c));
            else
                snprintf(cell, sizeof cell, "%c", char(c));
        } else {
            snprintf(cell, sizeof cell, "%02x ", unsigned(attributes[i]));
        }
        out += cell;
        column += int(std::strlen(cell));
        // Checked after a whole cell is added, so a row can run slightly over 70. Attributes take
        // three characters each: 23 cells make 69, and the break comes after the 24th, at 72. No
        // break follows the last cell shown.
        if (column >= 70 && i + 1 < shown) {
            out += "\n";
            column = 0;
        }
    }
    if (used > shown) out += " ... ";
    if (text != nullptr) out += "'";
    text_Log("    %s(%p)=%s%s\n", head, where, start, out.c_str());
}

// line_SplitWide without the stamp.
oslStatus SplitWideCells(TextLine* line, uint32_t index) {
    // Accepts the index of either half. The attributes of both cells are kept, so a coloured pair
    // still counts as used after its character is gone.
    if (!Usable(line) || index >= line->length) return OSL_BAD_PARAMETER;
    uint32_t first = index;
    if (line->text[index] == WIDE_FILLER) {
        if (index == 0 || !IsWide(line->text[index - 1])) {
            line->text[index] = 0; // a filler without its character
            FinishCells(line, 0);
            return OSL_OK;
        }
        first = index - 1;
    } else if (!IsWide(line->text[index])) {
        // A narrow or empty cell has nothing to split; line_SplitWide passes this status on
        // without stamping.
        return OSL_BAD_DATA;
    }
    line->text[first] = 0;
    // The second cell is cleared only if it really is a filler; otherwise it holds another
    // character that must survive.
    if (first + 1 < line->length && line->text[first + 1] == WIDE_FILLER) line->text[first + 1] = 0;
    FinishCells(line, 0);
    return OSL_OK;
}

} // namespace

int line_CharWidth(char16_t c) {
    return uni_CharWidth(c);
}

// The record's old pointers are overwritten unread, so a line that already has buffers must go
// through line_Free first. On failure the record is not touched.
oslStatus line_Init(TextLine* line, uint32_t length) {
    if (line == nullptr || length == 0) return OSL_BAD_PARAMETER;
    // The trailing parentheses zero the array, so the cells agree with a used length of 0.
    char16_t* text = new (std::nothrow) char16_t[length]();
    uint8_t* attributes = new (std::nothrow) uint8_t[length]();
    if (text == nullptr || attributes == nullptr) {
        // One of the two allocations may have succeeded; deleting the null one does nothing.
        delete[] text;
        delete[] attributes;
        return OSL_NO_MEMORY;
    }
    line->text = text;
    line->attributes = attributes;
    line->length = length;
    line->used = 0;
    line_Stamp(line);
    return OSL_OK;
}

// The record itself is not freed, only its buffers, and it is reset so that the freed pointers do
// not stay in it.
void line_Free(TextLine* line) {
    if (line == nullptr) return;
    delete[] line->text;
    delete[] line->attributes;
    *line = TextLine{};
}

// All three fields must be clear, so a partly filled record is neither an end nor usable. Null
// counts as an end too.
bool line_IsEnd(const TextLine* line) {
    return line == nullptr ||
           (line->text == nullptr && line->attributes == nullptr && line->length == 0);
}

oslStatus line_Clear(TextLine* line) {
    if (!Usable(line)) return OSL_BAD_PARAMETER;
    // Clearing a line that is already blank succeeds without a new stamp.
    if (line_ClearCells(line)) line_Stamp(line);
    return OSL_OK;
}

// Returns whether anything was cleared. Zeroing just the used part relies on the cells behind it
// being empty already, which is why functions that lower the used length zero what they give up.
bool line_ClearCells(TextLine* line) {
    if (!Usable(line) || line->used == 0) return false;
    std::memset(line->text, 0, line->used * sizeof(char16_t));
    std::memset(line->attributes, 0, line->used);
    line->used = 0;
    return true;
}

// Walks back to the last cell with a character or an attribute. Spaces are characters and are
// kept.
void line_Trim(TextLine* line) {
    if (!Usable(line)) return;
    while (line->used > 0 && IsEmpty(line, line->used - 1))
        --line->used;
}

// Cells past the used length, or of an unusable line, are reported as ordinary, so callers need no
// range check.
int line_CellKind(const TextLine* line, uint32_t index) {
    if (!Usable(line) || index >= line->used) return LINE_CELL_ORDINARY;
    char16_t c = line->text[index];
    if (c == WIDE_FILLER) return LINE_CELL_SECOND;
    return IsWide(c) ? LINE_CELL_FIRST : LINE_CELL_ORDINARY;
}

char16_t line_GetChar(const TextLine* line, uint32_t index) {
    return Usable(line) && index < line->used ? line->text[index] : 0;
}

uint8_t line_GetAttr(const TextLine* line, uint32_t index) {
    return Usable(line) && index < line->used ? line->attributes[index] : 0;
}

oslStatus line_FillAttr(TextLine* line, uint32_t index, uint8_t value, uint32_t n, int mode) {
    return Stamped(line, line_FillAttrCells(line, index, value, n, mode));
}

oslStatus line_FillAttrCells(TextLine* line, uint32_t index, uint8_t value, uint32_t n, int mode) {
    // The index is compared first so that length - index cannot wrap; comparing index + n with the
    // length could overflow.
    if (!Usable(line) || index > line->length || n > line->length - index) return OSL_BAD_PARAMETER;
    for (uint32_t i = index; i < index + n; ++i) {
        uint8_t& a = line->attributes[i];
        a = mode == LINE_ATTR_AND  ? uint8_t(a & value)
            : mode == LINE_ATTR_OR ? uint8_t(a | value)
                                   : value;
    }
    // Attributes alone can change the used length. Setting a nonzero one on cells 0 to 7 of a line
    // with 3 used cells makes it 8, while masking to 0 over empty cells at the end lets it shrink.
    FinishCells(line, index + n);
    return OSL_OK;
}

oslStatus line_FillChar(TextLine* line, uint32_t index, char16_t c, uint8_t attribute,
                        uint32_t count, bool overwrite) {
    return Stamped(line, line_FillCharCells(line, index, c, attribute, count, overwrite));
}

// The count is in characters, not cells, and the fill is all or nothing: if it does not fit whole,
// the line is unchanged.
oslStatus line_FillCharCells(TextLine* line, uint32_t index, char16_t c, uint8_t attribute,
                             uint32_t count, bool overwrite) {
    if (!Usable(line)) return OSL_BAD_PARAMETER;
    uint32_t width = IsWide(c) ? 2 : 1;
    // In 64 bits because doubling may overflow: a count of 0x80000000 wide characters would become
    // 0 in 32 bits and pass the range check.
    uint64_t cells = uint64_t(count) * width;
    if (index > line->length || cells > line->length - index) return OSL_BAD_PARAMETER;
    SplitAt(line, index);
    uint32_t end = index + uint32_t(cells);
    if (!overwrite) {
        // Cells inserted behind the used part also bring the gap into use. Adding 2 cells to 5
        // used ones gives 7 at index 3, but 10 at index 8; the result is then cut to the line's
        // length.
        uint32_t grown = (index < line->used ? line->used : index) + uint32_t(cells);
        ShiftRight(line, index, uint32_t(cells));
        line->used = grown < line->length ? grown : line->length;
    }
    for (uint32_t i = index; i < end; i += width) {
        SetCell(line, i, c, attribute);
        if (width == 2) SetCell(line, i + 1, WIDE_FILLER, attribute);
    }
    MendOrphan(line, end);
    FinishCells(line, end);
    return OSL_OK;
}

// Returns the characters taken and sets cells to the cells they fill; the two differ when wide
// characters are among them. It stops at the first character that has no width or does not fit, so
// the caller decides how to go on with the rest.
uint32_t line_PutRunCells(TextLine* line, uint32_t index, const char16_t* text, uint32_t n,
                          uint8_t attribute, bool insert, uint32_t* cells) {
    *cells = 0;
    if (!Usable(line) || text == nullptr || n == 0 || index >= line->length) return 0;
    const uint32_t end = line->length;
    int width = line_CharWidth(text[0]);
    // A wide character is refused in the last column, since its filler would lie outside the line.
    if (width == 0 || index + uint32_t(width) > end) return 0;
    auto put = [line, attribute](uint32_t at, char16_t c, int w) {
        line->text[at] = c;
        // A character 0 is stored without the attribute, so that the cell is truly empty and can
        // be trimmed.
        line->attributes[at] = c != 0 ? attribute : 0;
        if (w == 2) SetCell(line, at + 1, WIDE_FILLER, attribute);
    };
    SplitAt(line, index);
    uint32_t at = index;
    uint32_t count = 0;
    if (!insert) {
        // Narrow characters that fit go in a stretch at a time: found
        // first, then copied in one go.
        const uint32_t most = n < end - at ? n : end - at;
        // The stretch stops at 0, which must not get the attribute, and at 0x3000, from where
        // widths are looked up. Characters below that are taken as one cell unasked, so the width
        // table has to agree.
        while (count < most && text[count] != 0 && text[count] < 0x3000)
            ++count;
        std::memcpy(line->text + at, text, count * sizeof(char16_t));
        std::memset(line->attributes + at, attribute, count);
        at += count;
        bool more = true;
        // With count still 0, width already belongs to the first character and is known to fit.
        // Otherwise the character that ended the stretch needs its own look-up.
        if (count > 0) {
            more = count < n && at < end;
            if (more) {
                width = line_CharWidth(text[count]);
                more = width != 0 && at + uint32_t(width) <= end;
            }
        }
        // The rest with each width found once, as the character is written.
        while (more) {
            put(at, text[count], width);
            at += uint32_t(width);
            if (++count == n) break;
            width = line_CharWidth(text[count]);
            more = width != 0 && at + uint32_t(width) <= end;
        }
    } else {
        // The characters that fit first, so that the rest of the line moves
        // once.
        constexpr uint32_t kMost = 256;
        // One call inserts at most 256 characters; a longer run returns 256 and the caller
        // continues from there.
        uint8_t widths[kMost];
        uint32_t taken = 0;
        for (;;) {
            widths[count] = uint8_t(width);
            taken += uint32_t(width);
            if (++count == n || count == kMost) break;
            width = line_CharWidth(text[count]);
            // Tests against the cells already taken. With length 10, index 7 and widths 1, 2, 1,
            // the first two fill cells 7 to 9 and the third would need cell 10, so count ends at
            // 2.
            if (width == 0 || index + taken + uint32_t(width) > end) break;
        }
        uint32_t grown = (index < line->used ? line->used : index) + taken;
        // Must come before the characters are written, or they would be moved along with the rest
        // or overwrite cells not yet moved.
        ShiftRight(line, index, taken);
        line->used = grown < end ? grown : end;
        for (uint32_t i = 0; i < count; ++i) {
            put(at, text[i], widths[i]);
            at += widths[i];
        }
    }
    MendOrphan(line, at);
    FinishCells(line, at);
    *cells = at - index;
    return count;
}

namespace {

// Narrow characters, none of them empty, stored into the cells from index
// by store (at most the line's rest): the number written.
template <typename Store>
uint32_t PutNarrowCells(TextLine* line, uint32_t index, uint32_t n, uint8_t attribute,
                        Store store) {
    // The shared body of the one-cell-per-byte writers. What does not fit is dropped, and the
    // returned count tells the caller how much was taken.
    if (!Usable(line) || index >= line->length) return 0;
    SplitAt(line, index);
    const uint32_t count = n < line->length - index ? n : line->length - index;
    store(line->text + index, count);
    std::memset(line->attributes + index, attribute, count);
    const uint32_t end = index + count;
    // Read before MendOrphan clears the filler. With an uncoloured wide character in cells 4 and 5
    // ending the line, one character written at 4 leaves cell 5 empty, and the used length must go
    // from 6 to 5.
    const bool orphan = end < line->length && line->text[end] == WIDE_FILLER;
    MendOrphan(line, end);
    // The cells written are never empty: only a filler mended at the last
    // used cell can leave empty cells at the end.
    if (end > line->used)
        line->used = end;
    else if (orphan)
        line_Trim(line);
    return count;
}

} // namespace

// The bytes must not be 0: PutNarrowCells skips the trim on the strength of that.
uint32_t line_PutAsciiCells(TextLine* line, uint32_t index, const uint8_t* text, uint32_t n,
                            uint8_t attribute) {
    if (text == nullptr) return 0;
    return PutNarrowCells(line, index, n, attribute, [text](char16_t* cells, uint32_t count) {
        scan_Widen(text, cells, count);
    });
}

// Completes a write made directly into the line's buffers, with end just after the last cell
// written. It repairs only the end; a wide character cut at the start must be split by the caller
// beforehand.
void line_CellsWritten(TextLine* line, uint32_t end) {
    if (!Usable(line) || end > line->length) return;
    MendOrphan(line, end);
    FinishCells(line, end);
}

// The table starts at byte 0x20, so byte 0x41 takes units[0x21] and a smaller byte than 0x20 would
// read in front of it. The units looked up must be narrow and not 0.
uint32_t line_PutMappedCells(TextLine* line, uint32_t index, const uint8_t* text, uint32_t n,
                             const char16_t* units, uint8_t attribute) {
    if (text == nullptr || units == nullptr) return 0;
    return PutNarrowCells(line, index, n, attribute,
                          [text, units](char16_t* cells, uint32_t count) {
                              for (uint32_t i = 0; i < count; ++i)
                                  cells[i] = units[text[i] - 0x20];
                          });
}

oslStatus line_Erase(TextLine* line, uint32_t index, uint32_t n, bool keepAttributes) {
    if (!Usable(line)) return OSL_BAD_PARAMETER;
    if (line_EraseCells(line, index, n, keepAttributes)) line_Stamp(line);
    return OSL_OK;
}

// Either blanks the cells in place, keeping their attributes, or deletes them so that the rest
// moves left. Returns false when there was nothing to do, which lets line_Erase skip the stamp.
bool line_EraseCells(TextLine* line, uint32_t index, uint32_t n, bool keepAttributes) {
    if (!Usable(line)) return false;
    if (index >= line->used || n == 0) return false;
    // Cells behind the used part are already empty: with 8 used, erasing 10 from index 5 becomes
    // 3.
    if (n > line->used - index) n = line->used - index;
    SplitAt(line, index);
    if (keepAttributes) {
        for (uint32_t i = index; i < index + n; ++i)
            line->text[i] = 0;
        MendOrphan(line, index + n);
    } else {
        ShiftLeft(line, index, n);
        line->used -= n;
        // If the deleted range ended between two halves, the filler has moved to index. Deleting
        // cells 3 to 5 with a wide character in 5 and 6 brings its filler to cell 3.
        MendOrphan(line, index);
    }
    FinishCells(line, 0);
    return true;
}

oslStatus line_SplitWide(TextLine* line, uint32_t index) {
    return Stamped(line, SplitWideCells(line, index));
}

oslStatus line_Copy(TextLine* destination, const TextLine* source) {
    if (!Usable(destination) || !Usable(source)) return OSL_BAD_PARAMETER;
    // Compares with the used length, so a longer source still fits when its contents do.
    if (destination->length < source->used) return OSL_BAD_PARAMETER;
    if (destination != source) {
        uint32_t n = source->used;
        std::memmove(destination->text, source->text, n * sizeof(char16_t));
        std::memmove(destination->attributes, source->attributes, n);
        // Old contents longer than the new would otherwise remain behind the used length.
        if (destination->used > n) {
            std::memset(destination->text + n, 0, (destination->used - n) * sizeof(char16_t));
            std::memset(destination->attributes + n, 0, destination->used - n);
        }
        destination->used = n;
    }
    Finish(destination, 0);
    return OSL_OK;
}

// Replaces the whole destination with n source cells from index; cells past the source's used
// length come over as empty.
oslStatus line_CopyFrom(TextLine* destination, const TextLine* source, uint32_t index, uint32_t n) {
    if (!Usable(destination) || !Usable(source) || n > destination->length)
        return OSL_BAD_PARAMETER;
    // Ascending copy reads at or ahead of where it writes, so a line may be
    // copied into itself.
    for (uint32_t k = 0; k < n; ++k) {
        // Added in 64 bits, so a large index cannot wrap round to the front of the source.
        uint64_t at = uint64_t(index) + k;
        char16_t c = at < source->used ? source->text[at] : 0;
        uint8_t a = at < source->used ? source->attributes[at] : 0;
        SetCell(destination, k, c, a);
    }
    for (uint32_t k = n; k < destination->used; ++k)
        SetCell(destination, k, 0, 0);
    destination->used = n;
    // The span may cut wide characters at both edges. With one in source cells 3 and 4, starting
    // at 4 brings a lone filler to cell 0, and ending at 3 leaves a first half in the last copied
    // cell; both are cleared.
    if (n > 0 && destination->text[0] == WIDE_FILLER) destination->text[0] = 0;
    if (n > 0 && IsWide(destination->text[n - 1])) destination->text[n - 1] = 0;
    Finish(destination, 0);
    return OSL_OK;
}

// Overlays the source's first n cells at index and keeps the destination's other cells, unlike
// line_CopyFrom.
oslStatus line_CopySpan(TextLine* destination, const TextLine* source, uint32_t index, uint32_t n) {
    if (!Usable(destination) || !Usable(source)) return OSL_BAD_PARAMETER;
    if (index > destination->length || n > destination->length - index) return OSL_BAD_PARAMETER;
    SplitAt(destination, index);
    if (destination == source) {
        // Cells 0..n-1 onto index..: copy in the order the overlap needs.
        std::memmove(destination->text + index, source->text, n * sizeof(char16_t));
        std::memmove(destination->attributes + index, source->attributes, n);
    } else {
        for (uint32_t k = 0; k < n; ++k)
            SetCell(destination, index + k, SourceChar(source, k), SourceAttr(source, k));
    }
    MendOrphan(destination, index + n);
    Finish(destination, index + n);
    return OSL_OK;
}

// Unlike line_PutRunCells this inserts everything or nothing. Fillers in the text are ignored and
// made anew, so text taken from another line's cells can be passed as it is.
oslStatus line_InsertChars(TextLine* line, uint32_t index, const char16_t* text, uint8_t attribute,
                           uint32_t count) {
    if (!Usable(line) || (text == nullptr && count > 0)) return OSL_BAD_PARAMETER;
    uint64_t cells = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (text[i] != WIDE_FILLER) cells += IsWide(text[i]) ? 2 : 1;
    if (index > line->length || cells > line->length - index) return OSL_BAD_PARAMETER;
    SplitAt(line, index);
    uint32_t grown = (index < line->used ? line->used : index) + uint32_t(cells);
    ShiftRight(line, index, uint32_t(cells));
    line->used = grown < line->length ? grown : line->length;
    uint32_t at = index;
    for (uint32_t i = 0; i < count; ++i) {
        // Must skip exactly what the counting loop skipped, or the writes would run past the room
        // made for them.
        if (text[i] == WIDE_FILLER) continue;
        SetCell(line, at++, text[i], attribute);
        if (IsWide(text[i])) SetCell(line, at++, WIDE_FILLER, attribute);
    }
    Finish(line, at);
    return OSL_OK;
}

// A positive n counts forward from index, a negative one backward, both including the cell at
// index; 0 gives 0. With cells 2 to 6 empty, index 4 and n -5 give 3.
int line_CountBlank(const TextLine* line, uint32_t index, int n) {
    if (!Usable(line) || index >= line->length) return 0;
    int count = 0;
    if (n > 0) {
        for (uint32_t i = index; i < line->length && count < n && IsEmpty(line, i); ++i)
            ++count;
    } else {
        // In 64 bits the most negative int can be negated, and the index can step below 0 to end
        // the loop.
        int64_t limit = -int64_t(n);
        for (int64_t i = index; i >= 0 && count < limit && IsEmpty(line, uint32_t(i)); --i)
            ++count;
    }
    return count;
}

// Does not trim, so the used part may end in empty cells until another edit trims them.
oslStatus line_SetUsedLength(TextLine* line, uint32_t used) {
    if (!Usable(line) || used > line->length) return OSL_BAD_PARAMETER;
    for (uint32_t i = used; i < line->used; ++i)
        SetCell(line, i, 0, 0);
    line->used = used;
    line_Stamp(line);
    return OSL_OK;
}

// Can only shorten: the allocation keeps its size, but a length above the current one is refused,
// so the cut cells cannot be had back this way.
oslStatus line_SetBufferLength(TextLine* line, uint32_t length) {
    if (!Usable(line) || length == 0 || length > line->length) return OSL_BAD_PARAMETER;
    // Done while the old length still holds.
    for (uint32_t i = length; i < line->length; ++i)
        SetCell(line, i, 0, 0);
    line->length = length;
    if (line->used > length) line->used = length;
    if (IsWide(line->text[length - 1])) line->text[length - 1] = 0; // its filler is gone
    Finish(line, 0);
    return OSL_OK;
}

void line_Stamp(TextLine* line) {
    // Null is accepted here, so callers may pass on a line they have not checked.
    if (line != nullptr) line->stamp = scr_NextStamp();
}

void line_Dump(const TextLine* line) {
    if (line == nullptr) {
        text_Log("    ln=NULL\n");
        return;
    }
    text_Log("    ln=%p, textBuffer=%p, attribBuffer=%p, buflen=%d, %08u:\n",
             static_cast<const void*>(line), static_cast<const void*>(line->text),
             static_cast<const void*>(line->attributes), int(line->length), line->stamp);
    // An end record prints just its header, as it has no cells to show.
    if (!Usable(line)) return;
    PrintCells("text", line->text, line->used, line->text, nullptr);
    PrintCells("attr", line->attributes, line->used, nullptr, line->attributes);
}
