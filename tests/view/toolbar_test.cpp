// The pop-up toolbar on its own thread: its pages, the keys it sends for
// typed characters and taps, and its pop-up requests. The keyboard manager
// and the hot-key map are real; the presentation manager's side records.
#include "presentation_support.h"
#include "status_support.h"

#include "text/mapping.h"
#include "text/resData.h"
#include "view/HotKeys.h"
#include "view/PopUpToolbar.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using pmgrtest::CallLog;
using pmgrtest::Hex;
using statustest::RowAttributes;
using statustest::RowText;
using statustest::WaitFor;

// Pop-up requests and the keys sent, in one log.
class Recorder : public winPresentation, public KeyMsg::Receiver {
public:
    // Takes ownership of the message and deletes it whatever its op. Only VIEW_SOLO leaves an
    // entry; other ops are accepted without a trace, so they can't disturb an expected outcome.
    oslStatus Deliver(WindowingMsg* m) override {
        if (m->op == WindowingMsg::VIEW_SOLO) log.Note("pop-up");
        delete m;
        return OSL_OK;
    }
    void StatusRegionChanged() override {}
    // Keys go into the same log as the pop-up requests, so a test checks their order too: "pop-up"
    // first, then the key.
    oslStatus Receive(KeyMsg* m) override {
        log.Note("key " + Hex(m->GetKey()));
        delete m;
        return OSL_OK;
    }
    oslStatus Handle(KeyMsg* m) override {
        delete m;
        return OSL_OK;
    }
    CallLog log;
};

// Runs the toolbar against the recorder. The recorder must be installed as presentation and key
// receiver before Start, so that nothing the toolbar's thread sends is missed.
class Toolbar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        // The labels are in character set 8.
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        previous = win_SetPresentation(&recorder);
        oslStatus st = OSL_OK;
        keyboard = KeyboardMgr::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(keyboard->RegisterReceivers(&recorder), OSL_OK);
        toolbar = PopUpToolbar::Instance();
        ASSERT_NE(toolbar, nullptr);
        ASSERT_EQ(toolbar->Start(), OSL_OK);
        // The toolbar's thread registers its hot key itself, so the test polls for it. The
        // assignment also rejects a null screen; Type and Tap need tbar.
        ASSERT_TRUE(WaitFor([&] {
            ScreenRecord* found = nullptr;
            return HotKeyMap::Instance()->Find(KEY_TOOLBAR, &found) == OSL_OK && (tbar = found);
        }));
    }
    void TearDown() override {
        // The toolbar ends first, while the keyboard manager and the recorder it sends to are
        // still in place. The hot key must be gone as soon as End returns, hence no polling here.
        toolbar->End();
        ScreenRecord* found = nullptr;
        EXPECT_NE(HotKeyMap::Instance()->Find(KEY_TOOLBAR, &found), OSL_OK);
        keyboard->Unregister(&recorder);
        delete keyboard;
        win_SetPresentation(previous);
        LogCapture quiet;
        res_UseFile("QilData.bin");
        ini_chs();
    }
    void Type(uint16_t key) { ASSERT_EQ(scr_putkeys(&key, 1, tbar), 1); }
    void Tap(int column, int row) { ASSERT_EQ(postevent(tbar, column, row, KEY_TAP_CELL), 0); }
    // Everything the toolbar did until now. Enter picked from the system
    // page behind the input marks its end.
    std::vector<std::string> Done() {
        // The mark logs "pop-up" and then "key 000d". Until hands back what came before the key,
        // so the last entry must be the mark's own pop-up and is dropped. After {'f', '0'} that
        // leaves "pop-up", "key e00a".
        Type('o');
        Tap(12, 6);
        std::vector<std::string> before = recorder.log.Until("key 000d");
        if (before.empty() || before.back() != "pop-up") return {"no mark"};
        before.pop_back();
        return before;
    }

    Recorder recorder;
    winPresentation* previous = nullptr;
    KeyboardMgr* keyboard = nullptr;
    PopUpToolbar* toolbar = nullptr;
    ScreenRecord* tbar = nullptr;
};

struct Pick {
    const char* what;
    std::vector<int> input; // keys; a negative value -(column * 100 + row) is a tap
    // Log entries the input causes, without those of the mark in Done.
    std::vector<std::string> outcome;
    // 0 when no page is shown; 'f' shows page 1, 'k' page 4 and 'o' page 5.
    int pageAfter;
};

