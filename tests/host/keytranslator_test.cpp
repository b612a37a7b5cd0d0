/*
 * Drives the key translator with window-style key and character events and compares what reaches
 * the keyboard manager's receiver with the expected codes. The fixture wires a recording receiver
 * and a status region that logs its lights round a real manager and translator. Returned flags
 * matter as much as the codes: true means the event was consumed, false leaves it to the default
 * handling. The last tests check how desktop key values become virtual keys and characters, the
 * step before the translator, and then run both steps together.
 */
#include "host/KeyTranslator.h"

#include "host/VirtualKeys.h"
#include "view/KeyboardMgr.h"
#include "view/StatusRegion.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

class Recorder : public KeyMsg::Receiver {
public:
    oslStatus Receive(KeyMsg* m) override {
        // A refused message is not deleted here; only an accepted one passes to the receiver,
        // which frees it after noting its key.
        if (refuse) return OSL_ERROR;
        keys.push_back(m->GetKey());
        delete m;
        return OSL_OK;
    }
    oslStatus Handle(KeyMsg* m) override {
        delete m;
        return OSL_OK;
    }
    bool refuse = false;
    std::vector<uint16_t> keys;
};

// The status region's indicators, as far as the translator drives them.
std::vector<std::string>* indicatorLog = nullptr;

// Writes each state change as text, such as "Ctrl on", so that a test can compare both the order
// and the number of changes.
class LoggedIndicator : public StatusIndicator {
public:
    explicit LoggedIndicator(std::string l) : label(std::move(l)) {}
    oslStatus SetState(int state) override {
        indicatorLog->push_back(label + (state ? " on" : " off"));
        return OSL_OK;
    }
    bool HitTest(int, int) override { return false; }
    std::string label;
};

class LoggedRegion : public StatusRegionServices {
public:
    StatusRegionTask* MakeStatusRegion(PresentationMgr*, oslStatus* status) override {
        *status = OSL_NOT_SUPPORTED;
        return nullptr;
    }
    StatusIndicator* MakeIndicator(const char16_t* label, uint8_t, oslStatus* status) override {
        std::string text;
        // Each unit is narrowed to one byte, which is enough for the plain ASCII labels the tests
        // expect.
        for (; *label; ++label)
            text += char(*label);
        *status = OSL_OK;
        return new LoggedIndicator(text);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* status) override {
        *status = OSL_NOT_SUPPORTED;
        return nullptr;
    }
    void ShowAll() override {}
    void HideAll() override {}
};

using KE = WinKeyTranslator::KeyEvent;
// The bit in an event's data that says Alt is held.
constexpr uint32_t ALT = WinKeyTranslator::ALT_CONTEXT;

class KeyTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        indicatorLog = &indicators;
        // The region is in place before the manager and the translator are made, so that
        // indicators they ask for come from it. The previous one is kept for TearDown.
        previousRegion = pmgr_SetStatusRegion(&region);
        oslStatus st = 1;
        manager = KeyboardMgr::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(manager->RegisterReceivers(&recorder), OSL_OK);
        translator = new WinKeyTranslator(manager);
    }
    void TearDown() override {
        // The translator goes before the manager it was given. The region and the log are
        // withdrawn last, so they are still there for both destructors.
        delete translator;
        delete manager;
        pmgr_SetStatusRegion(previousRegion);
        indicatorLog = nullptr;
    }

    // A key typed the way the window reports it: key down, then its
    // character (when it makes one), then key up.
    void Press(uint32_t vk, int character = -1, uint32_t data = 0) {
        // The Alt bit selects the system-key events, as the window reports keys pressed while Alt
        // is held.
        translator->OnKey(data & ALT ? KE::SYSKEY_DOWN : KE::KEY_DOWN, vk, data);
        // Only a negative value means no character; 0 is a character of its own, the one of
        // Ctrl+Space.
        if (character >= 0) translator->OnChar(uint32_t(character), data);
        translator->OnKey(data & ALT ? KE::SYSKEY_UP : KE::KEY_UP, vk, data);
    }
    // For Shift and Ctrl only: it expects the event to be consumed, which does not hold for Alt or
    // for ordinary keys without an entry.
    void Hold(uint32_t vk) { EXPECT_TRUE(translator->OnKey(KE::KEY_DOWN, vk, 0)); }
    void Release(uint32_t vk) { EXPECT_TRUE(translator->OnKey(KE::KEY_UP, vk, 0)); }

    std::vector<std::string> indicators;
    LoggedRegion region;
    StatusRegionServices* previousRegion = nullptr;
    KeyboardMgr* manager = nullptr;
    Recorder recorder;
    WinKeyTranslator* translator = nullptr;
};

