// The process-wide console: a task that owns one console port (a serial
// port configured as the console, or the console application's
// pseudo-port), echoes and edits what the operator types, hands each
// entered line to the task that registered the line's first word as its
// application name, and writes every task's log output to the port.
// Without a port all output is dropped and nothing is read.
#pragma once

#include "osl/oslList.h"
#include "osl/oslLock.h"
#include "osl/oslMessage.h"
#include "osl/oslSerialPort.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

// Output for the console's own queue.
class ConsoleTaskMsg : public oslMessageOf<ConsoleTaskMsg> {
public:
    enum { OUTPUT = 0 };
    ConsoleTaskMsg(int kind, std::string text) : kind(kind), text(std::move(text)), has(true) {}
    // 15 when the text was taken already.
    oslStatus GetText(std::string* out, bool take);
    int kind;
    // What the message counts against the console's output bound.
    size_t cost = 0;
    // Stands where lines were dropped: written as the line that says how
    // many were.
    bool dropNote = false;

private:
    std::string text;
    bool has;
};

// A console line for the task that registered its first word.
class ConsoleCommandMsg : public oslMessageOf<ConsoleCommandMsg> {
public:
    enum { NAME_SIZE = 32 };
    ConsoleCommandMsg(const char* name, std::string args);
    const char* GetName() const { return name; }
    // Hands out what the message holds (empty once taken); always 0.
    oslStatus GetArgs(std::string* out, bool take);

private:
    char name[NAME_SIZE];
    std::string args;
};

class oslConsoleTask : public oslTask,
                       public ConsoleTaskMsg::Receiver,
                       public oslSerialPort::SerialPortInputMsg::Receiver {
public:
    enum { MAX_NAME = 31, MAX_LINE = 1024 };
    // Output waiting for the port is bounded (its bytes and LINE_COST per
    // line): a line beyond it is dropped and counted, and a line "s>Console:
    // <n> lines dropped" takes the place of those dropped. Once End is
    // called, what waits is written for END_OUTPUT_MS more, the rest dropped;
    // a write that waits for room sees that limit every WAIT_SLICE_MS.
    enum : size_t { OUTPUT_BOUND = 1 << 20, LINE_COST = 64, END_OUTPUT_MS = 1000 };
    enum : uint32_t { WAIT_SLICE_MS = 50 };

    // The singleton, made on the first call; the creation status every time.
    static oslConsoleTask* Instance(oslStatus* status);
    ~oslConsoleTask() override;

    // 17 while the task runs. Closes and deletes an earlier port, opens the
    // new one for reading and writing and makes the console its receiver.
    // When the open fails the caller keeps the port.
    oslStatus AttachPort(oslSerialPort* port);
    // Closes the port and forgets it without deleting it, from any thread
    // and whether or not the task runs; waits only for a write in progress.
    oslStatus DetachPort();
    // 19 without a port.
    oslStatus PortNumber(int* number);

    // 0, 2, or 15 when replacing a name that has several registrations.
    oslStatus Register(const char* name, bool replace, ConsoleCommandMsg::Receiver* receiver);
    // 4 when the receiver had no registration.
    oslStatus Unregister(ConsoleCommandMsg::Receiver* receiver);

    // Formatted output; every output ends with a line end. A null console
    // or one without a port drops the text and returns 0; 7 when the line is
    // dropped for the output bound.
    // The format is the system's own text and may use "%S" and "%C".
    static oslStatus Printf(oslConsoleTask* console, const char* format, ...);
    static oslStatus VPrintf(oslConsoleTask* console, const char* format, va_list args);

    oslStatus Receive(ConsoleTaskMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleTaskMsg* m) override;
    oslStatus Receive(oslSerialPort::SerialPortInputMsg* m) override { return Post(m); }
    oslStatus Handle(oslSerialPort::SerialPortInputMsg* m) override;
    oslStatus Handle(ShutdownMsg* m) override;

    // Hands a complete line to the registered task (also used by tests);
    // 15 when the port refuses it (oslSerialPort::AcceptsCommand).
    oslStatus DispatchLine(const std::string& rawLine);

private:
    struct AppNameItem;

    explicit oslConsoleTask(oslStatus* status);

    void ReleaseResources() override;
    void BeforeLoop() override;

    // Counts a dropped line and, unless one waits already, queues the note
    // that will say how many were dropped.
    void Dropped();
    // Whether End's time for the output that waits has run out.
    bool PastEndOfOutput() const;
    // The output framing around `text`: the input line erased before it,
    // the prompt and the half-typed line after it.
    void WriteOutput(const std::string& text);
    void WriteDropNote();
    void WritePort(const std::string& bytes);
    void InputByte(uint8_t byte);
    void InputEscape(uint8_t byte);
    void ListNames();
    AppNameItem* FindFirst(const char* name);

    std::atomic<oslSerialPort*> port{nullptr};
    std::atomic<size_t> queuedCost{0};
    std::atomic<unsigned long> droppedLines{0};
    std::atomic<bool> dropNoteQueued{false};
    // Steady-clock milliseconds after which End drops the output (0: no End).
    std::atomic<long long> endOfOutput{0};
    // Held while writing to the port and while detaching it.
    std::mutex portLock;
    oslList registry;
    oslMutex* registryLock = nullptr;

    // The line editor.
    std::string line;
    size_t cursor = 0;
    int escState = 0;
    bool insertMode = false;
    bool hasLastLine = false;
    std::string lastLine;
};
