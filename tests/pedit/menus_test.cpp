// The shared menus over the real repository, walked with keys through the
// navigator on a screen in memory: the character-set trees, the ports
// menu over three pseudo-terminals, the session menu parts and the view
// manager menu with the font list of the generated resource data file.
#include "pedit_support.h"

#include "OpenApps/pedit/CharsetMenu.h"
#include "OpenApps/pedit/ConfigMenu.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/Navigator.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/PortsMenu.h"
#include "OpenApps/pedit/SessionMenus.h"
#include "OpenApps/pedit/ViewMgrMenu.h"
#include "audio/oslAudio.h"
#include "display/Displayer.h"
#include "osl/oslSerialPort.h"
#include "text/colour.h"
#include "text/font.h"
#include "text/resData.h"

#include <memory>
#include <regex>
#include <vector>

using namespace pedittest;

namespace {

constexpr uint16_t F1 = KEY_F1, F2 = KEY_F2;

class MenusTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        ASSERT_EQ(Key("system.security.current").Set(70u), OSL_OK);
    }
    // A root of one row that opens the menu.
    void OpenBelow(Menu* menu) {
        row = std::make_unique<SubmenuInfo>("Menu", menu, nullptr);
        items[0] = row.get();
        root = std::make_unique<Menu>(items, 1, 0, "Parameters");
        Open(root.get());
        ASSERT_EQ(nav->ProcessKey(F1), OSL_OK);
    }
    // Focus on row index (from 0), then the key.
    oslStatus At(int index, uint16_t key) {
        nav->GetMenu()->SetCurrent(index);
        return nav->ProcessKey(key);
    }
    // Labels of the open level's rows.
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        for (int i = 0; i < nav->GetPMenu()->GetRowCount(); ++i) {
            MenuEntry* e = nullptr;
            nav->GetPMenu()->GetEntry(i, &e);
            out.push_back(e->GetLabel() ? e->GetLabel() : "");
        }
        return out;
    }
    // Row r's text (1-based) without trailing blanks.
    std::string Row(int r) {
        std::string s = Cells(1, r, 60);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    std::unique_ptr<SubmenuInfo> row;
    MenuItemInfo* items[1] = {};
    std::unique_ptr<Menu> root;
};

// ---- Character-set trees ----------------------------------------------------

using Strings = std::vector<std::string>;

TEST_F(MenusTest, FullCharsetTreeShowsTheStoredPathAndStoresTheNewOne) {
    TopBitmenuInfo charset("Character Set", "serial.1.charSet",
                           pedit_charSetMenu(PEDIT_CHARSETS_FULL));
    MenuItemInfo* rootItems[] = {&charset};
    Menu top(rootItems, 1, 0, "Parameters");
    Open(&top);
    // The stored default: IBM PC 437 (0) reached through IBM (2), Other (6).
    ASSERT_EQ(nav->ProcessKey(F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"ISO", "IBM", "DEC", "Misc."}));
    EXPECT_EQ(Row(1).substr(6, 1), "N");
    EXPECT_EQ(Row(2).substr(6, 1), "Y");
    ASSERT_EQ(At(1, F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"EBCDIC", "Other"}));
    EXPECT_EQ(Row(1).substr(7, 1), "N");
    EXPECT_EQ(Row(2).substr(7, 1), "Y");
    ASSERT_EQ(At(0, F1), OSL_OK);
    EXPECT_EQ(nav->GetPMenu()->GetRowCount(), 20);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(At(1, F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"IBM PC 855", "IBM PC 437", "IBM PC 936"}));
    EXPECT_EQ(Row(2), "IBM PC 437 Y");
    EXPECT_EQ(Row(1), "IBM PC 855 N");

    // ISO 8859-1 under ISO: the set and the path 1, 0, ...
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(At(0, F1), OSL_OK);
    ASSERT_EQ(At(0, 'Y'), OSL_OK);
    EXPECT_EQ(Key("serial.1.charSet").U(), 8u);
    EXPECT_EQ(Key("serial.1.charSet.path.48").U(), 1u);
    EXPECT_EQ(Key("serial.1.charSet.path.49").U(), 0u);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    EXPECT_EQ(Row(1).substr(6, 1), "Y");
    EXPECT_EQ(Row(2).substr(6, 1), "N");
}

