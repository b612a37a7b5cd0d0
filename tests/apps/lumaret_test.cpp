// The falling-blocks game's rules, driven by keys and counted ticks.
#include "OpenApps/apps/LumaretGame.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

class Recorder : public LumaretGame::Output {
public:
    void Draw() override { ++draws; }
    void ShowCursor() override { ++cursors; }
    void Beep() override { ++beeps; }
    void Play(int sound) override { sounds.push_back(sound); }
    int draws = 0, cursors = 0, beeps = 0;
    std::vector<int> sounds;
};

class Lumaret : public ::testing::Test {
protected:
    // Every draw is taken from `draws` in turn, then 0 (piece 0, rotation 0).
    std::deque<int> draws;
    Recorder out;
    LumaretGame game{&out, [this] {
                         if (draws.empty()) return 0;
                         int v = draws.front();
                         draws.pop_front();
                         return v;
                     }};

    void FillRows(int from, int to, int gapColumn = -1) {
        for (int row = from; row <= to; ++row)
            for (int column = 0; column < LumaretGame::COLUMNS; ++column)
                game.SetCell(column, row, column != gapColumn);
    }
    int Filled() const {
        int n = 0;
        for (int row = 0; row < LumaretGame::ROWS; ++row)
            for (int column = 0; column < LumaretGame::COLUMNS; ++column)
                n += game.Filled(column, row);
        return n;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            game.Tick();
    }
};

TEST_F(Lumaret, NothingHappensBeforeASpeedKeyAndFiveStartsTheGame) {
    Ticks(500);
    EXPECT_FALSE(game.Falling());
    EXPECT_EQ(0, Filled());
    EXPECT_EQ(0, out.draws);

    draws = {2, 0, 5, 1}; // piece 1 falls first, piece 3 comes next
    game.Key('5');
    EXPECT_EQ(20, game.Interval());
    EXPECT_TRUE(game.Falling());
    EXPECT_EQ(1, game.Piece());
    EXPECT_EQ(3, game.NextPiece());
    EXPECT_EQ(6, game.CursorColumn());
    EXPECT_EQ(2, game.CursorRow());
    EXPECT_EQ(1, game.Score());
    EXPECT_EQ(4, Filled());
    EXPECT_TRUE(game.Armed());
    EXPECT_EQ(std::vector<int>{0}, out.sounds);

    Ticks(19);
    EXPECT_EQ(2, game.CursorRow());
    Ticks(1);
    EXPECT_EQ(3, game.CursorRow());
    EXPECT_EQ(4, Filled());
}

TEST_F(Lumaret, ThePieceLandsAndTheNextOneComes) {
    game.Key('9'); // interval 6; the flat piece 0 at (6, 2)
    Ticks(6 * 13); // rows 3 to 15
    EXPECT_EQ(15, game.CursorRow());
    Ticks(6);      // it cannot go lower: landed, the next one starts
    EXPECT_TRUE(game.Falling());
    EXPECT_EQ(2, game.CursorRow());
    EXPECT_EQ(8, Filled());
    for (int column = 5; column <= 8; ++column)
        EXPECT_TRUE(game.Filled(column, 15));
    EXPECT_EQ(2, game.Score());
}

TEST_F(Lumaret, RemovedRowsScoreAndTheRowsAboveMoveDown) {
    const struct {
        int rows;
        int points;
    } cases[] = {{1, 8}, {2, 32}, {3, 64}, {4, 128}};
    for (const auto& c : cases) {
        Recorder rec;
        LumaretGame g(&rec, [] { return 0; });
        for (int row = 16 - c.rows; row < 16; ++row)
            for (int column = 0; column < LumaretGame::COLUMNS; ++column)
                g.SetCell(column, row, true);
        g.SetCell(3, 15 - c.rows, true); // a cell above the full rows
        g.SetCell(4, 14 - c.rows, true);
        g.Key('p'); // a drop step of a stopped game
        EXPECT_EQ(c.points, g.Score()) << c.rows;
        EXPECT_EQ(c.rows, g.Lines());
        EXPECT_TRUE(g.Filled(3, 15));
        EXPECT_TRUE(g.Filled(4, 14));
        EXPECT_FALSE(g.Filled(3, 15 - c.rows));
        EXPECT_EQ(std::vector<int>{3}, rec.sounds);
    }
}

TEST_F(Lumaret, EightRowsSpeedTheGameUpButNeverBelowSixTicks) {
    FillRows(12, 15);
    game.Key('5');
    EXPECT_EQ(20, game.Interval());
    game.Key(KEY_F1); // the new piece stops where it is
    FillRows(12, 15);
    game.Key('5');
    EXPECT_EQ(8, game.Lines());
    EXPECT_EQ(19, game.Interval());

    LumaretGame fast(&out, [] { return 0; });
    for (int row = 8; row < 16; ++row)
        for (int column = 0; column < LumaretGame::COLUMNS; ++column)
            fast.SetCell(column, row, true);
    fast.Key('9');
    EXPECT_EQ(6, fast.Interval());
    EXPECT_TRUE(fast.Falling());
}

TEST_F(Lumaret, SpeedUpOfAStoppedGameLeavesItStopped) {
    FillRows(8, 15);
    game.Key('0');
    EXPECT_EQ(8, game.Lines());
    EXPECT_EQ(0, game.Interval());
    EXPECT_FALSE(game.Falling());
    EXPECT_FALSE(game.Armed());
    Ticks(100);
    EXPECT_EQ(0, Filled());
}

