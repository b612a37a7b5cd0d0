// The configuration task: it owns the console application names "cfg" and
// "cfgf" and runs each such console line through its interpreter
// (cfgCommand.h) on its own thread, one line at a time.
#pragma once

#include "osl/oslConsole.h"
#include "osl/oslMessage.h"

class oslConfigTask : public oslTask, public ConsoleCommandMsg::Receiver {
public:
    // The task, made on the first call (2 when it cannot be made); every
    // call reports the status of its creation.
    static oslConfigTask* Instance(oslStatus* status);
    // Ends the thread if it still runs, gives the names back to the console
    // and forgets the instance.
    ~oslConfigTask() override;

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    // "cfg" and "cfgf" lines go to their interpreters; another name gives
    // 8. The message is deleted.
    oslStatus Handle(ConsoleCommandMsg* m) override;

private:
    explicit oslConfigTask(oslStatus* status);

    oslConsoleTask* console = nullptr;
    bool registered = false;
};
