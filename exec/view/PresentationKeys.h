// The presentation manager's key diversions that the hot-key map and the
// macro table supply: a registered hot key goes to its tool's own screen
// wherever the focus is, and a macro key M1-M12 (0xE056-0xE061) is typed as
// its configured text.
//
// Both run on the presentation manager's thread. The hot-key map and the
// macro table of view/HotKeys.h answer unless a test installs others.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>
#include <string>

class PresentationKeys {
public:
    virtual ~PresentationKeys() = default;
    // When the key is a registered hot key: puts it into the input queue
    // of the hot key's screen and answers true. Else false.
    virtual bool DeliverHotKey(uint16_t key) = 0;
    // When the key is a macro key: true with its text (empty for an unset
    // macro). Else false.
    virtual bool LookupMacro(uint16_t key, std::u16string* text) = 0;
};

// Installs tables (null puts the real ones back) and returns the previous
// ones.
PresentationKeys* pmgr_SetKeys(PresentationKeys* keys);
PresentationKeys* pmgr_Keys();
