// What the tests see of the console application's screen "Cnsl": its
// rows and cursor read under the screen's lock, its dump, and keys put into
// its input queue as the presentation manager puts them.
#pragma once

#include "LogCapture.h"

#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Lets a test follow a screen that another task draws, by polling instead of fixed sleeps. The
// condition is tried every 5 ms and once more after the deadline, so a late success still counts.
// The row waits take a fresh copy of the rows on each pass. Reading finds the screen by name and
// locks it each time, while typing goes through the screen pointer, which the fixture must set
// first.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class ConsoleView {
public:
    // The rows of the screen's window, as text (cells beyond ASCII as '?').
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        ScreenRecord* s = nullptr;
        // A failed lookup returns without unlocking, and the empty result lets a wait keep polling
        // until the screen exists.
        if (scrreg_FindLocked("Cnsl", &s) != OSL_OK) return rows;
        WindowRecord* w = s->active;
        for (int r = 0; w != nullptr && r < w->innerRows; ++r) {
            std::string text;
            // Text stops at the used cells, not the window's width, so an exact match such as "
            // >ac" needs no padding.
            for (uint32_t i = 0; i < w->lines[r].used; ++i) {
                const char16_t c = w->lines[r].text[i];
                text += c == 0 ? ' ' : c < 0x7F ? char(c) : '?';
            }
            rows.push_back(text);
        }
        scr_Unlock(s);
        return rows;
    }
    // The match runs on copied rows, after the screen's lock is released.
    bool HasRow(const std::function<bool(const std::string&)>& match) {
        for (const std::string& row : Rows())
            if (match(row)) return true;
        return false;
    }
    // Counts whole rows equal to the text, and only those now in the window.
    int Count(const std::string& text) {
        int n = 0;
        for (const std::string& row : Rows())
            n += row == text;
        return n;
    }
    bool WaitForRow(const std::string& text) {
        return WaitUntil([&] { return HasRow([&](const std::string& r) { return r == text; }); });
    }
    bool WaitForRowWith(const std::string& piece) {
        return WaitUntil([&] {
            return HasRow([&](const std::string& r) { return r.find(piece) != std::string::npos; });
        });
    }
    int CursorColumn() {
        ScreenRecord* s = nullptr;
        if (scrreg_FindLocked("Cnsl", &s) != OSL_OK) return 0;
        // Counted from 1, so 0 can mean no screen or no active window. With " >" and 13 letters
        // typed, 12 moves left from column 16 give 4.
        const int column = s->active ? s->active->cursorColumn + 1 : 0;
        scr_Unlock(s);
        return column;
    }
    void Keys(const std::vector<uint16_t>& keys) {
        ASSERT_EQ(scr_putkeys(keys.data(), int(keys.size()), screen), 1);
    }
    void Type(const std::string& text) {
        Keys(std::vector<uint16_t>(text.begin(), text.end()));
    }
    std::string Dump() {
        // The capture must exist before the dump is written.
        LogCapture log;
        ScreenRecord* s = nullptr;
        if (scrreg_FindLocked("Cnsl", &s) != OSL_OK) return "";
        scr_Dump(s);
        scr_Unlock(s);
        return log.Text();
    }


    ScreenRecord* screen = nullptr; // while the application runs
};
