// A menu level as a pop-up list of rows on a screen in memory, over the
// real repository: the layout, moving the focus, writing changes and
// tracking them, entering and leaving levels, and the rows that fail.
#include "pedit_support.h"

#include "OpenApps/pedit/ConfigItem.h"
#include "OpenApps/pedit/ConfigMenu.h"
#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/Fields.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/PMenu.h"
#include "win/window.h"

#include <string>
#include <vector>

using namespace pedittest;

namespace {

const char modeNames[3][32] = {"Off", "Serial", "Console"};
const uint32_t modeValues[3] = {0, 1, 2};
const NamedList modes{3, modeNames, modeValues, nullptr};
// The tests find serial.1.mode at 2, which is neither 7 nor 8, so a row over this list has no
// choice to show until the key is set to one of them.
const uint32_t unlistedValues[2] = {7, 8};
const NamedList unlisted{2, modeNames, unlistedValues, nullptr};

// Open builds the rows, keys go in through HandleKey, and the tests read back both the screen
// cells and the repository keys. The menu pointer has to follow whatever level Enter or Leave
// returns, because TearDown deletes the level it points to.
class ListTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The changed flag is static, so one left set by an earlier test would show up here.
        // Taking it also clears it.
        ConfigMenu::TakeChangedFlag();
    }
    void TearDown() override {
        // The list works on the PMenu through a plain pointer, so it goes first. The PMenu itself
        // lives until the fixture is destroyed, after TearDown.
        delete menu;
        ScreenTest::TearDown();
    }
    void Open(Menu* root) {
        pm = std::make_unique<PMenu>(35, root);
        oslStatus st = 1;
        menu = new ConfigMenu(pm.get(), 0, &st);
        ASSERT_EQ(st, OSL_OK);
        menu->Draw();
    }
    // Drops the activate answer. Tests that care whether a key activates a row call HandleKey
    // themselves.
    oslStatus Key1(uint16_t key) {
        bool activate = false;
        return menu->HandleKey(key, &activate);
    }
    // The window stands at the top left and its frame takes row 0 and column 0, so the row with
    // list index i is read at screen row i + 1.
    std::string RowText(int row, int n = 30) { return Cells(1, row, n); }

    std::unique_ptr<PMenu> pm;
    ConfigMenu* menu = nullptr;
};