TEST_F(MenusTest, ReducedCharsetTreeHasNoEbcdicAndNoKoreanFujitsu) {
    struct Group {
        const char* label;
        int group;
        Strings firstRows;
        int rows;
    };
    auto groups = [](Menu* tree) {
        std::vector<Group> out;
        for (uint32_t i = 0; i < tree->GetItemCount(); ++i) {
            MenuItemInfo* item = tree->GetItem(i);
            Menu* list = nullptr;
            const char* prefix = nullptr;
            int group = 0;
            item->GetNumber(&group);
            item->GetSubmenu(-1, &list, &prefix);
            Group g{item->GetLabel(-1), group, {}, int(list->GetItemCount())};
            for (uint32_t j = 0; j < list->GetItemCount() && j < 3; ++j)
                g.firstRows.push_back(list->GetItem(j)->GetLabel(-1));
            out.push_back(g);
        }
        return out;
    };
    std::vector<Group> reduced = groups(pedit_charSetMenu(PEDIT_CHARSETS_REDUCED));
    ASSERT_EQ(reduced.size(), 4u);
    EXPECT_STREQ(reduced[1].label, "IBM");
    EXPECT_EQ(reduced[1].group, 6);
    EXPECT_EQ(reduced[1].firstRows, (Strings{"IBM PC 855", "IBM PC 437", "IBM PC 936"}));
    EXPECT_EQ(reduced[3].rows, 10);
    std::vector<Group> full = groups(pedit_charSetMenu(PEDIT_CHARSETS_FULL));
    EXPECT_EQ(full[1].group, 2);
    EXPECT_EQ(full[1].firstRows, (Strings{"EBCDIC", "Other"}));
    EXPECT_EQ(full[3].rows, 11);
    EXPECT_EQ(full[0].rows, 11);
    EXPECT_EQ(pedit_charSetMenu(5), pedit_charSetMenu(PEDIT_CHARSETS_REDUCED));

    // In the reduced tree IBM PC 437 is stored with the path 6.
    TopBitmenuInfo charset("Host Set", "serial.2.charSet",
                           pedit_charSetMenu(PEDIT_CHARSETS_REDUCED));
    MenuItemInfo* rootItems[] = {&charset};
    Menu top(rootItems, 1, 0, "Parameters");
    ASSERT_EQ(Key("serial.2.charSet").Set(8u), OSL_OK);
    Open(&top);
    ASSERT_EQ(nav->ProcessKey(F1), OSL_OK);
    ASSERT_EQ(At(1, F1), OSL_OK);
    ASSERT_EQ(At(1, 'Y'), OSL_OK);
    EXPECT_EQ(Key("serial.2.charSet").U(), 0u);
    EXPECT_EQ(Key("serial.2.charSet.path.48").U(), 6u);
    EXPECT_EQ(Key("serial.2.charSet.path.49").U(), 0u);
}

// ---- Ports ------------------------------------------------------------------

