// The presentation manager's routing of keys, taps and scans, the screen
// library's view requests, and its start when the status region or its own
// set-up fails.
#include "presentation_support.h"

#include "view/PresentationSettings.h"
#include "view/StatusRegion.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace pmgrtest;

enum Front { APP, MENU };

struct Route {
    const char* what;
    std::vector<uint16_t> keys;
    Front front;
    uint16_t permissions;
    bool viewMode;
    int keyResult; // what the view manager answers for a view key
    // The calls into the view manager, then "> " and the keys that reached
    // the screen "Test", then " bell" for each bell.
    const char* expected;
};

const Route kRoutes[] = {
    {"a character goes to the screen in front", {'a'}, APP, 0, false, 0, "> 0061"},
    {"a special key nobody consumes too", {0xE0A0}, APP, 0, false, 0, "> e0a0"},
    {"a letter with the Display Menu in front selects", {'a'}, MENU, 0, false, 0, "Select(0061)"},
    {"a digit there selects nothing and rings", {'1'}, MENU, 0, false, 0, "Select(0031) bell"},
    {"Display Menu key", {KEY_DISPLAY_MENU}, APP, 0, false, 0, "ShowDefaultView"},
    {"View Mode without permission", {KEY_VIEW_MODE}, APP, 0x0001, false, 0, ""},
    {"View Mode switched on", {KEY_VIEW_MODE}, APP, 0x0002, false, 0,
     "MarkCurrentForRedraw now in view mode"},
    {"View Mode switched off", {KEY_VIEW_MODE}, APP, 0x0002, true, 0,
     "FocusCurrent MarkCurrentForRedraw view mode ended"},
    {"screen switch without permission", {KEY_PREV_SCREEN, KEY_NEXT_SCREEN}, APP, 0x0002, false,
     0, ""},
    {"screen switch", {KEY_PREV_SCREEN, KEY_NEXT_SCREEN}, MENU, 0x0001, false, 0,
     "Cycle(-1) Cycle(1)"},
    {"pan run starts from what is shown once", {KEY_PAN_LEFT, KEY_PAN_UP}, APP, 0, false, 0,
     "StartPanRun Key(e04b) Key(e04d)"},
    {"a pan that moves nothing rings", {KEY_PAN_RIGHT}, APP, 0, false, 1,
     "StartPanRun Key(e04c) bell"},
    {"in view mode a pan starts no run", {KEY_PAN_DOWN}, APP, 0, true, 0, "Key(e04e)"},
    {"view mode: keys are view keys", {'F', KEY_LEFT}, APP, 0, true, 0, "Key(0046) Key(e073)"},
    {"view mode: a key the view does not use rings", {'x'}, MENU, 0, true, 1, "Key(0078) bell"},
    {"a hot key reaches its tool", {KEY_CALCULATOR}, APP, 0, false, 0, "HotKey(e07d)"},
    {"also in view mode", {KEY_CALCULATOR}, APP, 0, true, 1, "HotKey(e07d)"},
    {"also with the Display Menu in front", {KEY_CALCULATOR}, MENU, 0, false, 0, "HotKey(e07d)"},
    {"a macro types its text", {KEY_M1}, APP, 0, false, 0, "> 0061 0062 000d"},
    {"an unset macro types nothing and does not ring", {KEY_M1 + 1}, APP, 0, false, 0, ""},
    {"a macro with the Display Menu in front rings", {KEY_M1}, MENU, 0, false, 0,
     "Select(e056) bell"},
};

class Routing : public PresentationTest, public ::testing::WithParamInterface<Route> {
protected:
    void BeforeStart() override {
        keys.hot = {KEY_CALCULATOR};
        keys.macros = {{KEY_M1, u"ab\r"}, {uint16_t(KEY_M1 + 1), u""}};
        views.selectable = {'a'};
        views.currentView = &views;
    }
};

