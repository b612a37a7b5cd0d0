// Cell access on an ANSI session's screen for the keyboard, the local
// echo's undo and block transmission, from any session thread with the
// session mutex held. Positions are (row, column) from 1 on the screen's
// active window; each call takes the screen's lock itself.
#pragma once

#include <cstdint>

struct ScreenRecord;
struct ANSIPage;

// The cell's character and attribute (both 0 for an empty cell or one off
// the window).
void ansi_ReadCell(ScreenRecord* screen, int row, int column, char16_t* c, uint8_t* attribute);
// n cells of one row from column on, as ansi_ReadCell reads each, under
// one lock.
void ansi_ReadCells(ScreenRecord* screen, int row, int column, int n, char16_t* c,
                    uint8_t* attribute);
// Writes a cell back as it was (empty when both are 0) and stamps its line.
void ansi_WriteCell(ScreenRecord* screen, int row, int column, char16_t c, uint8_t attribute);
void ansi_SetCursor(ScreenRecord* screen, int row, int column);
void ansi_GetCursor(ScreenRecord* screen, int* row, int* column);
// The rows and columns that page and window have in common.
void ansi_PageSize(ScreenRecord* screen, const ANSIPage* page, int* rows, int* columns);
