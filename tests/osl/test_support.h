// Helpers shared by the OS-layer tests: a temporary folder as the settings
// home, running a check in a child process for state that a process sets
// up only once (the application name, the port probe), and serial ports on
// pseudo-terminals.
#pragma once

#include "osl/oslSerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace osltest {

// Makes a fresh folder and points XDG_CONFIG_HOME at it; removes it again.
class ConfigHome {
public:
    ConfigHome() {
        char pattern[] = "/tmp/osl-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& app) const { return path + "/Quillmar/" + app + ".ini"; }

    std::string path;
};

// Runs `body` in a child process and returns its exit code (-1 when it did
// not exit normally). The child must not return into the test framework.
inline int RunInChild(const std::function<int()>& body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Far longer than anything here should take: only a hang reaches it.
constexpr auto kDeadline = std::chrono::seconds(10);

struct Pty {
    Pty() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        CloseMaster();
        if (slave >= 0) close(slave);
    }
    void CloseMaster() {
        if (master >= 0) close(master);
        master = -1;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives on `fd` until `count` bytes came or the deadline passed.
    static std::string Receive(int fd, size_t count) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// COMn mapped to the pseudo-terminal, and a port on it (115200 8N1, no flow
// control), for a service to open.
inline oslSerialPort* PortOn(uint32_t com, const Pty& pty) {
    setenv(("ORVALIS_COM" + std::to_string(com)).c_str(), pty.path.c_str(), 1);
    oslStatus st = OSL_OK;
    oslSerialPort* port = oslSerialPort::Create(com, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
    EXPECT_EQ(st, OSL_OK);
    return port;
}

// Input sent before the port is open would meet the terminal's line
// discipline (echo, line editing).
inline void WaitOpen(const oslSerialPort* port) {
    uint32_t mode = 0;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (port->GetOpenMode(&mode) != OSL_OK && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(port->GetOpenMode(&mode), OSL_OK);
}

} // namespace osltest
