// Reading what a screen shows: the text and attributes of a row of its
// base window, and waiting until a row shows what a test expects.
#pragma once

#include "../osl/test_support.h"

#include "win/ScreenRecord.h"
#include "win/scrRegistry.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace statustest {

// Row r (1-based) of the screen's base window: each cell as a character
// (an empty cell as a blank).
inline std::string RowText(ScreenRecord* screen, int r) {
    ScreenLock hold(screen);
    WindowRecord* base = screen->visibleBottom;
    std::string text;
    if (base == nullptr || r < 1 || r > base->innerRows) return text;
    const TextLine& line = base->lines[r - 1];
    for (uint32_t i = 0; i < line.length; ++i) {
        const char16_t c = line.text[i];
        text += c == 0 ? ' ' : c < 0x80 ? char(c) : '?';
    }
    return text;
}

// The attributes of row r, one character per cell: 'x' for the
// given attribute and '.' for 0 ('?' for any other).
inline std::string RowAttributes(ScreenRecord* screen, int r, uint8_t marked) {
    ScreenLock hold(screen);
    WindowRecord* base = screen->visibleBottom;
    std::string text;
    if (base == nullptr || r < 1 || r > base->innerRows) return text;
    const TextLine& line = base->lines[r - 1];
    for (uint32_t i = 0; i < line.length; ++i) {
        const uint8_t a = line.attributes[i];
        text += a == marked ? 'x' : a == 0 ? '.' : '?';
    }
    return text;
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

} // namespace statustest