TEST_F(ListTest, EveryKindOfRowIsLaidOutInTwoColumns) {
    static Menu port2(nullptr, 0, 0, nullptr);
    NamedDataInfo mode("Mode", "serial.1.mode", &modes);
    DataInfo buffer("Buffer", "serial.1.buffer"), test("Test", "serial.1.test"),
        offset("Offset", "peekpad.lineoffset"), ip("IP", "cfgdbtest.1.ipaddress"),
        macro("Macro", "system.keyboard.macros.1"), stray("Stray", "app.#.host.port");
    DataSubmenuInfo bold("Bold", "cfgdbtest.1.boolean", &port2, nullptr);
    SubmenuInfo sub("Port 2", &port2, "2");
    // This one item gives two rows, for characters 1 and 2, so the 14 items make 15 rows and each
    // item after it sits one index further down than in the array.
    CustomCharInfo custom("viewmgr.customchar.%d", 1, 2);
    PasswordInfo password("Sup. password", "hidden.security.supervisor.password", 6,
                          PEDIT_FILTER_ALNUM);
    ReadOnlyInfo version("Version", "cfgdbtest.1.string", 30);
    NameInfo label("Label");
    NamedDataInfo odd("Odd", "serial.1.mode", &unlisted);
    MenuItemInfo* items[] = {&mode,   &buffer,   &test,    &offset, &ip,    &bold,  &sub,
                             &custom, &password, &version, &label,  &macro, &stray, &odd};
    Menu root(items, 14, 0, "Parameters");
    // Gives the second custom row a character to show after its code, while the first one stays at
    // 0000 with none.
    ASSERT_EQ(Key("viewmgr.customchar.2").Set(0x41u), OSL_OK);
    EditorObject logs;
    ASSERT_EQ(logs.status, OSL_OK);
    // Has to be in place before Open, because the message about rows whose field can't be built is
    // logged while the list is being made.
    LogCapture log;
    Open(&root);

    // The window: the widest row (label column 13, widest value 30) plus 3,
    // two rows more than the list, at the screen's top left.
    WindowRecord* w = screen->active;
    EXPECT_EQ(w->id, 1u);
    // "Sup. password" has 13 letters and sets the label column. The 30 is the length given to the
    // Version row. Together with the 3 extra this makes 46 columns.
    EXPECT_EQ(w->columns, 13 + 30 + 3);
    EXPECT_EQ(w->rows, 15 + 2);
    EXPECT_EQ(w->column, 0);
    EXPECT_EQ(w->row, 0);
    // A row is read as 13 cells of label, one space and 15 cells of value. An address fills those
    // 15 exactly, as each group is padded to three places, while the longer Version text is cut
    // off here by the number of cells read.
    const std::vector<std::string> expected = {
        "Mode          Console        ", "Buffer        512            ",
        "Test          N              ", "Offset        0              ",
        "IP             10.128.  0.134", "Bold          Y?             ",
        "Port 2        ?              ", "U+            0000           ",
        "U+            0041  A        ", "Sup. password ******         ",
        "Version       It's in 3 inch ", "Label                        ",
        "Macro                        ", "Stray         ERROR          ",
        "Odd           ERROR          ",
    };
    for (int r = 0; r < 15; ++r)
        EXPECT_EQ(RowText(r + 1, 29), expected[size_t(r)]) << "row " << r + 1;
    // RowText gives the mark as '?', so the real character is checked here. The value starts in
    // column 15 with the 'Y' and the mark follows in column 16.
    EXPECT_EQ(Cell(16, 6), char16_t(PEDIT_SUBMENU_MARK));
    // The focus is on the first row: its label is shown selected.
    EXPECT_EQ(Attr(1, 1), PEDIT_ATTR_SELECTED);
    EXPECT_EQ(Attr(1, 2), PEDIT_ATTR_NORMAL);
    EXPECT_TRUE(log.Contains("P> BuildField: Error"));

    // A row showing "ERROR" takes the focus but no key.
    menu->SetCurrent(13);
    EXPECT_EQ(Key1('5'), OSL_BAD_PARAMETER);
    EXPECT_EQ(static_cast<ConfigItem*>(menu->GetCurrent())->Commit(), OSL_BAD_DATA);

    // Once its value can be shown, a refresh makes the row's field.
    ASSERT_EQ(Key("serial.1.mode").Set(7u), OSL_OK);
    ASSERT_EQ(menu->RefreshMenu(), OSL_OK);
    EXPECT_EQ(RowText(15, 29), "Odd           Off            ");
    menu->SetCurrent(14);
    // Moves from "Off" to "Serial", the second name, which this list pairs with 8. The choice is
    // stored by its value and not by its index.
    EXPECT_EQ(Key1(R), OSL_OK);
    EXPECT_EQ(Key("serial.1.mode").U(), 8u);
}

TEST_F(ListTest, FocusMovesRoundAndByTaps) {
    static Menu sub(nullptr, 0, 0, nullptr);
    DataInfo a("A", "serial.1.buffer"), b("B", "serial.2.buffer");
    SubmenuInfo c("C", &sub, nullptr);
    MenuItemInfo* items[] = {&a, &b, &c};
    Menu root(items, 3, 0, "Root");
    Open(&root);
    // Each step starts from the focus the previous one left, so the order matters. UP from the
    // first row goes round to the last and DN comes back. A tap on another row only moves the
    // focus, a tap on the focused row activates it, and a tap on row 9, below the list, changes
    // nothing and still returns OSL_OK.
    struct {
        uint16_t key;
        int tapRow;
        int current;
        bool activate;
    } steps[] = {
        {UP, 0, 2, false},           {DN, 0, 0, false},           {DN, 0, 1, false},
        {KEY_TAP_CELL, 3, 2, false}, {KEY_TAP_CELL, 9, 2, false}, {KEY_TAP_CELL, 3, 2, true},
        {KEY_TAP_CELL, 1, 0, false},
    };
    for (const auto& s : steps) {
        // The tap key carries no position of its own, so the cell has to be set before the key is
        // handled.
        if (s.key == KEY_TAP_CELL) TakeTap(5, s.tapRow);
        bool activate = false;
        EXPECT_EQ(menu->HandleKey(s.key, &activate), OSL_OK);
        EXPECT_EQ(menu->GetCurrentIndex(), s.current);
        EXPECT_EQ(activate, s.activate);
        EXPECT_EQ(Attr(1, s.current + 1), PEDIT_ATTR_SELECTED);
    }
}

