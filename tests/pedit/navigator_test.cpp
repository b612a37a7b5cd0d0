// The navigator over the real repository with a screen in memory and keys
// in: levels, the "Save" soft key, "Save?" and "Default?", the factory
// defaults, dropped changes, the security level with its password, and
// the two prompts. Sounds wait in the (not started) audio task's queue to
// be counted.
#include "pedit_support.h"

#include "OpenApps/pedit/ConfigMenu.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/Navigator.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/Prompts.h"
#include "OpenApps/pedit/Security.h"
#include "audio/oslAudio.h"
#include "cfg/oslRepository.h"
#include "view/ViewManagerAPI.h"
#include "win/window.h"

#include <cstring>
#include <memory>

using namespace pedittest;

namespace {

constexpr uint16_t F1 = KEY_F1, F2 = KEY_F2, F3 = KEY_F3, F4 = KEY_F4, ESC = 27;

// The test tree: a root at level 0 with a yes/no row, the security level
// and a submenu that needs level 35.
struct Tree {
    DataInfo shift{"Shift", "viewMgr.display.shift"};
    DataInfo block{"Block", "viewMgr.display.cursorBlock"};
    MenuItemInfo* moreItems[1] = {&block};
    Menu more{moreItems, 1, 35, "More"};
    SubmenuInfo moreRow{"More Parameters", &more, nullptr};
    SecurityInfo security{"Security", "system.security.current", pedit_securityLevelList()};
    MenuItemInfo* rootItems[3] = {&shift, &moreRow, &security};
    Menu root{rootItems, 3, 0, "Parameters"};
};

// A flash store whose operations fail.
class FailingNavigator : public Navigator {
public:
    using Navigator::Navigator;
    oslStatus CommitChanges() override { return OSL_HARDWARE_ERROR; }
    oslStatus Defaults() override { return OSL_HARDWARE_ERROR; }
};

class NavigatorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        previousViews = view_SetManager(&views);
        ASSERT_EQ(Key("system.security.current").Set(0u), OSL_OK);
    }
    void TearDown() override {
        nav.reset();
        view_SetManager(previousViews);
        // What a test committed goes.
        cfg_factoryDefaults();
        EditorTest::TearDown();
    }
    // Keys for a prompt, queued before the key that opens it.
    void Queue(std::initializer_list<uint16_t> keys) {
        for (uint16_t k : keys)
            ASSERT_EQ(putkey(k), 0);
    }
    void Queue(const char* text) {
        for (const char* p = text; *p; ++p)
            ASSERT_EQ(putkey(uint8_t(*p)), 0);
    }
    bool SaveShown() {
        char16_t label[INQ_LABEL_CELLS];
        return softkey_label(screen, KEY_F4, label);
    }
    uint32_t Sounds() const { return audio->PendingCount(); }
    // The focused row's value text (the rows are in window 1, from row 1).
    std::string Row(int row, int n = 30) { return Cells(1, row, n); }

    Tree tree;
    ViewRecorder views;
    ViewManagerAPI* previousViews = nullptr;
};

TEST_F(NavigatorTest, SaveAppearsAfterTheFirstChangeAndGoesAfterF4) {
    Open(&tree.root);
    char16_t label[INQ_LABEL_CELLS];
    EXPECT_TRUE(softkey_label(screen, KEY_F1, label));
    EXPECT_EQ(std::u16string(label), u"Next");
    EXPECT_TRUE(softkey_label(screen, KEY_F3, label));
    EXPECT_FALSE(SaveShown());

    // F4 without a change is refused with the error sound.
    EXPECT_EQ(nav->ProcessKey(F4), OSL_ACCESS_DENIED);
    EXPECT_EQ(Sounds(), 1u);

    EXPECT_EQ(nav->ProcessKey('N'), OSL_OK);
    EXPECT_TRUE(nav->HasChanges());
    EXPECT_TRUE(SaveShown());
    EXPECT_EQ(nav->ProcessKey(F4), OSL_OK);
    EXPECT_FALSE(SaveShown());
    EXPECT_FALSE(nav->HasChanges());
    // Committed: dropping the cache keeps it.
    cfg_rollbackCache(0);
    EXPECT_FALSE(Key("viewMgr.display.shift").B());
    EXPECT_EQ(Sounds(), 1u);
}

