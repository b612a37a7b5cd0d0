// The menu model and the data links against the real repository over a
// temporary flash folder: binding, replication, the layout of rows, the
// open levels and their prefixes, the choice fall-back and the
// character-set tree.
#include "pedit_support.h"

#include "OpenApps/pedit/CharsetTree.h"
#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/PMenu.h"

#include <cstring>
#include <string>
#include <vector>

using namespace pedittest;

namespace {

// The tests write to keys that other tests read as well, so the cache is rolled back after each
// one.
class MenuTest : public ::testing::Test {
protected:
    void TearDown() override { cfg_rollbackCache(0); }
};

// Labels and replica numbers of the PMenu's rows.
std::vector<std::string> Rows(PMenu& pm) {
    // Writes a row as label/replica, such as "Type 2/2". A row that isn't replicated has the
    // number -1, as in "Head/-1", and a missing label is written as "-".
    std::vector<std::string> out;
    for (int i = 0; i < pm.GetRowCount(); ++i) {
        MenuEntry* e = nullptr;
        pm.GetEntry(i, &e);
        out.push_back(std::string(e->GetLabel() ? e->GetLabel() : "-") + "/" +
                      std::to_string(e->GetIndex()));
    }
    return out;
}

// The entry stays with the PMenu and is not freed by the caller. The tests look it up again after
// entering or leaving a level, since the index then means another row.
MenuEntry* Row(PMenu& pm, int i) {
    MenuEntry* e = nullptr;
    EXPECT_EQ(pm.GetEntry(i, &e), OSL_OK);
    return e;
}

TEST_F(MenuTest, KeyTemplatesResolveWithPrefixAndReplica) {
    // The prefix takes the place of '#' and the replica number that of "%d", with -1 for no
    // replica. A number too large for the key is held to 999, so 1234 gives app.999.name.
    struct {
        const char* tmpl;
        const char* prefix;
        int replica;
        oslStatus st;
        const char* name;
    } cases[] = {
        {"app.#.host.port", "97", -1, OSL_OK, "app.97.host.port"},
        {"serial.%d.mode", nullptr, 3, OSL_OK, "serial.3.mode"},
        {"app.#.ansi.screen.label.%d", "97", 2, OSL_OK, "app.97.ansi.screen.label.2"},
        {"app.%d.name", nullptr, 1234, OSL_OK, "app.999.name"},
        // A '#' that nothing replaced would bind the table's wildcard row.
        {"app.#.host.port", nullptr, -1, OSL_BAD_DATA, "app.#.host.port"},
        {"serial.%d.mode", nullptr, -1, OSL_BAD_DATA, "serial.%d.mode"},
        {"no.such.key", nullptr, -1, OSL_BAD_DATA, "no.such.key"},
    };
    for (const auto& c : cases) {
        DataInfo item("Row", c.tmpl);
        MenuEntry entry;
        EXPECT_EQ(entry.Bind(&item, c.prefix, c.replica), c.st) << c.tmpl;
        // The name is kept even when binding fails, with the parts that nothing replaced still in
        // it.
        EXPECT_STREQ(entry.GetKeyName(), c.name);
    }
    NameInfo label("Just a label");
    MenuEntry entry;
    // A label has no key template, so there is no name to resolve, yet the entry still takes its
    // label from the item.
    EXPECT_EQ(entry.Bind(&label, "97", -1), OSL_NOT_FOUND);
    EXPECT_EQ(entry.GetKeyName(), nullptr);
    EXPECT_STREQ(entry.GetLabel(), "Just a label");
}

TEST_F(MenuTest, EditorKindFollowsTheKeyTypeAndTheLink) {
    static const char names[2][32] = {"Off", "On"};
    static const uint32_t values[2] = {0, 1};
    static const NamedList list{2, names, values, nullptr};
    static Menu empty(nullptr, 0, 0, nullptr);
    DataInfo integer("", "cfgdbtest.1.integer"), unsignedRow("", "cfgdbtest.1.unsigned"),
        boolean("", "cfgdbtest.1.boolean"), binary("", "cfgdbtest.1.binary"),
        uni("", "cfgdbtest.1.unistring"), text("", "cfgdbtest.1.string"),
        ip("", "cfgdbtest.1.ipaddress"), enumerated("", "cfgdbtest.1.enumerated"),
        unbound("", "no.such.key");
    NamedDataInfo choice("", "serial.1.mode", &list);
    SubmenuInfo submenu("", &empty, nullptr);
    DataSubmenuInfo dataSubmenu("", "cfgdbtest.1.boolean", &empty, nullptr);
    NameInfo label("");
    CustomCharInfo custom("viewmgr.customchar.%d", 1, 2);
    BitInfo set("", 0);
    BitmenuInfo group("", 2, &empty);
    TopBitmenuInfo top("", "serial.1.charset", &empty);
    BinaryInfo binaryValue("", "cfgdbtest.1.unsigned", 4);
    BitfieldInfo bitfield("", "cfgdbtest.1.unsigned", 4);
    // A plain data row takes its editor from the key's type, and gets none for an enumerated or
    // unknown key. The other items decide for themselves: over the same unsigned key, DataInfo
    // gives a number field, BinaryInfo a radio button and BitfieldInfo a yes/no field.
    struct {
        const MenuItemInfo* item;
        int replica;
        int kind;
    } cases[] = {
        {&integer, -1, EDITOR_SIGNED},
        {&unsignedRow, -1, EDITOR_UNSIGNED},
        {&boolean, -1, EDITOR_BOOLEAN},
        {&binary, -1, EDITOR_BOOLEAN},
        {&uni, -1, EDITOR_UNISTRING},
        {&text, -1, EDITOR_STRING},
        {&ip, -1, EDITOR_IP},
        {&enumerated, -1, EDITOR_NONE},
        {&unbound, -1, EDITOR_NONE},
        {&choice, -1, EDITOR_CHOICE},
        {&submenu, -1, EDITOR_SUBMENU},
        {&dataSubmenu, -1, EDITOR_BOOLMENU},
        {&label, -1, EDITOR_LABEL},
        {&custom, 1, EDITOR_CUSTOMCHAR},
        {&set, -1, EDITOR_RADIO},
        {&group, -1, EDITOR_BOOLMENU},
        {&top, -1, EDITOR_SUBMENU},
        {&binaryValue, -1, EDITOR_RADIO},
        {&bitfield, -1, EDITOR_BOOLEAN},
    };
    int i = 0;
    for (const auto& c : cases) {
        MenuEntry entry;
        // The status is left unchecked because some of these rows, such as the label and the
        // unknown key, can't bind and must still report a kind.
        entry.Bind(c.item, nullptr, c.replica);
        EXPECT_EQ(entry.GetEditorKind(), c.kind) << "case " << i++;
    }
}

TEST_F(MenuTest, ReplicatedItemsAndTheirLabels) {
    ReplicatingInfo types("Type %d", "app.%d.type", 1, 20);
    EXPECT_STREQ(types.GetLabel(1), "Type 1");
    EXPECT_STREQ(types.GetLabel(20), "Type 20");
    // Outside the range 1 to 20 the label is given as its unformatted template.
    EXPECT_STREQ(types.GetLabel(21), "Type %d");
    EXPECT_STREQ(types.GetLabel(-1), "Type %d");
    EXPECT_EQ(types.GetReplicaCount(), 20u);

    MenuEntry entry;
    ASSERT_EQ(entry.Bind(&types, nullptr, 7), OSL_OK);
    EXPECT_STREQ(entry.GetKeyName(), "app.7.type");
    EXPECT_STREQ(entry.GetLabel(), "Type 7");
}

// Visible only from the Supervisor level.
class SupervisorInfo : public NameInfo {
public:
    using NameInfo::NameInfo;
    // The level 35 itself is enough. The second argument is ignored, so the answer is the same
    // whichever replica is asked about.
    bool IsVisible(uint32_t level, int) const override { return level >= 35; }
};

TEST_F(MenuTest, RowsAreLaidOutItemByItemOrReplicaByReplica) {
    NameInfo head("Head"), tail("Tail");
    SupervisorInfo hidden("Hidden");
    ReplicatingInfo types("Type %d", "app.%d.type", 1, 3);
    ReplicatingStringInfo titles("Title %d", "app.%d.name", 16, 1, 2, PEDIT_FILTER_ANY);
    // An upper number of 0 leaves no replicas, so this item adds no row between its neighbours.
    ReplicatingInfo none("None %d", "app.%d.type", 1, 0);

    MenuItemInfo* plainItems[] = {&head, &types, &hidden, &none, &tail};
    Menu plain(plainItems, 5, 0, "Plain");
    // At level 1 the Hidden row is left out altogether, so Tail follows directly after the three
    // Type rows.
    PMenu pm(1, &plain);
    EXPECT_EQ(Rows(pm),
              (std::vector<std::string>{"Head/-1", "Type 1/1", "Type 2/2", "Type 3/3", "Tail/-1"}));
    pedit_setSecurityLevel(35);
    // Raising the level doesn't change rows already laid out. Rebuild lays them out again, and
    // Hidden takes its place in item order at index 4, before Tail.
    ASSERT_EQ(pm.Rebuild(), OSL_OK);
    EXPECT_EQ(pm.GetRowCount(), 6);
    EXPECT_STREQ(Row(pm, 4)->GetLabel(), "Hidden");

    MenuItemInfo* iterItems[] = {&types, &titles};
    // Takes the first replica of every item, then the second, and so on. Titles end at 2, so the
    // third round has only "Type 3".
    IterativeMenu iterative(iterItems, 2, 0, "Apps");
    PMenu it(1, &iterative);
    EXPECT_EQ(Rows(it), (std::vector<std::string>{"Type 1/1", "Title 1/1", "Type 2/2", "Title 2/2",
                                                  "Type 3/3"}));

    // The key sets the number of replicas laid out.
    ReplicatingInfo many("Type %d", "app.%d.type", 1, 20);
    ReplicatingStringInfo manyTitles("Title %d", "app.%d.name", 16, 1, 20, PEDIT_FILTER_ANY);
    MenuItemInfo* appItems[] = {&many, &manyTitles};
    SettingsMenu apps(appItems, 2, 0, "Applications", "app.maxNumApps");
    // Has to be set before the PMenu is made, as that is when the rows are laid out. Both items
    // could go to 20, but a value of 2 leaves two rounds of two rows.
    ASSERT_EQ(Key("app.maxNumApps").Set(2u), OSL_OK);
    PMenu ap(1, &apps);
    EXPECT_EQ(Rows(ap),
              (std::vector<std::string>{"Type 1/1", "Title 1/1", "Type 2/2", "Title 2/2"}));
    EXPECT_STREQ(Row(ap, 3)->GetKeyName(), "app.2.name");
}

TEST_F(MenuTest, LevelsKeepTheirPrefixAndAreRefusedBelowTheirLevel) {
    DataInfo address("Addr", "app.#.host.addr");
    MenuItemInfo* innerItems[] = {&address};
    Menu inner(innerItems, 1, 0, nullptr);
    DataInfo port("Port", "app.#.host.port");
    // Without a prefix of its own this row hands on the one in force, so the inner level under
    // application 97 resolves to app.97 as well.
    SubmenuInfo more("More", &inner, nullptr);
    MenuItemInfo* appItems[] = {&port, &more};
    Menu app(appItems, 2, 0, "Application");
    DataInfo stray("Stray", "app.#.host.port");
    NameInfo label("Label");
    // The same rows as the Application menu, but to be entered only from level 35.
    Menu locked(appItems, 2, 35, "Locked");
    SubmenuInfo open("App 97", &app, "97"), closed("More Parameters", &locked, "98");
    MenuItemInfo* rootItems[] = {&open, &stray, &label, &closed};
    Menu root(rootItems, 4, 0, "Parameters");

    ASSERT_EQ(Key("system.security.current").Set(0u), OSL_OK);
    // With 0 as its level the PMenu takes the level from system.security.current, so the key has
    // to be set first.
    PMenu pm(0, &root);
    EXPECT_EQ(pedit_getSecurityLevel(), 0u);
    EXPECT_EQ(Row(pm, 1)->GetStatus(), OSL_BAD_DATA); // no prefix at the root
    EXPECT_EQ(Row(pm, 2)->GetStatus(), OSL_NOT_FOUND);
    EXPECT_EQ(pm.EnterRow(3), OSL_ACCESS_DENIED); // below its level
    EXPECT_EQ(pm.EnterRow(2), OSL_ACCESS_DENIED); // no submenu
    // There are four rows, so index 9 doesn't exist, which has another status than a row that
    // can't be entered. None of the three refusals opens a level.
    EXPECT_EQ(pm.EnterRow(9), OSL_BAD_DATA);
    EXPECT_EQ(pm.GetDepth(), 1);

    ASSERT_EQ(pm.EnterRow(0), OSL_OK);
    EXPECT_STREQ(pm.GetPrefix(), "97");
    EXPECT_STREQ(Row(pm, 0)->GetKeyName(), "app.97.host.port");
    ASSERT_EQ(pm.EnterRow(1), OSL_OK);
    int rows = 0, widest = 0;
    const char* title = nullptr;
    pm.GetDisplayInfo(&rows, &title, &widest);
    EXPECT_EQ(rows, 1);
    EXPECT_STREQ(title, "More"); // a menu without title takes the row's label
    // The width of the widest label, here the 4 letters of "Addr".
    EXPECT_EQ(widest, 4);
    EXPECT_STREQ(Row(pm, 0)->GetKeyName(), "app.97.host.addr");

    ASSERT_EQ(pm.Back(), OSL_OK);
    ASSERT_EQ(pm.Back(), OSL_OK);
    // Leaving a level brings back the prefix of the one above it, and the root has none.
    EXPECT_EQ(pm.GetPrefix(), nullptr);
    EXPECT_EQ(pm.Back(), OSL_REACHED_LIMIT);

    ASSERT_EQ(Key("system.security.current").Set(35u), OSL_OK);
    // A new PMenu is made so that the raised level is read. It is equal to the menu's 35, which is
    // enough to enter.
    PMenu raised(0, &root);
    EXPECT_EQ(pedit_getSecurityLevel(), 35u);
    EXPECT_EQ(raised.EnterRow(3), OSL_OK);
    EXPECT_STREQ(Row(raised, 0)->GetKeyName(), "app.98.host.port");
}

TEST_F(MenuTest, NoMoreThanFifteenLevelsOpen) {
    // The menu starts empty so that the row can point to it, and is then filled with that very
    // row. Each level therefore offers itself again, and only the limit ends the descent.
    static Menu loop(nullptr, 0, 0, "Loop");
    static SubmenuInfo deeper("Deeper", &loop, nullptr);
    static MenuItemInfo* items[] = {&deeper};
    loop = Menu(items, 1, 0, "Loop");
    PMenu pm(1, &loop);
    // The root already counts as level 1, so the loop starts at 2.
    for (int depth = 2; depth <= PMenu::MAX_DEPTH; ++depth)
        ASSERT_EQ(pm.EnterRow(0), OSL_OK) << depth;
    EXPECT_EQ(pm.EnterRow(0), OSL_REACHED_LIMIT);
    EXPECT_EQ(pm.GetDepth(), PMenu::MAX_DEPTH);
    // The refused step leaves the last level open with its row intact.
    EXPECT_EQ(pm.GetRowCount(), 1);
}

TEST_F(MenuTest, TypedAccessHoldsNumbersToNineDigits) {
    DataInfo integer("", "cfgdbtest.1.integer"), unsignedRow("", "cfgdbtest.1.unsigned");
    StringInfo text("", "cfgdbtest.1.string", 5, PEDIT_FILTER_ALNUM);
    DataInfo plainText("", "cfgdbtest.1.string");
    MenuEntry a, b, c, d;
    a.Bind(&integer, nullptr, -1);
    b.Bind(&unsignedRow, nullptr, -1);
    c.Bind(&text, nullptr, -1);
    d.Bind(&plainText, nullptr, -1);
    int32_t v, lo, hi;
    // The limits are returned along with the value: nine digits either way for a signed key, and
    // up to 999999999 for an unsigned one.
    ASSERT_EQ(a.GetIntValue(&v, &lo, &hi), OSL_OK);
    EXPECT_EQ(lo, -999999999);
    EXPECT_EQ(hi, 999999999);
    uint32_t u, ulo, uhi;
    ASSERT_EQ(b.GetUIntValue(&u, &ulo, &uhi), OSL_OK);
    EXPECT_EQ(uhi, 999999999u);

    char* value = nullptr;
    int maximum = 0, filter = -1;
    // The row allows 5 characters, so "It's in 3 inch lengths." comes back as "It's " with its
    // space. The text is a copy that the caller has to free.
    ASSERT_EQ(c.GetStringValue(&value, &maximum, &filter), OSL_OK); // cut short
    EXPECT_STREQ(value, "It's ");
    EXPECT_EQ(maximum, 5);
    EXPECT_EQ(filter, PEDIT_FILTER_ALNUM);
    free(value);
    ASSERT_EQ(d.GetStringValue(&value, &maximum, &filter), OSL_OK);
    // A plain row over the same key sets no limit or filter of its own, and gets 16 characters and
    // the filter that takes anything.
    EXPECT_EQ(maximum, 16);
    EXPECT_EQ(filter, PEDIT_FILTER_ANY);
    free(value);

    ASSERT_EQ(a.SetIntValue(-5), OSL_OK);
    EXPECT_EQ(Key("cfgdbtest.1.integer").I(), -5);
}

TEST_F(MenuTest, ChangeTracking) {
    DataInfo current("", "system.security.current"), test("", "serial.2.test"),
        port("", "app.#.host.port");
    NameInfo label("");
    // Writes to the current security level and to a port's test key are not counted as changes. A
    // label, which has no key at all, still answers true.
    struct {
        const MenuItemInfo* item;
        bool tracks;
    } cases[] = {{&current, false}, {&test, false}, {&port, true}, {&label, true}};
    for (const auto& c : cases) {
        MenuEntry entry;
        entry.Bind(c.item, "97", -1);
        EXPECT_EQ(entry.TracksChanges(), c.tracks);
    }
}

TEST_F(MenuTest, ChoiceRowsFallBackToTheDefault) {
    static const char names[3][32] = {"Off", "Serial", "Console"};
    static const uint32_t values[3] = {0, 1, 2};
    static const NamedList modes{3, names, values, nullptr};
    static const uint32_t otherValues[2] = {5, 6};
    static const NamedList other{2, names, otherValues, nullptr};
    NamedDataInfo mode("Mode", "serial.1.mode", &modes), odd("Mode", "serial.1.mode", &other);
    MenuEntry entry, oddEntry;
    ASSERT_EQ(entry.Bind(&mode, nullptr, -1), OSL_OK);
    oddEntry.Bind(&odd, nullptr, -1);

    const char(*labels)[32] = nullptr;
    int count = 0, index = -1;
    ASSERT_EQ(Key("serial.1.mode").Set(1u), OSL_OK);
    ASSERT_EQ(entry.GetChoices(&labels, &count, &index), OSL_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(index, 1);
    // 7 is not in the list, so the choice falls back to the key's default. The other list holds
    // only 5 and 6, neither the value nor the default, and therefore fails below.
    ASSERT_EQ(Key("serial.1.mode").Set(7u), OSL_OK);
    ASSERT_EQ(entry.GetChoices(&labels, &count, &index), OSL_OK);
    EXPECT_STREQ(labels[index], "Console"); // the default, 2
    EXPECT_EQ(oddEntry.GetChoices(&labels, &count, &index), OSL_BAD_DATA);

    // Three choices have the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(entry.SetChoice(3), OSL_BAD_DATA);
    ASSERT_EQ(entry.SetChoice(0), OSL_OK);
    EXPECT_EQ(Key("serial.1.mode").U(), 0u);
}

// The serial ports' character-set tree: ISO (3) with Latin-1 (5); IBM (2)
// with Other (6) holding IBM PC 437 (0) and IBM PC 850 (1), and Euro (7).
struct CharsetTree {
    BitInfo latin1{"Latin-1", 5}, pc437{"IBM PC 437", 0}, pc850{"IBM PC 850", 1};
    MenuItemInfo* isoItems[1] = {&latin1};
    MenuItemInfo* otherItems[2] = {&pc437, &pc850};
    Menu iso{isoItems, 1, 0, nullptr}, other{otherItems, 2, 0, nullptr};
    // Euro opens the same menu as ISO, so Latin-1 can be reached by two ways. The set number alone
    // doesn't tell which was taken, which is why the path is stored beside it.
    BitmenuInfo otherGroup{"Other", 6, &other}, euroGroup{"Euro", 7, &iso};
    MenuItemInfo* ibmItems[2] = {&otherGroup, &euroGroup};
    Menu ibm{ibmItems, 2, 0, nullptr};
    BitmenuInfo isoGroup{"ISO", 3, &iso}, ibmGroup{"IBM", 2, &ibm};
    MenuItemInfo* groupItems[2] = {&isoGroup, &ibmGroup};
    Menu groups{groupItems, 2, 0, nullptr};
    DataInfo mode{"Mode", "serial.#.mode"};
    TopBitmenuInfo top{"Char Set", "serial.#.charset", &groups};
    MenuItemInfo* portItems[2] = {&mode, &top};
    Menu port{portItems, 2, 0, nullptr};
    SubmenuInfo port1{"Port 1", &port, "1"};
    MenuItemInfo* rootItems[1] = {&port1};
    Menu root{rootItems, 1, 0, "Parameters"};
};

// One letter for each row, in order: 'Y' or 'N' for its state, '?' where the state can't be read.
std::string States(PMenu& pm) {
    std::string out;
    for (int i = 0; i < pm.GetRowCount(); ++i) {
        bool on = false;
        out += Row(pm, i)->GetState(&on) == OSL_OK ? (on ? 'Y' : 'N') : '?';
    }
    return out;
}

// Joins the eight path keys, 48 to 55, with the outermost group first. Places below the last group
// are 0.
std::string Path(const char* key) {
    std::string out;
    for (int i = 48; i < 56; ++i)
        out += std::to_string(Key((std::string(key) + ".path." + std::to_string(i)).c_str()).U()) +
               (i < 55 ? "," : "");
    return out;
}

TEST_F(MenuTest, CharsetTreeStoresTheSetAndThePathTakenToIt) {
    CharsetTree tree;
    ASSERT_EQ(Key("serial.1.charset").Set(5u), OSL_OK);
    ASSERT_EQ(Key("serial.1.charset.path.48").Set(3u), OSL_OK);
    // Set 5 with the path 3 means Latin-1 chosen by way of ISO, so on entering the tree the ISO
    // group must be the one shown as on.
    ASSERT_EQ(Key("serial.1.charset.path.49").Set(0u), OSL_OK);
    PMenu pm(1, &tree.root);
    ASSERT_EQ(pm.EnterRow(0), OSL_OK);
    EXPECT_EQ(Row(pm, 1)->GetEditorKind(), EDITOR_SUBMENU);
    ASSERT_EQ(pm.EnterRow(1), OSL_OK); // Char Set
    EXPECT_EQ(States(pm), "YN");       // stored under ISO
    // A group only shows whether the chosen set lies below it. It can't be switched on itself.
    EXPECT_EQ(Row(pm, 0)->SetState(true), OSL_BAD_DATA_TYPE);
    ASSERT_EQ(pm.EnterRow(1), OSL_OK); // IBM
    ASSERT_EQ(pm.EnterRow(0), OSL_OK); // Other
    EXPECT_EQ(States(pm), "NN");
    // Stores set 0 with the groups entered on the way, 2 for IBM and 6 for Other. The set's own
    // number isn't part of the path.
    ASSERT_EQ(Row(pm, 0)->SetState(true), OSL_OK); // IBM PC 437
    EXPECT_EQ(States(pm), "YN");
    // As with any radio button, a set goes off only when another one is chosen.
    EXPECT_EQ(Row(pm, 0)->SetState(false), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(Key("serial.1.charset").U(), 0u);
    EXPECT_EQ(Path("serial.1.charset"), "2,6,0,0,0,0,0,0");

    ASSERT_EQ(pm.Back(), OSL_OK);
    EXPECT_EQ(States(pm), "YN"); // Other, Euro
    ASSERT_EQ(pm.Back(), OSL_OK);
    EXPECT_EQ(States(pm), "NY"); // ISO, IBM
    ASSERT_EQ(pm.Back(), OSL_OK);
    // The state of the tree is held in one shared object, which is loaded only while the levels
    // below the Char Set row are open.
    EXPECT_FALSE(TopBitmenuData::Shared()->IsLoaded());
    ASSERT_EQ(pm.Back(), OSL_OK);
    // Dropped with the other changes.
    cfg_rollbackCache(0);
    EXPECT_EQ(Key("serial.1.charset").U(), 0u);
    EXPECT_EQ(Path("serial.1.charset"), "2,6,0,0,0,0,0,0");
}

// A tree whose path key i refuses to be written.
class RefusingTop : public TopBitmenuData {
public:
    int refuse = -2;

protected:
    oslStatus Put(int pathIndex, uint32_t value) override {
        if (pathIndex == refuse) return OSL_BAD_DATA;
        return TopBitmenuData::Put(pathIndex, value);
    }
};

TEST_F(MenuTest, RefusedSelectionPutsBackThePathKeysToo) {
    ASSERT_EQ(Key("serial.2.charset").Set(5u), OSL_OK);
    ASSERT_EQ(Key("serial.2.charset.path.48").Set(3u), OSL_OK);
    // The old path has two places that are not 0 and differ from the new 2,6 or its filling, so it
    // shows if either of them isn't put back.
    ASSERT_EQ(Key("serial.2.charset.path.49").Set(4u), OSL_OK);
    TopBitmenuInfo topRow("Char Set", "serial.#.charset", nullptr);
    BitInfo pc437("IBM PC 437", 0);
    MenuEntry top, set;
    ASSERT_EQ(top.Bind(&topRow, "2", -1), OSL_OK);
    set.Bind(&pc437, "2", -1);

    RefusingTop tree;
    // The link is given this tree instead of the shared one, so its writes go through the refusing
    // Put.
    BitData link(&tree);
    tree.OnEnter(&top);
    ASSERT_TRUE(tree.IsLoaded());
    // With no PMenu here, the two pushes stand for entering IBM and then Other.
    tree.Push(2);
    tree.Push(6);
    tree.refuse = 2; // path.50, after path.48 and path.49 were written
    // The caller gets one status for a refused selection, not the OSL_BAD_DATA that Put returned.
    EXPECT_EQ(link.SetState(&set, true), OSL_ACCESS_DENIED);
    EXPECT_EQ(Key("serial.2.charset").U(), 5u);
    EXPECT_EQ(Path("serial.2.charset"), "3,4,0,0,0,0,0,0");
    // Starts as true, so the check below holds only if GetState really writes its answer.
    bool on = true;
    ASSERT_EQ(link.GetState(&set, &on), OSL_OK);
    EXPECT_FALSE(on);

    tree.refuse = -2;
    // The same selection goes through once nothing is refused, which shows that the groups pushed
    // before were kept through the failure.
    EXPECT_EQ(link.SetState(&set, true), OSL_OK);
    EXPECT_EQ(Path("serial.2.charset"), "2,6,0,0,0,0,0,0");
    tree.OnLeave();
    EXPECT_EQ(link.SetState(&set, true), OSL_NOT_FOUND); // not loaded
}

} // namespace
