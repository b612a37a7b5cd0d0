// One line of a window's backing store: UCS-2 cells with one attribute
// byte each.
//
// A cell is empty when its character and its attribute are both 0. The
// used length runs up to the last non-empty cell; cells at or past it are
// always empty. A wide character (display width 2) takes two cells: the
// character, then the filler 0xFEFF, both with the same attribute.
//
// Every call that changes cells writes them, then trims the used length
// over trailing empty cells and stamps the line with the next value of the
// process-wide stamp counter (win/scrStamp.h), so that the view code can
// find what changed. A write or erase that starts on the second cell of a
// wide character first blanks that character (line_SplitWide), and a
// filler left orphaned right after the cells written becomes 0.
//
// Statuses (oslStatus): 0; 2 out of memory; 3 bad argument (no line, no
// buffers, out of range); 9 splitting a cell that is not part of a wide
// character. The lines of a screen's window are changed only by calls that
// hold the screen's lock (win/ScreenRecord.h).
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

constexpr char16_t WIDE_FILLER = 0xFEFF;

// Cell kinds of line_CellKind.
enum : int {
    LINE_CELL_ORDINARY = 1, // also any position outside the used length
    LINE_CELL_SECOND = 2,   // 0xFEFF, the second cell of a wide character
    LINE_CELL_FIRST = 3,    // the first cell of a wide character
};

// Attribute modes of line_FillAttr.
enum : int {
    LINE_ATTR_AND = 1,
    LINE_ATTR_OR = 2,
    LINE_ATTR_SET = 0, // any other mode sets
};

struct TextLine {
    uint32_t stamp;      // counter value at the line's last change
    char16_t* text;      // length cells
    uint8_t* attributes; // length bytes
    uint32_t used;       // cells up to the last non-empty one
    uint32_t length;     // buffer length: the window's inner columns
};

// Display cells of a character: 2 wide, 0 for the filler, else 1.
int line_CharWidth(char16_t c);

// Allocates both buffers of length cells, all 0; stamps; used 0. 3 without
// a line or for length 0, 2 out of memory (nothing left allocated).
oslStatus line_Init(TextLine* line, uint32_t length);
// Frees both buffers and zeroes the record.
void line_Free(TextLine* line);
// True for the record without buffers that ends a backing store.
bool line_IsEnd(const TextLine* line);

// Zeroes the used cells, used 0; stamps only when the line was not empty.
oslStatus line_Clear(TextLine* line);
// Drops trailing empty cells from the used length.
void line_Trim(TextLine* line);

// Kind, character and attribute of a cell: 1 / 0 / 0 outside the used
// length.
int line_CellKind(const TextLine* line, uint32_t index);
char16_t line_GetChar(const TextLine* line, uint32_t index);
uint8_t line_GetAttr(const TextLine* line, uint32_t index);

// For n cells from index: attribute AND value (mode 1), OR value (mode 2)
// or := value (other modes); the used length becomes at least index + n
// before trimming. 3 when index + n exceeds the buffer length.
oslStatus line_FillAttr(TextLine* line, uint32_t index, uint8_t value, uint32_t n, int mode);
// Writes count copies of c (each followed by the filler when c is wide)
// with the attribute from index. Without overwrite the cells from index
// first move right by the cells written; what falls off the end is lost.
// 3 when index + count * width exceeds the buffer length.
oslStatus line_FillChar(TextLine* line, uint32_t index, char16_t c, uint8_t attribute,
                        uint32_t count, bool overwrite);
// Erases n cells from index, n limited to the used length. With keep
// attributes the characters become 0 and the attributes stay; without it
// the cells are deleted, the rest moves left and empty cells enter at the
// end.
oslStatus line_Erase(TextLine* line, uint32_t index, uint32_t n, bool keepAttributes);
// Blanks (character 0, attribute kept) the whole wide character whose
// cells cover index; 9 when the cell is not part of one.
oslStatus line_SplitWide(TextLine* line, uint32_t index);

