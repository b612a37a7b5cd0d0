/*
 * Builds the KOVA settings menu as a tree of static rows and submenus, each row tying a label to a
 * configuration key, a submenu or both. The only entry point is the function at the end; its first
 * call runs the builders, inner menus before the rows that open them, and later calls return the
 * same tree. Rows, item arrays and menus point at one another, so they have to live as long as the
 * program. Each item count is written by hand and must match its array.
 */
#include "OpenApps/pedit/CharsetMenu.h"
#include "OpenApps/pedit/SessionMenus.h"
#include "OpenApps/pedit/SessionTrees.h"
#include "OpenApps/pedit/ViewMgrMenu.h"

namespace {

// Labels and values are parallel, and the value is what the key holds. The numbered printers start
// at 2, so "1st Printer" is 2 and "4th Printer" is 5.
const char printerLabels[6][32] = {"Disabled",    "Any Available", "1st Printer",
                                   "2nd Printer", "3rd Printer",   "4th Printer"};
const uint32_t printerValues[6] = {0, 1, 2, 3, 4, 5};
const NamedList printerList{6, printerLabels, printerValues, nullptr};

// Numbered as the printers are: 0 is off, 1 takes any port, and "1st Serial" is 2.
const char serialLabels[6][32] = {"Disabled",   "Any Available", "1st Serial",
                                  "2nd Serial", "3rd Serial",    "4th Serial"};
const uint32_t serialValues[6] = {0, 1, 2, 3, 4, 5};
const NamedList serialList{6, serialLabels, serialValues, nullptr};

const char inputModeLabels[2][32] = {"command", "field"};
// Here the value differs from the position: "command" comes first but stands for 1, and "field"
// comes second and stands for 0. Reordering the labels without the values would swap the meaning
// of stored settings.
const uint32_t inputModeValues[2] = {1, 0};
const NamedList inputModeList{2, inputModeLabels, inputModeValues, nullptr};

const char entryModeLabels[4][32] = {"field", "replace", "insert", "fcursor"};
// Values equal positions, so a new mode belongs at the end, with its own value and a higher count;
// inserting one earlier and renumbering would change what stored numbers mean.
const uint32_t entryModeValues[4] = {0, 1, 2, 3};
const NamedList entryModeList{4, entryModeLabels, entryModeValues, nullptr};

Menu* ScreenMenu() {
    // The lambda runs once, so the display is asked for colour only when the menu is first built,
    // and that answer holds until the program ends.
    static Menu* menu = [] {
        // Replica by replica, so that a display of one label still gets "F1".
        static Label_Info label{"F%d", "app.#.kova.screen.label.%d"};
        static MenuItemInfo* labelItems[] = {&label};
        static IterativeMenu labels(labelItems, 1, 0, nullptr);

        static NamedDataInfo foreground{"Foreground", "app.#.kova.screen.foreground",
                                        pedit_colourList()};
        static NamedDataInfo background{"Background", "app.#.kova.screen.background",
                                        pedit_colourList()};
        // These two rows are reached only through the colour override row, so they disappear with
        // it on a display without colour.
        static MenuItemInfo* colourItems[] = {&foreground, &background};
        static Menu colours(colourItems, 2, 0, nullptr);

        static DataInfo columns{"# of Cols", "app.#.kova.screen.colnum"};
        static DataInfo rows{"# of Rows", "app.#.kova.screen.rownum"};
        static DataInfo originScroll{"Origin Scroll", "app.#.kova.screen.scroll.origin"};
        static DataInfo fieldScroll{"Field Scroll", "app.#.kova.screen.scroll.field"};
        static DataInfo pages{"Pages Saved", "app.#.kova.screen.pagesSaved"};
        static DataInfo fields{"Fields/Page", "app.#.kova.screen.fieldsPerPage"};
        static DataInfo parameter{"App. parameter", "app.#.kova.screen.appParameter"};
        static Label_Menu labelRow{&labels};
        // Has a key of its own as well as a submenu: the override itself is a setting, and the
        // colours lie beneath it.
        static DataSubmenuInfo colourRow{"Colour override", "app.#.kova.screen.colouroverride",
                                         &colours, nullptr};
        static MenuItemInfo* items[] = {&columns, &rows,      &originScroll, &fieldScroll, &pages,
                                        &fields,  &parameter, &labelRow,     &colourRow};
        // The colour row must stay last in the array, because a count of 8 leaves it out by
        // cutting off the end. A new row goes before it, with both counts raised by one.
        return new Menu(items, pedit_colourDisplay() ? 9 : 8, 0, nullptr);
    }();
    return menu;
}

Menu* CharactersMenu() {
    // The character set row opens a menu built elsewhere, here in its full variant; the other rows
    // are plain values.
    static TopBitmenuInfo charset{"Char Set", "app.#.kova.characters.charSet",
                                  pedit_charSetMenu(PEDIT_CHARSETS_FULL)};
    static DataInfo vMatch{"V Match Chr", "app.#.kova.characters.VMatchChar"};
    static DataInfo hMatch{"H Match Chr", "app.#.kova.characters.HMatchChar"};
    static DataInfo fill{"Fill Chr", "app.#.kova.characters.fillChar"};
    static DataInfo upper{"Upper Case", "app.#.kova.characters.upperCase"};
    static MenuItemInfo* items[] = {&charset, &vMatch, &hMatch, &fill, &upper};
    static Menu menu(items, 5, 0, nullptr);
    return &menu;
}

// Both rows are plain keys without a list, so their editor follows from the type of the key.
Menu* TestsMenu() {
    static DataInfo function{"AutoRep Fn", "app.#.kova.tests.autoRepFn"};
    static DataInfo timeout{"AutoRep T/O", "app.#.kova.tests.autoRepTO"};
    static MenuItemInfo* items[] = {&function, &timeout};
    static Menu menu(items, 2, 0, nullptr);
    return &menu;
}

Menu* SerialMenu() {
    // The port and the SI mode are choices from the lists above; the other rows edit their keys
    // directly. The SI rows and the SO rows use separate key branches, and only SI has a mode and
    // an Fkey row.
    static NamedDataInfo port{"Serial Port", "app.#.kova.serial.port", &serialList};
    static DataInfo out{"Serial Out", "app.#.kova.serial.out"};
    static DataInfo in{"Serial In", "app.#.kova.serial.in"};
    static NamedDataInfo siMode{"SI mode", "app.#.kova.serial.SI.mode", &inputModeList};
    static DataInfo siPrefix{"SI prefix", "app.#.kova.serial.SI.prefix"};
    static DataInfo siSuffix{"SI suffix", "app.#.kova.serial.SI.suffix"};
    static DataInfo siCrc{"SI CRC", "app.#.kova.serial.SI.CRC"};
    static DataInfo siFkey{"SI Fkey", "app.#.kova.serial.SI.Fkey"};
    static DataInfo soPrefix{"SO prefix", "app.#.kova.serial.SO.prefix"};
    static DataInfo soSuffix{"SO suffix", "app.#.kova.serial.SO.suffix"};
    static DataInfo soCrc{"SO CRC", "app.#.kova.serial.SO.CRC"};
    static MenuItemInfo* items[] = {&port,  &out,    &in,       &siMode,   &siPrefix, &siSuffix,
                                    &siCrc, &siFkey, &soPrefix, &soSuffix, &soCrc};
    static Menu menu(items, 11, 0, nullptr);
    return &menu;
}

Menu* FeaturesMenu() {
    static DataInfo saveOnReset{"Save on Reset", "app.#.kova.features.lclProcess.saveOnReset"};
    // The submenu for local processing is declared first because the row that opens it takes its
    // address.
    static MenuItemInfo* localItems[] = {&saveOnReset};
    static Menu local(localItems, 1, 0, nullptr);

    static NamedDataInfo printer{"Printer", "app.#.kova.features.printer", &printerList};
    static DataInfo binary{"Binary print", "app.#.kova.features.binaryPrint"};
    static DataInfo queueing{"Queueing", "app.#.kova.features.queueing"};
    // The row's key is also the parent of the key inside its submenu: lclProcess is the setting on
    // this row, and lclProcess.saveOnReset lies one level below.
    static DataSubmenuInfo localRow{"Lcl Process", "app.#.kova.features.lclProcess", &local,
                                    nullptr};
    static DataInfo mile{"Send Mile", "app.#.kova.features.sendMile"};
    static DataInfo nextX{"Next X", "app.#.kova.features.nextX"};
    static DataInfo locked{"Kbd Locked", "app.#.kova.features.kbdLocked"};
    // Has no key, so it only leads to the serial menu. Its initializer builds that menu on the
    // first pass.
    static SubmenuInfo serial{"Serial", SerialMenu(), nullptr};
    static MenuItemInfo* items[] = {&printer, &binary, &queueing, &localRow,
                                    &mile,    &nextX,  &locked,   &serial};
    static Menu menu(items, 8, 0, nullptr);
    return &menu;
}

// Five independent plain rows; their order on the screen is the order of the array, not of the
// declarations.
Menu* ScannerMenu() {
    static DataInfo next{"Cont Next Fld", "app.#.kova.scanner.contNextField"};
    static DataInfo enter{"Append Enter", "app.#.kova.scanner.appendEnter"};
    static DataInfo f0{"Append F0", "app.#.kova.scanner.appendF0"};
    static DataInfo aiag{"Mixed AIAG", "app.#.kova.scanner.mixedAIAG"};
    static DataInfo alpha{"Rjct if Alpha", "app.#.kova.scanner.rejectIfAlpha"};
    static MenuItemInfo* items[] = {&next, &enter, &f0, &aiag, &alpha};
    static Menu menu(items, 5, 0, nullptr);
    return &menu;
}

Menu* FieldsMenu() {
    // Read on each call, but used only on the first, when the static rows below are initialized.
    // The three rows share this one list.
    const NamedList* video = pedit_videoAttributeList();
    // These keys belong to the screen branch although the rows appear under Fields, so a search by
    // menu position would look in the wrong branch.
    static NamedDataInfo blink{"Blink", "app.#.kova.screen.video.blink", video};
    static NamedDataInfo bold{"Bold", "app.#.kova.screen.video.bold", video};
    static NamedDataInfo reverse{"Reverse", "app.#.kova.screen.video.reverse", video};
    static MenuItemInfo* videoItems[] = {&blink, &bold, &reverse};
    static Menu videoMenu(videoItems, 3, 0, nullptr);

    static DataInfo order{"Field Order", "app.#.kova.fields.fieldOrder"};
    static DataInfo enterF0{"Enter to F0", "app.#.kova.fields.enterToF0"};
    static DataInfo onArrow{"Enter on Arrow", "app.#.kova.fields.enterOnArrow"};
    static SubmenuInfo videoRow{"Video", &videoMenu, nullptr};
    static DataInfo allVideo{"All Fld Video", "app.#.kova.fields.allFieldVideo"};
    // Has a row type of its own instead of a list passed in here, unlike the entry mode row below.
    static FontsizeInfo font{"Default Font", "app.#.kova.fields.fontSize.default"};
    static NamedDataInfo entry{"Entry mode", "app.#.kova.fields.entryMode", &entryModeList};
    static DataInfo openFkey{"Open Fky Only", "app.#.kova.fields.openFkeyOnly"};
    static DataInfo barcode{"Ign Bcode_fld", "app.#.kova.fields.ignoreBarcodeField"};
    static DataInfo enhanced{"Enh Edit Mode", "app.#.kova.fields.editMode.enhanced"};
    static MenuItemInfo* items[] = {&order, &enterF0, &onArrow,  &videoRow, &allVideo,
                                    &font,  &entry,   &openFkey, &barcode,  &enhanced};
    static Menu menu(items, 10, 0, nullptr);
    return &menu;
}

// Holds the origin only. The switch for the anchor view is the key on the row that opens this
// menu.
Menu* AnchorMenu() {
    static DataInfo x{"X origin", "app.#.kova.anchorView.origin.x"};
    static DataInfo y{"Y origin", "app.#.kova.anchorView.origin.y"};
    static MenuItemInfo* items[] = {&x, &y};
    static Menu menu(items, 2, 0, nullptr);
    return &menu;
}

Menu* BuildKovaMenu() {
    static DataInfo termno{"Terminal #", "app.#.kova.termno"};
    static hostMenu_Info host{"Host Conn", pedit_hostMenu()};
    // Each of these initializers calls its builder, so the whole tree exists before the root menu
    // is constructed.
    static SubmenuInfo screen{"Screen", ScreenMenu(), nullptr};
    static SubmenuInfo characters{"Characters", CharactersMenu(), nullptr};
    static SubmenuInfo tests{"Tests", TestsMenu(), nullptr};
    static SubmenuInfo features{"Features", FeaturesMenu(), nullptr};
    static SubmenuInfo scanner{"Scanner", ScannerMenu(), nullptr};
    static SubmenuInfo fields{"Fields", FieldsMenu(), nullptr};
    // Unlike the submenu rows above, this one also carries a key, so the anchor view can be
    // switched on the row itself and its origin set one level down.
    static DataSubmenuInfo anchor{"Anchor View", "app.#.kova.anchorView.enabled", AnchorMenu(),
                                  nullptr};
    static MenuItemInfo* items[] = {&termno,   &host,    &screen, &characters, &tests,
                                    &features, &scanner, &fields, &anchor};
    static Menu menu(items, 9, 0, "KOVA");
    return &menu;
}

} // namespace

Menu* pedit_kovaMenu() {
    // Nothing is built until the first caller asks. The menu is shared and stays owned here, so
    // callers must not delete it.
    static Menu* menu = BuildKovaMenu();
    return menu;
}