// F4 takes the row still being typed first, as F1 and F2 do: its value is
// saved with any other change, and the row keeps the focus showing it.
TEST_F(NavigatorTest, SaveFinishesTheRowBeingTyped) {
    StringInfo text{"Text", "scanner.options.in.1", 16, PEDIT_FILTER_ANY};
    DataInfo number{"Buffer", "serial.1.buffer"};
    DataInfo shift{"Shift", "viewMgr.display.shift"};
    MenuItemInfo* items[] = {&text, &number, &shift};
    Menu root(items, 3, 0, "Parameters");
    const struct {
        const char* what;
        int row; // typed into, from 0
        const char* typed;
        bool otherChange; // "Shift" set to N before
        const char* stored;
    } cases[] = {
        {"text", 0, "x42", false, "x42"},
        {"text beside another change", 0, "x42", true, "x42"},
        {"number", 1, "64", false, "64"},
        {"number beside another change", 1, "64", true, "64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(&root);
        if (c.otherChange) {
            ASSERT_EQ(nav->ProcessKey(UP), OSL_OK); // round to the last row
            ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
            ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
        }
        for (int i = 0; i < c.row; ++i)
            ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
        for (const char* p = c.typed; *p; ++p)
            ASSERT_EQ(nav->ProcessKey(uint16_t(*p)), OSL_OK);
        EXPECT_EQ(nav->ProcessKey(F4), OSL_OK);
        EXPECT_EQ(Sounds(), 0u);
        EXPECT_FALSE(nav->HasChanges());
        EXPECT_FALSE(SaveShown());
        EXPECT_EQ(nav->GetMenu()->GetCurrentIndex(), c.row);
        EXPECT_NE(Row(c.row + 1).find(c.stored), std::string::npos) << Row(c.row + 1);
        // Committed: dropping the cache keeps both.
        cfg_rollbackCache(0);
        EXPECT_EQ(c.row == 0 ? Key("scanner.options.in.1").Uni()
                             : std::to_string(Key("serial.1.buffer").U()),
                  c.stored);
        EXPECT_EQ(Key("viewMgr.display.shift").B(), !c.otherChange);
        nav.reset();
        cfg_factoryDefaults();
    }
}

TEST_F(NavigatorTest, LeavingTheRootAsksToSaveAndLeavesForTheFirstView) {
    Open(&tree.root);
    // Without changes nothing is asked: a queued 'y' stays unread.
    Queue({'y'});
    EXPECT_EQ(nav->ProcessKey(F2), OSL_REACHED_LIMIT);
    EXPECT_EQ(views.defaultViews, 1);
    EXPECT_EQ(getinput(), 'y');

    ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
    // Escape cancels: the editor stays, changes and all.
    Queue({'x', ESC});
    EXPECT_EQ(nav->ProcessKey(KEY_TAP_OUTSIDE), OSL_OK);
    EXPECT_EQ(views.defaultViews, 1);
    EXPECT_TRUE(nav->HasChanges());
    EXPECT_FALSE(Key("viewMgr.display.shift").B());

    // 'n' drops them, the row shows the old value again, and the view
    // leaves the editor.
    Queue({'n'});
    EXPECT_EQ(nav->ProcessKey(F2), OSL_REACHED_LIMIT);
    EXPECT_EQ(views.defaultViews, 2);
    EXPECT_TRUE(Key("viewMgr.display.shift").B());
    EXPECT_FALSE(nav->HasChanges());
    EXPECT_FALSE(SaveShown());
    EXPECT_EQ(Row(1).substr(0, 18), "Shift           Y ");

    // 'y' commits.
    ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
    Queue({'Y'});
    EXPECT_EQ(nav->ProcessKey(F2), OSL_REACHED_LIMIT);
    cfg_rollbackCache(0);
    EXPECT_FALSE(Key("viewMgr.display.shift").B());
    EXPECT_EQ(Sounds(), 0u);
}

TEST_F(NavigatorTest, FailedSaveAtTheQuestionSoundsAndStaysDirty) {
    Open<FailingNavigator>(&tree.root);
    ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
    Queue({'y'});
    EXPECT_EQ(nav->ProcessKey(F2), OSL_HARDWARE_ERROR);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_TRUE(nav->HasChanges());
    EXPECT_TRUE(SaveShown());
    // The view still leaves the editor.
    EXPECT_EQ(views.defaultViews, 1);
}

TEST_F(NavigatorTest, DefaultsNeedALevelAndAnswerYes) {
    Open(&tree.root);
    // At level 0: refused, nothing asked.
    Queue({'y'});
    EXPECT_EQ(nav->ProcessKey(F3), OSL_ACCESS_DENIED);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_EQ(getinput(), 'y');

    // At Supervisor level with a change committed and one pending.
    nav.reset();
    ASSERT_EQ(Key("viewMgr.display.cursorBlock").Set(false), OSL_OK);
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    ASSERT_EQ(Key("system.security.current").Set(35u), OSL_OK);
    Open(&tree.root);
    ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
    Queue({'n'});
    EXPECT_EQ(nav->ProcessKey(F3), OSL_OK);
    EXPECT_TRUE(nav->HasChanges());
    Queue({'y'});
    EXPECT_EQ(nav->ProcessKey(F3), OSL_OK);
    EXPECT_FALSE(nav->HasChanges());
    EXPECT_FALSE(SaveShown());
    EXPECT_TRUE(Key("viewMgr.display.shift").B());
    EXPECT_TRUE(Key("viewMgr.display.cursorBlock").B());
    // The defaults put the level back to User: "More Parameters" refuses.
    EXPECT_EQ(pedit_getSecurityLevel(), 0u);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(F1), OSL_ACCESS_DENIED);
}

