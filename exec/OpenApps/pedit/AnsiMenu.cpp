/*
 * Builds the settings tree of an ANSI session once and hands out the same Menu on every call. Each
 * helper makes one branch from its rows, and BuildAnsiMenu joins the branches under the top rows.
 * Rows, arrays and menus refer to one another by address, so they are static or on the heap and
 * outlive the function that made them. The keys carry a # in place of the application number,
 * which lets one tree serve every ANSI session.
 */
#include "OpenApps/pedit/CharsetMenu.h"
#include "OpenApps/pedit/SessionMenus.h"
#include "OpenApps/pedit/SessionTrees.h"
#include "OpenApps/pedit/ViewMgrMenu.h"

namespace {

// Labels and values in these lists are paired by position, and the first member of the NamedList
// is their common length. A new choice therefore needs an entry in both arrays and a higher count.
const char arrowLabels[2][32] = {"cursor", "field"};
const uint32_t arrowValues[2] = {0, 1};
const NamedList arrowList{2, arrowLabels, arrowValues, nullptr};

const char echoLabels[3][32] = {"Local", "Host", "Smart"};
const uint32_t echoValues[3] = {0, 1, 2};
const NamedList echoList{3, echoLabels, echoValues, nullptr};

const char backspaceLabels[2][32] = {"DEL", "BS"};
// These are the ASCII codes of the two characters, DEL 127 and BS 8, so the key holds a character
// code and not a position in the list.
const uint32_t backspaceValues[2] = {127, 8};
const NamedList backspaceList{2, backspaceLabels, backspaceValues, nullptr};

const char extentLabels[4][32] = {"Area", "Disp", "Fld", "Line"};
// The order shown differs from the stored numbers: the first label, Area, stands for 3, and Disp,
// the second, for 0. Sorting one array without the other would change the meaning of configured
// values.
const uint32_t extentValues[4] = {3, 0, 1, 2};
const NamedList extentList{4, extentLabels, extentValues, nullptr};

const char portLabels[10][32] = {"Disabled",    "Any Available", "1st Printer", "2nd Printer",
                                 "3rd Printer", "4th Printer",   "1st Serial",  "2nd Serial",
                                 "3rd Serial",  "4th Serial"};
// Here position and value agree, so "1st Printer" is 2 and "1st Serial" is 6. Inserting a label in
// the middle must not renumber the ones after it, or ports already configured would turn into
// others.
const uint32_t portValues[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
const NamedList portList{10, portLabels, portValues, nullptr};

Menu* ScreenMenu() {
    // The lambda runs once, on the first call, and its own statics are set up in that run. Later
    // calls return the stored pointer without looking at the display again.
    static Menu* menu = [] {
        // The four video attributes choose from one and the same list, which is fetched once and
        // shared by pointer.
        const NamedList* video = pedit_videoAttributeList();
        static NamedDataInfo bold{"Bold", "app.#.ansi.screen.video.bold", video};
        static NamedDataInfo blink{"Blink", "app.#.ansi.screen.video.blink", video};
        static NamedDataInfo reverse{"Reverse", "app.#.ansi.screen.video.reverse", video};
        static NamedDataInfo underline{"Underline", "app.#.ansi.screen.video.underline", video};
        static MenuItemInfo* videoItems[] = {&bold, &blink, &reverse, &underline};
        static Menu videoMenu(videoItems, 4, 0, nullptr);

        // Replica by replica, so that a display of one label still gets "F1".
        static Label_Info label{"F%d", "app.#.ansi.screen.label.%d"};
        // One row description is enough for all the labels: the %d in its text and in its key both
        // take the replica's number, so label 1 is "F1" with a key ending in "label.1".
        static MenuItemInfo* labelItems[] = {&label};
        static IterativeMenu labels(labelItems, 1, 0, nullptr);

        static NamedDataInfo foreground{"Foreground", "app.#.ansi.screen.foreground",
                                        pedit_colourList()};
        static NamedDataInfo background{"Background", "app.#.ansi.screen.background",
                                        pedit_colourList()};
        static MenuItemInfo* colourItems[] = {&foreground, &background};
        static Menu colours(colourItems, 2, 0, nullptr);

        static DataInfo pages{"# of Pages", "app.#.ansi.screen.pagenum"};
        static DataInfo rows{"# of Rows", "app.#.ansi.screen.rownum"};
        static DataInfo columns{"# of Cols", "app.#.ansi.screen.colnum"};
        static FontsizeInfo font{"Default Font", "app.#.ansi.screen.fontSize.default"};
        static FontsizeInfo font80{"80-col. Font", "app.#.ansi.screen.fontSize.col80"};
        static FontsizeInfo font132{"132-col. Font", "app.#.ansi.screen.fontSize.col132"};
        static SubmenuInfo videoRow{"Video", &videoMenu, nullptr};
        static Label_Menu labelRow{&labels};
        // This row has a key of its own as well as a submenu: the override setting sits on the
        // row, and the two colours it concerns lie beneath it.
        static DataSubmenuInfo colourRow{"Colour override", "app.#.ansi.screen.colouroverride",
                                         &colours, nullptr};
        // The colour row must stay last. It is left out by passing a count one short of the array,
        // so a row added after it would be the one hidden on a display without colour.
        static MenuItemInfo* items[] = {&pages,   &rows,     &columns,  &font,     &font80,
                                        &font132, &videoRow, &labelRow, &colourRow};
        // Nine rows with a colour display, eight without. The count is settled when the menu is
        // first built.
        return new Menu(items, pedit_colourDisplay() ? 9 : 8, 0, nullptr);
    }();
    return menu;
}

Menu* XmitMenu() {
    // The rows up to the EOB characters form the block mode submenu, whose keys all lie one level
    // deeper, under xmitMode.blockMode.
    static DataInfo kbdLock{"Kbd lock", "app.#.ansi.xmitMode.blockMode.kbdLock"};
    static DataInfo xmitKey{"Xmit key", "app.#.ansi.xmitMode.blockMode.xmitKey"};
    static DataInfo fetm{"FETM", "app.#.ansi.xmitMode.blockMode.FETM"};
    static DataInfo gatm{"GATM", "app.#.ansi.xmitMode.blockMode.GATM"};
    static DataInfo matm{"MATM", "app.#.ansi.xmitMode.blockMode.MATM"};
    static DataInfo satm{"SATM", "app.#.ansi.xmitMode.blockMode.SATM"};
    static DataInfo ttm{"TTM", "app.#.ansi.xmitMode.blockMode.TTM"};
    static StringInfo eol{"EOL chars", "app.#.ansi.xmitMode.blockMode.EOLchars", 8,
                          PEDIT_FILTER_ANY};
    static StringInfo eob{"EOB chars", "app.#.ansi.xmitMode.blockMode.EOBchars", 8,
                          PEDIT_FILTER_ANY};
    static MenuItemInfo* blockItems[] = {&kbdLock, &xmitKey, &fetm, &gatm, &matm,
                                         &satm,    &ttm,     &eol,  &eob};
    // The count is written by hand and must match the array: 9 rows here, 6 in the menu below. Too
    // high a number would read past the end of the array, too low a one would hide the last rows.
    static Menu block(blockItems, 9, 0, nullptr);

    static DataInfo count{"Xmit Count", "app.#.ansi.xmitMode.xmitCount"};
    static DataInfo wait{"Xmit Wait", "app.#.ansi.xmitMode.xmitWait"};
    static StringInfo devAttr{"Dev Attr", "app.#.ansi.xmitMode.devAttr", 16, PEDIT_FILTER_ANY};
    static StringInfo answer{"Auto-Answer", "app.#.ansi.xmitMode.autoAnswer", 30, PEDIT_FILTER_ANY};
    static DataInfo sevenBit{"7 Bit", "app.#.ansi.xmitMode._7Bit"};
    static SubmenuInfo blockRow{"Block Mode", &block, nullptr};
    // Block Mode comes last, after the settings kept directly under xmitMode.
    static MenuItemInfo* items[] = {&count, &wait, &devAttr, &answer, &sevenBit, &blockRow};
    static Menu menu(items, 6, 0, nullptr);
    return &menu;
}

Menu* KbdMenu() {
    // The first three rows choose from the named lists above and store the value paired with the
    // label. The other five have no list and are plain DataInfo rows over their keys.
    static NamedDataInfo arrow{"Arrow Mode", "app.#.ansi.kbdMode.arrowMode", &arrowList};
    static NamedDataInfo echo{"Echo Mode", "app.#.ansi.kbdMode.echoMode", &echoList};
    static NamedDataInfo backspace{"BKSP key", "app.#.ansi.kbdMode.DELkey", &backspaceList};
    static DataInfo prtScr{"PrtScr key", "app.#.ansi.kbdMode.prtScrKey"};
    static DataInfo xmitEnter{"Xmit Enter", "app.#.ansi.kbdMode.xmitEnter"};
    static DataInfo insert{"Insert", "app.#.ansi.kbdMode.insert"};
    static DataInfo newline{"Newline", "app.#.ansi.kbdMode.newline"};
    static DataInfo disable{"Disable kbd", "app.#.ansi.kbdMode.disableKbd"};
    static MenuItemInfo* items[] = {&arrow,     &echo,   &backspace, &prtScr,
                                    &xmitEnter, &insert, &newline,   &disable};
    static Menu menu(items, 8, 0, nullptr);
    return &menu;
}

Menu* EditMenu() {
    static DataInfo wrap{"Auto wrap", "app.#.ansi.editMode.autoWrap"};
    static DataInfo erasure{"Erasure mode", "app.#.ansi.editMode.erasureMode"};
    static DataInfo tabStops{"Tab stop mode", "app.#.ansi.editMode.tabStopMode"};
    // Only the extent has named choices in this menu; picking "Line" stores 2, the value at the
    // same position in extentValues.
    static NamedDataInfo extent{"Edit extent", "app.#.ansi.editMode.editExtent", &extentList};
    static DataInfo controls{"Disp controls", "app.#.ansi.editMode.dispControls"};
    static MenuItemInfo* items[] = {&wrap, &erasure, &tabStops, &extent, &controls};
    static Menu menu(items, 5, 0, nullptr);
    return &menu;
}

Menu* SerialMenu() {
    // Both ports use the same list, and nothing in the rows keeps the two from being set to the
    // same port.
    static NamedDataInfo primary{"Primary Port", "app.#.ansi.serial.1", &portList};
    static NamedDataInfo secondary{"Secondary Port", "app.#.ansi.serial.2", &portList};
    static DataInfo asyncIn{"Async In", "app.#.ansi.serial.asyncIn"};
    static DataInfo start{"Start", "app.#.ansi.serial.start"};
    static DataInfo end{"End", "app.#.ansi.serial.end"};
    static MenuItemInfo* items[] = {&primary, &secondary, &asyncIn, &start, &end};
    static Menu menu(items, 5, 0, nullptr);
    return &menu;
}

Menu* AnchorMenu() {
    // The origin is kept as two separate keys, one for each coordinate. The switch for the anchor
    // view is not in this menu but on the row that opens it.
    static DataInfo x{"X origin", "app.#.ansi.anchorView.origin.x"};
    static DataInfo y{"Y origin", "app.#.ansi.anchorView.origin.y"};
    static MenuItemInfo* items[] = {&x, &y};
    static Menu menu(items, 2, 0, nullptr);
    return &menu;
}

// The helpers are called while the static rows here are initialised, so every branch exists before
// the top menu refers to it.
Menu* BuildAnsiMenu() {
    static DataInfo termno{"Terminal #", "app.#.ansi.termno"};
    static hostMenu_Info host{"Host Conn", pedit_ansiHostMenu()};
    static SubmenuInfo screen{"Screen", ScreenMenu(), nullptr};
    static SubmenuInfo xmit{"Xmit Modes", XmitMenu(), nullptr};
    static SubmenuInfo kbd{"Kbd Modes", KbdMenu(), nullptr};
    static SubmenuInfo edit{"Edit Modes", EditMenu(), nullptr};
    static SubmenuInfo serial{"Serial", SerialMenu(), nullptr};
    // The charset row binds to the key of the set itself and opens the reduced tree, which has no
    // EBCDIC group and no Korean-Fujitsu.
    static TopBitmenuInfo charset{"Host Char Set", "app.#.ansi.host.charSet",
                                  pedit_charSetMenu(PEDIT_CHARSETS_REDUCED)};
    // As with the colour override, the row carries the enabling key and its submenu carries the
    // details.
    static DataSubmenuInfo anchor{"Anchor View", "app.#.ansi.anchorView.enabled", AnchorMenu(),
                                  nullptr};
    static MenuItemInfo* items[] = {&termno, &host,   &screen,  &xmit,  &kbd,
                                    &edit,   &serial, &charset, &anchor};
    static Menu menu(items, 9, 0, "ANSI");
    return &menu;
}

} // namespace

// The initialisation of a function static is thread-safe, and callers share the result, so the
// menu must not be deleted or altered for one session.
Menu* pedit_ansiMenu() {
    static Menu* menu = BuildAnsiMenu();
    return menu;
}
