/*
 * Runs a slide show on its own screen and task. The constructor makes the timer; Main makes the
 * screen and a SlideShow on its stack, starts the timer and dispatches its messages. Each timeout
 * first hands over the waiting keys and then moves the show on by one tick. The show pointer is
 * set only while that SlideShow lives.
 */
#include "OpenApps/apps/ShowDemo.h"

#include "text/colour.h"
#include "text/font.h"
#include "win/display.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <cstdlib>
#include <new>

namespace {

// The cells of standard font 0 that fit the display above the status
// region.
void UsableSize(int* columns, int* rows) {
    *columns = SlideShow::SCREEN_COLUMNS;
    *rows = SlideShow::SCREEN_ROWS;
    const FontRecord* font = nullptr;
    const FontRecord* status = nullptr;
    const DisplayRecord* display = display_Record();
    if (display == nullptr || display->displayWidth == 0) return;
    if (font_GetStandard(0, &font) > OSL_NOT_FOUND || font == nullptr || font->CellWidth() == 0 ||
        font->CellHeight() == 0)
        return;
    // Without a status font its height counts as 0. With a display height of 480, a status height
    // of 16 and cells 20 high, (480 - 32 - 4) / 20 gives 22 rows.
    int statusHeight = 0;
    if (font_GetStandard(softkey_FontCode(), &status) <= OSL_NOT_FOUND && status != nullptr)
        statusHeight = status->CellHeight();
    *columns = display->displayWidth / font->CellWidth();
    *rows = (display->displayHeight - 2 * statusHeight - 4) / font->CellHeight();
}

} // namespace

ShowDemo::ShowDemo(oslStatus* status, const char* name)
    : AppThread("ShowDemo"), oslReceiver(status), title(name ? name : "") {
    oslStatus st = OSL_OK;
    timer = new (std::nothrow) oslTimer(&st, this, oslTimer::PERIODIC, 100);
    if (timer == nullptr) st = OSL_NO_MEMORY;
    // An error already in status is kept.
    if (st != OSL_OK && status != nullptr && *status == OSL_OK) *status = st;
}

ShowDemo::~ShowDemo() {
    if (control != nullptr && control->IsRunning()) End();
    delete timer;
}

oslStatus ShowDemo::Start() {
    // Main uses the timer without a test, so the thread must not start without one.
    if (timer == nullptr) return OSL_NO_MEMORY;
    return AppThread::Start();
}

int ShowDemo::Main() {
    if (makescreen(SlideShow::SCREEN_COLUMNS, SlideShow::SCREEN_ROWS, "Show", "") != 0) {
        scr_ViewNoScreen("Show", "", title.c_str());
        SetReady(nullptr);
        return 1;
    }
    SlideShow slides("", [] { return std::rand(); });
    int columns, rows;
    UsableSize(&columns, &rows);
    slides.SetUsableSize(columns, rows);
    slides.CreateBuiltIns();
    show = &slides;
    scr_ViewAdd(title.c_str(), 0, nullptr);
    selectcharset(8);
    bool ticking = timer->StartTimer() == OSL_OK;
    SetReady(getscreen());
    while (!stop && ticking)
        WaitAndDispatch();
    if (ticking) timer->StopTimer();
    show = nullptr;
    ClearReady();
    scr_ViewRemove();
    scr_Destroy();
    return 0;
}

oslStatus ShowDemo::Handle(oslTimer::TimeoutMsg* m) {
    delete m;
    if (show == nullptr || stop) return OSL_OK;
    // All waiting keys go first, so a chosen slide or a pause takes effect before this tick can
    // advance the show.
    while (inputpending()) {
        int key = getinput();
        if (key < 0) break;
        if (!show->Key(uint16_t(key))) beep();
    }
    show->Tick();
    return OSL_OK;
}
