// The editor task with its two threads: started through the start-up's
// editor maker, a NotifyMsg with code 0 reloads the rows, and the task ends
// also while the password prompt waits for keys. The editor's screen is
// read under its lock.
#include "pedit_support.h"

#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/PEdit.h"
#include "OpenApps/pedit/Prompts.h"
#include "OpenApps/pedit/peditLog.h"
#include "OpenApps/pedit/Security.h"
#include "audio/oslAudio.h"
#include "ports_env.h"
#include "serial/SystemMonitor.h"
#include "serial/oslSerialTask.h"
#include "startup/StartupServices.h"
#include "win/ScreenRecord.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace pedittest;

namespace {

Menu* TestRoot() {
    static DataInfo shift{"Shift", "viewMgr.display.shift"};
    static SecurityInfo security{"Security", "system.security.current", pedit_securityLevelList()};
    static DataInfo test{"Test", "serial.1.test"};
    static MenuItemInfo* items[] = {&shift, &security, &test};
    static Menu root(items, 3, 0, "Parameters");
    return &root;
}

// Polls for up to ten seconds.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        oslStatus st = 1;
        audio = oslAudioTask::Instance(&st, new NullPlayer);
        ASSERT_EQ(st, OSL_OK);
        previousRoot = pedit_SetRootMaker(&TestRoot);
        previousMaker = startup_SetPEditMaker(nullptr);
        ASSERT_EQ(Key("system.security.current").Set(0u), OSL_OK);
    }
    void TearDown() override {
        delete PEdit::Existing();
        startup_SetPEditMaker(previousMaker);
        pedit_SetRootMaker(previousRoot);
        delete audio;
        cfg_rollbackCache(0);
    }
    // Starts the editor as the start-up does.
    void Start() {
        pedit_Install();
        StartupPEditMaker maker = startup_PEditMaker();
        ASSERT_NE(maker, nullptr);
        oslStatus st = 1;
        oslThread* made = maker(&st);
        ASSERT_EQ(st, OSL_OK);
        editor = PEdit::Existing();
        ASSERT_EQ(made, editor);
        ASSERT_EQ(editor->Start(), OSL_OK);
        screen = editor->GetMenuThread()->GetScreen();
        ASSERT_NE(screen, nullptr);
    }
    std::string Text(int row, int n) {
        ScreenLock hold(screen);
        const WindowRecord* w = screen->active;
        if (!w || row > int(w->rows)) return "";
        const TextLine& line = w->lines[row - 1];
        std::string out;
        for (int i = 0; i < n; ++i) {
            char16_t c = i < int(line.length) ? line.text[i] : 0;
            out += c == 0 ? ' ' : c < 128 ? char(c) : '?';
        }
        return out;
    }
    uint32_t ActiveWindow() {
        ScreenLock hold(screen);
        return screen->active ? screen->active->id : 0;
    }
    void Keys(std::initializer_list<uint16_t> keys) {
        for (uint16_t k : keys)
            ASSERT_EQ(scr_putkeys(&k, 1, screen), 1);
    }
    void Notify(int32_t code) {
        NotifyMsg* m = new NotifyMsg;
        m->code = code;
        ASSERT_EQ(m->Send(editor), OSL_OK);
    }

    oslAudioTask* audio = nullptr;
    PEdit* editor = nullptr;
    ScreenRecord* screen = nullptr;
    PEditRootMaker previousRoot = nullptr;
    StartupPEditMaker previousMaker = nullptr;
};

TEST_F(TaskTest, NotifyCodeZeroReloadsTheRows) {
    // The thread that makes the editor keeps a screen of its own.
    ASSERT_EQ(makescreen(40, 10, "Mine", ""), 0);
    ScreenRecord* mine = getscreen();
    Start();
    EXPECT_EQ(getscreen(), mine);
    EXPECT_NE(screen, mine);
    ASSERT_TRUE(WaitFor([&] { return Text(1, 11) == "Shift    Y "; })) << Text(1, 11);
    char id[4];
    {
        ScreenLock hold(screen);
        memcpy(id, screen->id, 4);
    }
    EXPECT_EQ(std::string(id, 4), "PMan");

    ASSERT_EQ(Key("viewMgr.display.shift").Set(false), OSL_OK);
    Notify(7); // not a refresh
    Notify(0);
    EXPECT_TRUE(WaitFor([&] { return Text(1, 11) == "Shift    N "; })) << Text(1, 11);

    EXPECT_EQ(editor->End(), OSL_OK);
    EXPECT_FALSE(editor->GetMenuThread()->IsRunning());
    EXPECT_EQ(editor->End(), OSL_ACCESS_DENIED);
    delete editor;
    EXPECT_EQ(getscreen(), mine);
    scr_Destroy();
}

