// The ports menu: for every serial port present its mode and the settings
// submenu its mode asks for (the Peek-Pad menu in display-accessory mode,
// the serial menu in every other enabled mode). The line-setting lists
// offer only the codes the serial driver supports.
//
// Built once, on first use; the port count and the driver's lists are
// fixed from then on.
#pragma once

#include "OpenApps/pedit/MenuInfo.h"

#include <cstdint>

Menu* pedit_portsMenu();

// The line settings of the serial menu.
enum PeditLineSetting : int {
    PEDIT_LINE_BAUD = 0,
    PEDIT_LINE_DATABITS = 1,
    PEDIT_LINE_PARITY = 2,
    PEDIT_LINE_STOPBITS = 3,
    PEDIT_LINE_FLOW = 4,
    PEDIT_LINE_COUNT = 5,
};

// A list of at most 15 named codes.
struct PeditLineList {
    static constexpr int MAX = 15;
    char labels[MAX][32];
    uint32_t values[MAX];
    NamedList list;
};

// Fills the list from the driver's codes (count of them, the code at each
// index): each code found in the setting's table gives an entry with the
// table's name, in the driver's order; other codes are left out.
void pedit_buildLineList(PeditLineSetting setting, uint32_t count, int32_t (*code)(uint32_t),
                         PeditLineList* out);
// The setting's list from the serial driver, built on first use.
const NamedList* pedit_lineList(PeditLineSetting setting);

// The "Settings" rows: port N opens the submenu of its mode under the
// prefix N; a disabled port (or one whose mode cannot be read) opens none.
class PortSettingsInfo : public ReplicatingInfo {
public:
    PortSettingsInfo(const char* labelFormat, int first, unsigned count)
        : ReplicatingInfo(labelFormat, nullptr, first, count) {}
    bool HasSubmenu() const override;
    oslStatus GetSubmenu(int replica, Menu** menu, const char** prefix) const override;

private:
    mutable char prefixText[12] = {};
};
