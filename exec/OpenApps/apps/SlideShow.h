// The screen demonstration's slide show on the calling task's screen: its
// slides are bordered windows (id = index + 1) that pop up one after
// another, timed by the ticks of a 100 ms timer or chosen by key.
#pragma once

#include "OpenApps/apps/SlideFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SlideShow {
public:
    enum { SCREEN_COLUMNS = 80, SCREEN_ROWS = 40, BUILT_IN = 18 };
    enum { INTERVAL_START = 50, INTERVAL_MIN = 5, INTERVAL_MAX = 100, INTERVAL_STEP = 5 };

    // folder: where "ShowDemoX.txt" is looked for (empty: the working
    // directory). random: like rand().
    SlideShow(std::string folder, std::function<int()> random);

    // The usable part of the screen in cells (at most 80 x 40).
    void SetUsableSize(int columns, int rows);
    // Makes the built-in slides, each shown at (index + 1, index + 1).
    void CreateBuiltIns();
    // One timer tick: with auto-advance on, counts down and shows the next
    // slide when the countdown runs out.
    void Tick();
    // One key; false when it was not one of the show's (the caller beeps).
    bool Key(uint16_t key);
    // Reads "ShowDemoX.txt" for the letter: its complete slides replace
    // every slide; a file without one, or none, changes nothing.
    void ReadFile(char letter);
    // Shows slide i, at the cursor when chosen by key.
    void Show(int i, bool byKey);

    int Count() const { return int(slides.size()); }
    int Current() const { return current; }
    int Interval() const { return interval; }
    int Countdown() const { return countdown; }
    bool AutoAdvance() const { return autoAdvance; }
    bool RandomPlacement() const { return randomPlacement; }
    const Slide& At(int i) const { return slides[size_t(i)]; }

private:
    void Add(const Slide& slide);
    void RemoveAll();

    std::string folder;
    std::function<int()> random;
    std::vector<Slide> slides;
    int current = 0;
    int interval = INTERVAL_START;
    int countdown = INTERVAL_START;
    bool autoAdvance = true;
    bool randomPlacement = false;
    int lastColumn = 0;
    int lastRow = 0;
    int usableColumns = SCREEN_COLUMNS;
    int usableRows = SCREEN_ROWS;
};
