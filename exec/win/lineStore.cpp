// Backing stores, cell access by position and window images.
#include "win/lineStore.h"

#include "win/winInternal.h"

#include <new>

namespace {

// The line at a 1-based position, or none when outside the inner area.
TextLine* LineAt(WindowRecord* w, int column, int row) {
    // A window without a store fails here too, so a null result covers no window, no store and a
    // bad position; callers that give no window its own status must test for it first.
    if (w == nullptr || w->lines == nullptr) return nullptr;
    // The row limit also keeps callers off the end record, which sits at lines[innerRows] and has
    // no buffers.
    if (column < 1 || column > w->innerColumns || row < 1 || row > w->innerRows) return nullptr;
    return &w->lines[row - 1];
}

bool IsWide(char16_t c) {
    return line_CharWidth(c) == 2;
}

} // namespace

TextLine* bkst_Create(int columns, int rows) {
    if (columns <= 0 || rows <= 0) return nullptr;
    // The trailing parentheses zero every record, so the extra one at index rows is already the
    // end mark that bkst_Destroy looks for.
    TextLine* store = new (std::nothrow) TextLine[size_t(rows) + 1]();
    if (store == nullptr) {
        win_Print("bkst_Create: failed to allocate %d bytes for array of lines.\n",
                  int(sizeof(TextLine) * (size_t(rows) + 1)));
        return nullptr;
    }
    for (int r = 0; r < rows; ++r) {
        if (line_Init(&store[r], uint32_t(columns)) != OSL_OK) {
            // Only the rows before r were completed, so only those are released.
            for (int k = 0; k < r; ++k)
                line_Free(&store[k]);
            delete[] store;
            return nullptr;
        }
    }
    return store;
}

oslStatus bkst_Destroy(TextLine* store) {
    if (store == nullptr) return OSL_BAD_PARAMETER;
    // The walk has no row count and depends on the end record, so it must stay last in the array
    // when rows are rearranged.
    for (TextLine* line = store; !line_IsEnd(line); ++line)
        line_Free(line);
    delete[] store;
    return OSL_OK;
}

int bkst_IsXYBlank(WindowRecord* w, int column, int row) {
    TextLine* line = LineAt(w, column, row);
    if (line == nullptr) return 1;
    uint32_t i = uint32_t(column - 1);
    if (i >= line->used) return 1;
    // Both halves must be zero: a cell holding a space, or one with only an attribute set, is not
    // blank.
    return line->text[i] == 0 && line->attributes[i] == 0 ? 1 : 0;
}

oslStatus bkst_GetXYChars(WindowRecord* w, int column, int row, int n, char16_t** buffer,
                          uint32_t* size) {
    if (w == nullptr) return OSL_NOT_FOUND;
    TextLine* line = LineAt(w, column, row);
    // The last cell must lie inside too: with 80 columns, 3 characters from column 78 end at 80
    // and pass, while 4 are refused.
    if (line == nullptr || buffer == nullptr || n <= 0 || column + n - 1 > w->innerColumns)
        return OSL_BAD_PARAMETER;
    if (*buffer == nullptr) {
        *buffer = new (std::nothrow) char16_t[size_t(n)];
        if (*buffer == nullptr) {
            win_Print("bkst_GetXYChars: failed to allocate %d bytes for dst buffer.\n",
                      int(sizeof(char16_t) * size_t(n)));
            return OSL_NO_MEMORY;
        }
    } else if (size != nullptr && *size < uint32_t(n)) {
        // Without a size the buffer is taken to hold all n characters; a size of 0 copies nothing
        // and still succeeds.
        n = int(*size);
    }
    for (int k = 0; k < n; ++k)
        (*buffer)[k] = line_GetChar(line, uint32_t(column - 1 + k));
    if (size != nullptr) *size = uint32_t(n);
    return OSL_OK;
}

