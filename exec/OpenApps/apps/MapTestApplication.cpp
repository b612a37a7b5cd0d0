/*
 * Runs the character-set test bench as a task of its own. Main makes the screen, registers the
 * console command and then dispatches messages until a ShutdownMsg sets stop. A console command is
 * posted to this receiver and handled inside that loop, so the tester draws on the screen Main
 * made, while its findings go to the console.
 */
#include "OpenApps/apps/MapTestApplication.h"

#include "OpenApps/apps/MapTester.h"
#include "win/input.h"
#include "win/screen.h"

#include <new>

MapTestApplication::MapTestApplication(oslStatus* status, const char* name)
    : AppThread("MapTest"), oslReceiver(status), title(name ? name : "") {}

MapTestApplication::~MapTestApplication() {
    if (control != nullptr && control->IsRunning()) End();
}

oslStatus MapTestApplication::Wake() {
    ShutdownMsg* m = new (std::nothrow) ShutdownMsg;
    if (m == nullptr) return OSL_NO_MEMORY;
    // A message that was not sent still belongs to this method and is deleted here; a sent one is
    // deleted by Handle.
    if (m->Send(this) != OSL_OK) delete m;
    return OSL_OK;
}

int MapTestApplication::Main() {
    oslStatus st = OSL_OK;
    console = oslConsoleTask::Instance(&st);
    bool shown = makescreen(80, 20, "MapT", "") == 0;
    if (shown) scr_ViewAdd(title.c_str(), 0, nullptr);
    else scr_ViewNoScreen("MapT", "", title.c_str());
    bool registered = console != nullptr && console->Register("mapt", false, this) == OSL_OK;
    SetReady(getscreen());
    while (!stop)
        WaitAndDispatch();
    if (registered) console->Unregister(this);
    ClearReady();
    if (shown) {
        scr_ViewRemove();
        scr_Destroy();
    }
    return 0;
}

oslStatus MapTestApplication::Handle(ConsoleCommandMsg* m) {
    std::string args;
    m->GetArgs(&args, true);
    delete m;
    oslConsoleTask* out = console;
    MapTester tester([out](const std::string& line) {
        oslConsoleTask::Printf(out, "MapTest> %s\n", line.c_str());
    });
    tester.Command(args);
    return OSL_OK;
}

oslStatus MapTestApplication::Handle(ShutdownMsg* m) {
    delete m;
    stop = true;
    return OSL_OK;
}
