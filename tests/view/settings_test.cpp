// The presentation manager's settings, security levels, hot keys and
// macros, running for real over the configuration in a temporary flash
// folder: changes arrive through the repository's monitors.
#include "presentation_support.h"
#include "views_support.h"

#include "../text/fontFixture.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "display/Displayer.h"
#include "lib/Buffer.h"
#include "text/font.h"
#include "text/resData.h"
#include "text/unistring.h"
#include "view/HotKeys.h"
#include "view/view.h"
#include "view/viewInternal.h"
#include "win/display.h"
#include "win/keycodes.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pmgrtest;

namespace {

// The level indicator's state, seen through the status region's maker.
class LevelRecorder : public KeyMapIndicator {
public:
    oslStatus AddLabel(const char16_t*, uint8_t, int) override { return OSL_OK; }
    oslStatus SetState(int value) override {
        state = value;
        return OSL_OK;
    }
    // Atomic because a test polls it from its own thread while the manager may be setting it.
    std::atomic<int> state{0};
};

// Stands between the manager and the status region it would otherwise use. The region and the
// plain indicators still come from the wrapped services, while the multi-label indicator is
// replaced by a recorder and showing and hiding do nothing.
class RecordingRegion : public StatusRegionServices {
public:
    // The wrapped services may be null here, as they are in the fixture, but must be filled in
    // before the manager asks for a region or an indicator.
    explicit RecordingRegion(StatusRegionServices* plain) : plain(plain) {}
    StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) override {
        return plain->MakeStatusRegion(owner, status);
    }
    StatusIndicator* MakeIndicator(const char16_t* label, uint8_t attribute,
                                   oslStatus* status) override {
        return plain->MakeIndicator(label, attribute, status);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* status) override {
        *status = OSL_OK;
        // The pointer is kept so that tests can read the state. A second call would replace it,
        // and it must not be used once the manager has deleted the indicator.
        level = new LevelRecorder;
        return level;
    }
    void ShowAll() override {}
    void HideAll() override {}

    StatusRegionServices* plain;
    LevelRecorder* level = nullptr; // owned by the manager
};

// Polls every 5 ms until the condition holds or the deadline passes. The condition is tried before
// the clock is read, so one that already holds returns without sleeping. It may run many times, so
// any side effect in it has to bear repeating.
template <class Condition> bool WaitFor(Condition done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Stores a number under a full path, with its type given explicitly. A failed ASSERT leaves this
// helper and not the calling test, which then goes on and usually fails at its next wait.
void PutUint(const char* path, uint32_t value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    ASSERT_EQ(key.SetKey(oslFullPath{path}), OSL_OK) << path;
    ASSERT_EQ(key.SetValue(value, oslKEY_UINT32), OSL_OK) << path;
}

// The bool parameter picks the overload of SetValue that takes no type argument. Like the other
// Put helpers it returns without waiting for the manager to see the change, so callers wait for
// the effect.
void PutBool(const char* path, bool value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    ASSERT_EQ(key.SetKey(oslFullPath{path}), OSL_OK) << path;
    ASSERT_EQ(key.SetValue(value), OSL_OK) << path;
}

void PutText(const char* path, const char* value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    ASSERT_EQ(key.SetKey(oslFullPath{path}), OSL_OK) << path;
    ASSERT_EQ(key.SetValue(value), OSL_OK) << path;
}

// Macro numbers start at 1 while the key codes count from KEY_M1, so macro 5 is typed by KEY_M1 +
// 4. The text is built one character at a time, since it is UTF-16 and may hold control characters
// such as the carriage return.
void PutMacro(int n, const std::u16string& text) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    const std::string path = "system.keyboard.macros." + std::to_string(n);
    ASSERT_EQ(key.SetKey(oslFullPath{path.c_str()}), OSL_OK);
    unistring* value = uni_FromAscii(nullptr, "");
    ASSERT_NE(value, nullptr);
    for (char16_t c : text)
        ASSERT_EQ(uni_InsertChar(value, -1, c), 1);
    // An EXPECT and not an ASSERT, so that a failure still reaches the line that frees the string.
    EXPECT_EQ(key.SetValue(value), OSL_OK);
    buf_Free(value);
}

