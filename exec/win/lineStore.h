// A window's backing store: cell access by position, saved window images
// and the move of a stream of text within a window.
//
// A backing store is an array of one TextLine per inner row followed by an
// end record without buffers. Positions are 1-based within the window's
// inner area. Statuses are those of win/TextLine.h (0, 2, 3, 9; 4 without
// a window). The callers hold the window's screen lock.
#pragma once

#include "lib/oslStatus.h"
#include "win/ScreenRecord.h"
#include "win/TextLine.h"

#include <cstdint>

// rows lines of columns cells and the end record, or none (zero size, out
// of memory; what was made is freed).
TextLine* bkst_Create(int columns, int rows);
// Frees every line up to the end record, then the array; 3 for none.
oslStatus bkst_Destroy(TextLine* store);

// 1 when (column, row) is outside, past the used length, or empty; else 0.
int bkst_IsXYBlank(WindowRecord* window, int column, int row);
// Copies n characters from (column, row); column + n - 1 must not exceed
// the inner columns (3). With *buffer none, a buffer of n characters is
// allocated (release it with delete[]); with a buffer, at most *size
// characters are copied. *size becomes the number copied. Characters past
// the used length read as 0.
oslStatus bkst_GetXYChars(WindowRecord* window, int column, int row, int n, char16_t** buffer,
                          uint32_t* size);
// Writes n UCS-2 characters at (column, row) without moving the cursor or
// changing attributes; wide characters take two cells. 3 when they would
// pass the inner columns.
oslStatus bkst_PutXYChars(WindowRecord* window, int column, int row, int n, const char16_t* text);
// One cell's attribute; setting extends the used length to the cell. 3 out
// of range, 4 without a window.
oslStatus bkst_GetXYAttr(WindowRecord* window, int column, int row, uint8_t* value);
oslStatus bkst_SetXYAttr(WindowRecord* window, int column, int row, uint8_t value);

// A saved window: its size and its own backing store.
struct WindowImage {
    uint32_t rowsAllocated;
    uint16_t columns;
    uint16_t rows;
    TextLine* store;
};

// Copies every inner row of the window into *image, making one when
// *image is none (2 when it cannot be made). An image with fewer rows
// allocated than the window has gets a new store. When a row cannot be
// copied the image is freed, *image cleared and the status returned.
oslStatus saveimage(WindowRecord* window, WindowImage** image);
// Copies the image's rows back; 3 when its size differs from the window's
// inner size (nothing changes).
oslStatus restoreimage(WindowRecord* window, const WindowImage* image);
void freeimage(WindowImage* image);

// Copies the stream of text from (left, top) to (right, bottom), 1-based
// and inclusive, in reading order, so that it starts at (column, row) and
// continues at column 1 of the following rows. Source cells that the
// destination does not cover keep their contents; overlap is safe in both
// directions. 3 for a bad or out-of-window position, 2 out of memory.
oslStatus movetext(WindowRecord* window, int left, int top, int right, int bottom, int column,
                   int row);
