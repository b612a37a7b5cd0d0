// Text output: characters into the active window of the calling task's
// screen, the cursor, erasing and moving text.
//
// Characters arrive in the screen's character set (putch, putchs,
// scrprintf), or as UCS-2 (the scr_putw* calls, wscrprintf); in the window
// every character is a UCS-2 cell with the window's text attribute. Wide
// characters take two cells, the character and the filler 0xFEFF. The
// window's text processing bits decide how line feed, carriage return,
// tab, bell and delete act and whether writing wraps, scrolls or inserts
// (win/ScreenRecord.h). Columns and rows are 1-based; a cursor row counts
// from the active region's top.
//
// Calls taking a screen take none for the calling task's screen. Results
// are library codes unless stated. Every call holds the screen's lock for
// its change; each line it changed is stamped once, newer than any stamp
// before the call, and then the screen is touched. A string is written by
// runs: as many characters at a time as the row has room for.
#pragma once

#include "text/mapping.h"
#include "win/ScreenRecord.h"
#include "win/lineStore.h"

#include <cstdint>

// --- Character output -----------------------------------------------------

// One character of the screen's character set: 2 bytes (high first) for a
// double-byte set when 256 <= c <= 65279, else the low byte. -15 without
// screen or window or when it cannot be converted.
int putch(int c);
// count bytes in the screen's character set (UCS-2 in host order for set
// 10). An oslStatus: 4 without screen or window, 2 when the temporary
// buffer cannot be made, 1 when the conversion fails (nothing is written).
// A control character whose bit is off is dropped.
int putchs(const char* text, int count);
// Each byte of a zero-terminated text through putch; putxystr moves the
// cursor first and returns movecursor's result when that fails.
int putstr(const char* text);
int putxystr(int column, int row, const char* text);
// Formatted output (the system's format engine): every character produced
// goes through putch ("%S" takes 16-bit text objects), or, for wscrprintf,
// is written as UCS-2 ("%S" takes zero-terminated UCS-2 arrays). The
// number of characters produced, or -15 without screen or window.
int scrprintf(const char* format, ...);
int wscrprintf(const char* format, ...);
// UCS-2 characters. scr_putwch: -15 without a screen; scr_putwchs and
// scr_putwchn: 4 without a screen.
int scr_putwch(ScreenRecord* screen, char16_t c);
int scr_putwchs(ScreenRecord* screen, const char16_t* text, int n);
int scr_putwchn(ScreenRecord* screen, char16_t c, int n);
// Writes a text buffer at (column, row) of the inner area without moving
// the cursor or changing attributes. -15 without a screen, -12 without a
// buffer or its data, -10 when the conversion buffer cannot be made, a
// conversion's own failure, or the line store's status mapped.
int putxychs(int column, int row, const CsBuffer* text);
// Reads n cells from (column, row) and converts them into the caller's
// buffer and its character set; the conversion's result.
int getxychs(int column, int row, int n, CsBuffer* text);
int getxyattr(int column, int row, uint8_t* value);
int setxyattr(int column, int row, uint8_t value);
// 1 when the cell has neither character nor attribute or lies outside the
// window, else 0.
int isemptyxy(int column, int row);

// --- Cursor and attributes --------------------------------------------------

// -12 outside the inner columns or the active region (cursor unchanged);
// the second cell of a wide character puts the cursor on its first cell.
int movecursor(int column, int row);
int scr_movecursor(ScreenRecord* screen, int column, int row);
// One step, wrapping around the row or the active region; -15 without
// screen or window.
int cursorright();
int cursorleft();
int cursordown();
int cursorup();
// 1-based position; 0 without screen or window.
int cursorcolumn();
int cursorrow();
int setattr(uint8_t attribute);
int scr_setattr(ScreenRecord* screen, uint8_t attribute);
int settextbits1(uint32_t bits);
int settextbits2(uint32_t bits);

// --- Erasing and moving text ----------------------------------------------

// The character at the cursor: deleted in insert mode, else emptied.
int erasech();
// 1 or n characters at the cursor: deleted in insert mode, else their
// characters become 0 and their attributes stay.
int delch();
int delchs(int n);
// Empties the active region; cursor to (1, 1).
int clearwin();
// Deletes from the cursor to the end of the row.
int clreol();
int scr_movetext(int left, int top, int right, int bottom, int column, int row);
int scr_saveimage(WindowImage** image);
int scr_restoreimage(const WindowImage* image);
void scr_freeimage(WindowImage* image);
// Sound 0 through the audio task; 0.
int beep();

// --- Window level (the window is given) -----------------------------------

int win_putwch(WindowRecord* window, char16_t c);
int win_putwchs(WindowRecord* window, const char16_t* text, int n);
// New line: scrolls the scroll region when the cursor is on its last row
// and scrolling is on.
void win_newline(WindowRecord* window);
// Rows top to bottom - 1 (inner area, 0-based) move up one; the top line
// comes back cleared at the bottom. Every line that changes row is stamped.
int win_scrollup(WindowRecord* window, int top, int bottom);
void win_cursorleft(WindowRecord* window);
int win_delchars(WindowRecord* window, int n, bool keepAttributes);
void win_clear(WindowRecord* window);
void win_clreol(WindowRecord* window);
