/*
 * Splits a GDK key press into the two forms the key translator takes: a virtual key for its tables
 * and an 8-bit character for typed text. The two functions keep no state and work independently,
 * so a key may yield both, one or neither.
 */
#include "host/VirtualKeys.h"

#include <gdk/gdkkeysyms.h>

uint32_t host_VirtualKey(uint32_t keyval) {
    // Both cases of a letter share one virtual key, so Shift does not change it: 'a' and 'A' both
    // give 65.
    if (keyval >= 'a' && keyval <= 'z') return keyval - 'a' + 'A';
    if ((keyval >= 'A' && keyval <= 'Z') || (keyval >= '0' && keyval <= '9')) return keyval;
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    // GDK reports Shift+Tab as ISO_Left_Tab, so both count as Tab.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return VK_MENU;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return VK_INSERT;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return VK_DELETE;
    default: return 0;
    }
}

int host_KeyCharacter(uint32_t keyval, uint32_t unicode, bool ctrl) {
    // These keys are settled before the Ctrl rules, which would otherwise answer -1 for them.
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return ctrl ? 10 : 13;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return 9;
    case GDK_KEY_Escape: return 27;
    case GDK_KEY_BackSpace: return 8;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return 127;
    default: break;
    }
    if (ctrl) {
        // The low five bits are the same for both cases: 'c' (0x63) and 'C' (0x43) both give 3.
        if ((keyval >= 'a' && keyval <= 'z') || (keyval >= 'A' && keyval <= 'Z'))
            return int(keyval & 0x1F);
        // The control characters a desktop gives for these keys: Ctrl+[ is
        // ESC, Ctrl+] a telnet escape.
        switch (keyval) {
        case GDK_KEY_at:
        case GDK_KEY_space: return 0;
        case GDK_KEY_bracketleft: return 27;
        case GDK_KEY_backslash: return 28;
        case GDK_KEY_bracketright: return 29;
        case GDK_KEY_asciicircum: return 30;
        case GDK_KEY_underscore: return 31;
        default: return -1; // other Ctrl combinations make no character
        }
    }
    // Control characters were dealt with above, so only 0x20 to 0xFF pass; the euro sign, U+20AC,
    // gives -1.
    if (unicode == 0 || unicode > 0xFF || unicode < 0x20) return -1;
    return int(unicode);
}
