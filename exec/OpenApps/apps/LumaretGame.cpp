/*
 * Holds the rules of the falling-blocks game and reports what happens through Output. Tick counts
 * down to DropStep, which moves the piece, settles a landed one, removes full rows, scores and
 * brings in the next piece, then arms the next countdown. Key handles speed, moves and the placing
 * of pieces by hand while nothing falls. The falling piece is itself part of the board, so code
 * that moves or turns it takes it off with Put(false), tests with Fits and puts it back with
 * Put(true).
 */
#include "OpenApps/apps/LumaretGame.h"

#include "win/keycodes.h"

#include <cstdlib>

namespace {

using Cell = LumaretGame::Cell;

// Indexed by piece, rotation and cell, as offsets from the piece's position. They run from -2 to
// 2, which the preview must have room for around its centre.
const Cell kPieces[LumaretGame::PIECES][4][4] = {
    {{{-1, 0}, {0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {0, 0}, {0, -1}, {0, -2}},
     {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}}, {{0, 2}, {0, 1}, {0, 0}, {0, -1}}},
    {{{-1, -1}, {0, -1}, {0, 0}, {1, 0}}, {{1, -1}, {1, 0}, {0, 0}, {0, 1}},
     {{1, 1}, {0, 1}, {0, 0}, {-1, 0}}, {{-1, 1}, {-1, 0}, {0, 0}, {0, -1}}},
    {{{-1, 0}, {0, 0}, {1, 0}, {0, -1}}, {{0, -1}, {0, 0}, {0, 1}, {1, 0}},
     {{1, 0}, {0, 0}, {-1, 0}, {0, 1}}, {{0, 1}, {0, 0}, {0, -1}, {-1, 0}}},
    {{{0, -1}, {0, 0}, {1, -1}, {1, 0}}, {{0, -1}, {0, 0}, {1, -1}, {1, 0}},
     {{0, -1}, {0, 0}, {1, -1}, {1, 0}}, {{0, -1}, {0, 0}, {1, -1}, {1, 0}}},
    {{{-1, 0}, {0, 0}, {0, -1}, {1, -1}}, {{0, -1}, {0, 0}, {1, 0}, {1, 1}},
     {{1, 0}, {0, 0}, {0, 1}, {-1, 1}}, {{0, 1}, {0, 0}, {-1, 0}, {-1, -1}}},
    {{{0, -1}, {0, 0}, {1, 0}, {2, 0}}, {{1, 0}, {0, 0}, {0, 1}, {0, 2}},
     {{0, 1}, {0, 0}, {-1, 0}, {-2, 0}}, {{-1, 0}, {0, 0}, {0, -1}, {0, -2}}},
    {{{0, -1}, {0, 0}, {-1, 0}, {-2, 0}}, {{1, 0}, {0, 0}, {0, -1}, {0, -2}},
     {{0, 1}, {0, 0}, {1, 0}, {2, 0}}, {{-1, 0}, {0, 0}, {0, 1}, {0, 2}}},
};

// Points for 1, 2, 3 or 4 rows removed at once.
const int kPoints[5] = {0, 1, 4, 8, 16};

// The draw of rand() mod 10 that picks each piece.
const int kPieceOfDraw[10] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 6};

// Ticks per row for the digits 0 to 9; 0 stops the game. At 17 ms a tick, digit 1 takes 60 * 17 =
// 1020 ms a row and digit 9 takes 102 ms.
const int kSpeeds[10] = {0, 60, 45, 34, 26, 20, 15, 11, 8, 6};

} // namespace

const LumaretGame::Cell* LumaretGame::Cells(int p, int r) {
    // The rotation wraps, but the piece is not checked: NO_PIECE must be kept out by the caller.
    return kPieces[p][r & 3];
}

int LumaretGame::SpeedInterval(int digit) {
    return kSpeeds[digit];
}

LumaretGame::LumaretGame(Output* output, std::function<int()> randomSource)
    : out(output), random(std::move(randomSource)) {}

