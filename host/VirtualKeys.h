// The desktop's virtual-key codes the key translator knows (letters and
// digits are their upper-case ASCII codes), and the mapping of GDK key
// values to them.
#pragma once

#include <cstdint>

enum : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21, // Page Up
    VK_NEXT = 0x22,  // Page Down
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70, // to VK_F12 = 0x7B
    VK_F12 = 0x7B,
};

// The virtual key of a GDK key value; 0 for a key the translator has no
// use for.
uint32_t host_VirtualKey(uint32_t gdkKeyval);
// The window's 8-bit character for a key press (Ctrl+letter gives 1-26,
// Ctrl+@ and Ctrl+Space 0, Ctrl+[ \ ] ^ _ 27-31, Ctrl+Enter 10, Enter 13,
// Tab 9, Esc 27, Backspace 8, Delete 127);
// -1 when the key makes no character or one outside 8 bits.
int host_KeyCharacter(uint32_t gdkKeyval, uint32_t unicode, bool ctrl);