TEST_F(NavigatorTest, FailedDefaultsSoundAndKeepTheChanges) {
    ASSERT_EQ(Key("system.security.current").Set(35u), OSL_OK);
    Open<FailingNavigator>(&tree.root);
    ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
    Queue({'y'});
    EXPECT_EQ(nav->ProcessKey(F3), OSL_HARDWARE_ERROR);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_TRUE(nav->HasChanges());
    EXPECT_TRUE(SaveShown());
}

TEST_F(NavigatorTest, LevelsAreEnteredAndLeftBackToTheirRow) {
    ASSERT_EQ(Key("system.security.current").Set(35u), OSL_OK);
    Open(&tree.root);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(F1), OSL_OK);
    EXPECT_EQ(nav->GetDepth(), 1);
    EXPECT_EQ(screen->active->id, 2u);
    EXPECT_EQ(Row(1, 6), "Block ");
    // A tap outside the text goes back, to the row that opened the level.
    EXPECT_EQ(nav->ProcessKey(KEY_TAP_OUTSIDE), OSL_OK);
    EXPECT_EQ(nav->GetDepth(), 0);
    EXPECT_EQ(nav->GetMenu()->GetCurrentIndex(), 1);
    // A tap on the current row that the row does not take enters it.
    TakeTap(5, 2);
    EXPECT_EQ(nav->ProcessKey(KEY_TAP_CELL), OSL_OK);
    EXPECT_EQ(nav->GetDepth(), 1);
}

