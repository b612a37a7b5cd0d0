// Helpers shared by the OS-layer tests: a temporary folder as the settings
// home, and running a check in a child process for state that a process
// sets up only once (the application name, the port probe).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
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

} // namespace osltest
