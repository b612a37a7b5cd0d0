// The "rman" debug console and the radio-parameter watch, seen as the
// operator sees them: the console service on a pseudo-terminal mapped as
// COM1, the test typing on the master side and reading exactly what the
// console writes.
#include "../osl/test_support.h"
#include "rman_support.h"

#include "rman/RmanDebug.h"
#include "rman/RmanLog.h"
#include "rman/RmanTask.h"
#include "cfg/cfg.h"
#include "cfg/oslRepository.h"
#include "osl/oslConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using osltest::Pty;

// One console output as it reaches the port: the input line erased, the
// text with CR before every LF, the prompt again.
std::string Framed(const std::string& text) {
    std::string out = "\r\033[K";
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out + " >";
}

std::string Levels(unsigned c, unsigned d, unsigned t, unsigned r) {
    return "r> Debug Levels: Cellular802 " + std::to_string(c) +
           "\nr>               TCPDirect   " + std::to_string(d) +
           "\nr>               Telnet      " + std::to_string(t) +
           "\nr>               RmanTask    " + std::to_string(r) + "\n";
}

const char kHelp[] = "r> Rman console commands:\n"
                     "r>   d [c/d/t/r] ####    Set debug level for Cellular 802,\n"
                     "r>                       TCP Direct, Telnet, or Rman.\n";

// Puts a value (the switch as a bool) and commits it.
void Commit(const char* text, uint32_t value) {
    cfgKey key{};
    cfg_stringToKey(&key, text);
    const bool isSwitch = std::string(text) == "radio.dot11.cellular802";
    ASSERT_EQ(isSwitch ? cfg_putBool(&key, int32_t(value)) : cfg_putUint(&key, value), OSL_OK)
        << text;
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
}

class RmanConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        setenv("ORVALIS_COM1", pty.path.c_str(), 1);
        oslStatus st = 1;
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(console->AttachPort(port), OSL_OK);
        ASSERT_EQ(console->Start(), OSL_OK);
        Expect(Framed("\n")); // the fresh prompt of the empty line
        rman_SetSettings(&settings);
    }
    void TearDown() override {
        oslStatus st;
        delete RmanTask::Instance(&st);
        delete RmanDebug::Instance(&st);
        console->End();
        console->DetachPort();
        delete port;
        unsetenv("ORVALIS_COM1");
        rman_SetSettings(nullptr);
        for (int c = 0; c < RMAN_LOG_CHANNELS; ++c)
            rman_SetDebugLevel(c, 0);
        // The radio parameters back to their defaults, in flash too.
        for (const char* text : {"radio.dot11.cellular802", "cellular802.radioaddr"}) {
            cfgKey key{};
            cfg_stringToKey(&key, text);
            cfg_resetToDefault(&key);
        }
        cfg_commitCache(0);
    }

    // Takes as many bytes as `expected` holds from what came and compares.
    void Expect(const std::string& expected) {
        if (seen.size() < expected.size())
            seen += Pty::Receive(pty.master, expected.size() - seen.size());
        const size_t n = std::min(seen.size(), expected.size());
        EXPECT_EQ(Show(B(seen.substr(0, n))), Show(B(expected)));
        seen.erase(0, n);
    }
    // Reads until `piece` has come (true) or the deadline passed; all that
    // came stays in `seen`.
    bool ReadUntil(const std::string& piece) {
        auto end = std::chrono::steady_clock::now() + osltest::kDeadline;
        while (seen.find(piece) == std::string::npos && std::chrono::steady_clock::now() < end)
            seen += Pty::Receive(pty.master, 1);
        return seen.find(piece) != std::string::npos;
    }
    // Types a command line and reads its echo.
    void Enter(const std::string& line) {
        pty.Send(line + "\r");
        Expect(line + "\r\n >");
    }

    Pty pty;
    oslConsoleTask* console = nullptr;
    oslSerialPort* port = nullptr;
    TestSettings settings;
    TestHost host;
    TestReceiver receiver;
    std::string seen;
};

// The host link's lines are printed only while the debug object exists,
// and each new one starts with every level at 0.
TEST(RmanLog, PrintsOnlyWhileTheDebugObjectExists) {
    LogCapture log;
    rman_SetDebugLevel(RMAN_LOG_TELNET, 2);
    rman_log(RMAN_LOG_TELNET, 1, "line %d", 1);
    for (int round = 0; round < 2; ++round) {
        DebugObject debug;
        ASSERT_EQ(debug.status, OSL_OK);
        EXPECT_EQ(rman_DebugLevel(RMAN_LOG_TELNET), 0u) << round;
        rman_log(RMAN_LOG_TELNET, 1, "line %d", 2);
        rman_SetDebugLevel(RMAN_LOG_TELNET, 2);
        rman_log(RMAN_LOG_TELNET, 1, "line %d", 3);
    }
    rman_log(RMAN_LOG_TELNET, 1, "line %d", 4);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"line 3\n", "line 3\n"}));
    rman_SetDebugLevel(RMAN_LOG_TELNET, 0);
}

