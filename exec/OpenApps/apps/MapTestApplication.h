// Application type 4: the character-set test bench. It owns the screen
// "MapT", on which the "mapt" console command draws its tables; findings
// go to the console as "MapTest> <line>".
#pragma once

#include "OpenApps/apps/AppThread.h"
#include "osl/oslConsole.h"
#include "osl/oslMessage.h"

#include <string>

class MapTestApplication : public AppThread,
                           public oslReceiver,
                           public ConsoleCommandMsg::Receiver,
                           public ShutdownMsg::Receiver {
public:
    MapTestApplication(oslStatus* status, const char* title);
    ~MapTestApplication() override;

    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override;
    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(ShutdownMsg* m) override;

private:
    // Sends itself a shutdown message: 2 when it cannot be made.
    oslStatus Wake() override;

    std::string title;
    oslConsoleTask* console = nullptr;
};
