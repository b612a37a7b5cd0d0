// The whole menu tree from the root over the real repository: every row
// checked against the properties table, the root at each level, the
// applications menu's types, letters and settings trees, and the menus
// of the system and barcode branches, walked with keys through the
// navigator on a screen in memory (colour display, generated fonts).
#include "pedit_support.h"

#include "OpenApps/pedit/AppsMenu.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/RootMenu.h"
#include "OpenApps/pedit/SessionTrees.h"
#include "cfg/cfgProperties.h"
#include "display/Displayer.h"
#include "text/font.h"
#include "text/resData.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace pedittest;

namespace {

constexpr uint16_t F1 = KEY_F1, F2 = KEY_F2;
using Strings = std::vector<std::string>;

class TreeTest : public EditorTest {
protected:
    void SetUp() override {
        // The trees ask once, when first built, whether the display has
        // colour: it has, so every row exists.
        display.createFrameBitmaps(0, 0, 480, 272);
        appView_Set(&display);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(font_Init(), OSL_OK);
        EditorTest::SetUp();
    }
    void TearDown() override {
        EditorTest::TearDown();
        font_Release();
        appView_Set(nullptr);
    }
    void OpenRoot(uint32_t level) {
        nav.reset();
        ASSERT_EQ(Key("system.security.current").Set(level), OSL_OK);
        Open(parametersMenu());
    }
    // Focus on row index (from 0), then the key.
    oslStatus At(int index, uint16_t key) {
        nav->GetMenu()->SetCurrent(index);
        return nav->ProcessKey(key);
    }
    MenuEntry* Entry(int index) {
        MenuEntry* e = nullptr;
        EXPECT_EQ(nav->GetPMenu()->GetEntry(index, &e), OSL_OK);
        return e;
    }
    Strings Labels() {
        Strings out;
        for (int i = 0; i < nav->GetPMenu()->GetRowCount(); ++i)
            out.push_back(Entry(i)->GetLabel() ? Entry(i)->GetLabel() : "");
        return out;
    }
    std::string Title() {
        int rows = 0, widest = 0;
        const char* title = nullptr;
        nav->GetPMenu()->GetDisplayInfo(&rows, &title, &widest);
        return title ? title : "";
    }
    std::string Choice(int index) {
        const char(*labels)[32] = nullptr;
        int count = 0, chosen = -1;
        if (Entry(index)->GetChoices(&labels, &count, &chosen) != OSL_OK) return "<none>";
        return chosen >= 0 && chosen < count ? labels[chosen] : "<none>";
    }
    int ChoiceCount(int index) {
        const char(*labels)[32] = nullptr;
        int count = 0, chosen = -1;
        Entry(index)->GetChoices(&labels, &count, &chosen);
        return count;
    }
    uint32_t Sounds() const { return audio->PendingCount(); }