// Pages start at column 12, after the ten-cell menu and a blank. On the function page F21 begins
// at column 31, so column 31, row 3 is F23. Column 23, row 1 of the system page is the last cell
// of "Display Menu".
const Pick kPicks[] = {
    {"0 on the function page is F10", {'f', '0'}, {"pop-up", "key e00a"}, 0},
    {"0 on the macro page is M10", {'m', '0'}, {"pop-up", "key e05f"}, 0},
    {"a typed capital counts as the letter", {'M', '1'}, {"pop-up", "key e056"}, 0},
    {"the main menu stays active beside a page", {'a', 'f'}, {}, 1},
    {"F23 is tapped only", {'f', -(31 * 100 + 3)}, {"pop-up", "key e017"}, 0},
    {"F23 has no selecting key", {'f', 'F'}, {}, 1},
    {"the trailing blanks of a label count", {'k', -(19 * 100 + 1)}, {"pop-up", "key e088"}, 0},
    {"one cell past a label is nothing", {'k', -(20 * 100 + 1)}, {}, 4},
    {"Escape hides without a key", {'f', 0x1B}, {"pop-up"}, 0},
    {"a tap on Cancel too", {'o', -(10 * 100 + 8)}, {"pop-up"}, 0},
    {"the system page sends the calculator key", {'o', -(12 * 100 + 4)}, {"pop-up", "key e07d"}, 0},
    {"the system page sends the Display Menu key", {'o', -(23 * 100 + 1)}, {"pop-up", "key e041"}, 0},
    {"shifted cursor keys", {'a', -(17 * 100 + 4)}, {"pop-up", "key e07a"}, 0},
    {"a page's keys are not active without it", {'1', -(12 * 100 + 1)}, {}, 0},
};

class TypedOrTapped : public Toolbar, public ::testing::WithParamInterface<Pick> {};

TEST_P(TypedOrTapped, SendsItsKeyOrShowsAPage) {
    const Pick& p = GetParam();
    for (int in : p.input) {
        // -3103 gives column 31, row 3.
        if (in < 0) Tap(-in / 100, -in % 100);
        else Type(uint16_t(in));
    }
    // Checked before Done, whose mark changes the page itself.
    EXPECT_TRUE(WaitFor([&] { return toolbar->CurrentPage() == p.pageAfter; }));
    EXPECT_EQ(Done(), p.outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, TypedOrTapped, ::testing::ValuesIn(kPicks),
                         [](const ::testing::TestParamInfo<Pick>& info) {
                             // Test names can't hold blanks, so the index stands in for the
                             // description.
                             return "Pick" + std::to_string(info.index);
                         });

TEST_F(Toolbar, DrawsTheMainMenuAndOnePageBesideIt) {
    EXPECT_EQ(toolbar->CurrentPage(), 0);
    // The character in angle brackets is the one to type; a label without brackets can only be
    // tapped.
    EXPECT_EQ(RowText(tbar, 1), "<F>unction                            ");
    EXPECT_EQ(RowAttributes(tbar, 1, 160), std::string(10, 'x') + std::string(28, '.'));
    EXPECT_EQ(RowText(tbar, 8), "Cancel                                ");
    EXPECT_EQ(RowAttributes(tbar, 8, 32).substr(0, 11), std::string(10, 'x') + ".");
    Type('f');
    // The toolbar's thread draws the page after Type has returned, so the text is awaited.
    ASSERT_TRUE(WaitFor([&] { return RowText(tbar, 5) == "M<o>de     F<5> F1<0> F15 F20 F25 F30 "; }));
    EXPECT_EQ(RowText(tbar, 1), "<F>unction F<1> F<6>  F11 F16 F21 F26 ");
    EXPECT_EQ(RowText(tbar, 5), "M<o>de     F<5> F1<0> F15 F20 F25 F30 ");
    // The next page clears this one first; a second hot key (a pop-up
    // request that hides the toolbar) leaves the page drawn.
    Type('o');
    Type(KEY_TOOLBAR);
    Type(KEY_TOOLBAR);
    // Each call consumes the log through one "pop-up"; empty results mean no key was sent before
    // either.
    EXPECT_EQ(recorder.log.Until("pop-up"), std::vector<std::string>{});
    EXPECT_EQ(recorder.log.Until("pop-up"), std::vector<std::string>{});
    EXPECT_EQ(RowText(tbar, 1), "<F>unction Display Menu               ");
    EXPECT_EQ(RowText(tbar, 5), "M<o>de     ANSIPassword               ");
    // Hiding by hot key keeps the page, whereas picking a key resets it to 0.
    EXPECT_EQ(toolbar->CurrentPage(), 5);
}

} // namespace
