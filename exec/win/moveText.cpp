// movetext: the move of a stream of text within a window.
//
// In reading order the stream is one run of cells: positions
// (row - 1) * columns + (column - 1) from its start to its end. The move
// copies that run aside and lays it out again from the destination, row by
// row, so that overlap never matters.
#include "win/lineStore.h"

#include "win/winInternal.h"

#include <new>

namespace {

bool IsWide(char16_t c) {
    return line_CharWidth(c) == 2;
}

// Whole rows moved as rows. A move by exactly one row rotates the line
// records instead of copying cells: each record moves one row towards the
// destination, and the vacated row at the far end gets the record the move
// overwrote, holding a copy of what the vacated row showed.
oslStatus MoveRows(WindowRecord* w, int top, int bottom, int row) {
    TextLine* lines = w->lines;
    int t = top - 1;
    int b = bottom - 1;
    int d = row - 1;
    int n = b - t + 1;
    if (d == t) return OSL_OK;
    if (n > 1 && d == t + 1) {
        TextLine overwritten = lines[b + 1];
        for (int i = b; i >= t; --i) {
            lines[i + 1] = lines[i];
            line_Stamp(&lines[i + 1]);
        }
        lines[t] = overwritten;
        return line_Copy(&lines[t], &lines[t + 1]);
    }
    if (n > 1 && d == t - 1) {
        TextLine overwritten = lines[t - 1];
        for (int i = t; i <= b; ++i) {
            lines[i - 1] = lines[i];
            line_Stamp(&lines[i - 1]);
        }
        lines[b] = overwritten;
        return line_Copy(&lines[b], &lines[b - 1]);
    }
    // From the last row when moving down, from the first when moving up.
    for (int k = 0; k < n; ++k) {
        int i = d > t ? n - 1 - k : k;
        oslStatus status = line_Copy(&lines[d + i], &lines[t + i]);
        if (status != OSL_OK) return status;
    }
    return OSL_OK;
}

struct Cell {
    char16_t c;
    uint8_t a;
};

oslStatus MoveStream(WindowRecord* w, long start, long length, long destination) {
    const int columns = w->innerColumns;
    Cell* stream = new (std::nothrow) Cell[size_t(length)];
    TextLine work{};
    if (stream == nullptr || line_Init(&work, uint32_t(columns)) != OSL_OK) {
        win_Print("movetext: allocation error\n");
        delete[] stream;
        return OSL_NO_MEMORY;
    }
    for (long i = 0; i < length; ++i) {
        const TextLine* line = &w->lines[(start + i) / columns];
        uint32_t at = uint32_t((start + i) % columns);
        stream[i] = {line_GetChar(line, at), line_GetAttr(line, at)};
    }
    oslStatus status = OSL_OK;
    for (long done = 0; done < length && status == OSL_OK;) {
        long p = destination + done;
        int row = int(p / columns);
        int first = int(p % columns);
        int count = columns - first;
        if (count > length - done) count = int(length - done);
        for (int k = 0; k < count; ++k) {
            work.text[k] = stream[done + k].c;
            work.attributes[k] = stream[done + k].a;
        }
        for (int k = count; k < columns; ++k) {
            work.text[k] = 0;
            work.attributes[k] = 0;
        }
        // A wide character cut at either end of the segment goes blank.
        if (work.text[0] == WIDE_FILLER) work.text[0] = 0;
        if (IsWide(work.text[count - 1])) work.text[count - 1] = 0;
        work.used = uint32_t(count);
        status = line_CopySpan(&w->lines[row], &work, uint32_t(first), uint32_t(count));
        done += count;
    }
    line_Free(&work);
    delete[] stream;
    return status;
}

} // namespace

oslStatus movetext(WindowRecord* w, int left, int top, int right, int bottom, int column, int row) {
    if (w == nullptr || w->lines == nullptr) return OSL_BAD_PARAMETER;
    const int columns = w->innerColumns;
    const int rows = w->innerRows;
    if (left < 1 || top < 1 || right < 1 || bottom < 1 || column < 1 || row < 1)
        return OSL_BAD_PARAMETER;
    if ((top == bottom && right < left) || bottom < top) return OSL_BAD_PARAMETER;
    if (left > columns || right > columns || column > columns) return OSL_BAD_PARAMETER;
    if (top > rows || bottom > rows || row > rows) return OSL_BAD_PARAMETER;

    // Wide characters at the edges go whole.
    if (left > 1 && line_CellKind(&w->lines[top - 1], uint32_t(left - 1)) == LINE_CELL_SECOND)
        --left;
    if (right + 1 <= columns &&
        line_CellKind(&w->lines[bottom - 1], uint32_t(right - 1)) == LINE_CELL_FIRST)
        ++right;
    if (column > 1 && right < column && left >= column &&
        line_CellKind(&w->lines[row - 1], uint32_t(column - 1)) == LINE_CELL_SECOND)
        --column;

    long start = long(top - 1) * columns + (left - 1);
    long end = long(bottom - 1) * columns + (right - 1);
    long length = end - start + 1;
    long destination = long(row - 1) * columns + (column - 1);
    if (destination + length > long(rows) * columns) return OSL_BAD_PARAMETER;

    if (left == 1 && right == columns && column == 1) return MoveRows(w, top, bottom, row);
    return MoveStream(w, start, length, destination);
}
