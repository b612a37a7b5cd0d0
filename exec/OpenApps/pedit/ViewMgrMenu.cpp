/*
 * Builds the view manager's settings menu and the list of fonts that its override rows choose
 * from. The menu is made once; the font list is worked out from the display size, the status
 * region and the fonts, and can be remade. pedit_buildFontList only marks it stale and refreshes
 * the editor; the next pedit_updateFontList takes the mark and rebuilds the list in place, so
 * pointers to it stay good. FontData then finds a stored value in that list, by code, by standard
 * font number or by the key's default.
 */
#include "OpenApps/pedit/ViewMgrMenu.h"

#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/PEdit.h"
#include "OpenApps/pedit/SessionMenus.h"
#include "OpenApps/pedit/peditKeys.h"
#include "cfg/oslKey.h"
#include "display/ApplicationView.h"
#include "text/colour.h"
#include "text/font.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The pane gap of the display record.
constexpr int DISPLAY_GAP = 4;
constexpr int STATUS_FONT = 1;
constexpr int FIRST_FONT = 5;

struct Script {
    char16_t test;
    const char* suffix;
};
// SuffixOf stops at the first test glyph a font has, so the order counts: one with both 0x4F1D and
// 0x6570 is labelled Traditional Chinese.
const Script scripts[] = {
    {0x0E02, "(Thai)"},
    {0x4F1D, "(Traditional Chinese)"},
    {0x6570, "(Simplified Chinese)"},
    {0xAC00, "(Korean)"},
    {0x0622, "(Arabic)"},
};

struct FontItem {
    uint16_t code;
    unsigned rows, columns;
    const char* suffix;
};

char fontLabels[PEDIT_FONT_LIST_MAX][32];
uint32_t fontValues[PEDIT_FONT_LIST_MAX];
NamedList fontList{0, fontLabels, fontValues, nullptr};
bool fontListBuilt = false;
// Atomic, so that a request set while pedit_updateFontList swaps the flag is either taken by that
// call or left for the next.
std::atomic<bool> fontListStale{false};

const char* SuffixOf(const FontRecord* font) {
    for (const Script& s : scripts)
        if (font_HasGlyph(font, s.test)) return s.suffix;
    return nullptr;
}

// Every failing return comes before the list is touched, so the former labels and count stay. An
// empty walk is no failure: it gives a list of 0 entries.
oslStatus BuildFontList() {
    ApplicationView* display = appView_Get();
    const FontRecord* status = nullptr;
    font_GetStandard(STATUS_FONT, &status);
    if (!display || !status) return OSL_NOT_FOUND;
    bool indicators = false, softkeys = false;
    if (pedit_readKey("system.keyboard.indicators", &indicators) != OSL_OK ||
        pedit_readKey("system.keyboard.softkeys", &softkeys) != OSL_OK)
        return OSL_NOT_FOUND;
    const int width = display->Width();
    int height = display->Height();
    // With status cells 16 high, two soft-key rows and both regions on, 32 + 32 + 4 = 68 lines go;
    // a display 240 wide and 320 high keeps 252, and a cell of 8 by 16 gets "15x30", rows first.
    const int band = status->CellHeight() * softkey_Rows();
    const int reserved = (indicators ? band : 0) + (softkeys ? band : 0);
    if (reserved > 0) height -= reserved + DISPLAY_GAP;
    // A display smaller than what the status region takes leaves no row.
    if (height < 0) height = 0;

    std::vector<FontItem> items;
    const FontRecord* first = nullptr;
    font_GetStandard(FIRST_FONT, &first);
    // The walk comes back only to a selectable font, so it starts at one;
    // and it never takes more steps than there are fonts.
    if (first && !first->selectable && font_Next(first, &first) != OSL_OK) first = nullptr;
    int steps = font_Count();
    for (const FontRecord* f = first; f && steps-- > 0;) {
        // A cell of size 0 gives no grid.
        if (f->selectable && f->CellWidth() > 0 && f->CellHeight() > 0) {
            FontItem item{uint16_t(font_GetNumber(f)), unsigned(height / f->CellHeight()),
                          unsigned(width / f->CellWidth()), SuffixOf(f)};
            // Keeps the items sorted by rows, then columns, then code. Fonts of one size with
            // different codes stay apart; only a repeat of the same three values is dropped.
            auto at = std::lower_bound(items.begin(), items.end(), item,
                                       [](const FontItem& a, const FontItem& b) {
                                           if (a.rows != b.rows) return a.rows < b.rows;
                                           if (a.columns != b.columns) return a.columns < b.columns;
                                           return a.code < b.code;
                                       });
            bool same = at != items.end() && at->rows == item.rows && at->columns == item.columns &&
                        at->code == item.code;
            if (!same) items.insert(at, item);
        }
        const FontRecord* next = nullptr;
        if (font_Next(f, &next) != OSL_OK || !next || next == first) break;
        f = next;
    }
    int n = 0;
    for (const FontItem& item : items) {
        // Since the items are sorted, a full list leaves out the ones with the most rows.
        if (n == PEDIT_FONT_LIST_MAX) break;
        snprintf(fontLabels[n], sizeof fontLabels[n], "%ux%u%s", item.rows, item.columns,
                 item.suffix ? item.suffix : "");
        fontValues[n++] = item.code;
    }
    fontList.count = n;
    return OSL_OK;
}