TEST_F(NavigatorTest, RaisingTheLevelAsksForItsPassword) {
    Open(&tree.root);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    // A wrong password: refused with the error sound, "User" again.
    Queue("123456");
    Queue({KEY_ENTER});
    ASSERT_EQ(nav->ProcessKey(R), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(E), OSL_ACCESS_DENIED);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_EQ(Key("system.security.current").U(), 0u);
    EXPECT_EQ(pedit_getSecurityLevel(), 0u);
    EXPECT_NE(Row(3).find("User"), std::string::npos);
    // Escape refuses too.
    Queue({ESC});
    ASSERT_EQ(nav->ProcessKey(R), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(E), OSL_ACCESS_DENIED);
    EXPECT_EQ(Key("system.security.current").U(), 0u);

    // The supervisor password raises it; the change is no unsaved change.
    Queue("480713");
    Queue({KEY_ENTER});
    ASSERT_EQ(nav->ProcessKey(R), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(E), OSL_OK);
    EXPECT_EQ(Key("system.security.current").U(), 35u);
    EXPECT_EQ(pedit_getSecurityLevel(), 35u);
    EXPECT_FALSE(nav->HasChanges());
    // "More Parameters" opens now.
    ASSERT_EQ(nav->ProcessKey(UP), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(F1), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);

    // Lowering asks nothing (a queued key stays unread).
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    Queue({'z'});
    ASSERT_EQ(nav->ProcessKey(L), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(E), OSL_OK);
    EXPECT_EQ(Key("system.security.current").U(), 0u);
    EXPECT_EQ(getinput(), 'z');
}

// A refused or cancelled password is refused with the error sound also when
// the level is applied by moving the focus away; the focus stays on the
// row, and F2 at the root does not leave the editor.
TEST_F(NavigatorTest, RefusedPasswordOnAFocusMoveSoundsAndKeepsTheRow) {
    struct Case {
        const char* what;
        uint16_t key;
        bool cancel; // Escape instead of a wrong password
    } cases[] = {
        {"up", UP, false},      {"down", DN, false},  {"next", F1, false},
        {"prev", F2, false},    {"tap", KEY_TAP_CELL, false}, {"down, Escape", DN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(&tree.root);
        ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
        ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
        ASSERT_EQ(nav->ProcessKey(R), OSL_OK); // "Supervisor", not yet applied
        if (c.key == KEY_TAP_CELL) TakeTap(5, 1);
        if (c.cancel) {
            Queue({ESC});
        } else {
            Queue("123456");
            Queue({KEY_ENTER});
        }
        const uint32_t before = Sounds();
        EXPECT_EQ(nav->ProcessKey(c.key), OSL_ACCESS_DENIED);
        EXPECT_EQ(Sounds(), before + 1);
        EXPECT_FALSE(inputpending());
        EXPECT_EQ(Key("system.security.current").U(), 0u);
        EXPECT_EQ(nav->GetDepth(), 0);
        EXPECT_EQ(nav->GetMenu()->GetCurrentIndex(), 2);
        EXPECT_NE(Row(3).find("User"), std::string::npos) << Row(3);
        EXPECT_EQ(views.defaultViews, 0);
        nav.reset();
    }
}

// A refresh (the key the serial-port test sends) keeps the row being
// edited: the level chosen and not yet applied still asks its password,
// and typed digits are still written.
TEST_F(NavigatorTest, RefreshKeepsTheRowBeingEdited) {
    DataInfo buffer{"Buffer", "serial.1.buffer"};
    SecurityInfo security{"Security", "system.security.current", pedit_securityLevelList()};
    MenuItemInfo* items[] = {&buffer, &security};
    Menu root(items, 2, 0, "Parameters");
    Open(&root);

    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(R), OSL_OK);
    EXPECT_EQ(nav->Refresh(), OSL_OK);
    EXPECT_NE(Row(2).find("Supervisor"), std::string::npos) << Row(2);
    Queue("480713");
    Queue({KEY_ENTER});
    EXPECT_EQ(nav->ProcessKey(E), OSL_OK);
    EXPECT_FALSE(inputpending());
    EXPECT_EQ(Key("system.security.current").U(), 35u);

    ASSERT_EQ(nav->ProcessKey(UP), OSL_OK);
    for (uint16_t k : {uint16_t('6'), uint16_t('4')})
        ASSERT_EQ(nav->ProcessKey(k), OSL_OK);
    EXPECT_EQ(nav->Refresh(), OSL_OK);
    EXPECT_EQ(Row(1, 11), "Buffer   64") << Row(1, 11);
    EXPECT_EQ(nav->ProcessKey(E), OSL_OK);
    EXPECT_EQ(Key("serial.1.buffer").U(), 64u);
    // A row that is not being edited is reloaded.
    ASSERT_EQ(Key("serial.1.buffer").Set(99u), OSL_OK);
    EXPECT_EQ(nav->Refresh(), OSL_OK);
    EXPECT_EQ(Row(1, 11), "Buffer   99") << Row(1, 11);
}

