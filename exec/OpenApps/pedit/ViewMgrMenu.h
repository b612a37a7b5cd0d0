// The view manager menu ("viewMgr" keys: display options, panning
// increments, split layout, custom characters, font overrides and, on a
// colour display, the default colours) and the font list that its font
// rows and the session trees share: every selectable font named by the
// text grid it gives on this display ("<rows>x<columns>", with a script
// suffix for fonts of a script).
//
// The list is read and rebuilt only on the editor's menu thread. A change
// of the display size (any thread) only marks it stale; the menu thread
// rebuilds it before it next builds or reloads rows.
#pragma once

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuInfo.h"

#include <cstdint>

Menu* pedit_viewMgrMenu();
// Whether the display shows colour (menus with colour rows ask it when
// they are built).
bool pedit_colourDisplay();

constexpr int PEDIT_FONT_LIST_MAX = 44;

// From any thread, after the display size changed: the font list is made
// again on the menu thread, and the editor asked to reload its rows. 4,
// and the list left as it is, when the status-region font is missing or
// the keyboard keys cannot be read.
oslStatus pedit_buildFontList();
// On the menu thread: rebuilds the list when it is stale or was never
// built: true when it did. *status (when given) is the build's: 4 when the
// status-region font is missing or the keyboard keys cannot be read (the
// list is then left as it was).
bool pedit_updateFontList(oslStatus* status = nullptr);
// The font list (built on first use; menu thread).
const NamedList* pedit_fontList();

// The font rows: choices over the font list, through FontData.
class FontsizeInfo : public NamedDataInfo {
public:
    FontsizeInfo(const char* label, const char* key);
    oslStatus GetNamedList(const NamedList** out) const override;
    DataLink* GetDataLink() const override;
};

// A stored font number that is not listed is shown as the font that number
// finds; failing that the key's default; 9 when neither is listed.
class FontData : public NamedData {
public:
    oslStatus GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index) override;
    static FontData* Shared();
};
