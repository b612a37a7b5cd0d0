// Test doubles of the host-link tests: a configuration table, a host on
// 127.0.0.1, a session receiver, a log capture and an activity counter.
#pragma once

#include "LogCapture.h"

#include "rman/RmanAPI.h"
#include "rman/RmanDebug.h"
#include "rman/RmanHooks.h"
#include "rman/RmanSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// The "rman" debug console for a test that reads the host link's lines:
// they are printed only while it exists, at the levels the test sets. Not
// for tests that make the radio manager, which takes the console over.
class DebugObject {
public:
    DebugObject() { debug = RmanDebug::Instance(&status); }
    ~DebugObject() { delete debug; }
    DebugObject(const DebugObject&) = delete;
    DebugObject& operator=(const DebugObject&) = delete;
    oslStatus status = 1;
    RmanDebug* debug = nullptr;
};

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& text);
// The parts one after another.
Bytes Cat(std::initializer_list<Bytes> parts);
std::string Show(const Bytes& bytes); // printable form for failure messages

// Polls `done` every few milliseconds for up to `ms`.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);

// A configuration as a fresh database would answer it: every key reads its
// properties-table default until the test sets it. Thread-safe.
class TestSettings : public RmanSettings {
public:
    void Set(const std::string& key, uint32_t value);
    void SetText(const std::string& key, const std::string& value);
    void Fail(const std::string& key, oslStatus status); // the read fails
    // app.<id>.<ansi|kova>.termno, host.type, host.addr 127.0.0.1, host.port.
    void App(uint32_t id, int kind, uint32_t termNo, uint32_t hostType, uint16_t port);

    oslStatus Cellular802(bool* on) override;
    oslStatus MaxNumApps(uint32_t* count) override;
    oslStatus TermNo(uint32_t id, int kind, uint32_t* termNo) override;
    oslStatus HostType(uint32_t id, uint32_t* type) override;
    oslStatus HostAddr(uint32_t id, char* text, size_t size) override;
    oslStatus HostPort(uint32_t id, uint32_t* port) override;

    int Reads(const std::string& key);

private:
    oslStatus ReadUint(const std::string& key, uint32_t fallback, uint32_t* value);

    std::mutex lock;
    std::map<std::string, uint32_t> uints;
    std::map<std::string, std::string> texts;
    std::map<std::string, oslStatus> failures;
    std::map<std::string, int> reads;
};

// One accepted connection of the test host.
class HostConnection {
public:
    explicit HostConnection(int fd) : fd(fd) {}
    ~HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    bool Write(const Bytes& bytes);
    // Exactly n bytes, or fewer when the deadline passes or the peer closes.
    Bytes Read(size_t n, int ms = 5000);
    // Reads until what was read ends with `suffix`.
    Bytes ReadUntilSuffix(const Bytes& suffix, int ms = 5000);
    // True when the peer closed (EOF or reset) within the deadline; data
    // arriving first is discarded.
    bool WaitClosed(int ms = 5000);
    // True once everything written lies in the peer's socket (nothing
    // waits to be acknowledged), so that its next receive finds it all.
    bool WaitTakenIn(int ms = 5000);
    // Nothing arrives within ms.
    bool Quiet(int ms);
    // Resets the connection instead of closing it gracefully.
    void Reset();
    int Fd() const { return fd; }

private:
    int fd;
};

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
class TestHost {
public:
    explicit TestHost(int backlog = 8, int receiveBuffer = 0);
    ~TestHost();
    uint16_t Port() const { return port; }
    // The next connection, or null when none comes within the deadline.
    std::unique_ptr<HostConnection> Accept(int ms = 5000);
    void StopListening();

private:
    int fd = -1;
    uint16_t port = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
uint16_t UnusedPort();

// The real telnet server, run on an accepted connection as a super-server
// would run it.
extern const char* const TELNETD;
// Runs the server with the connection as its standard input and output,
// with `program` in place of the login program when given. 0 when it could
// not be started.
pid_t StartTelnetServer(int connection, const char* program);
void StopTelnetServer(pid_t pid);

// A session stand-in. Takes data of the types in `accepted`; every other
// call with a null buffer is recorded as an event. Thread-safe.
class TestReceiver : public RmanAPI_Receiver {
public:
    struct Delivery {
        char type;
        Bytes data;
        bool event; // a call without data
    };
    explicit TestReceiver(std::string accepted = "HABI") : accepted(std::move(accepted)) {}
    uint8_t* ToSession(char type, uint8_t* buffer, uint32_t length) override;
    // Full (CanTakeMore false) once it holds this many deliveries.
    bool CanTakeMore() override { return Deliveries().size() < fullAt; }
    std::atomic<size_t> fullAt{SIZE_MAX};

    std::vector<Delivery> Deliveries();
    // Concatenated data of the deliveries of a type.
    Bytes DataOf(char type);
    int EventsOf(char type);
    bool WaitForData(char type, const Bytes& data, int ms = 5000);
    bool WaitForText(char type, const std::string& text, int ms = 5000);
    void Clear();

private:
    std::string accepted;
    std::mutex lock;
    std::vector<Delivery> deliveries;
    std::set<uint8_t*> outstanding;
};

// Counts pulses of the activity indicator while it lives.
class CountingIndicator : public RmanActivityIndicator {
public:
    CountingIndicator();
    ~CountingIndicator() override;
    oslStatus SetState(int, int) override { return OSL_OK; }
    void GetState(int, int*) override {}
    void Pulse(int channel) override;
    std::atomic<int> tx{0};
    std::atomic<int> rx{0};
};