TEST_P(Routing, KeyReachesItsDestination) {
    const Route& r = GetParam();
    ASSERT_EQ(scr_ViewSetFlags(r.permissions), 0);
    ASSERT_EQ(setforeground(r.front == APP ? "Test" : "PMGR"), OSL_OK);
    view_SetViewMode(r.viewMode);
    views.keyResult = r.keyResult;
    const uint32_t bellsBefore = audio->PendingCount();

    std::string outcome;
    auto add = [&outcome](const std::string& piece) {
        outcome += (outcome.empty() ? "" : " ") + piece;
    };
    for (const std::string& call : Send(r.keys))
        add(call);
    std::vector<uint16_t> got = TakeKeys();
    if (!got.empty()) add(">");
    for (uint16_t k : got)
        add(Hex(k));
    for (uint32_t i = bellsBefore; i < audio->PendingCount(); ++i)
        add("bell");
    if (view_ViewMode() != r.viewMode) add(view_ViewMode() ? "now in view mode" : "view mode ended");
    EXPECT_EQ(outcome, r.expected);
    view_SetViewMode(false);
}

// 0xE046 selects the pane's own view again, or view 'D' from the default
// view and from pane 'A'.
TEST_F(PresentationTest, PaneViewKeySelectsByThePanesLetter) {
    const struct {
        char pane;
        const char* selected;
    } cases[] = {{'@', "Select(0044)"}, {'A', "Select(0044)"}, {'C', "Select(0043)"}};
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    for (const auto& c : cases) {
        views.paneLetter = c.pane;
        EXPECT_EQ(Send({KEY_PANE_VIEW}), std::vector<std::string>{c.selected}) << c.pane;
    }
    EXPECT_TRUE(TakeKeys().empty());
}

// Another task's screen, read on its own thread.
class OtherScreen {
public:
    explicit OtherScreen(const char* id) {
        thread = std::thread([this, id] {
            makescreen(20, 5, id, "");
            {
                std::lock_guard<std::mutex> hold(lock);
                screen = getscreen();
                changed.notify_all();
            }
            for (;;) {
                int key = getinput();
                std::lock_guard<std::mutex> hold(lock);
                if (stop) break;
                if (key >= 0) keys.push_back(uint16_t(key));
                changed.notify_all();
            }
            scr_Destroy();
        });
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, kDeadline, [this] { return screen != nullptr; });
    }
    ~OtherScreen() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        wakeinput(1, screen);
        thread.join();
    }
    std::vector<uint16_t> WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, kDeadline, [&] { return keys.size() >= n; });
        return keys;
    }

private:
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    ScreenRecord* screen = nullptr;
    std::vector<uint16_t> keys;
    bool stop = false;
};

// A macro may redirect what follows to another screen, which then is the
// screen in front.
TEST_F(PresentationTest, MacroRedirectsToAnotherScreen) {
    OtherScreen tool("Tool");
    uint16_t id[2];
    inq_IdWords("Tool", id);
    keys.macros[KEY_M12] = {u'x', char16_t(KEY_REDIRECT), char16_t(id[0]), char16_t(id[1]), u'y'};
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    Send({KEY_M12});
    EXPECT_EQ(TakeKeys(), std::vector<uint16_t>{'x'});
    EXPECT_EQ(tool.WaitFor(1), std::vector<uint16_t>{'y'});
    EXPECT_EQ(Id(scrreg_Foreground()), "Tool");
    Send({'z'});
    EXPECT_EQ(tool.WaitFor(2), (std::vector<uint16_t>{'y', 'z'}));
    ASSERT_EQ(setforeground("Test"), OSL_OK);
}