TEST_F(MenusTest, PortsMenuOpensTheSettingsOfEachPortsMode) {
    // COM1 to COM3 are pseudo-terminals (ports_env.cpp).
    ASSERT_EQ(serialPortCount(), 3u);
    OpenBelow(pedit_portsMenu());
    EXPECT_EQ(Labels(),
              (Strings{"Mode 1", "Settings 1", "Mode 2", "Settings 2", "Mode 3", "Settings 3"}));
    EXPECT_EQ(Row(3).substr(11), "Disabled");

    // A disabled port's settings cannot be opened.
    EXPECT_EQ(At(3, F1), OSL_ACCESS_DENIED);
    EXPECT_EQ(audio->PendingCount(), 1u);
    // Serial: the serial menu under the port's number.
    ASSERT_EQ(At(2, R), OSL_OK);
    EXPECT_EQ(Key("serial.2.mode").U(), 1u);
    ASSERT_EQ(At(3, F1), OSL_OK);
    EXPECT_EQ(Labels(),
              (Strings{"Character Set", "Baud", "Data Bits", "Parity", "Stop Bits", "Flow Ctrl",
                       "Buffer", "Retries", "Input Tmo", "Output Tmo", "Test"}));
    EXPECT_EQ(Row(2).substr(14), "19.2 k");
    ASSERT_EQ(At(5, R), OSL_OK);
    // The driver's order: None, Hardware, Software.
    EXPECT_EQ(Key("serial.2.flowCtrl").U(), 1u);
    EXPECT_EQ(Row(6).substr(14), "Hardware");
    // The test switch is the port's own, under the prefix.
    ASSERT_EQ(At(10, 'Y'), OSL_OK);
    EXPECT_TRUE(Key("serial.2.test").B());
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);

    // Peek-Pad: eight rows, the last opens the accessory's own settings,
    // whose XON/XOFF Y stores 2 in the port's flow control.
    ASSERT_EQ(Key("serial.2.flowCtrl").Set(0u), OSL_OK);
    ASSERT_EQ(Key("serial.2.mode").Set(5u), OSL_OK);
    ASSERT_EQ(At(3, F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"Character Set", "Baud", "Data Bits", "Parity", "Stop Bits",
                                 "Retries", "Input Tmo", "Peek-Pad"}));
    ASSERT_EQ(At(7, F1), OSL_OK);
    ASSERT_EQ(nav->GetPMenu()->GetRowCount(), 12);
    EXPECT_EQ(Labels().back(), "XON/XOFF");
    ASSERT_EQ(At(11, R), OSL_OK);
    EXPECT_EQ(Key("serial.2.flowCtrl").U(), 2u);
    EXPECT_EQ(Row(12).substr(Row(12).size() - 1), "Y");
}

TEST(LineLists, OfferOnlyTheDriversCodes) {
    static const int32_t some[] = {6, 99, 8, -1};
    PeditLineList list;
    pedit_buildLineList(
        PEDIT_LINE_BAUD, 4, [](uint32_t i) { return some[i]; }, &list);
    ASSERT_EQ(list.list.count, 2);
    EXPECT_STREQ(list.labels[0], "9600");
    EXPECT_STREQ(list.labels[1], "19.2 k");
    EXPECT_EQ(list.values[1], 8u);
    // The driver's flow-control order is kept; names from the table.
    pedit_buildLineList(PEDIT_LINE_FLOW, serialFlowCount(), serialFlowCode, &list);
    ASSERT_EQ(list.list.count, 3);
    EXPECT_STREQ(list.labels[1], "Hardware");
    EXPECT_EQ(list.values[2], 2u);
    // No more entries than the table has rows.
    pedit_buildLineList(
        PEDIT_LINE_DATABITS, 9, [](uint32_t i) { return int32_t(i % 3); }, &list);
    EXPECT_EQ(list.list.count, 3);
}

// ---- Session menu parts ------------------------------------------------------