bool LumaretGame::Fits(int px, int py, int p, int r) const {
    for (int i = 0; i < 4; ++i) {
        const Cell& c = Cells(p, r)[i];
        // The limits are tested before the board is indexed. A piece still on the board would
        // collide with its own cells.
        int cx = px + c.dx, cy = py + c.dy;
        if (cx < 0 || cx >= COLUMNS || cy < 0 || cy >= ROWS || board[cy][cx]) return false;
    }
    return true;
}

// Puts the current piece onto the board at (x, y), or takes it off.
void LumaretGame::Put(bool filled) {
    for (int i = 0; i < 4; ++i) {
        const Cell& c = Cells(piece, rotation)[i];
        // Writes without a range check, so the position must have passed Fits. Taking off has to
        // happen before x, y, piece or rotation change, or the wrong cells are cleared.
        board[y + c.dy][x + c.dx] = filled;
    }
}

int LumaretGame::RemoveFullRows() {
    int removed = 0;
    for (int row = ROWS - 1; row >= 0;) {
        bool full = true;
        for (int column = 0; column < COLUMNS && full; ++column)
            full = board[row][column];
        if (!full) {
            --row;
            continue;
        }
        // The rows above move down by one, so of two full rows at the bottom the second now lies
        // in the row just examined.
        for (int r = row; r > 0; --r)
            for (int column = 0; column < COLUMNS; ++column)
                board[r][column] = board[r - 1][column];
        for (int column = 0; column < COLUMNS; ++column)
            board[0][column] = false;
        ++removed; // the same row is examined again
    }
    return removed;
}

void LumaretGame::ChooseNext() {
    // The remainder is taken before abs, so a negative draw works too: -7 gives 7, which picks
    // piece 4.
    next = kPieceOfDraw[std::abs(random() % 10)];
    nextRotation = random() & 3;
    for (auto& row : preview)
        for (bool& cell : row)
            cell = false;
    for (int i = 0; i < 4; ++i) {
        const Cell& c = Cells(next, nextRotation)[i];
        preview[PREVIEW / 2 + c.dy][PREVIEW / 2 + c.dx] = true;
    }
}

void LumaretGame::Tick() {
    if (!armed) return;
    if (--ticksLeft <= 0) DropStep();
}

void LumaretGame::DropStep() {
    // Disarmed first; only a piece that still falls in a running game arms the countdown again
    // below.
    armed = false;
    if (falling) {
        Put(false);
        if (y + 1 < ROWS && Fits(x, y + 1, piece, rotation)) ++y;
        else falling = false; // landed
        Put(true);
    }
    int sound = -1;
    if (!falling) {
        // Reached after a landing, and also when a speed key is pressed with nothing falling,
        // which is how a game begins.
        int n = RemoveFullRows();
        if (n > 0) {
            lines += n;
            linesSinceSpeedUp = uint16_t(linesSinceSpeedUp + n);
            // Two rows give p = 4 and so 32 points; more than four rows count as four, the end of
            // the table.
            int p = kPoints[n < 4 ? n : 4];
            score += 8 * p;
            weighted += p;
            // Each full 8 rows shorten the interval by one tick and the rest carries over: 7 rows
            // and then 2 more make 9, which takes off 1 and leaves 1.
            if (linesSinceSpeedUp > 7) {
                // A stopped game stays stopped: the interval never goes
                // below 0, where a countdown would never run out.
                interval -= linesSinceSpeedUp / 8;
                if (interval < 0) interval = 0;
                linesSinceSpeedUp %= 8;
            }
            sound = p;
        } else {
            sound = 0;
        }
        // Zero is excluded because it means stopped; raising it would start the game again.
        if (interval > 0 && interval < MIN_INTERVAL) interval = MIN_INTERVAL;
        if (interval != 0) {
            ++score;
            // Only without a prepared piece, as in a new game, are two chosen: one to play and one
            // for the preview.
            if (next == NO_PIECE) ChooseNext();
            piece = next;
            rotation = nextRotation;
            ChooseNext();
            x = START_COLUMN;
            y = START_ROW;
            if (Fits(x, y, piece, rotation)) {
                falling = true;
                Put(true);
            }
            // else the game stands: nothing falls until the board is cleared
        }
    }
    out->Draw();
    // Sound 2 is a plain step, 3 a landing that removed rows and 0 one that removed none.
    if (soundOn) out->Play(sound < 0 ? 2 : sound > 0 ? 3 : 0);
    if (!falling) {
        out->ShowCursor();
    } else if (interval != 0) {
        armed = true;
        ticksLeft = interval;
    }
}