// Taps go to the view manager; a tap it queues on the Display Menu
// selects the tapped row's view while the menu is in front. Whatever a tap
// leaves on the menu's queue is taken at once: a tap on the menu shown in
// view mode (not in front) never answers a later one.
TEST_F(PresentationTest, TapsReachTheViewManagerAndTheDisplayMenu) {
    const struct {
        Front front;
        uint16_t queued;
        const char* calls;
    } cases[] = {
        {APP, 0, "Tap(17,34)"},
        {MENU, KEY_TAP_CELL, "Tap(17,34) MenuSelect(2)"},
        {MENU, KEY_TAP_OUTSIDE, "Tap(17,34)"},
        {APP, KEY_TAP_CELL, "Tap(17,34)"},
        {APP, KEY_TAP_OUTSIDE, "Tap(17,34)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.front)) + " " + Hex(c.queued));
        ASSERT_EQ(setforeground(c.front == APP ? "Test" : "PMGR"), OSL_OK);
        views.tapEvent = c.queued;
        keyboard->SendTouch(17, 34);
        std::string calls;
        for (const std::string& call : Send({}))
            calls += (calls.empty() ? "" : " ") + call;
        EXPECT_EQ(calls, c.calls);
        // Nothing waits for the next tap on the menu in front.
        views.tapEvent = 0;
        ASSERT_EQ(setforeground("PMGR"), OSL_OK);
        keyboard->SendTouch(17, 34);
        EXPECT_EQ(Send({}), std::vector<std::string>{"Tap(17,34)"});
    }
}

// A redraw that runs out of memory is logged and skipped: the refresh
// thread goes on with the next tick.
TEST_F(PresentationTest, OutOfMemoryInARedrawIsLoggedAndTheRefreshGoesOn) {
    LogCapture captured;
    const int before = views.refreshes.load();
    views.refreshRunsOutOfMemory = true;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (views.refreshes.load() < before + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    views.refreshRunsOutOfMemory = false;
    EXPECT_GE(views.refreshes.load(), before + 3);
    EXPECT_TRUE(captured.Contains("ThreadRefresh::Main: Error in processing a message"))
        << captured.Text();
}

// The "View" indicator, recorded; the others are the status region's own.
class ViewIndicatorRegion : public StatusRegionServices {
public:
    class Recorded : public StatusIndicator {
    public:
        explicit Recorded(std::atomic<int>* state) : state(state) {}
        oslStatus SetState(int value) override {
            *state = value;
            return OSL_OK;
        }
        bool HitTest(int, int) override { return false; }
        std::atomic<int>* state;
    };
    StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) override {
        return plain->MakeStatusRegion(owner, status);
    }
    StatusIndicator* MakeIndicator(const char16_t* label, uint8_t attribute,
                                   oslStatus* status) override {
        if (std::u16string(label) != u"View") return plain->MakeIndicator(label, attribute, status);
        *status = OSL_OK;
        return new Recorded(&state);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* status) override {
        return plain->MakeMultiLabel(status);
    }
    void ShowAll() override {}
    void HideAll() override {}

    StatusRegionServices* plain = nullptr;
    std::atomic<int> state{-1};
};

class ViewIndicator : public PresentationTest {
protected:
    void BeforeStart() override { region.plain = pmgr_SetStatusRegion(&region); }
    void TearDown() override {
        PresentationTest::TearDown();
        pmgr_SetStatusRegion(nullptr);
    }
    // What the indicator shows once everything sent so far was handled
    // (the manager updates it after each message).
    int Shown() {
        Send({});
        return region.state.load();
    }
    ViewIndicatorRegion region;
};

// The indicator follows view mode on every path that ends it, a tap on
// the Display Menu included.
TEST_F(ViewIndicator, FollowsViewModeWhicheverWayItEnds) {
    ASSERT_EQ(scr_ViewSetFlags(VIEW_PERMIT_VIEWMODE), 0);
    ASSERT_EQ(setforeground("PMGR"), OSL_OK);
    EXPECT_EQ(Shown(), 0);
    Send({KEY_VIEW_MODE});
    EXPECT_EQ(Shown(), 1);
    Send({KEY_VIEW_MODE});
    EXPECT_EQ(Shown(), 0);
    Send({KEY_VIEW_MODE});
    ASSERT_EQ(Shown(), 1);
    views.tapEvent = KEY_TAP_CELL;
    keyboard->SendTouch(17, 34);
    EXPECT_EQ(Send({}), (std::vector<std::string>{"Tap(17,34)", "MenuSelect(2)"}));
    EXPECT_FALSE(view_ViewMode());
    EXPECT_EQ(Shown(), 0) << "the Display Menu's selection ended view mode";
}

// A scan reaches the screen in front as one data event in UCS-2; an empty
// or short one gives the reject sound; the service is armed again after
// every scan.
TEST_F(PresentationTest, ScansBecomeDataEventsOfTheScreenInFront) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    scanner.Scan(u"4711é");
    EXPECT_EQ(log.Until("Arm"), std::vector<std::string>{});
    ASSERT_EQ(getinput(), KEY_DATA);
    unistring* text = buf_Create(&buf_TextPolicy, 0);
    ASSERT_EQ(eventdatatext(text), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf_Data(text)),
                             buf_Length(text) / 2),
              u"4711é");
    buf_Free(text);

    scanner.Scan(u"");
    EXPECT_EQ(log.Until("Arm"), std::vector<std::string>{"BadBeep"});
    scanner.Scan(u"123", 1);
    EXPECT_EQ(log.Until("Arm"), std::vector<std::string>{"BadBeep"});
    EXPECT_FALSE(inputpending());
}