// The real settings, hot keys and macros; the view manager still records.
class Settings : public PresentationTest {
protected:
    // The previous status region services become known when the recording ones are installed, so
    // they are put into the region right after. Macro 5 is stored here as well, so tests can type
    // it without first waiting for a change to arrive.
    void BeforeStart() override {
        pmgr_SetKeys(nullptr);
        plain = pmgr_SetStatusRegion(&region);
        region.plain = plain;
        PutMacro(5, u"ABC\r");
    }
    // The region is a member of this fixture, so the global pointer to it is cleared before the
    // fixture goes away. That comes after the base class's tear-down, so the region stays in place
    // while that runs.
    void TearDown() override {
        PresentationTest::TearDown();
        pmgr_SetStatusRegion(nullptr);
    }
    // Sends keys and waits until the manager has handled them.
    std::vector<uint16_t> Typed(const std::vector<uint16_t>& codes) {
        Send(codes);
        return TakeKeys();
    }
    RecordingRegion region{nullptr};
    StatusRegionServices* plain = nullptr;
};

// The levels sit on both sides of each boundary: 34 and 35, then 69 and 70. The last row drops
// from 100 back to 0, which shows that permissions are taken away again and not merely added.
TEST_F(Settings, SecurityLevelsFollowTheCurrentLevel) {
    const struct {
        uint32_t level;
        uint16_t permissions;
        int label; // 1 none, 2 "Supervisor", 3 " Quillmar "
        bool toggle;
    } cases[] = {
        {0, 0x13, 1, false},   {34, 0x13, 1, false},   {35, 0x9F, 2, true}, {69, 0x9F, 2, true},
        {70, 0xFF7F, 3, true}, {100, 0xFF7F, 3, true}, {0, 0x13, 1, false},
    };
    EXPECT_EQ(view_Permissions(), 0x13) << "the user flags at level 0";
    ASSERT_NE(region.level, nullptr);
    EXPECT_EQ(region.level->state, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        PutUint("system.security.current", c.level);
        // The change arrives through a monitor, so the result is waited for. The label has a wait
        // of its own because it need not change at the same moment as the permissions.
        EXPECT_TRUE(WaitFor([&] { return view_Permissions() == c.permissions; }))
            << std::hex << view_Permissions();
        EXPECT_TRUE(WaitFor([&] { return region.level->state == c.label; }));
        // Read without a wait, so this relies on the keyboard's toggle being set by the time the
        // new permissions and label can both be seen.
        EXPECT_EQ(keyboard->IsToggleAllowed(), c.toggle);
    }
}

TEST_F(Settings, UserFlagsAndViewSettingsFollowTheirKeys) {
    PutBool("system.security.user.viewmode", false);
    // Level 0 starts with 0x13. Switching the view mode flag off clears bit 0x02, and 0x13 without
    // 0x02 is 0x11.
    EXPECT_TRUE(WaitFor([] { return view_Permissions() == 0x11; }));
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    Send({KEY_VIEW_MODE});
    EXPECT_FALSE(view_ViewMode()) << "View Mode does nothing without its permission";

    PutText("viewmgr.splitscreen.viewids", "ab");
    // The stored letters are lower case and the setting holds them in upper case. Comparing four
    // bytes also checks that the two unused places are zero. The view lock is held because the
    // manager may be changing the settings meanwhile.
    EXPECT_TRUE(WaitFor([] {
        ViewLock hold;
        return std::memcmp(view_Settings().paneLetters, "AB\0\0", 4) == 0;
    }));
    PutUint("viewmgr.increment.x", 9);
    PutBool("viewmgr.display.cursorblock", false);
    // Both values are tested under one lock, so the wait ends when they hold together, whichever
    // key is handled first.
    EXPECT_TRUE(WaitFor([] {
        ViewLock hold;
        return view_Settings().incrementX == 9 && !view_Settings().cursorBlock;
    }));
    // Read at once, so the display record must already have been updated when the new setting
    // becomes visible.
    EXPECT_EQ(display_Record()->cursorBlock, 0);
}