TEST_F(MenusTest, SessionPartsFollowTheRadioAndTheSoftKeyLayout) {
    DataInfo before("Before", "viewMgr.increment.x");
    hostMenu_Info host("Host Conn", pedit_hostMenu());
    NamedDataInfo attribute("Bold", "serial.3.buffer", pedit_videoAttributeList());
    Label_Info labels("F%d", "system.keyboard.macros.%d");
    MenuItemInfo* labelItems[] = {&labels};
    // Replica by replica, so that a single label is still "F1".
    IterativeMenu labelMenu(labelItems, 1, 0, nullptr);
    Label_Menu labelRow(&labelMenu);
    MenuItemInfo* rowItems[] = {&before, &host, &attribute, &labelRow};
    Menu session(rowItems, 4, 0, nullptr);

    OpenBelow(&session);
    const std::string labelTitle = "Label F1-" + std::to_string(softkey_LabelCount());
    EXPECT_EQ(Labels(), (Strings{"Before", "Host Conn", "Bold", labelTitle}));
    ASSERT_EQ(At(1, F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"Host", "Port"}));
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);

    // The cellular-802 link hides the row; the rows below move up.
    ASSERT_EQ(Key("radio.dot11.cellular802").Set(true), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);
    ASSERT_EQ(nav->ProcessKey(F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"Before", "Bold", labelTitle}));

    // One text row per soft key, each as long as a label (at most 9).
    ASSERT_EQ(At(2, F1), OSL_OK);
    ASSERT_EQ(nav->GetPMenu()->GetRowCount(), softkey_LabelCount());
    EXPECT_EQ(Labels().front(), "F1");
    int maximum = 0;
    ASSERT_EQ(labels.GetNumber(&maximum), OSL_OK);
    EXPECT_EQ(maximum, std::min(softkey_LabelWidth(), 9));
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);

    // A video attribute of 32 reads "REV".
    ASSERT_EQ(Key("serial.3.buffer").Set(32u), OSL_OK);
    ASSERT_EQ(nav->Refresh(), OSL_OK);
    EXPECT_NE(Row(2).find("REV"), std::string::npos);

    // The colour list holds the palette's names.
    const NamedList* colours = pedit_colourList();
    ASSERT_EQ(colours->count, 8);
    EXPECT_STREQ(colours->labels[7], colour_getName(7));
    EXPECT_EQ(colours->values[7], 7u);
}

// Without the status-region font the font list cannot be worked out: the
// rebuild is refused and the list stays.
TEST_F(MenusTest, FontListNeedsTheStatusFont) {
    const FontRecord* font = nullptr;
    font_GetStandard(1, &font);
    ASSERT_EQ(font, nullptr);
    EXPECT_EQ(pedit_buildFontList(), OSL_NOT_FOUND);
    EXPECT_FALSE(pedit_updateFontList());
}

// Every label-menu row shows the one text, and it follows the display: a
// display too narrow for more has a single soft-key label.
TEST_F(MenusTest, LabelMenuRowsShareOneTextThatFollowsTheDisplay) {
    IterativeMenu labels(nullptr, 0, 0, nullptr);
    Label_Menu ansi(&labels), kova(&labels);
    struct Case {
        int width;
        const char* label;
    } cases[] = {{480, "Label F1-12"}, {6, "Label F1-1"}, {480, "Label F1-12"}};
    for (const Case& c : cases) {
        Displayer display{false};
        display.createFrameBitmaps(0, 0, c.width, 100);
        appView_Set(&display);
        softkey_Reset();
        EXPECT_STREQ(kova.GetLabel(0), c.label) << c.width;
        EXPECT_STREQ(ansi.GetLabel(0), c.label) << c.width;
        EXPECT_EQ(ansi.GetLabel(0), kova.GetLabel(0));
        appView_Set(nullptr);
    }
    softkey_Reset();
}

// ---- View manager menu and fonts -----------------------------------------------

class FontsTest : public MenusTest {
protected:
    void SetUp() override {
        display.createFrameBitmaps(0, 0, 480, 272);
        appView_Set(&display);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(font_Init(), OSL_OK);
        MenusTest::SetUp();
        ASSERT_EQ(Key("system.keyboard.indicators").Set(false), OSL_OK);
        ASSERT_EQ(Key("system.keyboard.softkeys").Set(false), OSL_OK);
        pedit_buildFontList();
        pedit_updateFontList();
    }
    void TearDown() override {
        MenusTest::TearDown();
        font_Release();
        appView_Set(nullptr);
    }
    Displayer display{true};
};

