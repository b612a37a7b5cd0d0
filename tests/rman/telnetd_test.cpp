// The telnet link against a real telnet server on loopback. The test
// accepts the connection itself and starts the server on it, as a
// super-server would; it skips only when the server cannot be started.
#include "rman/RmanLog.h"
#include "rman/RmanTask.h"
#include "rman_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

// A session whose host is the server, started on the connection the
// session opens.
class RealTelnetServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(TELNETD, X_OK) != 0) GTEST_SKIP() << TELNETD << " is not installed";
        settings.App(97, RMAN_KIND_ANSI, 8, RMAN_HOST_TELNET, host.Port());
        rman_SetSettings(&settings);
    }
    void TearDown() override {
        if (api) {
            EXPECT_EQ(api->Close(), OSL_OK);
        }
        api.reset();
        if (server != 0) StopTelnetServer(server);
        oslStatus st;
        delete RmanTask::Instance(&st);
        rman_SetSettings(nullptr);
        rman_SetDebugLevel(RMAN_LOG_TELNET, 0);
        EXPECT_FALSE(HasFailure()) << Show(receiver.DataOf('H'));
    }
    // Opens the session and runs the server, with `program` in place of the
    // login program when given; false when the server could not be started.
    bool Start(const char* program) {
        api = std::make_unique<RmanAPI>();
        EXPECT_EQ(api->Open(8, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
        auto conn = host.Accept();
        if (!conn) return false;
        server = StartTelnetServer(conn->Fd(), program);
        return server != 0; // the server has its own copy of the connection
    }

    TestSettings settings;
    TestHost host;
    TestReceiver receiver;
    std::unique_ptr<RmanAPI> api;
    pid_t server = 0;
};

TEST_F(RealTelnetServer, NegotiatesAndExchangesDataWithTheTerminal) {
    LogCapture log;
    RmanDebug::Instance(nullptr); // the radio manager takes it over
    rman_SetDebugLevel(RMAN_LOG_TELNET, 2);
    const bool asRoot = geteuid() == 0;
    // Without root the login program cannot work, so the server then runs
    // cat, which echoes what the terminal sends.
    if (!Start(asRoot ? nullptr : "/bin/cat")) GTEST_SKIP() << TELNETD << " could not be started";
    // The server asks for the terminal type before it starts the login
    // program and says which terminal line it gave the session.
    EXPECT_TRUE(receiver.WaitForText('H', "(pts/", 20000));
    EXPECT_TRUE(log.Contains("Insert to NegBuffer: Length 0005")); // "VT220" went out
    if (asRoot) {
        EXPECT_TRUE(receiver.WaitForText('H', "login: ", 20000));
        EXPECT_EQ(api->Send('R', B("nobody\r\n").data(), 8), OSL_OK);
        EXPECT_TRUE(receiver.WaitForText('H', "Password", 20000));
    } else {
        EXPECT_EQ(api->Send('R', B("echo-me\r\n").data(), 9), OSL_OK);
        EXPECT_TRUE(receiver.WaitForText('H', "echo-me", 20000));
    }
}

// The server takes the window size the terminal volunteers, so a program
// on the session's terminal line sees 24 rows of 80 columns.
TEST_F(RealTelnetServer, LoginShellSeesTheTerminalsWindowSize) {
    if (!Start("/bin/sh -l")) GTEST_SKIP() << TELNETD << " could not be started";
    EXPECT_TRUE(receiver.WaitForText('H', "(pts/", 20000));
    const Bytes command = B("stty size; echo size-$?\r");
    EXPECT_EQ(api->Send('R', command.data(), uint32_t(command.size())), OSL_OK);
    EXPECT_TRUE(receiver.WaitForText('H', "size-0", 20000));
    EXPECT_TRUE(receiver.WaitForText('H', "\n24 80\r", 5000));
}

} // namespace