TEST_F(Lumaret, APieceThatDoesNotFitEndsTheGameAndZClearsIt) {
    game.SetCell(6, 2, true);
    game.Key('5');
    EXPECT_FALSE(game.Falling());
    EXPECT_FALSE(game.Armed());
    Ticks(100);
    EXPECT_EQ(1, Filled());

    game.Key('z');
    EXPECT_EQ(0, Filled());
    EXPECT_EQ(0, game.Score());
    EXPECT_EQ(LumaretGame::NO_PIECE, game.NextPiece());
    game.Key('5');
    EXPECT_TRUE(game.Falling());
}

TEST_F(Lumaret, PointsForMovesRotationsAndDrops) {
    game.Key('9');
    ASSERT_EQ(1, game.Score());
    // Move mode (G): sideways is free, a rotation costs a point.
    game.Key(KEY_LEFT);
    EXPECT_EQ(5, game.CursorColumn());
    EXPECT_EQ(1, game.Score());
    game.Key(KEY_UP);
    EXPECT_EQ(1, game.Rotation());
    EXPECT_EQ(0, game.Score());
    game.Key('.');     // never below 0
    EXPECT_EQ(2, game.Rotation());
    EXPECT_EQ(0, game.Score());

    // The other mode (T): a move costs a point, Up moves, a rotation is free.
    game.Key('T');
    game.Key(KEY_DOWN); // down one row: 0 stays 0
    EXPECT_EQ(3, game.CursorRow());
    game.Key(KEY_F6);
    EXPECT_EQ(3, game.Rotation());
    EXPECT_EQ(0, game.Score());

    // Down in move mode drops as far as it goes: 2 points a row.
    game.Key('G');
    game.Key(KEY_DOWN); // rotation 3 reaches two rows below the pivot
    EXPECT_EQ(13, game.CursorRow());
    EXPECT_EQ(2 * 10, game.Score());
    int beeps = out.beeps;
    game.Key(KEY_DOWN); // cannot move: beep, nothing changes
    EXPECT_EQ(beeps + 1, out.beeps);
    EXPECT_EQ(20, game.Score());

    game.Key('T');
    game.Key(KEY_LEFT);
    EXPECT_EQ(19, game.Score());
}

TEST_F(Lumaret, BlockedMovesAndRotationsBeepAndLeaveThePiece) {
    game.Key('9'); // piece 0 flat, cells at columns 5-8
    for (int i = 0; i < 5; ++i)
        game.Key(KEY_LEFT);
    EXPECT_EQ(1, game.CursorColumn());
    EXPECT_EQ(0, out.beeps);
    game.Key(KEY_LEFT);
    EXPECT_EQ(1, game.CursorColumn());
    EXPECT_EQ(1, out.beeps);

    // Upright needs rows 0 to 3 at the pivot's column; row 0 blocked.
    game.SetCell(1, 0, true);
    game.Key(KEY_UP);
    EXPECT_EQ(0, game.Rotation());
    EXPECT_EQ(2, out.beeps);
    EXPECT_EQ(5, Filled());

    game.Key('c'); // a piece may not be chosen while one falls
    EXPECT_EQ(3, out.beeps);
    game.Key('q');
    EXPECT_EQ(4, out.beeps);
}

TEST_F(Lumaret, PlacingAPieceByHandInAStoppedGame) {
    game.Key(10); // no piece chosen yet
    EXPECT_EQ(1, out.beeps);
    game.Key('d');
    game.Key(KEY_RIGHT);
    game.Key(KEY_RIGHT);
    game.Key('T');
    game.Key(KEY_DOWN);
    EXPECT_EQ(2, game.CursorColumn());
    EXPECT_EQ(1, game.CursorRow());
    game.Key(10);
    EXPECT_TRUE(game.Falling());
    EXPECT_TRUE(game.Filled(2, 0));
    EXPECT_TRUE(game.Filled(3, 1));
    EXPECT_FALSE(game.Armed()); // stopped: it falls only by steps
    game.Key('0');
    EXPECT_EQ(2, game.CursorRow());
    EXPECT_TRUE(game.Filled(2, 2));
    EXPECT_FALSE(game.Filled(2, 0));
}

TEST_F(Lumaret, APieceStartedByHandInARunningGameFallsWithTheTimer) {
    game.SetCell(6, 2, true); // the game stands at speed 9: nothing falls
    game.Key('9');
    ASSERT_FALSE(game.Falling());
    game.Key('T');
    game.Key(KEY_DOWN);
    game.Key(KEY_DOWN);
    game.Key(KEY_DOWN); // the cursor from (6, 2) to (6, 5)
    game.Key(10);
    ASSERT_TRUE(game.Falling());
    EXPECT_TRUE(game.Armed());
    Ticks(6);
    EXPECT_EQ(6, game.CursorRow());
}

TEST_F(Lumaret, DrawsPickPiecesByTheTable) {
    const int expected[10] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 6};
    for (int r = 0; r < 10; ++r) {
        Recorder rec;
        int calls = 0;
        LumaretGame g(&rec, [&] { return calls++ == 0 ? -r - 10 : 0; });
        g.Key('1');
        EXPECT_EQ(expected[r], g.Piece()) << r; // |rand()| mod 10, also for a negative draw
    }
}

} // namespace
