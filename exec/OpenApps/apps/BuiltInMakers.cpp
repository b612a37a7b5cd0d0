/*
 * Connects the start-up's type numbers and tool slots to the classes behind them. One maker serves
 * four application types and picks the class by the type in the request, while the two tools come
 * from their Instance calls and are not built here.
 */
#include "OpenApps/apps/BuiltInMakers.h"

#include "OpenApps/apps/Calculator.h"
#include "OpenApps/apps/CustomCharacters.h"
#include "OpenApps/apps/FontDemo.h"
#include "OpenApps/apps/LumaretApplication.h"
#include "OpenApps/apps/MapTestApplication.h"
#include "OpenApps/apps/ShowDemo.h"

#include <new>

namespace {

template <class App> oslThread* Make(const char* name, oslStatus* status) {
    *status = OSL_OK;
    // The constructor gets the status too and may change it, so a non-null result alone does not
    // mean success: callers must look at both.
    App* app = new (std::nothrow) App(status, name);
    if (app == nullptr) *status = OSL_NO_MEMORY;
    return app;
}

constexpr int kPickerColumns = 5;

StartupService* MakePicker(oslStatus* status) {
    CustomCharacters* picker = CustomCharacters::Instance(kPickerColumns);
    *status = picker != nullptr ? OSL_OK : OSL_NO_MEMORY;
    return picker;
}

StartupService* MakeCalculator(oslStatus* status) {
    Calculator* calculator = Calculator::Instance();
    *status = calculator != nullptr ? OSL_OK : OSL_NO_MEMORY;
    return calculator;
}

} // namespace

oslThread* apps_MakeBuiltIn(const StartupAppRequest& request, oslStatus* status) {
    switch (request.type) {
    case APP_LUMARET: return Make<LumaretApplication>(request.name, status);
    case APP_MAPTEST: return Make<MapTestApplication>(request.name, status);
    case APP_FONTDEMO: return Make<FontDemo>(request.name, status);
    case APP_SHOWDEMO: return Make<ShowDemo>(request.name, status);
    // A type with no class here makes nothing: the caller gets null and OSL_BAD_DATA.
    default:
        *status = OSL_BAD_DATA;
        return nullptr;
    }
}

void apps_InstallBuiltInMakers() {
    for (uint32_t type : {APP_LUMARET, APP_MAPTEST, APP_FONTDEMO, APP_SHOWDEMO})
        startup_SetAppMaker(type, &apps_MakeBuiltIn);
    startup_SetToolFactory(STARTUP_TOOL_CUSTOMCHARS, &MakePicker);
    startup_SetToolFactory(STARTUP_TOOL_CALCULATOR, &MakeCalculator);
}