// Raises ask the password of the chosen level, compared with the current
// one, also for the start-up level; an empty password takes any text.
TEST_F(NavigatorTest, APasswordIsAskedOnlyForARaise) {
    struct Case {
        const char* key;
        uint32_t current;
        int steps;              // right from the stored level
        const char* typed;      // queued, then Enter; null: nothing asked
        const char* supervisor; // its password, when set
        uint32_t stored;
    } cases[] = {
        {"system.security.default", 0, 1, "480713", nullptr, 35},
        {"system.security.default", 0, 2, "480713", nullptr, 0}, // Quillmar's is another
        {"system.security.default", 35, 1, nullptr, nullptr, 35},
        {"system.security.default", 35, 2, "562804", nullptr, 70},
        {"system.security.current", 0, 1, "", "", 35},
        {"system.security.current", 0, 1, "abc", "", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " +" + std::to_string(c.steps));
        ASSERT_EQ(Key("system.security.current").Set(c.current), OSL_OK);
        ASSERT_EQ(Key("system.security.default").Set(0u), OSL_OK);
        if (c.supervisor) {
            ASSERT_EQ(Key("hidden.security.supervisor.password").Set(c.supervisor), OSL_OK);
        }
        SecurityInfo row("Level", c.key, pedit_securityLevelList());
        MenuItemInfo* items[] = {&row};
        Menu root(items, 1, 0, "Parameters");
        Open(&root);
        if (c.typed) {
            Queue(c.typed);
            Queue({KEY_ENTER});
        }
        Queue({'z'});
        for (int i = 0; i < c.steps; ++i)
            ASSERT_EQ(nav->ProcessKey(R), OSL_OK);
        nav->ProcessKey(E);
        EXPECT_EQ(Key(c.key).U(), c.stored);
        EXPECT_EQ(getinput(), 'z'); // nothing more was read
        nav.reset();
        cfg_rollbackCache(0);
    }
}

TEST_F(NavigatorTest, DroppingTheChangesNeverRaisesTheLevel) {
    // A Supervisor level reached flash with an earlier save; the start-up
    // then set the session's level to User in the cache.
    ASSERT_EQ(Key("system.security.current").Set(35u), OSL_OK);
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    ASSERT_EQ(Key("system.security.current").Set(0u), OSL_OK);
    Open(&tree.root);
    ASSERT_EQ(nav->ProcessKey('N'), OSL_OK);
    Queue({'n'});
    EXPECT_EQ(nav->ProcessKey(F2), OSL_REACHED_LIMIT);
    EXPECT_EQ(Key("system.security.current").U(), 0u);
    EXPECT_EQ(pedit_getSecurityLevel(), 0u);
    EXPECT_NE(Row(3).find("User"), std::string::npos);
    EXPECT_TRUE(Key("viewMgr.display.shift").B());
}

// A level whose row count follows a key: a refresh after the count shrank
// builds the level anew instead of leaving rows on freed entries.
TEST_F(NavigatorTest, RefreshAfterTheRowCountChangedRebuildsTheLevel) {
    ReplicatingInfo buffer("B%d", "serial.%d.buffer", 1, 9);
    MenuItemInfo* items[] = {&buffer};
    SettingsMenu buffers(items, 1, 0, nullptr, "serial.1.retries");
    SubmenuInfo open("Buffers", &buffers, nullptr);
    MenuItemInfo* rootItems[] = {&open};
    Menu root(rootItems, 1, 0, "Parameters");
    ASSERT_EQ(Key("serial.1.retries").Set(5u), OSL_OK);
    Open(&root);
    ASSERT_EQ(nav->ProcessKey(F1), OSL_OK);
    ASSERT_EQ(nav->GetMenu()->GetCount(), 5);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);

    ASSERT_EQ(Key("serial.1.retries").Set(2u), OSL_OK);
    EXPECT_EQ(nav->Refresh(), OSL_OK);
    ASSERT_EQ(nav->GetMenu()->GetCount(), 2);
    EXPECT_EQ(nav->GetMenu()->GetCurrentIndex(), 1);
    EXPECT_EQ(screen->active->id, 2u);
    // The focused row writes its own key.
    ASSERT_EQ(nav->ProcessKey('7'), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(E), OSL_OK);
    EXPECT_EQ(Key("serial.2.buffer").U(), 7u);

    // The same count again: the rows are reloaded in place.
    ASSERT_EQ(Key("serial.1.buffer").Set(99u), OSL_OK);
    EXPECT_EQ(nav->Refresh(), OSL_OK);
    EXPECT_EQ(Row(1, 6), "B1 99 ");
}