// The screen library's requests, made by the test's own screen.
TEST_F(PresentationTest, ViewRequestsReachTheViewManager) {
    // An application without a screen has the Display Menu drawn again;
    // offering its view later takes it off the list of those.
    ASSERT_EQ(scr_ViewNoScreen("Test", "", "Tests"), 0);
    EXPECT_EQ(log.Until("DrawDisplayMenu"), std::vector<std::string>{});
    EXPECT_EQ(scr_ViewsWithoutScreen().size(), 1u);
    ASSERT_EQ(scr_ViewAdd("Tests", 5, nullptr), 0);
    EXPECT_TRUE(scr_ViewsWithoutScreen().empty());
    EXPECT_EQ(log.Until("DrawDisplayMenu"), std::vector<std::string>{"RegisterView(Test,5)"});
    ASSERT_EQ(scr_ViewSetKind(0x20), 0);
    EXPECT_EQ(log.Until("DrawDisplayMenu"), std::vector<std::string>{"MakeSystemView(Test)"});
    ASSERT_EQ(scr_ViewSetKind(0x0F), 0); // neither kind: nothing
    ASSERT_EQ(scr_ViewSolo(), 0);
    EXPECT_EQ(log.Until("PopUp(Test)"), std::vector<std::string>{});
    ASSERT_EQ(scr_ViewSetFlags(0x0013), 0);
    ASSERT_EQ(scr_ViewRemove(), 0);
    EXPECT_EQ(log.Until("DrawDisplayMenu"), std::vector<std::string>{"Release(Test)"});
    EXPECT_EQ(view_Permissions(), 0x0013);
}

// The refresh thread has the view manager redraw, again and again.
TEST_F(PresentationTest, RefreshThreadRedraws) {
    const int before = views.refreshes.load();
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (views.refreshes.load() < before + 3 && std::chrono::steady_clock::now() < end)
        oslSleep(10);
    EXPECT_GE(views.refreshes.load(), before + 3);
}

TEST_F(PresentationTest, EndingTwiceIsRefused) {
    EXPECT_EQ(manager->End(), OSL_OK);
    EXPECT_EQ(manager->End(), OSL_ACCESS_DENIED);
    // With the manager gone, view requests go nowhere and do not hold up
    // the screen's destruction.
    EXPECT_EQ(scr_ViewAdd("Late", 0, nullptr), 0);
}

// --- Start when a part fails --------------------------------------------------

