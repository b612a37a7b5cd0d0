// Application type 4: the character-set test bench. It owns the screen
// "MapT", on which the "mapt" console command draws its tables; findings
// go to the console as "MapTest> <line>".
#pragma once

#include "osl/oslConsole.h"
#include "osl/oslMessage.h"
#include "osl/oslThread.h"

#include <atomic>
#include <string>

class MapTestApplication : public oslThread,
                           public oslReceiver,
                           public ConsoleCommandMsg::Receiver,
                           public ShutdownMsg::Receiver {
public:
    MapTestApplication(oslStatus* status, const char* title);
    ~MapTestApplication() override;

    // 17 when the thread runs already.
    oslStatus Start() override;
    // Sends itself a shutdown message (2 when it cannot be made) and waits.
    oslStatus End() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override;
    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(ShutdownMsg* m) override;

    // Whether the screen and the console command are set up (tests).
    bool Ready() const { return ready.load(); }

private:
    std::string title;
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    oslConsoleTask* console = nullptr;
};