// Keys of different branches end in the same word: a setting follows its
// own key only. Changes are handled in order, so a later one seen means the
// earlier one was handled.
TEST_F(Settings, ViewSettingsFollowTheirWholeKeys) {
    // Serves as the mark that earlier changes were handled: each use waits for a value of
    // increment.x written last. The two uses take different values, 7 and 8, so the second wait
    // cannot be met by the first write.
    auto incrementX = [](uint8_t x) {
        return WaitFor([x] {
            ViewLock hold;
            return view_Settings().incrementX == x;
        });
    };
    auto incrementUse = [] {
        ViewLock hold;
        return view_Settings().incrementUse;
    };
    PutBool("viewmgr.fontsize.use", true);
    PutUint("viewmgr.increment.x", 7);
    ASSERT_TRUE(incrementX(7));
    EXPECT_FALSE(incrementUse()) << "viewmgr.fontsize.use switched the increments on";
    // The opposite direction: increments are switched on first and the font size key is switched
    // off after it. If a setting were matched by the last word "use" alone, the later false would
    // win and the increments would end up off.
    PutBool("viewmgr.increment.use", true);
    PutBool("viewmgr.fontsize.use", false);
    PutUint("viewmgr.increment.x", 8);
    ASSERT_TRUE(incrementX(8));
    EXPECT_TRUE(incrementUse()) << "viewmgr.fontsize.use switched the increments off";
}

TEST_F(Settings, MacrosTypeTheirTextsAndFollowChanges) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    const uint32_t bells = audio->PendingCount();
    // KEY_M1 + 4 is macro 5, stored by the fixture before the test began.
    EXPECT_EQ(Typed({uint16_t(KEY_M1 + 4)}), (std::vector<uint16_t>{'A', 'B', 'C', '\r'}));
    EXPECT_TRUE(Typed({uint16_t(KEY_M1 + 3)}).empty()) << "an unset macro types nothing";
    EXPECT_EQ(audio->PendingCount(), bells) << "and rings no bell";
    PutMacro(3, u"xy");
    // The condition types the macro again on each try. Until the change arrives macro 3 is unset
    // and types nothing, so failed tries leave no keys behind to spoil a later comparison.
    EXPECT_TRUE(WaitFor([&] {
        return Typed({uint16_t(KEY_M1 + 2)}) == std::vector<uint16_t>{'x', 'y'};
    }));
}

TEST_F(Settings, AMacroThatDoesNotFitIsDroppedWhole) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    // The ring holds 255 entries: leave room for 3 of the macro's 4 keys.
    std::vector<uint16_t> filler(INQ_ROOM - 3, 'f');
    // The filler goes straight into this screen's key ring and not through the keyboard, so the
    // ring's free space is known exactly before the macro is typed.
    ASSERT_EQ(scr_putkeys(filler.data(), int(filler.size()), getscreen()), 1);
    const uint32_t bells = audio->PendingCount();
    // Typing the macro's keys one by one until the ring was full would leave A, B and C after the
    // filler. Taking the keys here also empties the ring, which gives the room the last check
    // needs.
    std::vector<uint16_t> got = Typed({uint16_t(KEY_M1 + 4)});
    EXPECT_EQ(got, filler) << "nothing of the macro was typed";
    EXPECT_EQ(audio->PendingCount(), bells);
    // With room again it is typed whole.
    EXPECT_EQ(Typed({uint16_t(KEY_M1 + 4)}), (std::vector<uint16_t>{'A', 'B', 'C', '\r'}));
}

TEST_F(Settings, HotKeysGoToTheirToolsFirstRegistrationWinning) {
    HotKeyMap* map = HotKeyMap::Instance();
    ASSERT_NE(map, nullptr);
    ScreenRecord* test = getscreen();
    // The address of a local variable serves as a second, distinct screen pointer. It must never
    // be followed, which holds here because the first registration receives the key.
    ScreenRecord* other = reinterpret_cast<ScreenRecord*>(&map); // never reached
    map->Add(KEY_CALCULATOR, test);
    map->Add(KEY_CALCULATOR, other);
    ASSERT_EQ(setforeground("PMGR"), OSL_OK);
    view_SetViewMode(true);
    EXPECT_EQ(Typed({KEY_CALCULATOR}), std::vector<uint16_t>{KEY_CALCULATOR})
        << "delivered even in view mode with the Display Menu in front";
    view_SetViewMode(false);
    // The map is shared by all tests in the process, so both screens are removed, whether or not
    // the map kept the second registration. One left behind would point at a variable that no
    // longer exists.
    map->Remove(test);
    map->Remove(other);
    EXPECT_EQ(map->Find(KEY_CALCULATOR, nullptr), OSL_NOT_FOUND);
}

