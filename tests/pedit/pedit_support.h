// Helpers of the parameter-editor tests: a screen in memory for the test's
// thread (as the editor sets its own up: no wrapping, no scrolling, in
// UCS-2), keys and taps into items, and the cells they drew.
#pragma once

#include "LogCapture.h"

#include "OpenApps/pedit/ConfigMenu.h"
#include "OpenApps/pedit/ListBox.h"
#include "OpenApps/pedit/Navigator.h"
#include "OpenApps/pedit/PEdit.h"
#include "audio/oslAudio.h"
#include "cfg/cfg.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "lib/Buffer.h"
#include "text/unistring.h"
#include "view/ViewManagerAPI.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace pedittest {

// The audio task's player in the editor tests; the task is made but not
// started, so that the error sounds wait in its queue to be counted.
class NullPlayer : public oslSoundPlayer {
public:
    oslStatus Play(const char*) override { return OSL_OK; }
};

// Keys as the tables write them: characters stand for themselves.
constexpr uint16_t L = KEY_LEFT, R = KEY_RIGHT, UP = KEY_UP, DN = KEY_DOWN, E = KEY_ENTER,
                   DEL = KEY_DELETE, CLR = KEY_CLEAR_FIELD;

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        ASSERT_EQ(makescreen(131, 26, "PMan", ""), 0);
        ASSERT_EQ(selectcharset(10), 0);
        settextbits1(0);
        settextbits2(0);
        screen = getscreen();
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        scr_Destroy();
        cfg_rollbackCache(0);
    }

    // n cells from (column, row) of the active window, 1-based; empty
    // cells read as blanks.
    std::string Cells(int column, int row, int n) const {
        const TextLine& line = screen->active->lines[row - 1];
        std::string out;
        for (int i = column - 1; i < column - 1 + n; ++i) {
            char16_t c = i < int(line.length) ? line.text[i] : 0;
            out += c == 0 ? ' ' : c < 128 ? char(c) : '?';
        }
        return out;
    }
    char16_t Cell(int column, int row) const {
        return screen->active->lines[row - 1].text[column - 1];
    }
    uint8_t Attr(int column, int row) const {
        return screen->active->lines[row - 1].attributes[column - 1];
    }
    // Makes (column, row) the tap last taken from the queue.
    void TakeTap(int column, int row, uint16_t code = KEY_TAP_CELL) {
        ASSERT_EQ(postevent(screen, column, row, code), 0);
        ASSERT_EQ(getinput(), code);
    }
    // Each key in turn; the status of the last.
    oslStatus Keys(ListBoxItem* item, std::initializer_list<uint16_t> keys) {
        oslStatus st = OSL_OK;
        for (uint16_t k : keys)
            st = item->HandleKey(k);
        return st;
    }
    oslStatus Keys(ListBoxItem* item, const std::u16string& keys) {
        oslStatus st = OSL_OK;
        for (char16_t k : keys)
            st = item->HandleKey(uint16_t(k));
        return st;
    }

    ScreenRecord* screen = nullptr;
};

// Counts the requests to leave the editor for the first view; each runs
// the hook first, when there is one (on the editor's thread).
class ViewRecorder : public ViewManagerAPI {
public:
    int defaultViews = 0;
    std::function<void()> onDefaultView;
    int InitViewAPI() override { return 0; }
    void ExitViewAPI() override {}
    void CurrentScreenId(char id[4]) override { memcpy(id, "    ", 4); }
    char CurrentPaneLetter() override { return 0; }
    char DefaultLetter() override { return 0; }
    const void* CurrentView() override { return nullptr; }
    void ShowDefaultView() override {
        if (onDefaultView) onDefaultView();
        ++defaultViews;
    }
    void FocusCurrent() override {}
    void MarkCurrentForRedraw() override {}
    void Cycle(int) override {}
    void ToggleSplit() override {}
    int SelectByHotKey(uint16_t) override { return 1; }
    void StartPanRun() override {}
    int Key(uint16_t) override { return 1; }
    void Tap(int32_t, int32_t) override {}
    void MenuSelect(int) override {}
    int RegisterView(ScreenRecord*, int) override { return 0; }
    void SetStatusView(ScreenRecord*) override {}
    void MakeSystemView(ScreenRecord*) override {}
    void Release(ScreenRecord*) override {}
    void PopUp(ScreenRecord*) override {}
    void DrawDisplayMenu() override {}
    void Refresh() override {}
};

// The editor task, made and not started, for as long as the object lives:
// the editor writes its log lines only while it exists.
class EditorObject {
public:
    EditorObject() { editor = PEdit::Instance(&status); }
    ~EditorObject() { delete editor; }
    EditorObject(const EditorObject&) = delete;
    EditorObject& operator=(const EditorObject&) = delete;
    oslStatus status = 1;
    PEdit* editor = nullptr;
};

// A key of the real repository by its dotted name.
class Key {
public:
    explicit Key(const char* name) : branch(&st), key(&st, &branch) {
        st = key.SetKey(oslFullPath{name});
    }
    oslStatus status() const { return st; }
    uint32_t U() {
        uint32_t v = 0xDEADBEEF;
        key.GetValue(&v);
        return v;
    }
    int32_t I() {
        int32_t v = -12345;
        key.GetValue(&v);
        return v;
    }
    bool B() {
        bool v = false;
        key.GetValue(&v);
        return v;
    }
    std::string S() {
        char* text = nullptr;
        if (key.GetValue(&text, 0) != OSL_OK) return "<none>";
        std::string out = text;
        free(text);
        return out;
    }
    // A 16-bit text value, its ASCII units as they are (others as '?').
    std::string Uni() {
        unistring* text = nullptr;
        if (key.GetValue(&text) != OSL_OK) return "<none>";
        std::string out;
        for (int i = 0; i < uni_Count(text); ++i)
            out += uni_Units(text)[i] < 0x80 ? char(uni_Units(text)[i]) : '?';
        buf_Free(text);
        return out;
    }
    oslStatus Set(uint32_t v) { return key.SetValue(v, oslKEY_UINT32); }
    oslStatus Set(bool v) { return key.SetValue(v); }
    oslStatus Set(const char* v) { return key.SetValue(v); }
    oslKey* get() { return &key; }

private:
    oslStatus st = OSL_OK;
    oslBranch branch;
    oslKey key;
};

// A navigator over the test's own root, at the security level the test
// sets, with the audio task made (not started) to count error sounds.
class EditorTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        oslStatus st = 1;
        audio = oslAudioTask::Instance(&st, new NullPlayer);
        ASSERT_EQ(st, OSL_OK);
        ConfigMenu::TakeChangedFlag();
    }
    void TearDown() override {
        nav.reset();
        delete audio;
        ScreenTest::TearDown();
    }
    template <class N = Navigator> void Open(Menu* root) {
        oslStatus st = 1;
        nav = std::make_unique<N>(root, &st);
        ASSERT_EQ(st, OSL_OK);
    }

    std::unique_ptr<Navigator> nav;
    oslAudioTask* audio = nullptr;
};

} // namespace pedittest
