// Reading what a screen shows: the text and attributes of a row of its
// base window, and waiting until a row shows what a test expects; a status
// screen for the indicator slots.
#pragma once

#include "../osl/test_support.h"

#include "view/Indicator.h"
#include "win/ScreenRecord.h"
#include "win/screen.h"
#include "win/scrRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace statustest {

// Row r (1-based) of the screen's base window, one character per cell:
// what cell(character, attribute) makes of it.
template <class Cell> std::string RowOf(ScreenRecord* screen, int r, Cell cell) {
    ScreenLock hold(screen);
    WindowRecord* base = screen->visibleBottom;
    std::string text;
    if (base == nullptr || r < 1 || r > base->innerRows) return text;
    const TextLine& line = base->lines[r - 1];
    for (uint32_t i = 0; i < line.length; ++i)
        text += cell(line.text[i], line.attributes[i]);
    return text;
}

// The stamp of row r (1-based) of the screen's base window: it changes
// whenever anything writes to the row.
inline uint32_t RowStamp(ScreenRecord* screen, int r) {
    ScreenLock hold(screen);
    WindowRecord* base = screen->visibleBottom;
    if (base == nullptr || r < 1 || r > base->innerRows) return 0;
    return base->lines[r - 1].stamp;
}

// Its characters (an empty cell as a blank).
inline std::string RowText(ScreenRecord* screen, int r) {
    return RowOf(screen, r, [](char16_t c, uint8_t) { return c == 0 ? ' ' : c < 0x80 ? char(c) : '?'; });
}

// Its attributes: 'x' for the given attribute, '.' for 0, '?' for any
// other.
inline std::string RowAttributes(ScreenRecord* screen, int r, uint8_t marked) {
    return RowOf(screen, r, [marked](char16_t, uint8_t a) { return a == marked ? 'x' : a == 0 ? '.' : '?'; });
}

// Polls until the check holds (true) or the deadline passes (false).
inline bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + osltest::kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A screen by id, kept alive by its task while the test uses it.
inline ScreenRecord* FindScreen(const char* id) {
    ScreenRecord* screen = nullptr;
    return scrreg_Find(id, &screen) == OSL_OK ? screen : nullptr;
}

// A status screen "INDC" of the test's own thread (UCS-2) for the
// indicator slots, whose area is rows x 40 cells.
class StatusScreen : public ::testing::Test {
protected:
    explicit StatusScreen(int rows) : rows(rows) {}
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        ASSERT_EQ(makescreen(40, rows, "INDC", ""), 0);
        ASSERT_EQ(selectcharset(10), 0);
        screen = getscreen();
        ind_testing::SetGeometry(rows, 40);
        ASSERT_EQ(ind_Init(), 0);
        ind_SetWindow(screen);
    }
    void TearDown() override {
        Indicator::HideAll();
        ind_SetWindow(nullptr);
        ind_Init();
        ind_testing::SetGeometry(0, 0);
        scr_Destroy();
        releasetaskvars();
    }

    const int rows;
    ScreenRecord* screen = nullptr;
};

} // namespace statustest