TEST_F(ListTest, RowsWriteTheirChangesAndTrackThem) {
    NamedDataInfo mode("Mode", "serial.1.mode", &modes);
    DataInfo buffer("Buffer", "serial.1.buffer"), test("Test", "serial.1.test");
    ReadOnlyInfo version("Version", "cfgdbtest.1.string", 30);
    MenuItemInfo* items[] = {&mode, &buffer, &test, &version};
    Menu root(items, 4, 0, "Root");
    Open(&root);

    // The mode starts at "Console", the last choice, so one step to the right goes round to "Off",
    // stored as 0.
    EXPECT_EQ(Key1(R), OSL_OK); // a choice writes on the key
    EXPECT_EQ(Key("serial.1.mode").U(), 0u);
    EXPECT_TRUE(ConfigMenu::TakeChangedFlag());
    EXPECT_FALSE(ConfigMenu::TakeChangedFlag());

    EXPECT_EQ(Key1(DN), OSL_OK);
    // The first digit replaces the 512 shown instead of being added to it, so the three keys give
    // 100.
    for (uint16_t k : {'1', '0', '0'})
        EXPECT_EQ(Key1(k), OSL_OK);
    EXPECT_EQ(Key("serial.1.buffer").U(), 512u); // not yet
    EXPECT_FALSE(ConfigMenu::TakeChangedFlag());
    EXPECT_EQ(Key1(DN), OSL_OK); // leaving the row finishes the edit
    EXPECT_EQ(Key("serial.1.buffer").U(), 100u);
    EXPECT_TRUE(ConfigMenu::TakeChangedFlag());

    EXPECT_EQ(Key1('y'), OSL_OK); // the port test resets itself: not tracked
    EXPECT_TRUE(Key("serial.1.test").B());
    EXPECT_FALSE(ConfigMenu::TakeChangedFlag());

    EXPECT_EQ(Key1(DN), OSL_OK);
    // The read-only row refuses typing and deleting alike, and the key keeps its whole text
    // although the row shows only part of it.
    EXPECT_EQ(Key1('x'), OSL_ACCESS_DENIED);
    EXPECT_EQ(Key1(KEY_DELETE), OSL_ACCESS_DENIED);
    EXPECT_EQ(Key("cfgdbtest.1.string").S(), "It's in 3 inch lengths.");

    // Values changed behind the list show after a refresh.
    ASSERT_EQ(Key("serial.1.buffer").Set(2048u), OSL_OK);
    ASSERT_EQ(menu->RefreshMenu(), OSL_OK);
    // "Version" is the longest label here, so values start after 7 cells and a space: "Buffer" and
    // two spaces, then 2048.
    EXPECT_EQ(RowText(2, 12), "Buffer  2048");
}

