// The view manager running on the test's own thread (as the presentation
// manager's thread), with a small test font, a display surface in memory
// and application screens each made and written on a thread of its own.
#pragma once

#include "../cfg/FlashFolder.h"
#include "../text/fontFixture.h"
#include "LogCapture.h"

#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include "display/Displayer.h"
#include "text/font.h"
#include "text/resData.h"
#include "view/view.h"
#include "win/display.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace viewstest {

// A screen of its own thread; Run executes a call on that thread and
// waits for it.
class ScreenThread {
public:
    ScreenThread(const char* id, int columns, int rows, const char* title) {
        worker = std::thread([this] { Loop(); });
        Run([&] {
            made = makescreen(columns, rows, id, "") == 0;
            screen = getscreen();
            if (made && title) {
                ScreenLock hold(screen);
                std::memset(screen->title, 0, sizeof screen->title);
                std::memcpy(screen->title, title, strnlen(title, sizeof screen->title));
            }
        });
    }
    ~ScreenThread() {
        Run([] {
            scr_Destroy();
            releasetaskvars();
        });
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        wake.notify_all();
        worker.join();
    }
    void Run(const std::function<void()>& call) {
        bool done = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back([&] {
                call();
                std::lock_guard<std::mutex> h(lock);
                done = true;
                finished.notify_all();
            });
        }
        wake.notify_all();
        std::unique_lock<std::mutex> hold(lock);
        finished.wait(hold, [&] { return done; });
    }
    // Writes text at (column, row), 1-based, in the active window.
    void Write(int column, int row, const std::u16string& text) {
        Run([&] {
            movecursor(column, row);
            scr_putwchs(getscreen(), text.data(), int(text.size()));
        });
    }
    // The next event queued on the screen: code, column, row; code -1 when
    // nothing waits.
    void NextEvent(int* code, int32_t* column, int32_t* row) {
        Run([&] {
            *code = inputpending() ? getinput() : -1;
            lasteventparams(column, row);
        });
    }

    bool made = false;
    ScreenRecord* screen = nullptr;

private:
    void Loop() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return stop || !calls.empty(); });
            if (calls.empty()) return;
            std::function<void()> call = std::move(calls.front());
            calls.pop_front();
            hold.unlock();
            call();
            hold.lock();
        }
    }
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake, finished;
    std::deque<std::function<void()>> calls;
    bool stop = false;
};

// The fonts, a display of the size asked for and the view manager started.
class ViewsTest : public ::testing::Test {
protected:
    static constexpr int kCellWidth = 4, kCellHeight = 4;

    void SetUp() override { Start(240, 320); }
    void TearDown() override {
        view_ExitAPI();
        screens.clear();
        view_Settings() = ViewSettings{};
        view_SetViewMode(false);
        view_SetPermissions(0);
        view_SetClock(nullptr);
        appView_Set(nullptr);
        font_Release();
        delete repository;
        cfgF_SetFolder(nullptr);
    }
    void Start(int width, int height) {
        // The view colours come from the configuration.
        cfgF_SetFolder(folder.path.c_str());
        oslStatus st = 1;
        {
            LogCapture quiet;
            repository = oslRepository::Instance(&st);
        }
        ASSERT_EQ(st, OSL_OK);
        file = std::make_unique<fixture::TempFile>(fixture::FontFile({TestFont()}));
        res_UseFile(file->path.c_str());
        ASSERT_EQ(font_Init(), OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        display = std::make_unique<Displayer>(true);
        display->createFrameBitmaps(0, 0, width, height);
        appView_Set(display.get());
        display_installCallbacks();
        ASSERT_EQ(InitViewAPI(), 0);
    }
    // A 4 x 4 font: space blank, every other character a solid 3 x 4 box,
    // the box-drawing characters thin lines so that a border differs from
    // text, U+4E00 a line over two cells.
    static fixture::TestFont TestFont() {
        fixture::TestFont f{kCellWidth, kCellHeight, 1, {}};
        using fixture::Solid;
        f.glyphs.push_back(Solid(0x20, 4, 1, 0, 0, 4, 0));
        for (char16_t c = '0'; c <= 'z'; ++c)
            f.glyphs.push_back(Solid(c, 3, 4, 0, 0, 4, 0xE0000000));
        f.glyphs.push_back(Solid(0x2500, 4, 1, 0, 2, 4, 0xF0000000));
        f.glyphs.push_back(Solid(0x2502, 1, 4, 1, 0, 4, 0x80000000));
        for (char16_t c : {0x250C, 0x2510, 0x2514, 0x2518})
            f.glyphs.push_back(Solid(c, 2, 2, 1, 1, 4, 0xC0000000));
        // A wide glyph: a line over two cells.
        f.glyphs.push_back(Solid(0x4E00, 8, 1, 0, 1, 8, 0xFF000000));
        f.glyphs.push_back(Solid(0xFFFD, 3, 4, 0, 0, 4, 0xE0000000));
        return f;
    }
    // A screen registered as a user view (as the presentation manager does
    // on its request).
    ScreenThread* AddView(const char* id, int columns, int rows, const char* title, int font = 0) {
        screens.push_back(std::make_unique<ScreenThread>(id, columns, rows, title));
        ScreenThread* s = screens.back().get();
        EXPECT_TRUE(s->made);
        EXPECT_EQ(viewinit(id, true, s->screen, font), 0);
        return s;
    }
    static ViewEntry* Pane(int i) { return view_CurrentLayout().pane[i]; }
    static std::string PaneId(int i) {
        const ViewEntry* v = Pane(i);
        return v ? std::string(v->screenId, 4) : "none";
    }
    static std::string Foreground() {
        ScreenRecord* s = scrreg_ForegroundLocked();
        std::string id = s ? std::string(s->id, 4) : "none";
        scr_Unlock(s);
        return id;
    }

    FlashFolder folder;
    oslRepository* repository = nullptr;
    std::unique_ptr<fixture::TempFile> file;
    std::unique_ptr<Displayer> display;
    std::vector<std::unique_ptr<ScreenThread>> screens;
};

} // namespace viewstest