TEST_F(TaskTest, EndsWhileThePasswordPromptWaits) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Text(1, 5) == "Shift"; }));
    Keys({DN, R, E});
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == PEDIT_PROMPT_WINDOW; }));
    // Key 0 ends the prompt (refused), and the loop sees the stop.
    EXPECT_EQ(editor->End(), OSL_OK);
    EXPECT_FALSE(editor->GetMenuThread()->IsRunning());
    EXPECT_EQ(Key("system.security.current").U(), 0u);
}

// The editor's log lines are written only while an editor exists.
TEST_F(TaskTest, LogLinesOnlyWhileAnEditorExists) {
    LogCapture log;
    pedit_debugPrint("Tag", "line %d", 1);
    {
        EditorObject made;
        ASSERT_EQ(made.status, OSL_OK);
        pedit_debugPrint("Tag", "line %d", 2);
    }
    pedit_debugPrint("Tag", "line %d", 3);
    EXPECT_FALSE(log.Contains("line 1"));
    EXPECT_TRUE(log.Contains("P> Tag: line 2\n"));
    EXPECT_FALSE(log.Contains("line 3"));
}

// Ending the key loop from a thread with a screen of its own leaves that
// thread its own screen.
TEST_F(TaskTest, EndingTheKeyLoopKeepsTheCallersScreen) {
    ASSERT_EQ(makescreen(40, 10, "Mine", ""), 0);
    ScreenRecord* mine = getscreen();
    Start();
    ASSERT_TRUE(WaitFor([&] { return Text(1, 5) == "Shift"; }));
    LogCapture log;
    EXPECT_EQ(editor->GetMenuThread()->End(), OSL_OK);
    EXPECT_FALSE(editor->GetMenuThread()->IsRunning());
    EXPECT_EQ(getscreen(), mine);
    EXPECT_FALSE(log.Contains("PEditMenu::End"));
    EXPECT_EQ(editor->End(), OSL_OK);
    delete editor;
    editor = nullptr;
    EXPECT_EQ(getscreen(), mine);
    scr_Destroy();
}

// Once the editor's destruction has begun nobody reaches it, though its
// threads still wind down: here the menu thread is held inside the request
// to leave for the first view while the editor is deleted.
TEST_F(TaskTest, AnEditorBeingDestroyedIsNoLongerReached) {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    ViewRecorder views;
    views.onDefaultView = [&] {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
    };
    ViewManagerAPI* previousViews = view_SetManager(&views);
    auto release = [&] {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    };
    Start();
    ASSERT_TRUE(WaitFor([&] { return Text(1, 5) == "Shift"; }));
    Keys({KEY_F2}); // at the root without changes: straight to the first view
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return entered; }));
    }
    std::thread deleting([&] { delete editor; });
    const bool forgotten = WaitFor([] { return PEdit::Existing() == nullptr; });
    NotifyMsg* m = new NotifyMsg;
    m->code = 0;
    const oslStatus told = PEdit::NotifyExisting(m);
    if (told != OSL_OK) delete m;
    const oslStatus refreshed = PEdit::RefreshExisting();
    release();
    deleting.join();
    editor = nullptr;
    view_SetManager(previousViews);
    EXPECT_TRUE(forgotten);
    EXPECT_EQ(told, OSL_NOT_FOUND);
    EXPECT_EQ(refreshed, OSL_NOT_FOUND);
}

// The serial-port test of the system monitor: "Test" Y writes the pattern
// to the port (a pseudo-terminal), the monitor switches it off again and
// tells the editor, whose row then shows N.
TEST_F(TaskTest, TestSwitchWritesThePatternAndShowsOffAgain) {
    oslStatus st = 1;
    oslSerialTask* serial = oslSerialTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    oslSerialPort* port = oslSerialPort::Create(1, 6, 2, 0, 0, 0, 100, 100, 512, 3, &st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(serial->AddPort(port, oslSerialTask::PRINTER, 0), OSL_OK);
    ASSERT_EQ(serial->Start(), OSL_OK);
    Start();
    ASSERT_TRUE(WaitFor([&] { return Text(3, 11) == "Test     N "; })) << Text(3, 11);

    Keys({DN, DN, 'Y'});
    std::string pattern;
    for (char c = 0x20; c <= 0x7D; ++c)
        pattern += c;
    EXPECT_NE(ReadPort(1, pattern.size()).find(pattern), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return !Key("serial.1.test").B(); }));
    EXPECT_TRUE(WaitFor([&] { return Text(3, 11) == "Test     N "; })) << Text(3, 11);
    // The switch resets itself: it is no unsaved change ("Save" is not
    // shown, while "Next" is).
    char16_t label[INQ_LABEL_CELLS];
    EXPECT_FALSE(softkey_label(screen, KEY_F4, label));
    EXPECT_TRUE(softkey_label(screen, KEY_F1, label));

    EXPECT_EQ(editor->End(), OSL_OK);
    delete serial;
    delete SystemMonitorTask::Instance(&st);
    systemMonitor_SetEditorNotify(nullptr);
}

} // namespace
