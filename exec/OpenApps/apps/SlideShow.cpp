/*
 * Keeps a list of slides, each drawn once into a hidden pop-up window, and brings the windows up
 * one after another. Slide index i belongs to window id i + 1, a rule that Add, Show and RemoveAll
 * share. Tick counts down to the next slide and Key chooses slides, files, speed and placement.
 * Both call Show, which places the window and remembers its position for the next one.
 */
#include "OpenApps/apps/SlideShow.h"

#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The keys that choose slides 1 to 20.
const char kSlideKeys[] = "1234567890!@#$%^&*()";

// The built-in slides: what the terminal's display does.
const struct {
    const char* title;
    // At most five lines of text, since CreateBuiltIns stops at the null pointer that must end
    // each list.
    const char* lines[6];
} kBuiltIn[SlideShow::BUILT_IN] = {
    {"Welcome", {"This is the screen demonstration.", "Slides pop up one after another.", "", "Press a digit to choose one.", nullptr}},
    {"Screens", {"Every program writes to a screen", "of its own, up to 132 x 60 cells.", nullptr}},
    {"Windows", {"A screen holds windows, each", "with a border and a title,", "stacked over each other.", nullptr}},
    {"Views", {"The display shows views of", "screens, one at a time or split.", nullptr}},
    {"Fonts", {"Many cell sizes, from small", "to large, chosen per view.", nullptr}},
    {"Scripts", {"Latin, Greek, Cyrillic, Hebrew,", "Arabic, Thai, Chinese and Korean.", nullptr}},
    {"Character sets", {"Hosts send 7-bit, 8-bit,", "double-byte sets and UTF-8.", nullptr}},
    {"Keys", {"f  faster", "s  slower", "p  pause or go on", "r  random places", nullptr}},
    {"Files", {"Ctrl-A to Ctrl-Z read the slides", "of ShowDemoA.txt to ShowDemoZ.txt.", nullptr}},
    {"Pop-ups", {"The calculator and the character", "picker pop up over any program.", nullptr}},
    {"Soft keys", {"The status region shows labels", "that can be tapped.", nullptr}},
    {"Touch", {"A tap on a cell reaches the", "program as a key.", nullptr}},
    {"Panning", {"A screen larger than the display", "is panned in view mode.", nullptr}},
    {"Sessions", {"Terminal sessions run side by", "side, each on its own screen.", nullptr}},
    {"Scanning", {"Scanned data arrives in the", "screen in front.", nullptr}},
    {"Sounds", {"A bell, a scan accepted, and", "the game's steps.", nullptr}},
    {"Settings", {"Everything is configured in", "the parameter editor.", nullptr}},
    {"The end", {"That is all.", "The show starts again.", nullptr}},
};

} // namespace

SlideShow::SlideShow(std::string where, std::function<int()> randomSource)
    : folder(std::move(where)), random(std::move(randomSource)) {}

void SlideShow::SetUsableSize(int columns, int rows) {
    usableColumns = std::clamp(columns, 1, int(SCREEN_COLUMNS));
    usableRows = std::clamp(rows, 1, int(SCREEN_ROWS));
}

void SlideShow::Add(const Slide& slide) {
    uint32_t id = uint32_t(slides.size()) + 1;
    // A slide whose window cannot be made is left out of the list, which keeps list positions and
    // window ids in step.
    if (createpopup(slide.Width(), slide.Height(), id, slide.title.c_str()) != id) return;
    slides.push_back(slide);
    win_Select(id);
    settextbits1(0);
    for (size_t r = 0; r < slide.lines.size(); ++r)
        putxystr(1, int(r) + 1, slide.lines[r].c_str());
    hidewindow(id); // the top visible window becomes active again
}

void SlideShow::CreateBuiltIns() {
    for (int i = 0; i < BUILT_IN; ++i) {
        Slide slide;
        slide.title = kBuiltIn[i].title;
        for (const char* const* line = kBuiltIn[i].lines; *line != nullptr; ++line)
            slide.lines.push_back(*line);
        Add(slide);
        if (Count() != i + 1) continue;
        // The windows are stacked in steps of one cell, index 0 at (1, 1), index 1 at (2, 2); the
        // automatic show goes on from the last position.
        lastColumn = lastRow = i + 1;
        showwindowat(uint32_t(i) + 1, i + 1, i + 1);
        current = i;
    }
}