TEST_F(RmanConsole, CommandsSetTheLevelsAndPrintTheirLines) {
    oslStatus st = 1;
    ASSERT_NE(RmanDebug::Instance(&st), nullptr);
    ASSERT_EQ(st, OSL_OK);
    struct Case {
        const char* line;
        std::string answer;
    } cases[] = {
        {"rman d t 2", Levels(0, 0, 2, 0)},
        {"rman d 1", Levels(1, 1, 1, 1)},
        {"rman d x 3", Levels(1, 1, 1, 1)}, // no such channel: nothing changes
        {"rman dr7", Levels(1, 1, 1, 7)},
        {"rman d 12", Levels(12, 12, 12, 12)}, // a number of two digits sets all four
        {"rman d c", Levels(12, 12, 12, 12)},  // a letter without a number
        {"rman d", Levels(12, 12, 12, 12)},
        {"rman d  d   0", Levels(12, 0, 12, 12)},
        {"rman x", kHelp},
        {"rman", kHelp},
        {"rman D 1", kHelp}, // the command letter is lower case
    };
    for (const Case& c : cases) {
        Enter(c.line);
        Expect(Framed(c.answer));
    }
    EXPECT_EQ(rman_DebugLevel(RMAN_LOG_TELNET), 12u);
    EXPECT_EQ(rman_DebugLevel(RMAN_LOG_TCPDIRECT), 0u);
}

TEST_F(RmanConsole, TheRadioManagerBringsTheConsoleAndTakesItAway) {
    oslStatus st = 1;
    RmanTask* task = RmanTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    Enter("rman d d 2");
    Expect(Framed(Levels(0, 2, 0, 0)));
    delete task;
    // The name is free again: the line finds no task.
    EXPECT_EQ(console->DispatchLine("rman d"), OSL_NOT_FOUND);
}

TEST_F(RmanConsole, CommittedSwitchChangeEndsEveryLinkForGood) {
    RmanDebug::Instance(nullptr); // the radio manager takes it over
    rman_SetDebugLevel(RMAN_LOG_RMANTASK, 2);
    settings.App(97, RMAN_KIND_ANSI, 12, RMAN_HOST_TCPDIRECT, host.Port());
    RmanAPI api;
    ASSERT_EQ(api.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(ReadUntil(Framed("r>Monitoring radio parameters OK\n")));

    // The address counts only while the switch is on; the switch itself
    // counts once committed.
    Commit("cellular802.radioaddr", 5);
    cfgKey cell{};
    cfg_stringToKey(&cell, "radio.dot11.cellular802");
    ASSERT_EQ(cfg_putBool(&cell, 1), OSL_OK);
    EXPECT_FALSE(conn->WaitClosed(300)) << "a change only in the cache";
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);

    ASSERT_TRUE(ReadUntil(Framed("r>Rman sessions closed! Exiting...\n")));
    const std::string lines = seen;
    EXPECT_NE(lines.find(Framed("r>802.VZ enabled/disabled\n")), std::string::npos) << lines;
    EXPECT_NE(lines.find(Framed("r>Radio parameters have changed\n")), std::string::npos);
    EXPECT_NE(lines.find(Framed("r>Rman parameter monitoring thread exiting...\n")),
              std::string::npos);
    EXPECT_EQ(lines.find("r>Radio address changed"), std::string::npos) << lines;
    EXPECT_TRUE(conn->WaitClosed());

    oslStatus st;
    EXPECT_TRUE(RmanTask::Instance(&st)->IsStopped());
    EXPECT_EQ(api.Send('R', B("x").data(), 1), OSL_ACCESS_DENIED);
    RmanAPI late;
    EXPECT_EQ(late.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_SERVICE_UNAVAILABLE);
    EXPECT_FALSE(host.Accept(300)) << "no link connects after the stop";
}

TEST_F(RmanConsole, AddressChangeCountsWhileTheSwitchIsOn) {
    ASSERT_NO_FATAL_FAILURE(Commit("radio.dot11.cellular802", 1));
    ASSERT_NO_FATAL_FAILURE(Commit("cellular802.radioaddr", 5));
    RmanDebug::Instance(nullptr); // the radio manager takes it over
    rman_SetDebugLevel(RMAN_LOG_RMANTASK, 2);
    oslStatus st;
    RmanTask* task = RmanTask::Instance(&st);
    ASSERT_TRUE(ReadUntil(Framed("r>Monitoring radio parameters OK\n")));
    Commit("cellular802.radioaddr", 5); // the same address again
    Commit("cellular802.radioaddr", 6);
    ASSERT_TRUE(ReadUntil(Framed("r>Rman sessions closed! Exiting...\n")));
    EXPECT_NE(seen.find(Framed("r>Radio address changed\n")), std::string::npos) << seen;
    EXPECT_TRUE(task->IsStopped());
}

TEST_F(RmanConsole, WithoutARepositoryTheLinksAreNotWatched) {
    // The watch makes no repository of its own: it says why it stops and
    // the radio manager goes on.
    delete oslRepository::Existing(nullptr);
    RmanDebug::Instance(nullptr); // the radio manager takes it over
    rman_SetDebugLevel(RMAN_LOG_RMANTASK, 2);
    oslStatus st;
    RmanTask* task = RmanTask::Instance(&st);
    EXPECT_TRUE(ReadUntil(Framed("r>Monitoring radio parameters Service Unavailable\n")));
    EXPECT_TRUE(ReadUntil(Framed("r>Rman parameter monitoring thread exiting...\n")));
    EXPECT_EQ(oslRepository::Existing(&st), nullptr);
    EXPECT_FALSE(task->IsStopped());
    oslRepository::Instance(&st); // the folder is still the test's
    ASSERT_EQ(st, OSL_OK);
}

} // namespace