TEST_F(FontsTest, FontListNamesEveryFontByItsGridInOrder) {
    const NamedList* list = pedit_fontList();
    ASSERT_GT(list->count, 1);
    ASSERT_LE(list->count, PEDIT_FONT_LIST_MAX);
    std::regex label(R"((\d+)x(\d+)(\(.*\))?)");
    std::vector<std::pair<int, int>> grids;
    bool thai = false;
    for (int i = 0; i < list->count; ++i) {
        std::cmatch m;
        ASSERT_TRUE(std::regex_match(list->labels[i], m, label)) << list->labels[i];
        const FontRecord* font = nullptr;
        ASSERT_EQ(font_GetStandard(int(list->values[i]), &font), OSL_OK) << list->values[i];
        // Nothing reserved: the whole display.
        EXPECT_EQ(std::stoi(m[1]), 272 / font->CellHeight()) << list->labels[i];
        EXPECT_EQ(std::stoi(m[2]), 480 / font->CellWidth()) << list->labels[i];
        EXPECT_EQ(m[3].str() == "(Thai)", font_HasGlyph(font, 0x0E02) && m[3].matched);
        thai = thai || m[3].str() == "(Thai)";
        grids.push_back({std::stoi(m[1]), std::stoi(m[2])});
    }
    EXPECT_TRUE(std::is_sorted(grids.begin(), grids.end()));

    // A display change only marks the list stale; the menu thread rebuilds
    // it (here: the update), with the status region's rows reserved.
    ASSERT_EQ(Key("system.keyboard.indicators").Set(true), OSL_OK);
    display.SetDisplaySize(480, 10);
    std::string before = list->labels[0];
    EXPECT_EQ(pedit_buildFontList(), OSL_OK);
    EXPECT_EQ(std::string(list->labels[0]), before);
    EXPECT_TRUE(pedit_updateFontList());
    EXPECT_FALSE(pedit_updateFontList());
    // Less than the reserved height: no rows, not a negative count.
    for (int i = 0; i < list->count; ++i)
        EXPECT_EQ(std::string(list->labels[i]).substr(0, 2), "0x") << list->labels[i];
}

TEST_F(FontsTest, ViewManagerMenuListsTheFontsAndNormalisesTheStoredOne) {
    OpenBelow(pedit_viewMgrMenu());
    // A colour display: the default colours are offered.
    EXPECT_EQ(Labels(), (Strings{"Display Shift", "Block Cursor", "Use increment", "X-increment",
                                 "Y-increment", "Split Screen", "Custom Chars", "Font override",
                                 "Default Colours"}));
    ASSERT_EQ(At(7, F1), OSL_OK);
    ASSERT_EQ(nav->GetPMenu()->GetRowCount(), 10);
    EXPECT_EQ(Labels()[1], "...is font");

    // A reference size is no listed font; the font it finds is shown.
    const FontRecord* font = nullptr;
    font_GetStandard(1, &font);
    ASSERT_NE(font, nullptr);
    const NamedList* list = pedit_fontList();
    int listed = -1;
    for (int i = 0; i < list->count; ++i)
        if (list->values[i] == uint32_t(font_GetNumber(font))) listed = i;
    ASSERT_GE(listed, 0);
    ASSERT_EQ(Key("viewMgr.fontSize.0.out").Set(1u), OSL_OK);
    ASSERT_EQ(nav->Refresh(), OSL_OK);
    EXPECT_NE(Row(2).find(list->labels[listed]), std::string::npos) << Row(2);

    // Choosing the next font stores its standard number.
    ASSERT_EQ(At(1, R), OSL_OK);
    EXPECT_EQ(Key("viewMgr.fontSize.0.out").U(), list->values[(listed + 1) % list->count]);
    ASSERT_EQ(nav->ProcessKey(F2), OSL_OK);

    // The split layouts draw their picture in the screen's set.
    ASSERT_EQ(At(5, F1), OSL_OK);
    EXPECT_EQ(Labels(), (Strings{"Type", "View IDs"}));
}

} // namespace
