/*
 * Builds the ports menu and the settings submenus behind it, and trims each line setting's choices
 * to what the serial driver reports. A settings row reads its port's mode when it is opened and
 * returns either the serial or the Peek-Pad menu, along with the port number as prefix. The serial
 * key names hold a # in place of the number, so one set of row objects serves all ports. Menus and
 * lists are function-local statics, made on first use and kept.
 */
#include "OpenApps/pedit/PortsMenu.h"

#include "OpenApps/pedit/CharsetMenu.h"
#include "OpenApps/pedit/peditKeys.h"
#include "osl/oslSerialPort.h"

#include <cstdio>
#include <cstring>

namespace {

struct LineName {
    uint32_t code;
    const char* name;
};

const LineName baudNames[] = {
    {0, "110"},   {1, "300"},     {2, "600"},      {3, "1200"},   {4, "2400"},
    {5, "4800"},  {6, "9600"},    {7, "14.4 k"},   {8, "19.2 k"}, {9, "38.4 k"},
    {10, "56 k"}, {11, "57.6 k"}, {12, "115.2 k"}, {13, "128 k"}, {14, "256 k"},
};
const LineName parityNames[] = {{0, "None"}, {1, "Odd"}, {2, "Even"}, {3, "Mark"}, {4, "Space"}};
const LineName dataBitsNames[] = {{0, "6"}, {1, "7"}, {2, "8"}};
const LineName stopBitsNames[] = {{0, "1"}, {1, "1.5"}, {2, "2"}};
// Names are looked up by code, so the order of this table does not matter; the order offered is
// the driver's.
const LineName flowNames[] = {{0, "None"}, {2, "Software"}, {1, "Hardware"}};

struct LineTable {
    const LineName* names;
    int count;
};
// Has to follow the order of PeditLineSetting, as drivers below does, because both are indexed by
// it. No count may exceed PeditLineList::MAX, which sizes the arrays that the names are copied
// into.
const LineTable lineTables[PEDIT_LINE_COUNT] = {
    {baudNames, 15}, {dataBitsNames, 3}, {parityNames, 5}, {stopBitsNames, 3}, {flowNames, 3},
};

struct Driver {
    uint32_t (*count)();
    int32_t (*code)(uint32_t);
};
const Driver drivers[PEDIT_LINE_COUNT] = {
    {serialBaudCount, serialBaudCode},     {serialDataBitsCount, serialDataBitsCode},
    {serialParityCount, serialParityCode}, {serialStopBitsCount, serialStopBitsCode},
    {serialFlowCount, serialFlowCode},
};

const char modeLabels[6][32] = {"Disabled", "Serial", "Console", "Printer", "Scanner", "Peek-Pad"};
const uint32_t modeValues[6] = {0, 1, 2, 3, 4, 5};
const NamedList modeList{6, modeLabels, modeValues, nullptr};
constexpr uint32_t MODE_DISABLED = 0, MODE_PEEKPAD = 5;

const char arrowLabels[3][32] = {"Bright", "Horiz", "Vert"};
const uint32_t arrowValues[3] = {0, 1, 2};
const NamedList arrowList{3, arrowLabels, arrowValues, nullptr};

const char xonLabels[2][32] = {"N", "Y"};
// These are codes of the flow control key: Y stands for 2, which flowNames calls Software.
// Hardware (1) has no entry in this list.
const uint32_t xonValues[2] = {0, 2};
const NamedList xonList{2, xonLabels, xonValues, nullptr};

// The rows both settings menus share, in their order.
struct LineRows {
    TopBitmenuInfo charset{"Character Set", "serial.#.charSet",
                           pedit_charSetMenu(PEDIT_CHARSETS_FULL)};
    NamedDataInfo baud{"Baud", "serial.#.baud", pedit_lineList(PEDIT_LINE_BAUD)};
    NamedDataInfo dataBits{"Data Bits", "serial.#.dataBits", pedit_lineList(PEDIT_LINE_DATABITS)};
    NamedDataInfo parity{"Parity", "serial.#.parity", pedit_lineList(PEDIT_LINE_PARITY)};
    NamedDataInfo stopBits{"Stop Bits", "serial.#.stopBits", pedit_lineList(PEDIT_LINE_STOPBITS)};
    NamedDataInfo flow{"Flow Ctrl", "serial.#.flowCtrl", pedit_lineList(PEDIT_LINE_FLOW)};
    DataInfo buffer{"Buffer", "serial.#.buffer"};
    DataInfo retries{"Retries", "serial.#.retries"};
    DataInfo inputTmo{"Input Tmo", "serial.#.inputTmo"};
    DataInfo outputTmo{"Output Tmo", "serial.#.outputTmo"};
    DataInfo test{"Test", "serial.#.test"};
};

// One LineRows object backs both settings menus. It is created when the first of them is built,
// and that calls pedit_lineList and with it the driver's query functions.
LineRows& Rows() {
    static LineRows rows;
    return rows;
}

Menu* SerialMenu() {
    static Menu* menu = [] {
        LineRows& r = Rows();
        static MenuItemInfo* items[] = {&r.charset,  &r.baud,      &r.dataBits, &r.parity,
                                        &r.stopBits, &r.flow,      &r.buffer,   &r.retries,
                                        &r.inputTmo, &r.outputTmo, &r.test};
        return new Menu(items, 11, 0, nullptr);
    }();
    return menu;
}

Menu* PeekPadMenu() {
    static Menu* menu = [] {
        static DataInfo anchorLine{"Anchor Line", "peekpad.anchorline"};
        static DataInfo anchorColumn{"Anchor Column", "peekpad.anchorcolumn"};
        static DataInfo follow{"Follow Cursor", "peekpad.followcursor"};
        static DataInfo lineOffset{"Line Offset", "peekpad.lineoffset"};
        static DataInfo columnOffset{"Column Offset", "peekpad.columnoffset"};
        static DataInfo wrap{"Wraparound", "peekpad.wraparound"};
        static DataInfo panning{"Panning", "peekpad.panning"};
        static DataInfo scrolling{"Line Scrolling", "peekpad.linescrolling"};
        static DataInfo brightness{"Brightness", "peekpad.brightness"};
        static NamedDataInfo arrows{"Arrows", "peekpad.arrows", &arrowList};
        static DataInfo version{"Version", "peekpad.version"};
        static NamedDataInfo xon{"XON/XOFF", "serial.#.flowCtrl", &xonList};
        static MenuItemInfo* accessory[] = {&anchorLine,   &anchorColumn, &follow,  &lineOffset,
                                            &columnOffset, &wrap,         &panning, &scrolling,
                                            &brightness,   &arrows,       &version, &xon};
        static Menu accessoryMenu(accessory, 12, 0, nullptr);
        static SubmenuInfo peekpad{"Peek-Pad", &accessoryMenu, nullptr};
        LineRows& r = Rows();
        // Flow Ctrl, Buffer, Output Tmo and Test are left out of this menu; flow control is
        // reached through the XON/XOFF row of the Peek-Pad submenu instead. The count of 8 below
        // is written by hand and has to match the array.
        static MenuItemInfo* items[] = {&r.charset,  &r.baud,    &r.dataBits, &r.parity,
                                        &r.stopBits, &r.retries, &r.inputTmo, &peekpad};
        return new Menu(items, 8, 0, nullptr);
    }();
    return menu;
}

} // namespace