TEST_F(KeyTranslatorTest, SpecialKeysFollowShiftAndCtrl) {
    struct Case {
        const char* what;
        bool shift, ctrl;
        uint32_t vk;
        std::vector<uint16_t> sent; // empty: passed to the default handling
    } cases[] = {
        {"left", false, false, VK_LEFT, {0xE073}},
        {"shift left", true, false, VK_LEFT, {0xE077}},
        {"ctrl left", false, true, VK_LEFT, {0xE04B}},
        {"shift ctrl left", true, true, VK_LEFT, {0xE044}},
        {"shift ctrl up has no entry", true, true, VK_UP, {}},
        {"shift ctrl down", true, true, VK_DOWN, {0xE047}},
        {"page down", false, false, VK_NEXT, {0xE097}},
        {"home", false, false, VK_HOME, {0xE09B}},
        {"backspace", false, false, VK_BACK, {0x7F}},
        {"shift delete", true, false, VK_DELETE, {0xE07B}},
        {"F1", false, false, VK_F1, {0xE001}},
        {"F12", false, false, VK_F12, {0xE00C}},
        {"shift F1", true, false, VK_F1, {0xE00B}},
        {"ctrl F10", false, true, VK_F1 + 9, {0xE01E}},
        {"shift F11", true, false, VK_F1 + 10, {}},
        {"shift F12", true, false, VK_F12, {}},
        {"ctrl 1 is M1", false, true, '1', {0xE056}},
        {"ctrl 0 is M10", false, true, '0', {0xE05F}},
        {"plain enter is only its character", false, false, VK_RETURN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder serves all the cases, so the keys of the last one are dropped first.
        recorder.keys.clear();
        if (c.shift) Hold(VK_SHIFT);
        if (c.ctrl) Hold(VK_CONTROL);
        const bool consumed = translator->OnKey(KE::KEY_DOWN, c.vk, 0);
        // A key is consumed exactly when it sends something: Shift+Ctrl+Up sends nothing, so its
        // key down must return false and stay with the default handling.
        EXPECT_EQ(consumed, !c.sent.empty());
        // The release of an ordinary key is not consumed, even when its press was.
        EXPECT_FALSE(translator->OnKey(KE::KEY_UP, c.vk, 0));
        if (c.ctrl) Release(VK_CONTROL);
        if (c.shift) Release(VK_SHIFT);
        // The whole list is compared, so a code sent by a modifier itself or by a key's release
        // would fail the case too.
        EXPECT_EQ(recorder.keys, c.sent);
    }
}

TEST_F(KeyTranslatorTest, CharactersAndTheirKeysAreSentOnce) {
    // Shift+Ctrl+V: the key sends View Mode, its character Ctrl+V is dropped.
    Hold(VK_SHIFT);
    Hold(VK_CONTROL);
    Press('V', 22);
    // Shift+Ctrl+B has no entry: its character goes as itself.
    Press('B', 2);
    Release(VK_CONTROL);
    Release(VK_SHIFT);
    // Ctrl+Enter: Display Menu, then the line feed.
    Hold(VK_CONTROL);
    Press(VK_RETURN, 10);
    Release(VK_CONTROL);
    Press('A', 'a');
    Press(VK_RETURN, 13);
    Press(VK_BACK, 8); // the key's 0x7F only
    // In order: 0xE042 for V with its 22 dropped, 2 for B, 0xE041 and 10 for Ctrl+Enter, then 'a',
    // 13 for plain Enter, whose key sends nothing, and 0x7F for Backspace with its 8 dropped.
    EXPECT_EQ(recorder.keys, (std::vector<uint16_t>{0xE042, 2, 0xE041, 10, 'a', 13, 0x7F}));
}

TEST_F(KeyTranslatorTest, AltCombinationsAndRefusedKeysGoToTheDefaultHandling) {
    // Alt is noted but left to the default handling, so the call returns false while AltDown turns
    // true.
    EXPECT_FALSE(translator->OnKey(KE::SYSKEY_DOWN, VK_MENU, ALT));
    EXPECT_TRUE(translator->AltDown());
    // Left has an entry without Alt (0xE073), yet with Alt it is neither sent nor consumed.
    EXPECT_FALSE(translator->OnKey(KE::SYSKEY_DOWN, VK_LEFT, ALT));
    EXPECT_FALSE(translator->OnChar('a', ALT));
    // Shift seen as a system key (Alt held) is followed but not consumed.
    EXPECT_FALSE(translator->OnKey(KE::SYSKEY_DOWN, VK_SHIFT, ALT));
    EXPECT_TRUE(translator->ShiftDown());
    EXPECT_FALSE(translator->OnKey(KE::SYSKEY_UP, VK_SHIFT, ALT));
    EXPECT_FALSE(translator->OnKey(KE::SYSKEY_UP, VK_MENU, ALT));
    EXPECT_FALSE(translator->AltDown());
    EXPECT_TRUE(recorder.keys.empty());

    // When the receiver refuses, key and character count as not consumed, although Left has an
    // entry.
    recorder.refuse = true;
    EXPECT_FALSE(translator->OnKey(KE::KEY_DOWN, VK_LEFT, 0));
    EXPECT_FALSE(translator->OnChar('a', 0));
}

TEST_F(KeyTranslatorTest, ModifierIndicatorsFollowTheKeys) {
    Hold(VK_SHIFT);
    Release(VK_SHIFT);
    Hold(VK_CONTROL);
    Release(VK_CONTROL);
    // Sent directly and not through Hold, because Alt's events return false.
    translator->OnKey(KE::SYSKEY_DOWN, VK_MENU, ALT);
    translator->OnKey(KE::SYSKEY_UP, VK_MENU, ALT);
    EXPECT_EQ(indicators, (std::vector<std::string>{"Shift on", "Shift off", "Ctrl on", "Ctrl off",
                                                    "Alt on", "Alt off"}));
}

// Keys another window took (the About dialog takes the release of the Alt
// of Alt+F1): the keyboard's state as it is now puts the flags and lights
// right, changing only those that differ.
TEST_F(KeyTranslatorTest, ModifiersFollowTheKeyboardAfterAnotherWindowHadThem) {
    const struct {
        const char* what;
        std::vector<uint32_t> held; // seen pressed, never seen released
        bool shift, ctrl, alt;      // what the keyboard holds now
        std::vector<std::string> lights;
    } cases[] = {
        {"the Alt of About", {VK_MENU}, false, false, false, {"Alt off"}},
        {"Alt still held", {VK_MENU}, false, false, true, {}},
        {"Shift and Ctrl", {VK_SHIFT, VK_CONTROL}, false, false, false, {"Shift off", "Ctrl off"}},
        {"one pressed meanwhile", {}, true, false, false, {"Shift on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The Alt bit in the data does not itself count as Alt being pressed: the Shift and Ctrl
        // case expects no "Alt off" afterwards.
        for (uint32_t vk : c.held)
            translator->OnKey(KE::SYSKEY_DOWN, vk, ALT);
        // Drops the "on" entries of the presses, so that only the changes made by SyncModifiers
        // are compared.
        indicators.clear();
        translator->SyncModifiers(c.shift, c.ctrl, c.alt);
        EXPECT_EQ(indicators, c.lights);
        EXPECT_EQ(translator->ShiftDown(), c.shift);
        EXPECT_EQ(translator->CtrlDown(), c.ctrl);
        EXPECT_EQ(translator->AltDown(), c.alt);
        // Leaves no modifier held for the next case; what this logs is cleared there before the
        // comparison.
        translator->SyncModifiers(false, false, false);
    }
    // Ctrl taken back: Ctrl+Left is plain Left again.
    Hold(VK_CONTROL);
    // Takes Ctrl back without a key up. If the flag stayed set, Left below would send 0xE04B in
    // place of 0xE073.
    translator->SyncModifiers(false, false, false);
    recorder.keys.clear();
    EXPECT_TRUE(translator->OnKey(KE::KEY_DOWN, VK_LEFT, 0));
    EXPECT_EQ(recorder.keys, std::vector<uint16_t>{0xE073});
}

TEST(GdkKeys, KeysAndCharactersOfTheDesktop) {
    // Both cases of a letter give the same virtual key, the capital's code; the case shows only in
    // the character.
    EXPECT_EQ(host_VirtualKey(GDK_KEY_v), uint32_t('V'));
    EXPECT_EQ(host_VirtualKey(GDK_KEY_V), uint32_t('V'));
    EXPECT_EQ(host_VirtualKey(GDK_KEY_F10), VK_F1 + 9);
    EXPECT_EQ(host_VirtualKey(GDK_KEY_KP_Left), VK_LEFT);
    EXPECT_EQ(host_VirtualKey(GDK_KEY_Control_R), VK_CONTROL);
    // A key without a virtual key gives 0, though it can still have a character, as the same key
    // shows below.
    EXPECT_EQ(host_VirtualKey(GDK_KEY_eacute), 0u);
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_Return, '\r', true), 10);
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_Return, '\r', false), 13);
    // Ctrl keeps the low five bits of a letter: 'V' is 0x56, which gives 0x16, or 22.
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_V, 'V', true), 22);
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_eacute, 0xE9, false), 0xE9);
    // Characters have to fit in one byte: 0xE9 passes above, while 0x20AC is reported as -1, no
    // character.
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_EuroSign, 0x20AC, false), -1);
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_Left, 0, false), -1);
}