// The destination gets the source's used cells and used length; the rest
// of its old used cells is emptied. 3 when its buffer is shorter than the
// source's used length.
oslStatus line_Copy(TextLine* destination, const TextLine* source);
// The destination gets n cells of the source from index at its column 0
// (cells past the source's used length count as empty) and used length n
// before trimming; a filler in its first cell, or a wide character cut at
// its last copied cell, becomes 0. 3 when n exceeds its buffer.
oslStatus line_CopyFrom(TextLine* destination, const TextLine* source, uint32_t index, uint32_t n);
// Writes the first n cells of the source (empty past its used length) into
// the destination at index; a wide character cut at index is blanked
// first, an orphaned filler right after the span becomes 0. 3 when
// index + n exceeds the destination's buffer.
oslStatus line_CopySpan(TextLine* destination, const TextLine* source, uint32_t index, uint32_t n);
// Inserts count characters (their widths summed) at index with one
// attribute, moving the rest right (what falls off the end is lost). 3 when
// they do not fit from index.
oslStatus line_InsertChars(TextLine* line, uint32_t index, const char16_t* text, uint8_t attribute,
                           uint32_t count);
// Empty cells from index forwards (n > 0) or backwards (n < 0), at most |n|.
int line_CountBlank(const TextLine* line, uint32_t index, int n);

// Accessors.
inline char16_t* line_Text(TextLine* line) {
    return line ? line->text : nullptr;
}
inline uint8_t* line_Attributes(TextLine* line) {
    return line ? line->attributes : nullptr;
}
inline uint32_t line_UsedLength(const TextLine* line) {
    return line ? line->used : 0;
}
inline uint32_t line_BufferLength(const TextLine* line) {
    return line ? line->length : 0;
}
inline uint32_t line_GetStamp(const TextLine* line) {
    return line ? line->stamp : 0;
}
// Sets the used length (at most the buffer length) and empties the cells
// past it; stamps.
oslStatus line_SetUsedLength(TextLine* line, uint32_t used);
// Shortens the buffer length (never beyond the allocated buffers): the
// cells past it are emptied; stamps. 3 for 0 or a longer length.
oslStatus line_SetBufferLength(TextLine* line, uint32_t length);
// stamp := the next counter value.
void line_Stamp(TextLine* line);

// --- The cells alone ---------------------------------------------------------
// Text output changes a line many times in one call and stamps it once,
// when the call ends (win/textOutput.h). These change the cells and the
// used length as the calls of the same name without "Cells" do, and leave
// the stamp to the caller.

oslStatus line_FillCharCells(TextLine* line, uint32_t index, char16_t c, uint8_t attribute,
                             uint32_t count, bool overwrite);
oslStatus line_FillAttrCells(TextLine* line, uint32_t index, uint8_t value, uint32_t n, int mode);
// False when nothing was erased.
bool line_EraseCells(TextLine* line, uint32_t index, uint32_t n, bool keepAttributes);
// False when the line was already empty.
bool line_ClearCells(TextLine* line);
// Writes the characters of text from index while they fit into the buffer
// (a wide character never splits over its last cell), each with the
// attribute (character 0 with attribute 0) and a wide one with its filler;
// with insert the rest of the line first moves right by the cells written
// (what falls off the end is lost). The cells end as writing the
// characters one at a time with line_FillChar would leave them. Stops
// before a filler in the text; index must not be the second cell of a
// wide character. The number of characters written; *cells gets the
// cells they took.
uint32_t line_PutRunCells(TextLine* line, uint32_t index, const char16_t* text, uint32_t n,
                          uint8_t attribute, bool insert, uint32_t* cells);
// line_PutRunCells without insert for printable ASCII (0x20 to 0x7E, one
// cell each), widened straight into the cells: the number written.
uint32_t line_PutAsciiCells(TextLine* line, uint32_t index, const uint8_t* text, uint32_t n,
                            uint8_t attribute);
// After characters were written straight into the cells from index to
// end (each with its attribute, never 0, a wide one with its filler; index
// not the second cell of a wide character): a filler at end left without
// its character is blanked and the used length is set again, as
// line_PutRunCells leaves them.
void line_CellsWritten(TextLine* line, uint32_t end);
// line_PutAsciiCells for printable ASCII bytes that stand for other
// characters, each units[byte - 0x20]: not 0 and one cell wide.
uint32_t line_PutMappedCells(TextLine* line, uint32_t index, const uint8_t* text, uint32_t n,
                             const char16_t* units, uint8_t attribute);

// The line on the console: its buffers, length and stamp, its text (at
// most 100 characters) and its attributes.
void line_Dump(const TextLine* line);