// Layout pictures in the screen's character set (IBM PC 437 box drawing).
const char layoutLabels[8][32] = {
    "1 Way \xB3\x20\xB3", "2 Way \xC3\xC4\xB4", "2 Way \xB3\xB3\xB3", "3 Way \xC3\xC2\xB4",
    "3 Way \xB3\xC3\xB4", "3 Way \xC3\xB4\xB3", "3 Way \xC3\xC1\xB4", "4 Way \xC3\xC5\xB4",
};
// Matched to the labels by index and not in number order: the first picture stores 7, the second
// 0.
const uint32_t layoutValues[8] = {7, 0, 1, 5, 3, 4, 2, 6};
const NamedList layoutList{8, layoutLabels, layoutValues, nullptr};

const char customFontLabels[7][32] = {
    "Small", "Large", "Korean", "Traditional Chinese", "Simplified Chinese", "Thai", "Arabic"};
const uint32_t customFontValues[7] = {1, 2, 30, 24, 35, 28, 38};
const NamedList customFontList{7, customFontLabels, customFontValues, nullptr};

Menu* BuildViewMgrMenu() {
    static NamedDataInfo splitType{"Type", "viewMgr.splitScreen.Type", &layoutList};
    static StringInfo viewIds{"View IDs", "viewMgr.splitScreen.viewIDs", 4, PEDIT_FILTER_ANY};
    static MenuItemInfo* splitItems[] = {&splitType, &viewIds};
    static Menu split(splitItems, 2, 0, nullptr);

    static NamedDataInfo customFont{"Font", "viewMgr.customChar.fontSize", &customFontList};
    static CustomCharInfo customChars{"viewMgr.customChar.%d", 0, 20};
    static MenuItemInfo* customItems[] = {&customFont, &customChars};
    static Menu custom(customItems, 2, 0, nullptr);

    static DataInfo in0{"Font code", "viewMgr.fontSize.0.in"};
    static FontsizeInfo out0{"...is font", "viewMgr.fontSize.0.out"};
    static DataInfo in1{"Font code", "viewMgr.fontSize.1.in"};
    static FontsizeInfo out1{"...is font", "viewMgr.fontSize.1.out"};
    static DataInfo in2{"Font code", "viewMgr.fontSize.2.in"};
    static FontsizeInfo out2{"...is font", "viewMgr.fontSize.2.out"};
    static DataInfo in3{"Font code", "viewMgr.fontSize.3.in"};
    static FontsizeInfo out3{"...is font", "viewMgr.fontSize.3.out"};
    static DataInfo in4{"Font code", "viewMgr.fontSize.4.in"};
    static FontsizeInfo out4{"...is font", "viewMgr.fontSize.4.out"};
    static MenuItemInfo* overrideItems[] = {&in0,  &out0, &in1,  &out1, &in2,
                                            &out2, &in3,  &out3, &in4,  &out4};
    static Menu overrides(overrideItems, 10, 0, nullptr);

    static NamedDataInfo foreground{"Foreground", "viewMgr.foreground", pedit_colourList()};
    static NamedDataInfo background{"Background", "viewMgr.background", pedit_colourList()};
    static MenuItemInfo* colourItems[] = {&foreground, &background};
    static Menu colours(colourItems, 2, 0, nullptr);

    static DataInfo shift{"Display Shift", "viewMgr.display.shift"};
    static DataInfo block{"Block Cursor", "viewMgr.display.cursorBlock"};
    static DataInfo useIncrement{"Use increment", "viewMgr.increment.use"};
    static DataInfo x{"X-increment", "viewMgr.increment.x"};
    static DataInfo y{"Y-increment", "viewMgr.increment.y"};
    static SubmenuInfo splitRow{"Split Screen", &split, nullptr};
    static SubmenuInfo customRow{"Custom Chars", &custom, nullptr};
    static DataSubmenuInfo overrideRow{"Font override", "viewMgr.fontSize.use", &overrides,
                                       nullptr};
    static SubmenuInfo colourRow{"Default Colours", &colours, nullptr};
    static MenuItemInfo* items[] = {&shift,    &block,     &useIncrement, &x,        &y,
                                    &splitRow, &customRow, &overrideRow,  &colourRow};
    // The colour row must stay last: without colour the count of 8 simply leaves it off. The
    // choice holds for good, as the menu is built once.
    return new Menu(items, pedit_colourDisplay() ? 9 : 8, 0, nullptr);
}

} // namespace

