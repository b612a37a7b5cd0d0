// The presentation manager's settings, security levels, hot keys and
// macros, running for real over the configuration in a temporary flash
// folder: changes arrive through the repository's monitors.
#include "presentation_support.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "lib/Buffer.h"
#include "text/unistring.h"
#include "view/HotKeys.h"
#include "view/keycodes.h"
#include "view/view.h"
#include "win/display.h"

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
    std::atomic<int> state{0};
};

class RecordingRegion : public StatusRegionServices {
public:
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
        level = new LevelRecorder;
        return level;
    }
    void ShowAll() override {}
    void HideAll() override {}

    StatusRegionServices* plain;
    LevelRecorder* level = nullptr; // owned by the manager
};

template <class Condition> bool WaitFor(Condition done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PutUint(const char* path, uint32_t value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    ASSERT_EQ(key.SetKey(oslFullPath{path}), OSL_OK) << path;
    ASSERT_EQ(key.SetValue(value, oslKEY_UINT32), OSL_OK) << path;
}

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
    EXPECT_EQ(key.SetValue(value), OSL_OK);
    buf_Free(value);
}

// The real settings, hot keys and macros; the view manager still records.
class Settings : public PresentationTest {
protected:
    void BeforeStart() override {
        pmgr_SetKeys(nullptr);
        plain = pmgr_SetStatusRegion(&region);
        region.plain = plain;
        PutMacro(5, u"ABC\r");
    }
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

TEST_F(Settings, SecurityLevelsFollowTheCurrentLevel) {
    const struct {
        uint32_t level;
        uint16_t permissions;
        int label; // 1 none, 2 "Supervisor", 3 " Quillmar "
        bool toggle;
    } cases[] = {
        {0, 0x13, 1, false},  {34, 0x13, 1, false}, {35, 0x9F, 2, true},
        {69, 0x9F, 2, true},  {70, 0xFF7F, 3, true}, {100, 0xFF7F, 3, true},
        {0, 0x13, 1, false},
    };
    EXPECT_EQ(view_Permissions(), 0x13) << "the user flags at level 0";
    ASSERT_NE(region.level, nullptr);
    EXPECT_EQ(region.level->state, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        PutUint("system.security.current", c.level);
        EXPECT_TRUE(WaitFor([&] { return view_Permissions() == c.permissions; }))
            << std::hex << view_Permissions();
        EXPECT_TRUE(WaitFor([&] { return region.level->state == c.label; }));
        EXPECT_EQ(keyboard->IsToggleAllowed(), c.toggle);
    }
}

TEST_F(Settings, UserFlagsAndViewSettingsFollowTheirKeys) {
    PutBool("system.security.user.viewmode", false);
    EXPECT_TRUE(WaitFor([] { return view_Permissions() == 0x11; }));
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    Send({KEY_VIEW_MODE});
    EXPECT_FALSE(view_ViewMode()) << "View Mode does nothing without its permission";

    PutText("viewmgr.splitscreen.viewids", "ab");
    EXPECT_TRUE(WaitFor([] {
        ViewLock hold;
        return std::memcmp(view_Settings().paneLetters, "AB\0\0", 4) == 0;
    }));
    PutUint("viewmgr.increment.x", 9);
    PutBool("viewmgr.display.cursorblock", false);
    EXPECT_TRUE(WaitFor([] {
        ViewLock hold;
        return view_Settings().incrementX == 9 && !view_Settings().cursorBlock;
    }));
    EXPECT_EQ(display_Record()->cursorBlock, 0);
}

TEST_F(Settings, MacrosTypeTheirTextsAndFollowChanges) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    const uint32_t bells = audio->PendingCount();
    EXPECT_EQ(Typed({uint16_t(KEY_M1 + 4)}), (std::vector<uint16_t>{'A', 'B', 'C', '\r'}));
    EXPECT_TRUE(Typed({uint16_t(KEY_M1 + 3)}).empty()) << "an unset macro types nothing";
    EXPECT_EQ(audio->PendingCount(), bells) << "and rings no bell";
    PutMacro(3, u"xy");
    EXPECT_TRUE(WaitFor([&] {
        return Typed({uint16_t(KEY_M1 + 2)}) == std::vector<uint16_t>{'x', 'y'};
    }));
}

TEST_F(Settings, AMacroThatDoesNotFitIsDroppedWhole) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    // The ring holds 255 entries: leave room for 3 of the macro's 4 keys.
    std::vector<uint16_t> filler(INQ_ROOM - 3, 'f');
    ASSERT_EQ(scr_putkeys(filler.data(), int(filler.size()), getscreen()), 1);
    const uint32_t bells = audio->PendingCount();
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
    ScreenRecord* other = reinterpret_cast<ScreenRecord*>(&map); // never reached
    map->Add(KEY_CALCULATOR, test);
    map->Add(KEY_CALCULATOR, other);
    ASSERT_EQ(setforeground("PMGR"), OSL_OK);
    view_SetViewMode(true);
    EXPECT_EQ(Typed({KEY_CALCULATOR}), std::vector<uint16_t>{KEY_CALCULATOR})
        << "delivered even in view mode with the Display Menu in front";
    view_SetViewMode(false);
    map->Remove(test);
    map->Remove(other);
    EXPECT_EQ(map->Find(KEY_CALCULATOR, nullptr), OSL_NOT_FOUND);
}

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
