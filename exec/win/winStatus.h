// Result codes of the window library.
//
// The screen and text calls return "library codes": 0, or a negative code.
// Calls that pass on an OS-layer or line-store status map it with
// win_LibraryCode. A few calls return oslStatus values instead; their
// headers say so.
#pragma once

#include "lib/oslStatus.h"

enum : int {
    WIN_OK = 0,
    WIN_NO_MEMORY = -10,    // out of memory or of a system resource
    WIN_BAD_ARGUMENT = -12, // bad argument
    WIN_FAILURE = -15,      // no screen, no window, or another failure
};

// 0 stays 0, 2 becomes -10, 3 becomes -12, any other status -15.
inline int win_LibraryCode(oslStatus status) {
    switch (status) {
    case OSL_OK:
        return WIN_OK;
    case OSL_NO_MEMORY:
        return WIN_NO_MEMORY;
    case OSL_BAD_PARAMETER:
        return WIN_BAD_ARGUMENT;
    default:
        return WIN_FAILURE;
    }
}
