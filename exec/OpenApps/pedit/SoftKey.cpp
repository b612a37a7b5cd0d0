/*
 * Pairs registration and removal of a label through the shown flag, so repeated calls do nothing
 * and the destructor removes only what is still shown.
 */
#include "OpenApps/pedit/SoftKey.h"

#include "win/input.h"

SoftKey::SoftKey(const char* text, uint16_t code, bool show) : key(code) {
    // The uint8_t step keeps codes above 127 from sign-extending.
    for (int i = 0; text && text[i] && i < LABEL_MAX; ++i)
        label[i] = char16_t(uint8_t(text[i]));
    if (show) Show();
}

SoftKey::~SoftKey() {
    Hide();
}

bool SoftKey::Show() {
    if (shown) return false;
    shown = true;
    if (softkey_register(key, label) != 0) {
        shown = false;
        return true;
    }
    return false;
}

bool SoftKey::Hide() {
    if (!shown) return false;
    shown = false;
    return softkey_deregister(key) != 0;
}

bool SoftKey::Toggle() {
    return shown ? Hide() : Show();
}
