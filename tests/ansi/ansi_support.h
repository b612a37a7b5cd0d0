// The ANSI session tests' world: the real configuration repository over a
// temporary flash folder, the window library and the character sets from
// the generated resource data file, the radio manager with the
// repository's settings, and a TCP-direct test host on 127.0.0.1.
//
// The interpreter, keyboard and print ports of a session are parts built
// elsewhere; the tests install parts of their own that record what the
// session hands them.
#pragma once

#include "LogCapture.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "rman_support.h"
#include "win/ScreenRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the recording parts saw, shared by every session of a test.
struct Recorded {
    std::mutex lock;
    std::condition_variable changed;
    std::u16string chars;      // every character get_cfh delivered
    std::vector<bool> pending; // BatchPending right after each one
    std::vector<std::vector<uint32_t>> mediaCopies;
    std::vector<uint32_t> echoDrops;
    std::atomic<int> keyboardRuns{0};
    // Called on the host thread (session mutex held) for every character.
    std::function<void(ANSITerm&, int)> onChar;
    // While false the interpreter takes nothing (the host thread stalls).
    std::atomic<bool> gateOpen{true};

    std::u16string Chars();
    // Waits until the delivered text contains `text`.
    bool WaitForChars(const std::u16string& text, int ms = 10000);
    bool WaitForCount(size_t n, int ms = 10000);
    void Clear();
};

Recorded& recorded();

// Installs the recording parts; the destructor puts the stand-ins back.
class RecordingParts {
public:
    RecordingParts();
    ~RecordingParts();
};

// One message of the TCP-direct framing.
struct Frame {
    std::string termNo;
    char type;
    Bytes payload;
};

// The host side of a TCP-direct connection.
class DirectHost {
public:
    explicit DirectHost(std::unique_ptr<HostConnection> c) : conn(std::move(c)) {}
    // Sends host data to every terminal ("H" frame, 0xFF doubled).
    bool SendH(const Bytes& data);
    bool SendType(char type, const Bytes& data);
    // The next frame, or false at the deadline.
    bool Next(Frame* frame, int ms = 5000);
    // The payload of the next 'R' frame, skipping the others.
    bool NextR(Bytes* payload, int ms = 5000);
    HostConnection& Connection() { return *conn; }

private:
    std::unique_ptr<HostConnection> conn;
    Bytes pending;
};

// A listening socket on 127.0.0.1 on a free port below 10000, which is as
// high as the host-port setting goes.
class LowPortHost {
public:
    LowPortHost();
    ~LowPortHost();
    uint16_t Port() const { return port; }
    std::unique_ptr<HostConnection> Accept(int ms = 5000);

private:
    int fd = -1;
    uint16_t port = 0;
};

class SessionWorld : public ::testing::Test {
public:
    // Values into the configuration (the change cache).
    static void Put(const std::string& key, uint32_t value);
    static void PutText(const std::string& key, const std::string& value);

protected:
    void SetUp() override;
    void TearDown() override;

    static void PutUni(const std::string& key, const std::u16string& value);
    // Application 'a' (97) with a terminal number on the test host.
    void Configure(uint32_t termNo, uint32_t hostType = 1);
    // Makes and starts the session of application 'a'.
    void StartSession(const char* id = "aSession");
    // Waits for the terminal's connection and its greeting.
    std::unique_ptr<DirectHost> AcceptDirect(uint32_t termNo);
    // Configure, StartSession and AcceptDirect into `direct`.
    void Connect(uint32_t termNo = 5);
    // Ends and deletes the session.
    void StopSession();
    // Reads the session's state under its mutex, and its screen under the
    // screen's lock, as the session's own threads and the views do.
    template <class F> auto UnderSession(F f) {
        oslLockGuard hold(term->Mutex());
        return f();
    }
    template <class F> auto UnderScreen(F f) {
        ScreenLock hold(term->Screen());
        return f(*term->Screen());
    }
    // A screen row's text (empty cells as spaces), read under the screen's
    // lock as the views do.
    std::u16string Row(int row);
    // A copy of the current session's settings.
    ANSIParameters Current() {
        return UnderSession([&] { return term->CurrentSession()->params; });
    }

    std::string folder;
    LowPortHost host;
    std::unique_ptr<RecordingParts> parts;
    std::unique_ptr<ANSITerm> term;
    std::unique_ptr<DirectHost> direct;
    oslConsoleTask* console = nullptr;
    // Made after the console, whose log sink it replaces.
    std::unique_ptr<LogCapture> log;
};

// Polls the session's state until it has ended.
bool WaitEnded(ANSITerm& term, int ms = 10000);

// A row's cells from column: wide characters with their fillers.
std::u16string ansi_Cells(int column, const std::u16string& text);

// Host text through a session's own host input (its own interpreter) from
// a TCP-direct test host: each case comes after a reset, whole and cut at
// every byte (a batch of the host input ends there), and every cut must
// leave the same screen and the same cursor.
struct HostTextCase {
    const char* what;
    std::string host;                   // after a reset; cut at every byte
    std::map<int, std::u16string> rows; // the others stay blank
    int row, column;                    // the cursor after
};

class HostTextCuts : public SessionWorld {
protected:
    void SetUp() override;
    // Connects with the host set, then runs every case.
    void RunCases(uint32_t hostSet, const std::vector<HostTextCase>& cases);
    void RunCase(const HostTextCase& c);
    // One cut: the reply to the cursor report that follows the case.
    std::string Send(const HostTextCase& c, size_t cut);
};