// The two prompts, with the keys already queued.
class PromptTest : public NavigatorTest {};

TEST_F(PromptTest, YesNoTakesLettersTapsAndCancels) {
    // "Save? (y/n)": the 'y' is column 5 + 3, the 'n' column 5 + 5.
    struct Case {
        std::vector<std::pair<uint16_t, int>> input; // key, tap column (0: none)
        bool yes, cancelled;
    } cases[] = {
        {{{'Y', 0}}, true, false},          {{{'q', 0}, {'y', 0}}, true, false},
        {{{'N', 0}}, false, false},         {{{0, 0}}, false, false},
        {{{ESC, 0}}, false, true},          {{{KEY_TAP_OUTSIDE, 1}}, false, true},
        {{{KEY_TAP_CELL, 8}}, true, false}, {{{KEY_TAP_CELL, 2}, {KEY_TAP_CELL, 10}}, false, false},
    };
    for (const Case& c : cases) {
        for (auto [key, column] : c.input) {
            if (column) {
                ASSERT_EQ(postevent(screen, column, 1, key), 0);
            } else {
                ASSERT_EQ(putkey(key), 0);
            }
        }
        bool cancelled = !c.cancelled;
        EXPECT_EQ(Navigator::AskYesNo("Save?", &cancelled), c.yes);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_FALSE(inputpending());
        EXPECT_EQ(win_Find(PEDIT_PROMPT_WINDOW), nullptr);
    }
}

TEST_F(PromptTest, PasswordTakesSixLettersOrDigits) {
    struct Case {
        std::u16string keys;
        oslStatus status;
        const char* text;
    } cases[] = {
        {u"abc123\r", OSL_OK, "abc123"},
        {u"abcdefg\r", OSL_OK, "abcdef"}, // the seventh is ignored
        {u"\x7f"
         u"ab\x7f"
         u"c\r",
         OSL_OK, "ac"},                 // DEL at the start does nothing
        {u"a\u00e9-b\r", OSL_OK, "ab"}, // not ASCII letters or digits
        {u"\r", OSL_OK, ""},
        {u"abc\x1b", OSL_NOT_FOUND, ""},
        {u"abc", OSL_TIMED_OUT, ""}, // key 0 (the shutdown wake-up) follows
    };
    for (const Case& c : cases) {
        for (char16_t k : c.keys)
            ASSERT_EQ(putkey(uint16_t(k)), 0);
        if (c.status == OSL_TIMED_OUT) {
            ASSERT_EQ(putkey(0), 0);
        }
        char buffer[PEDIT_PASSWORD_MAX + 1] = "xxxxxx";
        EXPECT_EQ(pedit_passwordPrompt(buffer), c.status);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_FALSE(inputpending());
    }
}

TEST(PasswordMatch, ComparesWholeTexts) {
    struct Case {
        const char *typed, *stored;
        bool match;
    } cases[] = {
        {"480713", "480713", true},
        {"48071", "480713", false},
        {"4807130", "480713", false},
        {"480714", "480713", false},
        {"", "", true},
        {"a", "", false},
        {"abcdefg", "abcdefg", false}, // longer than six never matches
    };
    for (const Case& c : cases)
        EXPECT_EQ(pedit_passwordsMatch(c.typed, c.stored), c.match) << c.typed << "/" << c.stored;
}

} // namespace
