/*
 * Turns tables of character sets into menus of radio rows and groups those menus into a full and a
 * reduced tree. The number on a set row is what gets stored as the character set, while the
 * numbers on the group rows form the path leading to it. Both kinds are read back by the links in
 * CharsetTree.cpp, so changing a number breaks stored configurations.
 */
#include "OpenApps/pedit/CharsetMenu.h"

#include "OpenApps/pedit/MenuInfo.h"

#include <cstddef>
#include <initializer_list>

namespace {

struct SetRow {
    const char* label;
    int id;
};

const SetRow isoSets[] = {
    {"ISO 8859-1", 8},  {"ISO 8859-2", 11},  {"ISO 8859-3", 12},  {"ISO 8859-4", 13},
    {"ISO 8859-5", 14}, {"ISO 8859-6", 15},  {"ISO 8859-7", 16},  {"ISO 8859-8", 17},
    {"ISO 8859-9", 18}, {"ISO 8859-10", 19}, {"ISO 646 USA", 97},
};
const SetRow ebcdicSets[] = {
    {"IBM 037", 73},       {"IBM 273", 80},      {"IBM 420", 104},       {"IBM 871", 81},
    {"IBM 875", 26},       {"Multin'l 5250", 9}, {"IBM 256", 72},        {"National 5250", 32},
    {"Finnish/Swed.", 38}, {"French Cdn.", 40},  {"Danish/Norway", 42},  {"Portugal", 44},
    {"Spanish", 46},       {"Belgium", 49},      {"Brazil", 50},         {"Spain", 71},
    {"Chinese", 86},       {"Korean-IBM", 85},   {"Korean-IBM Int", 89}, {"Thai-IBM", 88},
};
// Id 0 is a real set, IBM PC 437, so 0 cannot serve as a mark for "no set"; SetList uses -1 for
// that.
const SetRow pcSets[] = {{"IBM PC 855", 24}, {"IBM PC 437", 0}, {"IBM PC 936", 90}};
const SetRow decSets[] = {
    {"VT220 British", 33}, {"VT220 German", 34},  {"VT220 French", 35}, {"VT220 Italian", 36},
    {"VT220 Finnish", 37}, {"VT220 Fr.Cdn.", 39}, {"VT330 Danish", 41}, {"VT330 Spanish", 45},
    {"VT220 Swedish", 47}, {"VT220 Swiss", 48},   {"VT220 Dutch", 74},
};
const SetRow miscSets[] = {
    {"Microsoft 1250", 101}, {"Microsoft 1251", 21}, {"Microsoft 1256", 103}, {"KOI-8R", 20},
    {"Big5 Chinese", 82},    {"KSC5601-1987", 83},   {"Korean-Fujitsu", 84},  {"Thai", 87},
    {"Roman 8", 75},         {"Unicode UTF-8", 99},  {"MS-DOS 864", 102},
};
constexpr int KOREAN_FUJITSU = 84;

// A menu of one radio row per set, without the set `skip` (-1: none).
// Built once per list; the items and their array live until the end.
Menu* SetList(const SetRow* rows, size_t count, int skip) {
    // The array has room for every row, but n counts only those kept: miscSets without
    // Korean-Fujitsu fills 10 of its 11 places.
    MenuItemInfo** items = new MenuItemInfo*[count];
    uint32_t n = 0;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].id != skip) items[n++] = new BitInfo(rows[i].label, rows[i].id);
    return new Menu(items, n, 0, nullptr);
}

template <size_t N> Menu* SetList(const SetRow (&rows)[N], int skip = -1) {
    return SetList(rows, N, skip);
}

Menu* GroupMenu(std::initializer_list<MenuItemInfo*> groups) {
    // The storage behind an initializer list ends with the call, so the pointers are copied into
    // an array that stays with the menu.
    MenuItemInfo** items = new MenuItemInfo*[groups.size()];
    uint32_t n = 0;
    for (MenuItemInfo* item : groups)
        items[n++] = item;
    return new Menu(items, n, 0, nullptr);
}

Menu* FullTree() {
    Menu* pc = SetList(pcSets);
    // IBM has a second level here, so IBM 037 is reached by the path 2, 5 and IBM PC 437 by 2, 6.
    Menu* ibm = GroupMenu(
        {new BitmenuInfo("EBCDIC", 5, SetList(ebcdicSets)), new BitmenuInfo("Other", 6, pc)});
    return GroupMenu({new BitmenuInfo("ISO", 1, SetList(isoSets)), new BitmenuInfo("IBM", 2, ibm),
                      new BitmenuInfo("DEC", 3, SetList(decSets)),
                      new BitmenuInfo("Misc.", 4, SetList(miscSets))});
}

Menu* ReducedTree() {
    // The IBM row opens the PC sets directly and takes number 6, the one "Other" has in the full
    // tree, so its path is just 6.
    return GroupMenu({new BitmenuInfo("ISO", 1, SetList(isoSets)),
                      new BitmenuInfo("IBM", 6, SetList(pcSets)),
                      new BitmenuInfo("DEC", 3, SetList(decSets)),
                      new BitmenuInfo("Misc.", 4, SetList(miscSets, KOREAN_FUJITSU))});
}

} // namespace

Menu* pedit_charSetMenu(int variant) {
    // Function statics: each tree is built once, on first use, thread-safely.
    if (variant == PEDIT_CHARSETS_FULL) {
        static Menu* full = FullTree();
        return full;
    }
    static Menu* reduced = ReducedTree();
    return reduced;
}