// Codes 0xE001 to 0xE00B are added in turn. The tenth, 0xE00A, must be found and the eleventh,
// 0xE00B, must not. The map has to be empty at the start, since any registration left by another
// test would take one of the ten places.
TEST(HotKeyMapTest, TheEleventhRegistrationIsDropped) {
    HotKeyMap* map = HotKeyMap::Instance();
    ASSERT_NE(map, nullptr);
    ScreenRecord* tool = reinterpret_cast<ScreenRecord*>(&map);
    for (uint16_t k = 0; k < 11; ++k)
        map->Add(uint16_t(0xE001 + k), tool);
    ScreenRecord* found = nullptr;
    EXPECT_EQ(map->Find(0xE00A, &found), OSL_OK);
    EXPECT_EQ(found, tool);
    EXPECT_EQ(map->Find(0xE00B, &found), OSL_NOT_FOUND);
    map->Remove(tool);
}

} // namespace

namespace {

// The view manager itself behind the manager, noting the calls the
// fixture waits for.
class NotingViews : public ViewManagerAPI {
public:
    // The log belongs to the fixture and must outlive this object. Calls are handed straight to
    // the real manager, and just two of them leave a note.
    explicit NotingViews(CallLog* log) : log(log) {}
    ViewManagerAPI* real = view_RealManager();
    int InitViewAPI() override { return real->InitViewAPI(); }
    void ExitViewAPI() override { real->ExitViewAPI(); }
    void CurrentScreenId(char id[4]) override { real->CurrentScreenId(id); }
    char CurrentPaneLetter() override { return real->CurrentPaneLetter(); }
    char DefaultLetter() override { return real->DefaultLetter(); }
    const void* CurrentView() override { return real->CurrentView(); }
    void ShowDefaultView() override { real->ShowDefaultView(); }
    void FocusCurrent() override { real->FocusCurrent(); }
    void MarkCurrentForRedraw() override { real->MarkCurrentForRedraw(); }
    void Cycle(int n) override { real->Cycle(n); }
    void ToggleSplit() override { real->ToggleSplit(); }
    int SelectByHotKey(uint16_t c) override { return real->SelectByHotKey(c); }
    void StartPanRun() override { real->StartPanRun(); }
    void PanRunEnded() override { real->PanRunEnded(); }
    int Key(uint16_t code) override { return real->Key(code); }
    void Tap(int32_t x, int32_t y) override { real->Tap(x, y); }
    void MenuSelect(int n) override { real->MenuSelect(n); }
    int RegisterView(ScreenRecord* s, int font) override {
        const int result = real->RegisterView(s, font);
        // Noted after the real call has returned, so a test waiting for this note finds the view
        // already registered. Noting it first would let the test go on too early.
        log->Note("RegisterView(" + Id(s) + ")");
        return result;
    }
    void SetStatusView(ScreenRecord* s) override {
        real->SetStatusView(s);
        log->Note("SetStatusView(" + Id(s) + ")");
    }
    void MakeSystemView(ScreenRecord* s) override { real->MakeSystemView(s); }
    void Release(ScreenRecord* s) override { real->Release(s); }
    void PopUp(ScreenRecord* s) override { real->PopUp(s); }
    void DrawDisplayMenu() override { real->DrawDisplayMenu(); }
    void Refresh() override { real->Refresh(); }
    CallLog* log;
};

enum Front { APP, MENU };

// One route: the starting state (which screen is in front, view mode, permissions), the keys sent,
// and what must follow. The bells are those rung by these keys alone, and frontAfter is the id of
// the screen in front at the end.
struct RealRoute {
    const char* what;
    Front front;
    bool viewMode;
    uint16_t permissions;
    std::vector<uint16_t> keys;
    std::vector<uint16_t> reached; // what the screen "Test" got
    int bells;
    const char* frontAfter;
};

// Permissions differ by single bits: 0x02 allows View Mode and 0x01 allows screen switching, so
// 0x13 has both. In the row with 0x01, the 'v' sent after KEY_VIEW_MODE shows the result: it
// reaches the application, whereas in view mode it would ring.
const RealRoute kRealRoutes[] = {
    {"a character goes to the application", APP, false, 0x13, {'a'}, {'a'}, 0, "Test"},
    {"a letter on the Display Menu selects its view", MENU, false, 0x13, {'a'}, {}, 0, "Test"},
    {"a digit there rings", MENU, false, 0x13, {'1'}, {}, 1, "PMGR"},
    {"a macro types its text",
     APP,
     false,
     0x13,
     {uint16_t(KEY_M1 + 4)},
     {'A', 'B', 'C', '\r'},
     0,
     "Test"},
    {"a macro on the Display Menu rings", MENU, false, 0x13, {uint16_t(KEY_M1 + 4)}, {}, 1, "PMGR"},
    {"View Mode needs its permission", APP, false, 0x01, {KEY_VIEW_MODE, 'v'}, {'v'}, 0, "Test"},
    {"in view mode an unused key rings", APP, true, 0x13, {'x'}, {}, 1, "Test"},
    {"in view mode panning past the edge rings", APP, true, 0x13, {KEY_RIGHT}, {}, 1, "Test"},
    {"a hot key reaches its tool in view mode",
     APP,
     true,
     0x13,
     {KEY_CALCULATOR},
     {KEY_CALCULATOR},
     0,
     "Test"},
    {"a pan key at the edge rings", APP, false, 0x13, {KEY_PAN_LEFT}, {}, 1, "Test"},
    {"screen switching needs its permission", MENU, false, 0x02, {KEY_NEXT_SCREEN}, {}, 0, "PMGR"},
    {"screen switching with it: the next view",
     MENU,
     false,
     0x01,
     {KEY_NEXT_SCREEN},
     {},
     0,
     "Test"},
    {"the Display Menu key", APP, false, 0x13, {KEY_DISPLAY_MENU}, {}, 0, "PMGR"},
};

// The view manager itself behind the presentation manager, on a display of
// 40 x 10 cells of 4 x 4 pixels (more rows where a test sets them).
class RealViews : public Settings {
protected:
    // The test font is selected before font_Init, so that cells are 4 x 4 pixels and 160 pixels
    // make 40 columns. The height is taken from displayRows here, so a derived fixture must set it
    // earlier, in its constructor.
    void BeforeStart() override {
        Settings::BeforeStart();
        view_SetManager(&noting);
        file =
            std::make_unique<fixture::TempFile>(fixture::FontFile({fixture::PlainFont(4, 4, 1)}));
        res_UseFile(file->path.c_str());
        ASSERT_EQ(font_Init(), OSL_OK);
        display = std::make_unique<Displayer>(true);
        display->createFrameBitmaps(0, 0, 160, displayRows * 4); // 40 columns
        appView_Set(display.get());
        display_installCallbacks();
    }
    // The hot key and the view refer to this test's screen, so they go before the base class tears
    // down. The application view's display pointer is cleared after that, but before the member
    // that owns the display is destroyed.
    void TearDown() override {
        if (HotKeyMap* map = HotKeyMap::Instance()) map->Remove(getscreen());
        scr_ViewRemove();
        Settings::TearDown();
        appView_Set(nullptr);
        font_Release();
    }
    // The keys, then the calculator's hot key (the test's screen is the
    // tool) as a mark that all were handled: what reached the screen.
    std::vector<uint16_t> Route(const std::vector<uint16_t>& codes) {
        for (uint16_t code : codes)
            keyboard->SendKey(code, 0);
        keyboard->SendKey(KEY_CALCULATOR, 0);
        // Calculator keys among the codes count too. For {KEY_CALCULATOR} two are awaited and the
        // last is dropped below, so the result is the one that was sent.
        const long marks = std::count(codes.begin(), codes.end(), KEY_CALCULATOR) + 1;
        std::vector<uint16_t> got;
        // Keys may arrive over several polls, so they are gathered. The wait's result is ignored:
        // after a timeout the caller gets what came and its own comparison fails.
        WaitFor([&] {
            for (uint16_t k : TakeKeys())
                got.push_back(k);
            return std::count(got.begin(), got.end(), KEY_CALCULATOR) >= marks;
        });
        if (!got.empty() && got.back() == KEY_CALCULATOR) got.pop_back();
        return got;
    }
    // The id is four characters with no terminating zero, so the length is given explicitly.
    static std::string PaneIdOfCurrent() {
        char id[4];
        view_RealManager()->CurrentScreenId(id);
        return std::string(id, 4);
    }
    // The screen that receives keys, which can differ from the one shown in the current pane: in
    // view mode the pane may show the Display Menu while the application stays in front. The
    // screen comes back locked, so its id is copied before the unlock.
    static std::string Front() {
        ScreenRecord* front = scrreg_ForegroundLocked();
        const std::string id = Id(front);
        scr_Unlock(front);
        return id;
    }
    NotingViews noting{&log};
    std::unique_ptr<fixture::TempFile> file;
    std::unique_ptr<Displayer> display;
    int displayRows = 10;
};

class RealRouting : public RealViews, public ::testing::WithParamInterface<RealRoute> {};

TEST_P(RealRouting, KeyReachesItsDestination) {
    const RealRoute& r = GetParam();
    // Route needs this registration for its mark. It is made for each case because the tear-down
    // removes it.
    HotKeyMap::Instance()->Add(KEY_CALCULATOR, getscreen());
    ASSERT_EQ(scr_ViewAdd("Test", 0, nullptr), 0);
    // The view is registered by the manager some time after the request, so the test waits before
    // it brings a screen to the front or sends keys.
    log.Until("RegisterView(Test)");
    ASSERT_EQ(scr_ViewSetFlags(r.permissions), 0);
    ASSERT_EQ(setforeground(r.front == APP ? "Test" : "PMGR"), OSL_OK);
    view_SetViewMode(r.viewMode);
    // Counted after the setup, so that the difference below covers the route's keys alone. Route
    // returns once its mark has come through, by which time their bells have been counted.
    const uint32_t bells = audio->PendingCount();
    EXPECT_EQ(Route(r.keys), r.reached);
    EXPECT_EQ(int(audio->PendingCount() - bells), r.bells);
    ScreenRecord* front = scrreg_ForegroundLocked();
    EXPECT_EQ(Id(front), r.frontAfter);
    scr_Unlock(front);
    // View mode would otherwise stay on for the next case.
    view_SetViewMode(false);
}

std::string RouteName(const ::testing::TestParamInfo<RealRoute>& info) {
    return "Route" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, RealRouting, ::testing::ValuesIn(kRealRoutes), RouteName);

// A tap on the Display Menu shown in view mode selects nothing, then and
// later: each tap on the menu in front selects the row it hit.
TEST_F(RealViews, DisplayMenuTapsSelectTheRowTapped) {
    HotKeyMap::Instance()->Add(KEY_CALCULATOR, getscreen());
    ASSERT_EQ(scr_ViewAdd("Test", 0, nullptr), 0);
    log.Until("RegisterView(Test)");
    ASSERT_EQ(scr_ViewSetFlags(0x13), 0);
    const uint32_t bells = audio->PendingCount();
    // The list window sits at column 2, row 4 with its border: list row n
    // is screen row 3 + n (0-based), a cell 4 pixels high, the pane at the
    // display's top.
    auto tapRow = [&](int n) {
        // Aims at the middle of a cell. For row 1 the point is x = 22, y = 18: column 5 covers
        // pixels 20 to 23 and screen row 4 covers 16 to 19.
        keyboard->SendTouch(5 * 4 + 2, (3 + n) * 4 + 2);
        // With no keys of its own this sends just the mark, which waits until the tap before it
        // has been handled.
        Route({});
    };
    ASSERT_EQ(setforeground("PMGR"), OSL_OK);
    Route({'a'});
    ASSERT_EQ(Front(), "Test");

    // In view mode the Display Menu key changes what the pane shows but not which screen is in
    // front. Leaving view mode further down then brings the shown menu to the front.
    Route({KEY_VIEW_MODE, KEY_DISPLAY_MENU});
    ASSERT_EQ(PaneIdOfCurrent(), "PMGR");
    tapRow(1);
    EXPECT_EQ(Front(), "Test") << "a tap in view mode selects nothing";
    EXPECT_TRUE(view_ViewMode());
    Route({KEY_VIEW_MODE});
    ASSERT_EQ(Front(), "PMGR");

    // A row without a view tells a fresh answer from a stale one: if the tap on row 1 in view mode
    // had been remembered, it would select "Test" now.
    tapRow(3); // no view listed there
    EXPECT_EQ(Front(), "PMGR") << "the tap of view mode answered this one";
    EXPECT_EQ(PaneIdOfCurrent(), "PMGR");
    tapRow(1);
    EXPECT_EQ(Front(), "Test");
    EXPECT_EQ(PaneIdOfCurrent(), "Test");
    EXPECT_EQ(audio->PendingCount(), bells);
}

// More applications' views than the Display Menu's list has rows, on a
// display that shows the whole menu (40 x 30 cells): a tap on a row selects
// the view drawn on it, and the views left out are selected by their
// letters.
class RealViewsMenu : public RealViews {
protected:
    // Set in the constructor because the display is created during set-up. The lowest row tapped,
    // row 12, lies at y = 62, beyond the 40 pixels of the default height but within these 120.
    RealViewsMenu() { displayRows = 30; }
    // Each view is removed on the thread of the screen it belongs to, since the call takes no
    // screen and acts for its caller. The threads then end before the manager is torn down.
    void TearDown() override {
        for (auto& app : apps)
            app->Run([] { scr_ViewRemove(); });
        apps.clear();
        RealViews::TearDown();
    }
    // Row n (1-based, at most 12) inside the list window's border: its
    // letter and screen id ("" when it shows no view).
    static std::pair<char, std::string> Drawn(int n) {
        ScreenRecord* pmgr = nullptr;
        // The screen is locked only when it was found, so this early return has nothing to unlock.
        if (scrreg_FindLocked("PMGR", &pmgr) != OSL_OK) return {0, ""};
        std::string text;
        for (WindowRecord* w = pmgr->visibleTop; w != nullptr; w = w->next)
            if (w->id == view_State().menuWindow) {
                const TextLine& line = w->lines[n - 1];
                for (uint32_t i = 0; i < line.length; ++i)
                    text += char(line.text[i]);
            }
        scr_Unlock(pmgr);
        // A row with a view has its letter in column 0, " <" in columns 19 and 20 and the
        // four-character id from column 21, which makes at least 25 characters. Anything else
        // counts as a row without a view.
        if (text.size() < 25 || text.compare(19, 2, " <") != 0) return {0, ""};
        return {text[0], text.substr(21, 4)};
    }
    std::vector<std::unique_ptr<viewstest::ScreenThread>> apps;
};

TEST_F(RealViewsMenu, EachRowSelectsTheViewDrawnOnIt) {
    HotKeyMap::Instance()->Add(KEY_CALCULATOR, getscreen());
    constexpr int kViews = 15, kRows = 12;
    std::map<std::string, char> letters;
    for (int n = 1; n <= kViews; ++n) {
        char id[5];
        snprintf(id, sizeof id, "S%03d", n);
        apps.push_back(std::make_unique<viewstest::ScreenThread>(id, 20, 5, nullptr));
        ASSERT_TRUE(apps.back()->made);
        // Run on the application's own thread, so that the view is added for that screen and not
        // for the test's.
        apps.back()->Run([&] { EXPECT_EQ(scr_ViewAdd(id, 0, nullptr), 0); });
        log.Until("RegisterView(" + std::string(id) + ")");
        // The slots are searched under the view lock, after the registration was noted, to learn
        // which letter the manager gave this screen.
        ViewLock hold;
        for (int i = 0; i < VIEW_SLOTS; ++i)
            if (const ViewEntry* v = view_Slot(i); v && v->screen == apps.back()->screen)
                letters[id] = v->letter;
    }
    ASSERT_EQ(letters.size(), size_t(kViews));
    std::set<std::string> reached;
    for (int row = 1; row <= kRows; ++row) {
        SCOPED_TRACE(row);
        // Opened anew for each row, because the previous selection brought an application to the
        // front.
        Route({KEY_DISPLAY_MENU});
        ASSERT_EQ(Front(), "PMGR");
        // The row is read from the menu before the tap, so the test assumes no order of the views
        // and checks just that drawing and selecting agree.
        const auto [letter, id] = Drawn(row);
        ASSERT_EQ(letters.count(id), 1u) << "no view drawn: " << id;
        EXPECT_EQ(letters.at(id), letter);
        keyboard->SendTouch(5 * 4 + 2, (3 + row) * 4 + 2);
        Route({});
        EXPECT_EQ(Front(), id);
        reached.insert(Front());
    }
    // With 15 views and 12 rows at least three were not reached by a tap. Each of these is
    // selected from the menu by the letter found at registration, so that in the end all 15 have
    // been in front.
    for (const auto& [id, letter] : letters) {
        if (reached.count(id)) continue;
        Route({KEY_DISPLAY_MENU, uint16_t(letter)});
        EXPECT_EQ(Front(), id) << "letter " << letter;
        reached.insert(Front());
    }
    EXPECT_EQ(reached.size(), size_t(kViews));
}

} // namespace
