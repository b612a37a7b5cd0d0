// Helpers of the window-library tests: lines from text, the log, screens
// made on tasks of their own, and a fixture that gives the test's thread a
// screen in UCS-2.
#pragma once

#include "LogCapture.h"

#include "osl/oslLog.h"
#include "win/ScreenRecord.h"
#include "win/lineStore.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

constexpr char16_t kWide = 0x4E00; // a CJK ideograph: two cells
constexpr char16_t kWide2 = 0x4E01;
constexpr char16_t F = 0xFEFF; // the filler

// The used cells of a line as text.
inline std::u16string Text(const TextLine* line) {
    return std::u16string(line->text, line->used);
}

// Writes text into a line from column 0 (the filler is written as given)
// and trims it.
inline void Fill(TextLine* line, const std::u16string& text, uint8_t attribute = 0) {
    line_SetUsedLength(line, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        line->text[i] = text[i];
        line->attributes[i] = text[i] ? attribute : 0;
    }
    line->used = uint32_t(text.size());
    line_Trim(line);
}

// Screens made on tasks of their own, each kept until the tasks are let go.
class ScreenTasks {
public:
    ~ScreenTasks() {
        done.set_value();
        for (auto& t : tasks)
            t.join();
    }
    // makescreen's result for a new task's screen with that id.
    int Make(const std::string& id) {
        std::promise<int> result;
        std::future<int> made = result.get_future();
        tasks.emplace_back([id, finish = finish, result = std::move(result)]() mutable {
            const int code = makescreen(20, 5, id.c_str(), "");
            result.set_value(code);
            finish.wait();
            if (code == 0) scr_Destroy();
            else releasetaskvars();
        });
        return made.get();
    }

private:
    std::promise<void> done;
    std::shared_future<void> finish{done.get_future()};
    std::vector<std::thread> tasks;
};

using ::LogCapture;

// A screen of columns x rows for the test's thread, in character set 10.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        ASSERT_EQ(makescreen(Columns(), Rows(), "Test", ""), 0);
        ASSERT_EQ(selectcharset(10), 0);
        screen = getscreen();
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override { scr_Destroy(); }
    virtual int Columns() const { return 80; }
    virtual int Rows() const { return 25; }

    WindowRecord* Active() const { return screen->active; }
    // Row r (0-based, inner area) of the active window.
    TextLine* Row(int r) const { return &Active()->lines[r]; }
    std::u16string RowText(int r) const { return Text(Row(r)); }
    void Write(const std::u16string& text) {
        ASSERT_EQ(scr_putwchs(nullptr, text.data(), int(text.size())), 0);
    }
    void Puts(const std::string& bytes) { ASSERT_EQ(putchs(bytes.data(), int(bytes.size())), 0); }

    ScreenRecord* screen = nullptr;
};

} // namespace wintest
