// The "mapt" command typed on the console (a pseudo-terminal) reaches the
// running character-set test, whose findings come back on the console.
#include "../osl/test_support.h"
#include "OpenApps/apps/MapTestApplication.h"
#include "apps_support.h"
#include "osl/oslSerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// What arrives on the terminal until it holds `needle` (or ten seconds passed).
std::string ReadUntil(int fd, const std::string& needle) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + osltest::kDeadline;
    while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
    }
    return got;
}

TEST(MaptConsole, TheCommandAnswersOnTheConsole) {
    LoadResourceData();
    osltest::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    setenv("ORVALIS_COM1", pty.path.c_str(), 1);
    oslStatus st = 1;
    oslConsoleTask* console = oslConsoleTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    oslSerialPort* port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(console->AttachPort(port), OSL_OK);
    ASSERT_EQ(console->Start(), OSL_OK);

    MapTestApplication app(&st, "MapTest");
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(app.Start(), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return app.Ready(); }));

    pty.Send("mapt a 1234\r");
    std::string out = ReadUntil(pty.master, "MapTest> Map number 0x1234 is invalid.");
    EXPECT_NE(std::string::npos, out.find("MapTest> Map number 0x1234 is invalid.")) << out;
    pty.Send("mapt q\r");
    out = ReadUntil(pty.master, "MapTest>  All ids are in hexadecimal.");
    EXPECT_NE(std::string::npos, out.find("MapTest>  MapTest\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("MapTest>  All ids are in hexadecimal.")) << out;

    EXPECT_EQ(app.End(), OSL_OK);
    console->End();
    delete console; // closes and deletes the port
    unsetenv("ORVALIS_COM1");
}

} // namespace
