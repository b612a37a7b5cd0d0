// What the fuzz targets share: a scratch folder for the files a parser
// reads (on a memory file system when there is one, so that the writes and
// syncs of the code under test stay cheap), and a log sink that drops
// everything (every line still goes through the format engine).
#pragma once

#include "osl/oslLog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

inline void DropLog(const char* format, va_list args) {
    char line[512];
    vsnprintf(line, sizeof line, format, args);
}

// Sends the log to DropLog from the first call on.
inline void QuietLog() {
    static const bool once = (osl_SetLogSink(&DropLog), true);
    (void)once;
}

// A folder of this process's own, made on first use and removed with
// everything in it when the process ends.
inline const std::string& Folder() {
    static const std::string folder = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/orvalis-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made) abort();
        return std::string(made);
    }();
    static const bool removed = (atexit([] {
                                     std::error_code ignored;
                                     std::filesystem::remove_all(Folder(), ignored);
                                 }),
                                 true);
    (void)removed;
    return folder;
}

inline std::string PathOf(const char* name) {
    return Folder() + "/" + name;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// Removes every file of the folder (what a run left: set-aside copies,
// temporary files), so that no run sees the files of another.
inline void ClearFolder(const std::string& folder = Folder()) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(d);
}

// Reads the input from its front, as the targets split it into fields.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    const uint8_t* Rest() const { return data + at; }
    size_t Left() const { return size - at; }
    // The next n bytes (fewer at the end).
    const uint8_t* Take(size_t n, size_t* got) {
        *got = n < Left() ? n : Left();
        const uint8_t* p = data + at;
        at += *got;
        return p;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

} // namespace fuzz
