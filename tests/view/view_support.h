// Helpers of the view tests: a temporary folder for key-map files, and the
// OS layer's log lines caught while a test runs.
#pragma once

#include "LogCapture.h"

#include "osl/oslLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace viewtest {

// A fresh folder, removed again with everything in it.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/view-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    // Writes the bytes as they stand (no line-end translation).
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = path + "/" + name;
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        return file;
    }

    std::string path;
};

// Makes a folder the working directory for a scope.
class InDir {
public:
    explicit InDir(const std::string& dir) {
        char here[4096];
        previous = getcwd(here, sizeof here) ? here : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDir() { EXPECT_EQ(chdir(previous.c_str()), 0); }

private:
    std::string previous;
};

using ::LogCapture;

} // namespace viewtest