bool pedit_colourDisplay() {
    ApplicationView* display = appView_Get();
    return display && display->IsColour();
}

Menu* pedit_viewMgrMenu() {
    static Menu* menu = BuildViewMgrMenu();
    return menu;
}

oslStatus pedit_buildFontList() {
    // What the list is worked out from must be there; else it stays.
    const FontRecord* status = nullptr;
    font_GetStandard(STATUS_FONT, &status);
    bool indicators = false, softkeys = false;
    if (!status || pedit_readKey("system.keyboard.indicators", &indicators) != OSL_OK ||
        pedit_readKey("system.keyboard.softkeys", &softkeys) != OSL_OK)
        return OSL_NOT_FOUND;
    // Set before the refresh, so that a list asked for during it is rebuilt.
    fontListStale = true;
    PEdit::RefreshExisting();
    return OSL_OK;
}

// True only when this call rebuilt the list. The first call builds without any mark, and while no
// build has succeeded each call tries again. After one success, a failed rebuild leaves the old
// list in use until a new mark is set.
bool pedit_updateFontList(oslStatus* status) {
    bool stale = fontListStale.exchange(false);
    if (fontListBuilt && !stale) {
        if (status) *status = OSL_OK;
        return false;
    }
    oslStatus st = BuildFontList();
    if (status) *status = st;
    fontListBuilt = fontListBuilt || st == OSL_OK;
    return st == OSL_OK;
}

// The address is the same on every call; only the contents change. Before a first successful build
// the count is 0.
const NamedList* pedit_fontList() {
    pedit_updateFontList();
    return &fontList;
}

FontsizeInfo::FontsizeInfo(const char* label, const char* key)
    : NamedDataInfo(label, key, &fontList) {
    pedit_updateFontList();
}

// Asks for the list on each call instead of handing out the pointer given to the base, which would
// skip the rebuild of a stale list.
oslStatus FontsizeInfo::GetNamedList(const NamedList** out) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = pedit_fontList();
    return OSL_OK;
}

DataLink* FontsizeInfo::GetDataLink() const {
    return FontData::Shared();
}

oslStatus FontData::GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index) {
    if (!entry || !list || !index) return OSL_BAD_PARAMETER;
    if (entry->GetStatus() != OSL_OK) return entry->GetStatus();
    oslKey* key = entry->GetKey();
    uint32_t value = 0;
    if (key->GetValue(&value) == OSL_OK) {
        // A value in the list wins, even if it is also a standard font number. When no listed font
        // has the code 2, it is looked up as standard font 2, and the entry with that font's own
        // number is chosen.
        if (FindValue(value, list, index) == OSL_OK) return OSL_OK;
        // The font that number finds stands for it.
        const FontRecord* font = nullptr;
        if (value <= 38) font_GetStandard(int(value), &font);
        if (font && FindValue(uint32_t(font_GetNumber(font)), list, index) == OSL_OK) return OSL_OK;
    }
    // Reached too when the value cannot be read or its font is not listed, such as one that is not
    // selectable; a default that is not listed either gives OSL_BAD_DATA.
    if (key->GetDefault(&value) == OSL_OK && FindValue(value, list, index) == OSL_OK) return OSL_OK;
    return OSL_BAD_DATA;
}

FontData* FontData::Shared() {
    static FontData link;
    return &link;
}
