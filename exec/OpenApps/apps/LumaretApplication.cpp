/*
 * Puts the falling-blocks game on a screen and drives it from a periodic timer. Main creates the
 * board and the game on its own stack, links them to each other and dispatches messages until the
 * stop flag is set. A timeout message reaches Handle, which passes on at most one waiting key and
 * then one tick; the game calls back into Board to draw, move the cursor and make sounds.
 */
#include "OpenApps/apps/LumaretApplication.h"

#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr char16_t kBar = u'\u2502';
constexpr char16_t kBlock = u'\u2588';
constexpr int kBoardColumn = 8; // screen column of board column 0
constexpr uint32_t kTextBits2 = 191;

void PutNumber(int column, int row, int value) {
    char text[16];
    // The fixed width lets a shorter number cover a longer one: 99 after 100 is written as "
    // 99".
    std::snprintf(text, sizeof text, "%5d", value);
    putxystr(column, row, text);
}

} // namespace

void LumaretApplication::Board::SetUp() {
    settextbits2(kTextBits2);
    for (int row = 1; row <= ROWS; ++row) {
        movecursor(7, row);
        scr_putwch(nullptr, kBar);
        movecursor(20, row);
        scr_putwch(nullptr, kBar);
    }
    putxystr(2, 1, "Next");
    putxystr(1, 9, "Score");
    putxystr(1, 12, "Lines");
    movecursor(kBoardColumn, 1);
}

void LumaretApplication::Board::Draw() {
    // Refresh is held back while the cells are rewritten, blanks included, so no clearing is
    // needed; it must be allowed again at the end.
    inhibitrefresh();
    for (int row = 0; row < LumaretGame::ROWS; ++row) {
        movecursor(kBoardColumn, row + 1);
        for (int column = 0; column < LumaretGame::COLUMNS; ++column)
            scr_putwch(nullptr, game->Filled(column, row) ? kBlock : u' ');
    }
    for (int row = 0; row < LumaretGame::PREVIEW; ++row) {
        movecursor(1, row + 2);
        for (int column = 0; column < LumaretGame::PREVIEW; ++column)
            scr_putwch(nullptr, game->PreviewFilled(column, row) ? kBlock : u' ');
    }
    PutNumber(1, 10, game->Score());
    PutNumber(1, 13, game->Lines());
    movecursor(1, 1);
    allowrefresh();
}

void LumaretApplication::Board::ShowCursor() {
    // The game counts from 0 and the screen from 1: board cell (0, 0) is screen column 8, row 1.
    movecursor(game->CursorColumn() + kBoardColumn, game->CursorRow() + 1);
}

void LumaretApplication::Board::Beep() {
    beep();
}

void LumaretApplication::Board::Play(int sound) {
    win_PlaySound(sound);
}

LumaretApplication::LumaretApplication(oslStatus* status, const char* name)
    : AppThread("Lumaret"), oslReceiver(status), title(name ? name : "") {
    oslStatus st = OSL_OK;
    timer = new (std::nothrow) oslTimer(&st, this, oslTimer::PERIODIC, TICK_MS);
    if (timer == nullptr) st = OSL_NO_MEMORY;
    // An earlier failure from the receiver part is kept rather than overwritten.
    if (st != OSL_OK && status != nullptr && *status == OSL_OK) *status = st;
}

LumaretApplication::~LumaretApplication() {
    // The thread uses the timer, so it has to end before the timer is deleted.
    if (control != nullptr && control->IsRunning()) End();
    delete timer;
}

oslStatus LumaretApplication::Start() {
    if (timer == nullptr) return OSL_NO_MEMORY;
    return AppThread::Start();
}

int LumaretApplication::Main() {
    if (makescreen(COLUMNS, ROWS, "Lumr", "") != 0) {
        scr_ViewNoScreen("Lumr", "", title.c_str());
        SetReady(nullptr);
        return 1;
    }
    scr_ViewAdd(title.c_str(), 0, nullptr);
    Board board;
    LumaretGame play(&board, [] { return std::rand(); });
    board.game = &play;
    board.SetUp();
    game = &play;
    // Started only once game is set, so that the first tick finds it. If the timer fails, the loop
    // is skipped and the screen is taken down again.
    bool ticking = timer->StartTimer() == OSL_OK;
    SetReady(getscreen());
    while (!stop && ticking)
        WaitAndDispatch();
    if (ticking) timer->StopTimer();
    // The game is a local of this method, so the pointer must not outlive it.
    game = nullptr;
    ClearReady();
    scr_ViewRemove();
    scr_Destroy();
    return 0;
}

oslStatus LumaretApplication::Handle(oslTimer::TimeoutMsg* m) {
    // The handler owns the message and frees it before the early return can be taken.
    delete m;
    if (game == nullptr || stop) return OSL_OK;
    // Asked first so that getinput does not wait for a key and hold up the ticks.
    if (inputpending()) {
        int key = getinput();
        if (key >= 0) game->Key(uint16_t(key));
    }
    game->Tick();
    return OSL_OK;
}
