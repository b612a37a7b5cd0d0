// The key translator: turns the desktop keyboard into the terminal's
// keypad.
//
// The window hands it every key-down, key-up and character event, in the
// desktop's virtual-key codes (host/VirtualKeys.h). It follows Shift, Ctrl
// and Alt (each shown as an indicator of the status region), translates the
// special keys through four tables (no modifier, Shift, Ctrl, Shift+Ctrl)
// into device key codes, passes typed characters through as themselves, and
// gives each code to the keyboard manager with mapping on. What it does not
// consume goes on to the window's default handling (Alt combinations reach
// the menu that way). Runs only on the window's thread.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class KeyboardMgr;
class StatusIndicator;

class WinKeyTranslator {
public:
    // The kinds of key event.
    enum KeyEvent { KEY_DOWN, KEY_UP, SYSKEY_DOWN, SYSKEY_UP };
    // Key data bit: Alt was held (the context flag).
    static constexpr uint32_t ALT_CONTEXT = 1u << 29;

    // Builds the "Shift", "Ctrl" and "Alt" indicators; one that cannot be
    // made is left out.
    explicit WinKeyTranslator(KeyboardMgr* keyboardMgr);
    ~WinKeyTranslator();
    WinKeyTranslator(const WinKeyTranslator&) = delete;
    WinKeyTranslator& operator=(const WinKeyTranslator&) = delete;

    // True when consumed.
    bool OnKey(KeyEvent event, uint32_t virtualKey, uint32_t keyData);
    // An 8-bit character of the window; true when consumed.
    bool OnChar(uint32_t character, uint32_t keyData);
    // The modifier keys as the keyboard holds them now, for the key
    // messages the window never got because another window took them (a
    // dialog takes the release of the Alt that opened it): each flag that
    // differs follows, and so does its indicator.
    void SyncModifiers(bool shift, bool ctrl, bool alt);
    // The table entry for the virtual key and the current Shift and Ctrl
    // state: 0 and the code, or 4 when there is none.
    oslStatus Lookup(uint32_t virtualKey, uint16_t* code) const;

    bool ShiftDown() const { return shiftDown; }
    bool CtrlDown() const { return ctrlDown; }
    bool AltDown() const { return altDown; }

private:
    KeyboardMgr* keyboardMgr;
    StatusIndicator* shiftIndicator = nullptr;
    StatusIndicator* ctrlIndicator = nullptr;
    StatusIndicator* altIndicator = nullptr;
    bool shiftDown = false, ctrlDown = false, altDown = false;
};
