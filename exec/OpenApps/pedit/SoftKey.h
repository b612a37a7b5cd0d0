// A soft-key label of the editor's screen: up to nine characters standing
// for a key code, registered with the screen's soft-key labels while shown.
//
// Used only on the editor's menu thread (the screen is the calling task's).
#pragma once

#include <cstdint>

class SoftKey {
public:
    static constexpr int LABEL_MAX = 9;

    // Keeps at most nine characters of label; shown at once when show is
    // set and the registration succeeds.
    SoftKey(const char* label, uint16_t key, bool show);
    // Takes a shown label off the screen.
    ~SoftKey();
    SoftKey(const SoftKey&) = delete;
    SoftKey& operator=(const SoftKey&) = delete;

    // True when the registration (removal) failed; nothing when already
    // shown (hidden).
    bool Show();
    bool Hide();
    bool Toggle();
    bool IsShown() const { return shown; }
    uint16_t GetKey() const { return key; }
    const char16_t* GetLabel() const { return label; }

private:
    char16_t label[LABEL_MAX + 1] = {};
    uint16_t key;
    bool shown = false;
};