    Displayer display{true};
};

// ---- The whole tree against the properties table -----------------------------

struct Walk {
    std::set<std::pair<const Menu*, std::string>> seen;
    Strings faults;
    int rows = 0;
};

bool IsText(uint32_t type) {
    return type == cfgTYPE_ASCIISTRING || type == cfgTYPE_UNISTRING;
}

void CheckRow(const MenuItemInfo* item, const std::string& prefix, int replica,
              const std::string& where, Walk& w) {
    ++w.rows;
    const char* label = item->GetLabel(replica);
    if (!label || !*label) w.faults.push_back(where + ": a row without label");
    const std::string at = where + " > " + (label ? label : "?");
    const char* keyTemplate = nullptr;
    if (item->GetKeyTemplate(&keyTemplate) != OSL_OK) return;
    MenuEntry entry;
    if (entry.Bind(item, prefix.empty() ? nullptr : prefix.c_str(), replica) != OSL_OK) {
        w.faults.push_back(at + ": key " + keyTemplate + " refused");
        return;
    }
    cfgKey full{};
    const cfgProperty* row = nullptr;
    if (entry.GetKey()->GetFullKey(&full) == OSL_OK) row = cfg_findProperty(&full);
    if (!row) {
        w.faults.push_back(at + ": no table row for " + entry.GetKeyName());
        return;
    }
    const int kind = entry.GetEditorKind();
    if (kind == EDITOR_NONE || kind == EDITOR_LABEL)
        w.faults.push_back(at + ": no field for " + entry.GetKeyName());
    const NamedList* list = nullptr;
    int filter = 0;
    bool ok = true;
    if (item->GetNamedList(&list) == OSL_OK) {
        ok = cfg_isNumberType(row->type);
        // Every choice must be a value the key can hold (the level list
        // names branches, not values).
        for (int i = 0; ok && list && !list->texts && i < list->count; ++i) {
            uint8_t bytes[4] = {uint8_t(list->values[i]), uint8_t(list->values[i] >> 8),
                                uint8_t(list->values[i] >> 16), uint8_t(list->values[i] >> 24)};
            if (cfg_valueFault(row, bytes, 4))
                w.faults.push_back(at + ": choice " + list->labels[i] + " not storable");
        }
    } else if (item->GetFilterType(&filter) == OSL_OK) {
        ok = IsText(row->type);
    } else if (item->HasSubmenu()) {
        ok = dynamic_cast<const TopBitmenuInfo*>(item) ? row->type == cfgTYPE_UINT
                                                       : row->type == cfgTYPE_BOOL;
    }
    if (!ok)
        w.faults.push_back(at + ": " + entry.GetKeyName() + " is of type " +
                           cfg_typeName(row->type));
}

void WalkMenu(const Menu* menu, const std::string& prefix, const std::string& where, Walk& w) {
    if (!w.seen.insert({menu, prefix}).second) return;
    // As the menus lay their rows out: item by item, a single row is not
    // replicated; replica by replica, every row is.
    const bool iterative = dynamic_cast<const IterativeMenu*>(menu) != nullptr;
    for (uint32_t i = 0; i < menu->GetItemCount(); ++i) {
        const MenuItemInfo* item = menu->GetItem(i);
        if (!item) {
            w.faults.push_back(where + ": an empty item");
            continue;
        }
        const unsigned count = item->GetReplicaCount();
        // An item whose count follows the display is checked once at least.
        for (unsigned r = 0; r < (count == 0 ? 1 : count); ++r) {
            const int replica = count == 1 && !iterative ? -1 : item->GetFirstReplica() + int(r);
            CheckRow(item, prefix, replica, where, w);
            if (!item->HasSubmenu()) continue;
            Menu* sub = nullptr;
            const char* next = prefix.empty() ? nullptr : prefix.c_str();
            if (item->GetSubmenu(replica, &sub, &next) != OSL_OK || !sub) continue;
            const char* label = item->GetLabel(replica);
            WalkMenu(sub, next ? next : "", where + " > " + (label ? label : "?"), w);
        }
    }
}

TEST_F(TreeTest, EveryRowOfTheTreeHasALabelAndAKeyOfItsType) {
    // An ANSI and a KOVA application with their letters, and a Peek-Pad
    // port, so that every settings menu is reached.
    ASSERT_EQ(Key("app.1.type").Set(1u), OSL_OK);
    ASSERT_EQ(Key("app.1.name").Set("Host"), OSL_OK);
    ASSERT_EQ(Key("app.1.pid").Set(97u), OSL_OK);
    ASSERT_EQ(Key("app.2.type").Set(2u), OSL_OK);
    ASSERT_EQ(Key("app.2.name").Set("Stock"), OSL_OK);
    ASSERT_EQ(Key("app.2.pid").Set(116u), OSL_OK);
    ASSERT_EQ(Key("serial.2.mode").Set(5u), OSL_OK);
    pedit_refreshAppLetters();

    Walk w;
    WalkMenu(parametersMenu(), "", "Parameters", w);
    EXPECT_TRUE(w.faults.empty()) << [&] {
        std::string all;
        for (const std::string& f : w.faults)
            all += f + "\n";
        return all;
    }();
    EXPECT_TRUE(w.seen.count({pedit_ansiMenu(), "97"}));
    EXPECT_TRUE(w.seen.count({pedit_kovaMenu(), "116"}));
    EXPECT_GT(w.rows, 300);
}

// ---- Root, system and barcode menus -------------------------------------------

TEST_F(TreeTest, RootOffersMoreParametersFromSupervisorOn) {
    OpenRoot(0);
    EXPECT_EQ(Title(), "Parameters");
    EXPECT_EQ(Labels(), (Strings{"More Parameters", "Security"}));
    EXPECT_EQ(Choice(1), "User");
    EXPECT_EQ(At(0, F1), OSL_ACCESS_DENIED);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_EQ(Labels().size(), 2u);

    OpenRoot(35);
    ASSERT_EQ(At(0, F1), OSL_OK);
    EXPECT_EQ(Title(), "Parameters");
    EXPECT_EQ(Labels(),
              (Strings{"System", "Barcode Usage", "View Manager", "Applications", "Ports"}));
}

TEST_F(TreeTest, SystemAndBarcodeMenusHoldTheirRows) {
    struct Case {
        std::vector<int> path; // rows entered below "More Parameters"
        const char* title;
        size_t rows;
        const char* first;
        const char* last;
    } cases[] = {
        {{0}, "System", 3, "Keyboard", "Security"},
        {{0, 0}, "Keyboard", 3, "Macros", "Softkeys"},
        {{0, 0, 0}, "Macros", 10, "M1", "M10"},
        {{0, 1}, "Audio", 5, "Normal", "Scan Reject"},
        {{0, 2}, "Security", 3, "Default mode", "Sup. password"},
        {{0, 2, 1}, "User", 3, "Screen switch", "Font Chg"},
        {{1}, "Barcode Usage", 2, "Translate", "Beam Lockout"},
        {{1, 0}, "Translate", 16, "In #1", "Out #8"},
    };
    for (const Case& c : cases) {
        OpenRoot(35);
        ASSERT_EQ(At(0, F1), OSL_OK);
        for (int row : c.path)
            ASSERT_EQ(At(row, F1), OSL_OK) << c.title;
        Strings labels = Labels();
        EXPECT_EQ(Title(), c.title);
        ASSERT_EQ(labels.size(), c.rows) << c.title;
        EXPECT_EQ(labels.front(), c.first);
        EXPECT_EQ(labels.back(), c.last);
    }
    // The translate rows alternate in and out, 16 and 12 characters long.
    EXPECT_EQ(Labels()[1], "Out #1");
    EXPECT_STREQ(Entry(14)->GetKeyName(), "scanner.options.in.8");
    int in = 0, out = 0;
    ASSERT_EQ(Entry(0)->GetInfo()->GetNumber(&in), OSL_OK);
    ASSERT_EQ(Entry(1)->GetInfo()->GetNumber(&out), OSL_OK);
    EXPECT_EQ(in, 16);
    EXPECT_EQ(out, 12);
}

// F4 on "In #1" of Translate, typed and not ended with Return, saves it.
TEST_F(TreeTest, SaveTakesTheTranslateRowBeingTyped) {
    OpenRoot(35);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(At(1, F1), OSL_OK);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(Title(), "Translate");
    for (uint16_t k : {uint16_t('x'), uint16_t('4'), uint16_t('2')})
        ASSERT_EQ(nav->ProcessKey(k), OSL_OK);
    EXPECT_EQ(nav->ProcessKey(KEY_F4), OSL_OK);
    EXPECT_EQ(Sounds(), 0u);
    EXPECT_FALSE(nav->HasChanges());
    cfg_rollbackCache(0);
    EXPECT_EQ(Key("scanner.options.in.1").Uni(), "x42");
    cfg_factoryDefaults();
}

TEST_F(TreeTest, SupervisorPasswordIsShownMasked) {
    OpenRoot(35);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(At(2, F1), OSL_OK);
    std::string row = Cells(1, 3, 40);
    EXPECT_NE(row.find("******"), std::string::npos) << row;
    EXPECT_EQ(row.find("480713"), std::string::npos) << row;
    // While the row has the focus, key traces show no typed character.
    EXPECT_FALSE(screen->input.secretInput);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    EXPECT_TRUE(screen->input.secretInput);
    ASSERT_EQ(nav->ProcessKey(UP), OSL_OK);
    EXPECT_FALSE(screen->input.secretInput);
    ASSERT_EQ(nav->ProcessKey(DN), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    EXPECT_FALSE(screen->input.secretInput);
}

TEST_F(TreeTest, DefaultsCloseTheLevelsThatTheLowerLevelCannotOpen) {
    OpenRoot(35);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(At(2, F1), OSL_OK);
    ASSERT_EQ(Title(), "Security");
    ASSERT_EQ(putkey('y'), 0);
    ASSERT_EQ(nav->ProcessKey(KEY_F3), OSL_OK);
    EXPECT_EQ(pedit_getSecurityLevel(), 0u);
    // Back at the root, on the row that led away from it: going back
    // through "Parameters" would find no rows at User level.
    EXPECT_EQ(nav->GetDepth(), 0);
    EXPECT_EQ(Title(), "Parameters");
    EXPECT_EQ(Labels(), (Strings{"More Parameters", "Security"}));
    EXPECT_EQ(nav->GetMenu()->GetCurrentIndex(), 0);
    EXPECT_EQ(nav->ProcessKey(F1), OSL_ACCESS_DENIED);
    EXPECT_EQ(Cells(1, 2, 20).substr(0, 8), "Security");
}

// ---- Applications menu ---------------------------------------------------------

class AppsTest : public TreeTest {
protected:
    // "More Parameters", "Applications" at the level.
    void OpenApps(uint32_t level) {
        OpenRoot(level);
        ASSERT_EQ(At(0, F1), OSL_OK);
        ASSERT_EQ(At(3, F1), OSL_OK);
    }
    uint32_t Pid(int n) { return Key(("app." + std::to_string(n) + ".pid").c_str()).U(); }
};

TEST_F(AppsTest, TypeListFollowsTheLevel) {
    OpenApps(35);
    EXPECT_EQ(nav->GetPMenu()->GetRowCount(), 24);
    EXPECT_EQ(Labels()[0], "Type 1");
    EXPECT_EQ(Labels()[4], "Title 2");
    EXPECT_EQ(Labels()[23], "Settings 8");
    EXPECT_EQ(ChoiceCount(0), 3);
    OpenApps(70);
    ASSERT_EQ(ChoiceCount(0), 8);
    const NamedList* types = pedit_applicationTypeList();
    Strings names(types->labels, types->labels + types->count);
    EXPECT_EQ(names, (Strings{"None", "ANSI", "KOVA", "Console", "FontDemo", "MapTest", "ShowDemo",
                              "LumaRet"}));
    // Back round the list from None to Console, value 7.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(At(0, KEY_LEFT), OSL_OK);
    EXPECT_EQ(Key("app.1.type").U(), 7u);
    EXPECT_EQ(Pid(1), 1u);
}

TEST_F(AppsTest, ATypeChangeGivesTheApplicationItsLetter) {
    OpenApps(35);
    struct Step {
        int row;      // the type row of the application
        uint16_t key; // right: the next type
        int app;
        uint32_t type, pid;
    } steps[] = {
        {0, KEY_RIGHT, 1, 1, 'a'}, {3, KEY_RIGHT, 2, 1, 'b'},
        {6, KEY_RIGHT, 3, 1, 'c'}, {6, KEY_RIGHT, 3, 2, 't'}, // 'c' freed
        {0, KEY_RIGHT, 1, 2, 'u'},                            // 'a' freed
        {9, KEY_RIGHT, 4, 1, 'a'},                            // the first free letter again
        {0, KEY_RIGHT, 1, 0, 1},                              // None: its own number
    };
    for (const Step& s : steps) {
        ASSERT_EQ(At(s.row, s.key), OSL_OK);
        EXPECT_EQ(Key(("app." + std::to_string(s.app) + ".type").c_str()).U(), s.type);
        EXPECT_EQ(Pid(s.app), s.pid) << "application " << s.app;
    }
    // The same type again keeps the letter.
    ASSERT_EQ(Entry(3)->SetChoice(1), OSL_OK);
    EXPECT_EQ(Pid(2), uint32_t('b'));
    // No such application.
    MenuEntry outside;
    ASSERT_EQ(outside.Bind(Entry(0)->GetInfo(), nullptr, 21), OSL_OK);
    EXPECT_EQ(AppTypeData::Shared()->SetChoice(&outside, pedit_applicationTypeList(), 1),
              OSL_BAD_PARAMETER);
}

// A type that cannot be written changes no letter either: both or neither.
TEST_F(AppsTest, AFailedTypeWriteKeepsTheLetter) {
    OpenApps(35);
    ASSERT_EQ(At(3, KEY_RIGHT), OSL_OK); // application 2: ANSI, 'a'
    ASSERT_EQ(Pid(2), uint32_t('a'));
    // Application 1's type row on a key the configuration refuses.
    AppTypeInfo broken("Type %d", "app.%d.ty#pe", pedit_applicationTypeList(), 1, 20);
    MenuEntry entry;
    ASSERT_NE(entry.Bind(&broken, nullptr, 1), OSL_OK);
    const uint32_t pid = Pid(1);
    EXPECT_NE(AppTypeData::Shared()->SetChoice(&entry, pedit_applicationTypeList(), 1), OSL_OK);
    EXPECT_EQ(Key("app.1.type").U(), 0u);
    EXPECT_EQ(Pid(1), pid);
    // The letter it would have taken is still free for the next.
    ASSERT_EQ(At(6, KEY_RIGHT), OSL_OK);
    EXPECT_EQ(Pid(3), uint32_t('b'));
    ASSERT_EQ(At(0, KEY_RIGHT), OSL_OK);
    EXPECT_EQ(Pid(1), uint32_t('c'));
}

TEST_F(AppsTest, SettingsOpenTheTreeOfTheTypeUnderTheLetter) {
    OpenApps(35);
    // Without a title: refused.
    ASSERT_EQ(At(0, KEY_RIGHT), OSL_OK);
    EXPECT_EQ(At(2, F1), OSL_ACCESS_DENIED);
    EXPECT_EQ(Sounds(), 1u);
    // A type without settings: refused.
    ASSERT_EQ(At(4, 'X'), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(KEY_ENTER), OSL_OK);
    EXPECT_EQ(Key("app.2.name").S(), "X");
    EXPECT_EQ(At(5, F1), OSL_ACCESS_DENIED);

    ASSERT_EQ(At(1, 'H'), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(KEY_ENTER), OSL_OK);
    ASSERT_EQ(At(2, F1), OSL_OK);
    EXPECT_EQ(Title(), "ANSI");
    EXPECT_EQ(Labels(), (Strings{"Terminal #", "Host Conn", "Screen", "Xmit Modes", "Kbd Modes",
                                 "Edit Modes", "Serial", "Host Char Set", "Anchor View"}));
    EXPECT_STREQ(Entry(0)->GetKeyName(), "app.97.ansi.termno");
    EXPECT_STREQ(Entry(7)->GetKeyName(), "app.97.ansi.host.charSet");
    // The stored default 2 is "Line".
    ASSERT_EQ(At(5, F1), OSL_OK);
    EXPECT_EQ(Choice(3), "Line");
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(At(2, F1), OSL_OK);
    EXPECT_EQ(Labels().size(), 9u);
    EXPECT_EQ(Labels().back(), "Colour override");
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);

    // A second ANSI application: the same tree on its own branch; a KOVA
    // one its tree.
    ASSERT_EQ(At(3, KEY_RIGHT), OSL_OK);
    ASSERT_EQ(At(5, F1), OSL_OK);
    EXPECT_STREQ(Entry(0)->GetKeyName(), "app.98.ansi.termno");
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(At(3, KEY_RIGHT), OSL_OK);
    ASSERT_EQ(At(5, F1), OSL_OK);
    EXPECT_EQ(Title(), "KOVA");
    EXPECT_EQ(Labels(), (Strings{"Terminal #", "Host Conn", "Screen", "Characters", "Tests",
                                 "Features", "Scanner", "Fields", "Anchor View"}));
    EXPECT_STREQ(Entry(0)->GetKeyName(), "app.116.kova.termno");
}

TEST_F(AppsTest, MoreThanEightApplicationsDoNotOpen) {
    ASSERT_EQ(Key("app.maxNumApps").Set(9u), OSL_OK);
    OpenRoot(35);
    ASSERT_EQ(At(0, F1), OSL_OK);
    EXPECT_EQ(At(3, F1), OSL_REACHED_LIMIT);
    EXPECT_EQ(Labels()[3], "Applications");
    EXPECT_EQ(nav->GetPMenu()->GetRowCount(), 5);
}

} // namespace
