// Hands the built-in programs to the device start-up: the makers of
// application types 3 to 6 (falling-blocks game, character-set test, font
// and screen demonstrations) and the factories of the custom-character
// picker and the calculator. The program installs them before the
// start-up runs.
#pragma once

#include "startup/StartupServices.h"

void apps_InstallBuiltInMakers();

// The makers themselves (tests and the start-up use them through the
// table above).
oslThread* apps_MakeBuiltIn(const StartupAppRequest& request, oslStatus* status);