oslStatus bkst_PutXYChars(WindowRecord* w, int column, int row, int n, const char16_t* text) {
    if (w == nullptr) return OSL_NOT_FOUND;
    TextLine* line = LineAt(w, column, row);
    if (line == nullptr || n < 0 || (text == nullptr && n > 0)) return OSL_BAD_PARAMETER;
    // Cells are counted before anything is written, so refused text leaves the line untouched.
    // Fillers in the text count nothing, since their wide character already counts as 2; text read
    // by bkst_GetXYChars can thus be written back.
    int cells = 0;
    for (int k = 0; k < n; ++k)
        if (text[k] != WIDE_FILLER) cells += IsWide(text[k]) ? 2 : 1;
    uint32_t at = uint32_t(column - 1);
    if (cells > w->innerColumns - (column - 1)) return OSL_BAD_PARAMETER;
    if (n == 0) return OSL_OK;
    // Starting on a filler: its wide character's first cell becomes 0.
    if (line->text[at] == WIDE_FILLER) line_SplitWide(line, at);
    for (int k = 0; k < n; ++k) {
        if (text[k] == WIDE_FILLER) continue;
        line->text[at++] = text[k];
        if (IsWide(text[k])) line->text[at++] = WIDE_FILLER;
    }
    uint32_t start = uint32_t(column - 1);
    // The last character may have covered the first half of a wide one, leaving its filler behind.
    // Writing two narrow characters at column 1 over a wide one in columns 2 and 3 ends with at =
    // 2, where that filler is cleared. When the text was all fillers, at equals start and nothing
    // is touched.
    if (at > start && at < line->length && line->text[at] == WIDE_FILLER &&
        !IsWide(line->text[at - 1]))
        line->text[at] = 0;
    if (at > line->used) line->used = at;
    line_Trim(line);
    line_Stamp(line);
    return OSL_OK;
}

oslStatus bkst_GetXYAttr(WindowRecord* w, int column, int row, uint8_t* value) {
    if (w == nullptr) return OSL_NOT_FOUND;
    TextLine* line = LineAt(w, column, row);
    if (line == nullptr || value == nullptr) return OSL_BAD_PARAMETER;
    *value = line_GetAttr(line, uint32_t(column - 1));
    return OSL_OK;
}

oslStatus bkst_SetXYAttr(WindowRecord* w, int column, int row, uint8_t value) {
    if (w == nullptr) return OSL_NOT_FOUND;
    TextLine* line = LineAt(w, column, row);
    if (line == nullptr) return OSL_BAD_PARAMETER;
    return line_FillAttr(line, uint32_t(column - 1), value, 1, LINE_ATTR_SET);
}

oslStatus saveimage(WindowRecord* w, WindowImage** image) {
    if (w == nullptr || w->lines == nullptr || image == nullptr) return OSL_BAD_PARAMETER;
    WindowImage* img = *image;
    if (img == nullptr) {
        img = new (std::nothrow) WindowImage{};
        if (img == nullptr) {
            win_Print("saveimage: failed to allocate %d bytes for image.\n",
                      int(sizeof(WindowImage)));
            return OSL_NO_MEMORY;
        }
        *image = img;
    }
    // A store too small for this window (fewer rows, or narrower lines) is
    // made anew.
    bool fits = img->store != nullptr && img->rowsAllocated >= uint32_t(w->innerRows) &&
                img->store[0].length >= uint32_t(w->innerColumns);
    // The old store goes first, so a failed allocation loses the earlier image as well. Testing
    // store[0] is enough for the width because bkst_Create gives every line the same length.
    if (!fits) {
        if (img->store != nullptr) bkst_Destroy(img->store);
        img->store = bkst_Create(w->innerColumns, w->innerRows);
        img->rowsAllocated = img->store != nullptr ? uint32_t(w->innerRows) : 0;
        if (img->store == nullptr) {
            freeimage(img);
            *image = nullptr;
            return OSL_NO_MEMORY;
        }
    }
    // The size recorded is the window's, not the store's: a 24-row store reused for a 10-row
    // window has rows 10 and rowsAllocated 24, and restoreimage compares the former.
    img->columns = uint16_t(w->innerColumns);
    img->rows = uint16_t(w->innerRows);
    for (int r = 0; r < w->innerRows; ++r) {
        oslStatus status = line_Copy(&img->store[r], &w->lines[r]);
        if (status != OSL_OK) {
            freeimage(img);
            *image = nullptr;
            return status;
        }
    }
    return OSL_OK;
}

oslStatus restoreimage(WindowRecord* w, const WindowImage* image) {
    if (w == nullptr || w->lines == nullptr || image == nullptr || image->store == nullptr)
        return OSL_BAD_PARAMETER;
    if (image->columns != w->innerColumns || image->rows != w->innerRows) return OSL_BAD_PARAMETER;
    for (int r = 0; r < w->innerRows; ++r) {
        oslStatus status = line_Copy(&w->lines[r], &image->store[r]);
        // Rows before the failing one have already been restored and stay so.
        if (status != OSL_OK) return status;
    }
    return OSL_OK;
}

void freeimage(WindowImage* image) {
    if (image == nullptr) return;
    // An image may have no store, as when saveimage could not create one.
    if (image->store != nullptr) bkst_Destroy(image->store);
    delete image;
}
