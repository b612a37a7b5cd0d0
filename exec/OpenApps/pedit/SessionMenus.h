// Menus, lists and item classes that the session trees and the view
// manager menu share: the host-connection menus with their visibility
// rule, the soft-key label rows, the palette colours and the video
// attributes. Each is built once, on first use, and lives until the end;
// '#' in their keys is the application's prefix.
#pragma once

#include "OpenApps/pedit/MenuInfo.h"

// "Conn Type", "Host" and "Port" of an ANSI session.
Menu* pedit_ansiHostMenu();
// "Host" and "Port" of a KOVA session.
Menu* pedit_hostMenu();
// "Host" and "Port", for hostConnection_Info.
Menu* pedit_hostConnectionMenu();
// The eight palette colours by name, values 0-7.
const NamedList* pedit_colourList();
// "NONE" 0, "BLNK" 64, "REV" 32, "ULIN" 128.
const NamedList* pedit_videoAttributeList();

// The "Host Conn" row: hidden while the host link uses the cellular-802
// protocol ("radio.dot11.cellular802" nonzero); shown when that key cannot
// be read.
class hostMenu_Info : public SubmenuInfo {
public:
    hostMenu_Info(const char* label, Menu* menu) : SubmenuInfo(label, menu, nullptr) {}
    bool IsVisible(uint32_t level, int itemIndex) const override;
};

// A Host/Port row offered only while "app.<prefix>.host.type" is below 2.
// No menu of this system holds one.
class hostConnection_Info : public SubmenuInfo {
public:
    hostConnection_Info(const char* label, Menu* menu) : SubmenuInfo(label, menu, nullptr) {}
    oslStatus GetSubmenu(int replica, Menu** menu, const char** prefix) const override;
};

// The row that opens the soft-key label menu: "Label F1-<count>", with the
// number of soft-key labels of the display. Every such row shows the one
// text, made again on each use so that it follows a display change (menu
// thread only).
class Label_Menu : public SubmenuInfo {
public:
    explicit Label_Menu(Menu* menu) : SubmenuInfo(nullptr, menu, nullptr) {}
    const char* GetLabel(int replica) const override;

private:
    static char text[24];
};

// One text row per soft key ("F1", "F2", ...): as many rows as the display
// has labels, each at most as long as a label (at most 9).
class Label_Info : public ReplicatingStringInfo {
public:
    Label_Info(const char* labelFormat, const char* key)
        : ReplicatingStringInfo(labelFormat, key, 0, 1, 32, PEDIT_FILTER_ANY) {}
    unsigned GetReplicaCount() const override;
    oslStatus GetNumber(int* value) const override;
};