TEST_F(ListTest, EachKindOfRowWritesItsType) {
    DataInfo macro("Macro", "system.keyboard.macros.1"), ip("IP", "cfgdbtest.1.ipaddress"),
        offset("Offset", "peekpad.lineoffset"), text("Host", "app.1.host.addr");
    CustomCharInfo custom("viewmgr.customchar.%d", 1, 2);
    // The order of the items is the order of the edits below: the DN that ends an edit stores it
    // and moves the focus to the row edited next.
    MenuItemInfo* items[] = {&macro, &ip, &offset, &custom, &text};
    Menu root(items, 5, 0, "Root");
    Open(&root);

    // A raw character after the editor prefix, even one of the key codes.
    EXPECT_EQ(menu->InsertChar(KEY_DISPLAY_MENU), OSL_OK);
    EXPECT_EQ(Key1('x'), OSL_OK);
    EXPECT_EQ(Key1(DN), OSL_OK);
    unistring* stored = nullptr;
    ASSERT_EQ(Key("system.keyboard.macros.1").get()->GetValue(&stored), OSL_OK);
    EXPECT_EQ(std::u16string(uni_Units(stored), size_t(uni_Count(stored))),
              (std::u16string{KEY_DISPLAY_MENU, u'x'}));
    // GetValue hands over a string that the caller has to free, which can be done only after its
    // units have been copied for the comparison.
    buf_Free(stored);

    for (uint16_t k : {uint16_t('1'), uint16_t('.'), uint16_t('2'), uint16_t('.'), uint16_t('3'),
                       uint16_t('.'), uint16_t('4'), DN})
        EXPECT_EQ(Key1(k), OSL_OK);
    IpAddr address;
    ASSERT_EQ(Key("cfgdbtest.1.ipaddress").get()->GetValue(&address), OSL_OK);
    EXPECT_STREQ(address.GetText(), "1.2.3.4");

    for (uint16_t k : {uint16_t('-'), uint16_t('2'), uint16_t('0'), DN})
        EXPECT_EQ(Key1(k), OSL_OK);
    EXPECT_EQ(Key("peekpad.lineoffset").I(), -20);

    // The digits are hexadecimal and fill from the right, so 'e' and '9' give 0xE9, shown as 00E9.
    for (uint16_t k : {uint16_t('e'), uint16_t('9'), DN})
        EXPECT_EQ(Key1(k), OSL_OK);
    EXPECT_EQ(Key("viewmgr.customchar.1").U(), 0xE9u);
    EXPECT_EQ(RowText(4, 11), "U+     00E9");
    // Values start in column 8 here, after the 6 letters of "Offset", and the character stands 6
    // cells further on, in column 14.
    EXPECT_EQ(Cell(14, 4), u'\u00e9');

    // The focus is on the second custom row, which stays as it is. This step passes over it to
    // reach Host.
    EXPECT_EQ(Key1(DN), OSL_OK);
    // E stores the text without leaving the row.
    for (uint16_t k : {uint16_t('h'), uint16_t('o'), uint16_t('s'), uint16_t('t'), E})
        EXPECT_EQ(Key1(k), OSL_OK);
    EXPECT_EQ(Key("app.1.host.addr").S(), "host");
    EXPECT_TRUE(ConfigMenu::TakeChangedFlag());
}

TEST_F(ListTest, PasswordRowTakesLettersAndDigitsAndShowsStars) {
    PasswordInfo password("Sup. password", "hidden.security.supervisor.password", 6,
                          PEDIT_FILTER_ALNUM);
    MenuItemInfo* items[] = {&password};
    Menu root(items, 1, 0, "Security");
    Open(&root);
    // The last of these, 0xE9, is a letter too, but not an ASCII one, and the filter refuses it
    // like the punctuation. Refused keys leave nothing behind in the edit.
    for (uint16_t k : {uint16_t('-'), uint16_t('.'), uint16_t(' '), uint16_t(0xE9)})
        EXPECT_EQ(Key1(k), OSL_BAD_PARAMETER) << k;
    for (uint16_t k : {'a', '1', 'Z'})
        EXPECT_EQ(Key1(k), OSL_OK);
    EXPECT_EQ(Key1(E), OSL_OK);
    EXPECT_EQ(Key("hidden.security.supervisor.password").S(), "a1Z");
    EXPECT_EQ(RowText(1, 20), "Sup. password ***   ");
}

TEST_F(ListTest, RadioRowsInARunFormOneRing) {
    BinaryInfo one("One", "cfgdbtest.1.unsigned", 1), two("Two", "cfgdbtest.1.unsigned", 2),
        six("Six", "cfgdbtest.1.unsigned", 6);
    NamedDataInfo mode("Mode", "serial.1.mode", &modes);
    MenuItemInfo* items[] = {&one, &two, &mode, &six};
    Menu root(items, 4, 0, "Root");
    ASSERT_EQ(Key("cfgdbtest.1.unsigned").Set(2u), OSL_OK);
    Open(&root);
    // The casts are not checked at run time, so this may be called only for rows that hold a radio
    // button, here 0, 1 and 3.
    auto field = [&](int i) {
        return static_cast<RadioButtonField*>(
            static_cast<ConfigItem*>(menu->GetItem(i))->GetValueField());
    };
    // The Mode row ends the run, so One and Two point at each other and Six stays alone, although
    // all three write the same key.
    EXPECT_EQ(field(0)->GetNext(), field(1));
    EXPECT_EQ(field(1)->GetNext(), field(0));
    EXPECT_TRUE(field(3)->IsAlone());
    EXPECT_EQ(RowText(1, 6) + RowText(2, 6), "One  NTwo  Y");

    // Turning One on stores its value, 1, and its ring neighbour Two is redrawn as off.
    EXPECT_EQ(Key1('y'), OSL_OK);
    EXPECT_EQ(Key("cfgdbtest.1.unsigned").U(), 1u);
    EXPECT_EQ(RowText(1, 6) + RowText(2, 6), "One  YTwo  N");
}

