// Real block files in a temporary folder, and helpers to read, write and
// damage them; a child process for what must outlive a process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Keeps block files in a temporary directory that goes away with the object, and gives tests raw
// access to their bytes, modes and names. Two further helpers serve tests that need a separate
// process or the text written to standard error. RunInChild builds on ChildStatus and reduces the
// wait status to an exit code, and StderrCapture reads its file back through FlashFolder::Read.
class FlashFolder {
public:
    FlashFolder() {
        char pattern[] = "/tmp/cfg-flash-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~FlashFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    // The destructor deletes the directory, so a copy would take the files away from the object
    // still using them.
    FlashFolder(const FlashFolder&) = delete;
    FlashFolder& operator=(const FlashFolder&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string A() const { return File("OpenOVa_100.par"); }
    std::string B() const { return File("OpenOVb_100.par"); }

    static std::vector<uint8_t> Read(const std::string& file) {
        std::vector<uint8_t> bytes;
        FILE* f = fopen(file.c_str(), "rb");
        // A file that cannot be opened gives the same empty result as an empty file; Exists tells
        // them apart.
        if (!f) return bytes;
        uint8_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
        return bytes;
    }
    static void Write(const std::string& file, const std::vector<uint8_t>& bytes) {
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
    static bool Exists(const std::string& file) {
        struct stat info;
        return stat(file.c_str(), &info) == 0;
    }
    static int Mode(const std::string& file) {
        struct stat info;
        // The mask drops the file type and keeps the permission bits; -1 stands for a missing
        // file, which no masked mode can equal.
        return stat(file.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }
    // Names in the folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to compare equal from
        // run to run.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string path;
};

// Runs `body` in a forked child; the wait status of the child.
inline int ChildStatus(const std::function<int()>& body) {
    // Empties the output buffers before the fork, or the child could print its copy of the pending
    // text a second time.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    // _exit leaves without running exit handlers or the destructors of the test's objects, which
    // belong to the parent.
    if (child == 0) _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return status;
}

// Exit code of a child, -1 when it did not exit normally.
inline int RunInChild(const std::function<int()>& body) {
    int status = ChildStatus(body);
    // The sign is checked first, because -1 means that the fork or wait failed and is no status to
    // take apart.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the code under test writes to standard error meanwhile.
class StderrCapture {
public:
    StderrCapture() {
        fflush(stderr);
        char pattern[] = "/tmp/cfg-stderr-XXXXXX";
        file = mkstemp(pattern);
        name = pattern;
        saved = dup(2);
        dup2(file, 2);
    }
    ~StderrCapture() {
        Stop();
        close(file);
        unlink(name.c_str());
    }
    std::string Stop() {
        // Only the first call restores standard error; saved then becomes -1, and later calls,
        // such as the destructor's, just read the file again.
        if (saved >= 0) {
            fflush(stderr);
            dup2(saved, 2);
            close(saved);
            saved = -1;
        }
        std::vector<uint8_t> bytes = FlashFolder::Read(name);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    int file = -1;
    int saved = -1;
    std::string name;
};
