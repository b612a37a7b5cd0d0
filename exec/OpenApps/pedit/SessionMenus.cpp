/*
 * Hands out menus, value lists and row rules that several settings trees share. The menus and the
 * colour list are function-local statics, so each is made on the first call and the same pointer
 * comes back afterwards. The rows decide at run time: visibility and the host submenu depend on
 * keys read with pedit_readKey, and the label rows on the soft-key count and width.
 */
#include "OpenApps/pedit/SessionMenus.h"

#include "OpenApps/pedit/peditKeys.h"
#include "text/colour.h"

#include <cstdio>
#include <cstring>

namespace {

const char connLabels[2][32] = {"Telnet", "Mx60t"};
const uint32_t connValues[2] = {0, 1};
const NamedList connList{2, connLabels, connValues, nullptr};

const char videoLabels[4][32] = {"NONE", "BLNK", "REV", "ULIN"};
const uint32_t videoValues[4] = {0, 64, 32, 128};
const NamedList videoList{4, videoLabels, videoValues, nullptr};

constexpr int HOST_MAX = 20;
constexpr unsigned LABEL_ROWS_MAX = 32;
constexpr int LABEL_WIDTH_MAX = 9;

struct HostRows {
    StringInfo host{"Host", "app.#.host.addr", HOST_MAX, PEDIT_FILTER_ANY};
    DataInfo port{"Port", "app.#.host.port"};
};

// One pair of row objects serves all three host menus, so a change to either row shows in each of
// them.
HostRows& Rows() {
    static HostRows rows;
    return rows;
}

} // namespace

Menu* pedit_ansiHostMenu() {
    static NamedDataInfo type{"Conn Type", "app.#.host.type", &connList};
    static MenuItemInfo* items[] = {&type, &Rows().host, &Rows().port};
    static Menu menu(items, 3, 0, nullptr);
    return &menu;
}

Menu* pedit_hostMenu() {
    static MenuItemInfo* items[] = {&Rows().host, &Rows().port};
    static Menu menu(items, 2, 0, nullptr);
    return &menu;
}

Menu* pedit_hostConnectionMenu() {
    static MenuItemInfo* items[] = {&Rows().host, &Rows().port};
    static Menu menu(items, 2, 0, nullptr);
    return &menu;
}

const NamedList* pedit_colourList() {
    // The list keeps pointers to these arrays, so they must be static; the initialiser fills them
    // once, and a colour without a name gets an empty label.
    static char labels[COLOUR_COUNT][32];
    static uint32_t values[COLOUR_COUNT];
    static NamedList list = [] {
        for (int i = 0; i < COLOUR_COUNT; ++i) {
            const char* name = colour_getName(i);
            snprintf(labels[i], sizeof labels[i], "%s", name ? name : "");
            values[i] = uint32_t(i);
        }
        return NamedList{COLOUR_COUNT, labels, values, nullptr};
    }();
    return &list;
}

const NamedList* pedit_videoAttributeList() {
    return &videoList;
}

bool hostMenu_Info::IsVisible(uint32_t, int) const {
    // A switch in this table; a number holds "nonzero" as well.
    bool on = false;
    if (pedit_readKey("radio.dot11.cellular802", &on) == OSL_OK) return !on;
    uint32_t value = 0;
    if (pedit_readKey("radio.dot11.cellular802", &value) == OSL_OK) return value == 0;
    return true;
}

oslStatus hostConnection_Info::GetSubmenu(int replica, Menu** out, const char** prefix) const {
    if (out) *out = nullptr;
    const char* current = prefix ? *prefix : nullptr;
    // With at most 16 characters of prefix the name needs 4 + 16 + 10 characters and the end mark,
    // 31 of the 40 bytes, so it is not cut.
    if (!out || !current || strlen(current) > 16) return OSL_NOT_FOUND;
    char name[40];
    snprintf(name, sizeof name, "app.%s.host.type", current);
    uint32_t type = 0;
    if (pedit_readKey(name, &type) != OSL_OK || type >= 2) return OSL_NOT_FOUND;
    (void)replica;
    *out = pedit_hostConnectionMenu();
    return OSL_OK;
}

char Label_Menu::text[24] = {};

const char* Label_Menu::GetLabel(int) const {
    snprintf(text, sizeof text, "Label F1-%d", softkey_LabelCount());
    return text;
}

unsigned Label_Info::GetReplicaCount() const {
    int n = softkey_LabelCount();
    // Tested before the cast, which would turn -1 into a huge count that the bound below would
    // make 32 rows.
    if (n < 0) return 0;
    return unsigned(n) > LABEL_ROWS_MAX ? LABEL_ROWS_MAX : unsigned(n);
}

oslStatus Label_Info::GetNumber(int* value) const {
    if (!value) return OSL_BAD_PARAMETER;
    int width = softkey_LabelWidth();
    *value = width < 0 ? 0 : width > LABEL_WIDTH_MAX ? LABEL_WIDTH_MAX : width;
    return OSL_OK;
}