TEST_F(ListTest, EnteringAndLeavingReplaceTheLevel) {
    DataInfo port("Port", "app.#.host.port");
    MenuItemInfo* appItems[] = {&port};
    Menu app(appItems, 1, 0, nullptr);
    DataInfo buffer("Buffer", "serial.1.buffer");
    SubmenuInfo open("App 97", &app, "97");
    MenuItemInfo* rootItems[] = {&buffer, &open};
    Menu root(rootItems, 2, 0, "Parameters");
    Open(&root);

    oslStatus st = 1;
    // A refused Enter returns the same level, so the caller still has a list to work with.
    EXPECT_EQ(menu->Enter(&st), menu); // a row without submenu
    EXPECT_EQ(st, OSL_ACCESS_DENIED);
    menu->SetCurrent(1);
    ConfigMenu* next = menu->Enter(&st);
    ASSERT_EQ(st, OSL_OK);
    // The old level is gone after a successful Enter, so the pointer has to be replaced before
    // anything else uses it.
    menu = next;
    // The list counts its depth from 0 at the root, while PMenu::GetDepth gives 1 there.
    EXPECT_EQ(menu->GetDepth(), 1);
    EXPECT_EQ(menu->GetParentRow(), 1);
    EXPECT_EQ(win_Find(1), nullptr); // the root's window went with it
    EXPECT_EQ(screen->active->id, 2u);
    menu->Draw();
    EXPECT_EQ(RowText(1, 9), "Port 9999");
    EXPECT_EQ(Key1('8'), OSL_OK);

    menu = menu->Leave(&st); // leaving commits the edit
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(st, OSL_OK);
    EXPECT_EQ(Key("app.97.host.port").U(), 8u);
    EXPECT_EQ(menu->GetDepth(), 0);
    // The root can't be left: the same list comes back, with a status that says why.
    EXPECT_EQ(menu->Leave(&st), menu);
    EXPECT_EQ(st, OSL_REACHED_LIMIT);
}

TEST_F(ListTest, ALevelOfMoreThan24RowsDoesNotOpen) {
    ReplicatingInfo types("Type %d", "app.%d.type", 1, 20);
    ReplicatingStringInfo titles("Title %d", "app.%d.name", 16, 1, 20, PEDIT_FILTER_ANY);
    ReplicatingInfo hosts("Host %d", "app.%d.host.port", 1, 20);
    MenuItemInfo* appItems[] = {&types, &titles, &hosts};
    SettingsMenu apps(appItems, 3, 0, "Applications", "app.maxNumApps");
    DataInfo buffer("Buffer", "serial.1.buffer");
    SubmenuInfo open("Applications", &apps, nullptr);
    MenuItemInfo* rootItems[] = {&open, &buffer};
    Menu root(rootItems, 2, 0, "Parameters");
    Open(&root);

    EditorObject logs;
    ASSERT_EQ(logs.status, OSL_OK);
    LogCapture log;
    // Three items for each of 9 applications make 27 rows, over the limit of 24. With 8 they make
    // exactly 24, which opens further down.
    ASSERT_EQ(Key("app.maxNumApps").Set(9u), OSL_OK);
    oslStatus st = 0;
    EXPECT_EQ(menu->Enter(&st), menu);
    EXPECT_EQ(st, OSL_REACHED_LIMIT);
    EXPECT_TRUE(log.Contains("P> BuildMenu: Error Reached Limit adding item to Menu"));
    // The refused level has been taken off the PMenu again, so model and list both stand at the
    // root.
    EXPECT_EQ(pm->GetDepth(), 1);
    // The rows still write to their own keys.
    EXPECT_EQ(Key1(DN), OSL_OK);
    for (uint16_t k : {uint16_t('6'), uint16_t('4'), E})
        EXPECT_EQ(Key1(k), OSL_OK);
    EXPECT_EQ(Key("serial.1.buffer").U(), 64u);

    ASSERT_EQ(Key("app.maxNumApps").Set(8u), OSL_OK);
    EXPECT_EQ(Key1(UP), OSL_OK);
    ConfigMenu* next = menu->Enter(&st);
    ASSERT_EQ(st, OSL_OK);
    menu = next;
    EXPECT_EQ(menu->GetCount(), 24);
    // The 24 rows and the two rows of the frame.
    EXPECT_EQ(screen->active->rows, 26);
}

} // namespace
