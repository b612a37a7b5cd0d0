// The host link's debug console: the console command "rman", which sets
// the four debug levels of RmanLog.h and shows them.
//
//   rman d <c|d|t|r> <n>   sets the level of one channel (Cellular802,
//                          TCPDirect, Telnet, RmanTask)
//   rman d <n>             sets all four
//   rman d...              anything else beginning with d shows the levels
//   rman ...               any other text shows the help
//
// One object exists; the radio manager makes it with its own instance and
// deletes it with its task. It runs a thread of its own so that a command
// is handled away from the console's thread.
#pragma once

#include "osl/oslConsole.h"
#include "osl/oslMessage.h"

#include <string>

class RmanDebug : public oslTask, public ConsoleCommandMsg::Receiver {
public:
    // The object, made and started on the first call; the status of that
    // (or of the console it registers with) on every call.
    static RmanDebug* Instance(oslStatus* status);
    // Ends the thread and gives the name back to the console.
    ~RmanDebug() override;

    // Registers "rman" (replacing an earlier registration) and starts the
    // thread; 17 when it runs already.
    oslStatus Start() override;
    // Unregisters "rman", then stops the thread.
    oslStatus End() override;

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override;

private:
    // Interprets the text after "rman" and prints the answer.
    void Command(const std::string& args);

    explicit RmanDebug(oslStatus* status);

    oslConsoleTask* console = nullptr;
};