// A status region that cannot make its screen.
class BrokenStatusRegion : public StatusRegionServices {
public:
    class Task : public StatusRegionTask {
    public:
        explicit Task(PresentationMgr* o) : owner(o) {}
        ~Task() override { End(); }
        oslStatus Start() override {
            thread = std::thread([o = owner] { o->StatusRegionFailed(OSL_NO_MEMORY); });
            return OSL_OK;
        }
        oslStatus End() override {
            if (thread.joinable()) thread.join();
            return OSL_OK;
        }
        PresentationMgr* owner;
        std::thread thread;
    };
    StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) override {
        *status = OSL_OK;
        return new Task(owner);
    }
    StatusIndicator* MakeIndicator(const char16_t* l, uint8_t a, oslStatus* s) override {
        return plain->MakeIndicator(l, a, s);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* s) override { return plain->MakeMultiLabel(s); }
    void ShowAll() override {}
    void HideAll() override {}
    StatusRegionServices* plain = pmgr_StatusRegion();
};

class FailingStart : public ::testing::Test {
protected:
    void SetUp() override {
        cfgF_SetFolder(folder.path.c_str());
        oslStatus st = 1;
        {
            LogCapture quiet;
            repository = oslRepository::Instance(&st); // screens read their colours
        }
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        view_SetManager(&views);
        scanner_SetService(&scanner);
        // The console takes the log over when it is made: catch it after.
        oslConsoleTask::Instance(nullptr);
        captured = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        delete manager;
        captured.reset();
        pmgr_SetStatusRegion(nullptr);
        view_SetManager(nullptr);
        scanner_SetService(nullptr);
        delete KeyboardMgr::Instance(nullptr);
        delete oslConsoleTask::Instance(nullptr);
        delete repository;
        cfgF_SetFolder(nullptr);
    }
    oslStatus StartManager() {
        oslStatus st = 1;
        manager = PresentationMgr::Instance(&st);
        EXPECT_EQ(st, OSL_OK);
        return manager ? manager->Start() : st;
    }

    FlashFolder folder;
    oslRepository* repository = nullptr;
    std::unique_ptr<LogCapture> captured;
    CallLog log;
    RecordingViews views{&log};
    FakeScanner scanner{&log};
    BrokenStatusRegion broken; // outlives the manager
    PresentationMgr* manager = nullptr;
};

TEST_F(FailingStart, StatusRegionFailureEndsTheWait) {
    pmgr_SetStatusRegion(&broken);
    EXPECT_EQ(StartManager(), OSL_NO_MEMORY);
    EXPECT_TRUE(captured->Contains("V> PresentationMgr::Start: Status region failed: Out Of Memory\n"))
        << captured->Text();
}

TEST_F(FailingStart, ManagersOwnSetUpFailureEndsTheWait) {
    views.initResult = 2;
    EXPECT_EQ(StartManager(), OSL_ERROR);
    EXPECT_TRUE(captured->Contains(
        "V> PresentationMgr::Main: Initialization function(s) failed; task exit!\n"))
        << captured->Text();
}

// A manager whose making fails is taken apart again and the failure
// returned (its destructor must not wait for the lock the making holds).
TEST_F(FailingStart, ConstructionFailureIsReturned) {
    PresentationSettingsFactory previous =
        pmgr_SetSettingsFactory([](PresentationMgr*, oslStatus* status) -> PresentationSettings* {
            *status = OSL_SERVICE_UNAVAILABLE;
            return nullptr;
        });
    std::promise<std::pair<PresentationMgr*, oslStatus>> made;
    std::future<std::pair<PresentationMgr*, oslStatus>> result = made.get_future();
    std::thread([&made] {
        oslStatus st = OSL_OK;
        PresentationMgr* m = PresentationMgr::Instance(&st);
        made.set_value({m, st});
    }).detach();
    if (result.wait_for(kDeadline) != std::future_status::ready) {
        // The making thread cannot be got back: nothing more can run here.
        fprintf(stderr, "PresentationMgr::Instance did not return after a failed making\n");
        std::_Exit(1);
    }
    auto [m, st] = result.get();
    pmgr_SetSettingsFactory(previous);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(st, OSL_SERVICE_UNAVAILABLE);
    // The next making starts afresh.
    st = 1;
    manager = PresentationMgr::Instance(&st);
    EXPECT_EQ(st, OSL_OK);
    EXPECT_NE(manager, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, Routing, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return "Route" + std::to_string(info.index);
                         });

} // namespace
