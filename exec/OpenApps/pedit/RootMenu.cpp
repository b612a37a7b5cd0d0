/*
 * Assembles the editor's menu tree from the leaves up. Each builder makes its rows as
 * function-local statics and calls the builders of its submenus while doing so, so a child menu
 * exists before the row that points to it. The first call of parametersMenu runs the whole chain,
 * and later calls return the same root. The objects are static because the menus, and PMenu above
 * them, work with plain pointers and do not take ownership.
 */
#include "OpenApps/pedit/RootMenu.h"

#include "OpenApps/pedit/AppsMenu.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/PortsMenu.h"
#include "OpenApps/pedit/Security.h"
#include "OpenApps/pedit/ViewMgrMenu.h"

namespace {

constexpr uint32_t MORE_LEVEL = 35;
constexpr int WAVE_FILE_MAX = 110;
constexpr int MACRO_MAX = 20;
// The same limit as PEDIT_PASSWORD_MAX in Prompts.h; a longer password could not be typed at the
// prompt that asks for it.
constexpr int PASSWORD_MAX = 6;
constexpr int TRANSLATE_IN_MAX = 16;
constexpr int TRANSLATE_OUT_MAX = 12;

Menu* KeyboardMenu() {
    // One object stands for the ten rows M1 to M10 and their keys system.keyboard.macros.1 to
    // system.keyboard.macros.10, which is why macroItems has a single element.
    static ReplicatingStringInfo macro("M%d", "system.keyboard.macros.%d", MACRO_MAX, 1, 10,
                                       PEDIT_FILTER_ANY2);
    static MenuItemInfo* macroItems[] = {&macro};
    static Menu macros(macroItems, 1, 0, nullptr);

    static SubmenuInfo macroRow{"Macros", &macros, nullptr};
    static DataInfo indicators{"Indicators", "system.keyboard.indicators"};
    static DataInfo softkeys{"Softkeys", "system.keyboard.softkeys"};
    static MenuItemInfo* items[] = {&macroRow, &indicators, &softkeys};
    // The number after an item array is its length, written by hand here and in the other
    // builders; adding a row means changing both.
    static Menu menu(items, 3, 0, nullptr);
    return &menu;
}

Menu* AudioMenu() {
    static StringInfo normal{"Normal", "system.sound.wavefile.normal", WAVE_FILE_MAX,
                             PEDIT_FILTER_ANY};
    static StringInfo error{"Error", "system.sound.wavefile.error", WAVE_FILE_MAX,
                            PEDIT_FILTER_ANY};
    static StringInfo click{"Keyclick", "system.sound.wavefile.keyClick", WAVE_FILE_MAX,
                            PEDIT_FILTER_ANY};
    static StringInfo accept{"Scan Accept", "system.sound.wavefile.scanAccept", WAVE_FILE_MAX,
                             PEDIT_FILTER_ANY};
    static StringInfo reject{"Scan Reject", "system.sound.wavefile.scanReject", WAVE_FILE_MAX,
                             PEDIT_FILTER_ANY};
    static MenuItemInfo* items[] = {&normal, &error, &click, &accept, &reject};
    static Menu menu(items, 5, 0, nullptr);
    return &menu;
}

Menu* SecurityMenu() {
    static DataInfo screenSwitch{"Screen switch", "system.security.user.screenSwitch"};
    static DataInfo viewMode{"View Mode", "system.security.user.viewMode"};
    static DataInfo fontChange{"Font Chg", "system.security.user.fontChg"};
    static MenuItemInfo* userItems[] = {&screenSwitch, &viewMode, &fontChange};
    static Menu user(userItems, 3, 0, nullptr);

    // Shares its data link with the root's Security row, so choosing a level above the current one
    // goes through the password check here too. Only the key differs: the default is written and
    // the editor's own level stays as it is.
    static SecurityInfo defaultMode{"Default mode", "system.security.default",
                                    pedit_securityLevelList()};
    static SubmenuInfo userRow{"User", &user, nullptr};
    // SecurityData::SetChoice reads this same key as the supervisor's password, joining the branch
    // hidden.security.supervisor and the word "password". The prompt accepts ASCII letters and
    // digits only, hence the ALNUM filter.
    static PasswordInfo password{"Sup. password", "hidden.security.supervisor.password",
                                 PASSWORD_MAX, PEDIT_FILTER_ALNUM};
    static MenuItemInfo* items[] = {&defaultMode, &userRow, &password};
    static Menu menu(items, 3, 0, nullptr);
    return &menu;
}

Menu* SystemMenu() {
    static SubmenuInfo keyboard{"Keyboard", KeyboardMenu(), nullptr};
    static SubmenuInfo audio{"Audio", AudioMenu(), nullptr};
    static SubmenuInfo security{"Security", SecurityMenu(), nullptr};
    static MenuItemInfo* items[] = {&keyboard, &audio, &security};
    static Menu menu(items, 3, 0, nullptr);
    return &menu;
}

// "In #k" then "Out #k", for k = 1 to 8.
Menu* TranslateMenu() {
    // Rule k has its In row at index 2k - 2 and its Out row at 2k - 1, so rule 3 is at 4 and 5.
    // The label and the key each carry the number and have to agree.
    static StringInfo rows[16] = {
        {"In #1", "scanner.options.in.1", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #1", "scanner.options.out.1", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #2", "scanner.options.in.2", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #2", "scanner.options.out.2", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #3", "scanner.options.in.3", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #3", "scanner.options.out.3", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #4", "scanner.options.in.4", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #4", "scanner.options.out.4", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #5", "scanner.options.in.5", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #5", "scanner.options.out.5", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #6", "scanner.options.in.6", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #6", "scanner.options.out.6", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #7", "scanner.options.in.7", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #7", "scanner.options.out.7", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
        {"In #8", "scanner.options.in.8", TRANSLATE_IN_MAX, PEDIT_FILTER_ANY},
        {"Out #8", "scanner.options.out.8", TRANSLATE_OUT_MAX, PEDIT_FILTER_ANY},
    };
    static MenuItemInfo* items[16];
    // Runs on every call but stores the same addresses each time; on the first call it fills the
    // array before the Menu is constructed from it.
    for (int i = 0; i < 16; ++i)
        items[i] = &rows[i];
    static Menu menu(items, 16, 0, nullptr);
    return &menu;
}

Menu* BarcodeMenu() {
    static SubmenuInfo translate{"Translate", TranslateMenu(), nullptr};
    static DataInfo lockout{"Beam Lockout", "scanner.options.beamLockout"};
    static MenuItemInfo* items[] = {&translate, &lockout};
    static Menu menu(items, 2, 0, nullptr);
    return &menu;
}

Menu* MoreMenu() {
    static SubmenuInfo system{"System", SystemMenu(), nullptr};
    static SubmenuInfo barcode{"Barcode Usage", BarcodeMenu(), nullptr};
    static SubmenuInfo viewMgr{"View Manager", pedit_viewMgrMenu(), nullptr};
    static SubmenuInfo apps{"Applications", pedit_appsMenu(), nullptr};
    // pedit_portsMenu asks for the number of serial ports, so that happens while the tree is first
    // built. The serial and Peek-Pad menus behind its rows wait until a port's settings are
    // opened.
    static SubmenuInfo ports{"Ports", pedit_portsMenu(), nullptr};
    static MenuItemInfo* items[] = {&system, &barcode, &viewMgr, &apps, &ports};
    // The level stands on this menu, while the root and the system and barcode menus pass 0. PMenu
    // checks it when "More Parameters" is opened and again in CloseRefused, so a fall below 35
    // also closes whatever is open beneath.
    static Menu menu(items, 5, MORE_LEVEL, "Parameters");
    return &menu;
}

Menu* BuildRoot() {
    static SubmenuInfo more{"More Parameters", MoreMenu(), nullptr};
    // This key is the one SecurityData treats as current, so a choice made here also changes the
    // level PMenu works at. The row is in the root, whose level is 0, and so can be reached while
    // "More Parameters" is refused.
    static SecurityInfo security{"Security", "system.security.current", pedit_securityLevelList()};
    static MenuItemInfo* items[] = {&more, &security};
    static Menu root(items, 2, 0, "Parameters");
    return &root;
}

} // namespace

Menu* parametersMenu() {
    static Menu* root = BuildRoot();
    return root;
}
