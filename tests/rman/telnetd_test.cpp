// The telnet link against a real telnet server on loopback. The test
// accepts the connection itself and starts the server on it, as a
// super-server would; it skips only when the server cannot be started.
#include "OpenApps/Rman/RmanLog.h"
#include "OpenApps/Rman/RmanTask.h"
#include "rman_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(RealTelnetServer, NegotiatesAndExchangesDataWithTheTerminal) {
    if (access(TELNETD, X_OK) != 0) GTEST_SKIP() << TELNETD << " is not installed";
    TestSettings settings;
    TestHost host;
    TestReceiver receiver;
    settings.App(97, RMAN_KIND_ANSI, 8, RMAN_HOST_TELNET, host.Port());
    rman_SetSettings(&settings);

    LogCapture log;
    rman_SetDebugLevel(RMAN_LOG_TELNET, 2);
    const bool asRoot = geteuid() == 0;

    RmanAPI api;
    ASSERT_EQ(api.Open(8, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    pid_t server = StartTelnetServer(conn->Fd(), asRoot);
    conn.reset(); // the server has its own copy
    if (server != 0) {
        // The server asks for the terminal type before it starts the login
        // program and says which terminal line it gave the session.
        EXPECT_TRUE(receiver.WaitForText('H', "(pts/", 20000)) << Show(receiver.DataOf('H'));
        EXPECT_TRUE(log.Contains("Insert to NegBuffer: Length 0005")); // "VT220" went out
        if (asRoot) {
            EXPECT_TRUE(receiver.WaitForText('H', "login: ", 20000));
            EXPECT_EQ(api.Send('R', B("nobody\r\n").data(), 8), OSL_OK);
            EXPECT_TRUE(receiver.WaitForText('H', "Password", 20000));
        } else {
            EXPECT_EQ(api.Send('R', B("echo-me\r\n").data(), 9), OSL_OK);
            EXPECT_TRUE(receiver.WaitForText('H', "echo-me", 20000));
        }
        EXPECT_EQ(api.Close(), OSL_OK);
        StopTelnetServer(server);
    }
    oslStatus st;
    delete RmanTask::Instance(&st);
    rman_SetSettings(nullptr);
    rman_SetDebugLevel(RMAN_LOG_TELNET, 0);
    if (server == 0) GTEST_SKIP() << TELNETD << " could not be started";
    EXPECT_FALSE(HasFailure()) << Show(receiver.DataOf('H'));
}

} // namespace
