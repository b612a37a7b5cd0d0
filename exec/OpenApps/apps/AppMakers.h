// The built-in programs of this library as the start-up's application
// list makes them (startup/StartupServices.h). The program installs the
// makers before the start-up runs.
#pragma once

#include "startup/StartupServices.h"

// Installs the maker of every program built here (type 7, the console
// application).
void apps_InstallMakers();

// Builds the console application with the application's name as title.
oslThread* apps_MakeConsoleApplication(const StartupAppRequest& request, oslStatus* status);