void pedit_buildLineList(PeditLineSetting setting, uint32_t count, int32_t (*code)(uint32_t),
                         PeditLineList* out) {
    // The list points into out's own arrays, so a PeditLineList must stay where it is while its
    // list is in use. The count of 0 makes the early return below yield an empty list.
    out->list = NamedList{0, out->labels, out->values, nullptr};
    if (setting < 0 || setting >= PEDIT_LINE_COUNT || !code) return;
    const LineTable& table = lineTables[setting];
    int n = 0;
    // The test on n bounds the writes even when the driver repeats a code. Baud codes 6, 99 and 8
    // give "9600" with value 6 and "19.2 k" with value 8; 99 matches no name and takes no slot.
    for (uint32_t i = 0; i < count && n < table.count; ++i) {
        int32_t c = code(i);
        for (int t = 0; t < table.count; ++t) {
            if (c < 0 || table.names[t].code != uint32_t(c)) continue;
            snprintf(out->labels[n], sizeof out->labels[n], "%s", table.names[t].name);
            out->values[n++] = uint32_t(c);
            break;
        }
    }
    out->list.count = n;
}

const NamedList* pedit_lineList(PeditLineSetting setting) {
    static PeditLineList lists[PEDIT_LINE_COUNT];
    // All five lists are filled on the first call, whichever setting it asks for. The initialiser
    // runs once, so the pointers returned stay valid and their contents do not change afterwards.
    static bool built = [] {
        for (int s = 0; s < PEDIT_LINE_COUNT; ++s)
            pedit_buildLineList(PeditLineSetting(s), drivers[s].count(), drivers[s].code,
                                &lists[s]);
        return true;
    }();
    (void)built;
    if (setting < 0 || setting >= PEDIT_LINE_COUNT) return nullptr;
    return &lists[setting].list;
}

// True for a disabled port as well; whether there is a menu to open is decided by GetSubmenu.
bool PortSettingsInfo::HasSubmenu() const {
    return true;
}

// The mode is read anew at each call, so after a change of mode the same row leads to the other
// menu. Port numbers up to 999 fit both buffers: "serial.999.mode" takes 16 of the 32 bytes with
// its terminator.
oslStatus PortSettingsInfo::GetSubmenu(int replica, Menu** menu, const char** prefix) const {
    if (menu) *menu = nullptr;
    if (!menu || replica < 1 || replica > 999) return OSL_NOT_FOUND;
    char name[32];
    snprintf(name, sizeof name, "serial.%d.mode", replica);
    uint32_t mode = MODE_DISABLED;
    if (pedit_readKey(name, &mode) != OSL_OK || mode == MODE_DISABLED) return OSL_NOT_FOUND;
    *menu = mode == MODE_PEEKPAD ? PeekPadMenu() : SerialMenu();
    // One buffer serves all ports of this object and the next successful call overwrites it, so a
    // caller that keeps the prefix must copy it, as PMenu::Enter does through SetPrefix.
    snprintf(prefixText, sizeof prefixText, "%d", replica);
    if (prefix) *prefix = prefixText;
    return OSL_OK;
}

Menu* pedit_portsMenu() {
    static Menu* menu = [] {
        // Asked once and used for both rows, so every "Mode" row has its "Settings" row with the
        // same number.
        unsigned ports = serialPortCount();
        static ReplicatingNamedInfo mode("Mode %d", "serial.%d.mode", &modeList, 1, ports);
        static PortSettingsInfo settings("Settings %d", 1, ports);
        static MenuItemInfo* items[] = {&mode, &settings};
        return new IterativeMenu(items, 2, 0, nullptr);
    }();
    return menu;
}