void LumaretGame::SetSpeed(int digit) {
    interval = kSpeeds[digit];
    // Takes effect at once: a falling piece moves down a row, even for digit 0, after which it
    // stays put.
    DropStep();
}

void LumaretGame::ClearGame() {
    for (auto& row : board)
        for (bool& cell : row)
            cell = false;
    for (auto& row : preview)
        for (bool& cell : row)
            cell = false;
    score = lines = weighted = 0;
    linesSinceSpeedUp = 0;
    // Makes DropStep choose afresh. The interval is kept and nothing is armed, so the cleared
    // board waits for a key.
    next = NO_PIECE;
}

void LumaretGame::MoveTo(int nx, int ny) {
    if (nx < 0 || nx >= ROWS || ny < 0 || ny >= ROWS) {
        out->Beep();
        return;
    }
    if (!falling) {
        x = nx;
        y = ny;
        out->ShowCursor();
        return;
    }
    Put(false);
    bool moved = false;
    // In this mode a move down drops the piece as far as it goes, at 2 points a row: 5 free rows
    // give 10. It is still falling then, and the next DropStep lands it.
    if (moveMode && ny > y) {
        int g = 0;
        while (y + g + 1 < ROWS && Fits(x, y + g + 1, piece, rotation))
            ++g;
        if (g > 0) {
            y += g;
            score += 2 * g;
            moved = true;
        }
    } else if (Fits(nx, ny, piece, rotation)) {
        x = nx;
        y = ny;
        // Outside that mode a step costs a point, though the score does not go below 0.
        if (!moveMode && score > 0) --score;
        moved = true;
    }
    Put(true);
    if (!moved) out->Beep();
    out->Draw();
}

void LumaretGame::Rotate() {
    if (!falling) return;
    Put(false);
    int turned = (rotation + 1) & 3;
    bool fits = Fits(x, y, piece, turned);
    if (fits) {
        rotation = turned;
        if (moveMode && score > 0) --score;
    }
    // Puts back the turned piece or, if it did not fit, the unchanged one.
    Put(true);
    if (fits) out->Draw();
    else out->Beep();
}

void LumaretGame::Key(uint16_t key) {
    if (key >= '0' && key <= '9') {
        SetSpeed(key - '0');
        return;
    }
    if (key >= 'a' && key <= 'g') {
        if (falling) out->Beep();
        else piece = key - 'a';
        return;
    }
    switch (key) {
    case 'p': SetSpeed(0); break;
    case 10:
        // Nothing has tested the cursor's place yet, and Put would write there unchecked.
        if (!falling && piece != NO_PIECE && Fits(x, y, piece, rotation)) {
            falling = true;
            Put(true);
            out->Draw();
            // a running game carries it down like any other piece
            if (interval != 0 && !armed) {
                armed = true;
                ticksLeft = interval;
            }
        } else {
            out->Beep();
        }
        break;
    case 'G': moveMode = true; break;
    case 'T': moveMode = false; break;
    case 's':
        soundOn = !soundOn;
        MoveTo(x, y);
        break;
    case 'z':
        if (falling) {
            out->Beep();
            break;
        }
        ClearGame();
        out->Draw();
        out->ShowCursor();
        break;
    case KEY_F1:
        // The piece's cells stay on the board as filled. A countdown already armed runs on, and
        // its DropStep then brings in the next piece.
        falling = false;
        out->ShowCursor();
        break;
    case KEY_LEFT: MoveTo(x - 1, y); break;
    case KEY_RIGHT: MoveTo(x + 1, y); break;
    case KEY_DOWN: MoveTo(x, y + 1); break;
    case KEY_UP:
        if (moveMode) Rotate();
        else MoveTo(x, y - 1);
        break;
    case '.':
    case KEY_F6: Rotate(); break;
    default: out->Beep(); break;
    }
}
