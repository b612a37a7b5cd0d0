// The falling-blocks game's rules, without a screen or a timer.
//
// The owner feeds it keys and the ticks of its 17 ms timer; the game asks
// for drawing, sounds and the bell through its Output. Randomness comes
// from an injected source, so a game can be replayed.
#pragma once

#include <cstdint>
#include <functional>

class LumaretGame {
public:
    enum { COLUMNS = 12, ROWS = 16, PREVIEW = 5, PIECES = 7, NO_PIECE = -1 };
    enum { START_COLUMN = 6, START_ROW = 2, MIN_INTERVAL = 6 };

    class Output {
    public:
        virtual ~Output() = default;
        // The board, preview, score and lines changed.
        virtual void Draw() = 0;
        // The cursor at the board position (CursorColumn, CursorRow).
        virtual void ShowCursor() = 0;
        virtual void Beep() = 0;
        // Sounds of the audio task: 0 nothing removed, 2 a step, 3 rows removed.
        virtual void Play(int sound) = 0;
    };

    // random: a non-negative or negative integer per call, like rand().
    LumaretGame(Output* output, std::function<int()> random);

    // One key of the keypad (win/keycodes.h codes).
    void Key(uint16_t key);
    // One timer tick: counts the armed countdown down and makes a drop
    // step when it runs out.
    void Tick();
    // Moves the falling piece down a row or, with nothing falling, removes
    // full rows and brings the next piece in.
    void DropStep();

    bool Filled(int column, int row) const { return board[row][column]; }
    bool PreviewFilled(int column, int row) const { return preview[row][column]; }
    int Score() const { return score; }
    int Lines() const { return lines; }
    int WeightedLines() const { return weighted; }
    int Interval() const { return interval; }
    bool Falling() const { return falling; }
    bool Armed() const { return armed; }
    int CursorColumn() const { return x; }
    int CursorRow() const { return y; }
    int Piece() const { return piece; }
    int Rotation() const { return rotation; }
    int NextPiece() const { return next; }
    bool MoveMode() const { return moveMode; }
    bool SoundOn() const { return soundOn; }

    // The four cells (column, row offsets from the pivot) of a piece.
    struct Cell {
        int8_t dx, dy;
    };
    static const Cell* Cells(int piece, int rotation);
    // The interval of a speed key '0'-'9' in ticks.
    static int SpeedInterval(int digit);

    // Tests build positions cell by cell.
    void SetCell(int column, int row, bool filled) { board[row][column] = filled; }

private:
    bool Fits(int px, int py, int p, int r) const;
    void Put(bool filled);
    int RemoveFullRows();
    void ChooseNext();
    void MoveTo(int nx, int ny);
    void Rotate();
    void SetSpeed(int digit);
    void ClearGame();

    Output* out;
    std::function<int()> random;

    int x = 0, y = 0;
    int piece = NO_PIECE;
    int rotation = 0;
    bool falling = false;
    int next = NO_PIECE;
    int nextRotation = 0;
    int interval = 0;
    bool armed = false;
    int ticksLeft = 0;
    bool board[ROWS][COLUMNS] = {};
    bool preview[PREVIEW][PREVIEW] = {};
    int score = 0;
    int lines = 0;
    int weighted = 0;
    uint16_t linesSinceSpeedUp = 0;
    bool moveMode = true;
    bool soundOn = true;
};