// Ctrl with the keys a terminal user needs beside the letters: Ctrl+[ is
// ESC, Ctrl+] the telnet escape.
TEST(GdkKeys, CtrlGivesTheControlCharactersOfNonLetters) {
    // Keeping the low five bits is not the whole rule: '[' (0x5B) gives 27, but '{' (0x7B) and ';'
    // (0x3B) would give 27 as well and must give none. As 0 is a valid result, none is -1.
    const struct {
        uint32_t keyval;
        int character; // -1 none
    } cases[] = {
        {GDK_KEY_at, 0},           {GDK_KEY_space, 0},        {GDK_KEY_bracketleft, 27},
        {GDK_KEY_backslash, 28},   {GDK_KEY_bracketright, 29}, {GDK_KEY_asciicircum, 30},
        {GDK_KEY_underscore, 31},  {GDK_KEY_2, -1},           {GDK_KEY_semicolon, -1},
        {GDK_KEY_braceleft, -1},   {GDK_KEY_F1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_KeyCharacter(c.keyval, gdk_keyval_to_unicode(c.keyval), true), c.character)
            << std::hex << c.keyval;
    // Without Ctrl they are themselves.
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_bracketright, ']', false), ']');
    EXPECT_EQ(host_KeyCharacter(GDK_KEY_space, ' ', false), ' ');
}

// From the window to the keyboard manager: Ctrl+] and Ctrl+Space reach it
// as 29 and 0.
TEST_F(KeyTranslatorTest, CtrlNonLetterCharactersAreSent) {
    Hold(VK_CONTROL);
    for (uint32_t keyval : {GDK_KEY_bracketright, GDK_KEY_space, GDK_KEY_bracketleft}) {
        const int character = host_KeyCharacter(keyval, gdk_keyval_to_unicode(keyval), true);
        // Stops before a -1 could be cast to a huge unsigned character code.
        ASSERT_GE(character, 0);
        translator->OnKey(KE::KEY_DOWN, host_VirtualKey(keyval), 0);
        EXPECT_TRUE(translator->OnChar(uint32_t(character), 0));
    }
    Release(VK_CONTROL);
    // Only the characters arrive, with no code from the keys themselves, and the 0 of Ctrl+Space
    // counts as a key like the others.
    EXPECT_EQ(recorder.keys, (std::vector<uint16_t>{29, 0, 27}));
}

} // namespace
