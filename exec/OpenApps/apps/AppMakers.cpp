/*
 * Enters the console application's maker in the start-up's application list; a failed allocation
 * comes back as null with OSL_NO_MEMORY.
 */
#include "OpenApps/apps/AppMakers.h"

#include "OpenApps/apps/ConsoleApplication.h"

#include <new>

void apps_InstallMakers() {
    startup_SetAppMaker(APP_CONSOLE, &apps_MakeConsoleApplication);
}

oslThread* apps_MakeConsoleApplication(const StartupAppRequest& request, oslStatus* status) {
    *status = OSL_OK;
    ConsoleApplication* app = new (std::nothrow) ConsoleApplication(request.name, status);
    if (app == nullptr) *status = OSL_NO_MEMORY;
    return app;
}