void SlideShow::RemoveAll() {
    for (int i = Count(); i >= 1; --i) {
        hidewindow(uint32_t(i));
        destroywindow(uint32_t(i));
    }
    slides.clear();
}

void SlideShow::ReadFile(char letter) {
    std::string path = folder.empty() ? "" : folder + "/";
    path += "ShowDemo";
    path += letter;
    path += ".txt";
    std::vector<Slide> read;
    // The file is read before the old slides go, so a missing or empty one leaves the running show
    // as it is.
    if (!slide_ReadFile(path, &read) || read.empty()) return;
    inhibitrefresh();
    RemoveAll();
    for (const Slide& slide : read)
        Add(slide);
    current = 0;
    allowrefresh();
}

void SlideShow::Show(int i, bool byKey) {
    if (i < 0 || i >= Count()) return;
    const Slide& slide = slides[size_t(i)];
    int w = slide.Width(), h = slide.Height();
    int column, row;
    if (byKey) {
        column = cursorcolumn();
        row = cursorrow();
        if (column + w - 1 >= SCREEN_COLUMNS) column = 1;
        if (row + h - 1 >= SCREEN_ROWS) row = 1;
    } else if (randomPlacement) {
        // The remainder of a negative random number is negative, hence abs. With 80 usable columns
        // and a width of 30 the result is 1 to 50; the test before it avoids a division by zero
        // when the window just fills the area.
        column = w < usableColumns ? 1 + std::abs(random() % (usableColumns - w)) : 1;
        row = h < usableRows ? 1 + std::abs(random() % (usableRows - h)) : 1;
    } else {
        column = lastColumn + 1;
        row = lastRow + 1;
        // With 80 usable columns, a window 34 wide may start at column 47, as 47 + 34 - 1 is 80;
        // from 48 it goes back to 1. Column and row wrap separately.
        if (column + w - 1 > usableColumns) column = 1;
        if (row + h - 1 > usableRows) row = 1;
    }
    inhibitrefresh();
    lastColumn = column;
    lastRow = row;
    current = i;
    showwindowat(uint32_t(i) + 1, column, row);
    movecursor(w - 2, h - 2);
    allowrefresh();
}

void SlideShow::Tick() {
    if (!autoAdvance || Count() == 0) return;
    // An interval of 3 shows a slide on each third tick. The keys f and s leave the running
    // countdown alone, so a new interval counts from the next slide.
    if (--countdown > 0) return;
    Show((current + 1) % Count(), false);
    countdown = interval;
}

bool SlideShow::Key(uint16_t key) {
    // Zero is kept out because strchr would find the string's end and return it as a match. The
    // key 1 gives index 0, the key 0 gives 9 and ! gives 10.
    const char* chosen = key != 0 && key < 0x80 ? std::strchr(kSlideKeys, int(key)) : nullptr;
    if (chosen != nullptr) {
        int n = int(chosen - kSlideKeys); // slide index
        if (n >= Count()) return false;
        Show(n, true);
        autoAdvance = false;
        randomPlacement = false;
        return true;
    }
    if (key >= 1 && key <= 26) {
        ReadFile(char('A' + key - 1));
        autoAdvance = true;
        return true;
    }
    switch (key) {
    case 'f':
        if (interval > INTERVAL_MIN) interval -= INTERVAL_STEP;
        autoAdvance = true;
        return true;
    case 's':
        if (interval < INTERVAL_MAX) interval += INTERVAL_STEP;
        autoAdvance = true;
        return true;
    case 'p': autoAdvance = !autoAdvance; return true;
    case 'r':
        // After a pause the next slide is a full interval away; the key p instead goes on with
        // what was left of the countdown.
        if (!autoAdvance) countdown = interval;
        autoAdvance = true;
        randomPlacement = !randomPlacement;
        return true;
    default: return false;
    }
}
