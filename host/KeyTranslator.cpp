/*
 * Turns key events into device key codes and hands them to the keyboard manager. OnKey keeps the
 * Shift and Ctrl flags, which pick one of four tables, and sends the code Lookup finds there.
 * OnChar sends typed characters, using the same flags and tables to hold back those OnKey has
 * covered. SyncModifiers puts the flags right when key events went elsewhere.
 */
#include "host/KeyTranslator.h"

#include "host/VirtualKeys.h"
#include "view/KeyboardMgr.h"
#include "view/StatusRegion.h"

#include <array>

namespace {

typedef std::array<uint16_t, 128> Table;
enum { PLAIN, SHIFT, CTRL, SHIFT_CTRL };

struct Tables {
    Table t[4] = {};
    // Entries not set here stay 0, which Lookup takes as "no code".
    Tables() {
        auto set = [this](int table, uint32_t vk, uint16_t code) { t[table][vk % 128] = code; };
        set(PLAIN, VK_BACK, 0x007F);
        set(SHIFT, VK_BACK, 0xE07B);
        set(SHIFT, VK_RETURN, 0xE041);
        set(CTRL, VK_RETURN, 0xE041);
        set(SHIFT_CTRL, VK_RETURN, 0xE041);
        set(PLAIN, VK_PRIOR, 0xE098);
        set(PLAIN, VK_NEXT, 0xE097);
        set(PLAIN, VK_END, 0xE099);
        set(PLAIN, VK_HOME, 0xE09B);
        const uint16_t arrows[4][4] = {
            // Left, Up, Right, Down
            {0xE073, 0xE075, 0xE074, 0xE076},
            {0xE077, 0xE079, 0xE078, 0xE07A},
            {0xE04B, 0xE04D, 0xE04C, 0xE04E},
            {0xE044, 0, 0xE045, 0xE047},
        };
        // VK_LEFT to VK_DOWN run from 0x25 to 0x28, so k picks both key and column. The 0 in the
        // last row leaves Shift+Ctrl+Up without a code.
        for (int table = 0; table < 4; ++table)
            for (int k = 0; k < 4; ++k)
                set(table, VK_LEFT + k, arrows[table][k]);
        set(PLAIN, VK_DELETE, 0x007F);
        set(SHIFT, VK_DELETE, 0xE07B);
        set(CTRL, '0', 0xE05F);
        for (int d = 1; d <= 9; ++d)
            set(CTRL, '0' + d, uint16_t(0xE056 + d - 1));
        set(SHIFT_CTRL, 'A', 0xE048);
        set(SHIFT_CTRL, 'C', 0xE07D);
        set(SHIFT_CTRL, 'L', 0xE049);
        set(SHIFT_CTRL, 'M', 0xE07E);
        set(SHIFT_CTRL, 'P', 0xE087);
        set(SHIFT_CTRL, 'V', 0xE042);
        for (int f = 0; f < 12; ++f)
            set(PLAIN, VK_F1 + f, uint16_t(0xE001 + f));
        // Shifted codes start at 0xE00B, so Shift+F1 and Shift+F2 give the same codes as plain F11
        // and F12.
        for (int f = 0; f < 10; ++f) {
            set(SHIFT, VK_F1 + f, uint16_t(0xE00B + f));
            set(CTRL, VK_F1 + f, uint16_t(0xE015 + f));
        }
    }
};

const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

StatusIndicator* MakeIndicator(const char16_t* label) {
    oslStatus st = OSL_OK;
    StatusIndicator* made = pmgr_StatusRegion()->MakeIndicator(label, 0, &st);
    // An indicator that came back with an error status is dropped, so callers need only test for
    // null.
    if (made != nullptr && st != OSL_OK) {
        delete made;
        made = nullptr;
    }
    return made;
}

void Show(StatusIndicator* indicator, bool on) {
    if (indicator != nullptr) indicator->SetState(on ? 1 : 0);
}

} // namespace

WinKeyTranslator::WinKeyTranslator(KeyboardMgr* manager) : keyboardMgr(manager) {
    shiftIndicator = MakeIndicator(u"Shift");
    ctrlIndicator = MakeIndicator(u"Ctrl");
    altIndicator = MakeIndicator(u"Alt");
}

WinKeyTranslator::~WinKeyTranslator() {
    delete shiftIndicator;
    delete ctrlIndicator;
    delete altIndicator;
}

oslStatus WinKeyTranslator::Lookup(uint32_t virtualKey, uint16_t* code) const {
    // SHIFT is 1 and CTRL is 2, so both together add up to 3, the SHIFT_CTRL table.
    const int table = (shiftDown ? SHIFT : PLAIN) + (ctrlDown ? CTRL : PLAIN);
    const uint16_t entry = TheTables().t[table][virtualKey % 128];
    if (entry == 0) return OSL_NOT_FOUND;
    *code = entry;
    return OSL_OK;
}

bool WinKeyTranslator::OnKey(KeyEvent event, uint32_t virtualKey, uint32_t keyData) {
    const bool down = event == KEY_DOWN || event == SYSKEY_DOWN;
    const bool plain = event == KEY_DOWN || event == KEY_UP;
    if (virtualKey == VK_SHIFT || virtualKey == VK_CONTROL) {
        bool& flag = virtualKey == VK_SHIFT ? shiftDown : ctrlDown;
        flag = down;
        Show(virtualKey == VK_SHIFT ? shiftIndicator : ctrlIndicator, down);
        return plain;
    }
    // Alt is not consumed: it falls through to the tests below, and no table has an entry for
    // VK_MENU.
    if (virtualKey == VK_MENU) {
        altDown = down;
        Show(altIndicator, down);
    }
    if ((keyData & ALT_CONTEXT) != 0 || !down) return false;
    uint16_t code = 0;
    if (Lookup(virtualKey, &code) != OSL_OK) return false;
    return keyboardMgr->SendKey(code, 1) == OSL_OK;
}

void WinKeyTranslator::SyncModifiers(bool shift, bool ctrl, bool alt) {
    const struct {
        bool& flag;
        bool held;
        StatusIndicator* indicator;
    } keys[] = {
        {shiftDown, shift, shiftIndicator},
        {ctrlDown, ctrl, ctrlIndicator},
        {altDown, alt, altIndicator},
    };
    for (const auto& k : keys)
        if (k.flag != k.held) {
            k.flag = k.held;
            Show(k.indicator, k.held);
        }
}

bool WinKeyTranslator::OnChar(uint32_t character, uint32_t keyData) {
    if ((keyData & ALT_CONTEXT) != 0) return false;
    // Adding 64 turns a control character back into its letter: Ctrl+Shift+C arrives as 3, and 67
    // is 'C', which has an entry.
    if (ctrlDown && shiftDown && character >= 1 && character <= 26 &&
        TheTables().t[SHIFT_CTRL][character + 64] != 0)
        return false; // OnKey sent the letter's code already
    // Backspace and Delete go out through OnKey's tables; sending them here too would double them.
    if (character == 8 || character == 127) return false;
    return keyboardMgr->SendKey(uint16_t(character), 1) == OSL_OK;
}
