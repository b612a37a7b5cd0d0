// The custom-character picker: a pop-up grid of up to 20 configured
// characters that the keypad cannot type ("viewmgr.customchar.0" to
// ".19"), called over any application with its hot key 0xE048; the chosen
// character is typed into the application underneath.
#pragma once

#include "OpenApps/apps/AppThread.h"
#include "startup/StartupServices.h"

#include <cstdint>
#include <vector>

// The grid's layout and the selection's moves, without a screen.
class PickerGrid {
public:
    enum { MAX_ENTRIES = 20, FIRST_ROW = 5 };
    struct Entry {
        char16_t character;
        int row, column; // screen cell; a combining mark's own cell
    };

    // columns: the grid's column count, lowered to the number of
    // characters when larger.
    PickerGrid(const std::vector<char16_t>& characters, int columns);

    int Width() const { return width; }
    int Rows() const { return rows + 4; } // the screen's rows
    int Columns() const { return columns; }
    int Count() const { return int(entries.size()); }
    const Entry& At(int i) const { return entries[size_t(i)]; }

    // The entry a move key leads to from entry i (win/keycodes.h arrows).
    int Move(int i, uint16_t key) const;
    // The entry drawn at the cell, or -1.
    int At(int column, int row) const;

private:
    std::vector<Entry> entries;
    int columns;
    int rows;
    int width;
};

class CustomCharacters : public AppThread, public StartupService {
public:
    // The one picker, made on the first call with its grid's column count
    // (later calls return it as it is). It reads the configuration then.
    static CustomCharacters* Instance(int columns);
    // A picker of its own (the start-up uses Instance), reading the
    // configuration now.
    explicit CustomCharacters(int columns);
    ~CustomCharacters() override;

    // Runs the thread only when a character is configured (0 otherwise).
    oslStatus Start() override;
    // Only when it runs: sets the stop flag, wakes it with the hot key and
    // waits.
    oslStatus End() override;
    int Main() override;

    // The configured characters in configuration order; "fontsize".
    static std::vector<char16_t> ReadCharacters();
    static int ReadFontSize();

    // Draws the help lines and the grid on the calling task's screen.
    static void Draw(const PickerGrid& grid);

    int CharacterCount() const { return int(characters.size()); }

private:
    oslStatus Wake() override;

    std::vector<char16_t> characters;
    int gridColumns;
    int fontSize;
};
