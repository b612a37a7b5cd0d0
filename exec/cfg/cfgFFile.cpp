#include "cfg/cfgFFile.h"

#include "cfg/cfgFFormat.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        ssize_t done = write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done == 0) errno = ENOSPC;
        if (done <= 0) return false;
        bytes += done;
        n -= size_t(done);
    }
    return true;
}

// Once the new file has its name, a folder that cannot be flushed does not
// undo it: the file is in place, only its name may not yet be on disk.
void FlushFolder(const std::string& path) {
    std::string folder = FolderOf(path);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0)
        fprintf(stderr, "Configuration: could not flush the folder \"%s\" to disk.\n",
                folder.c_str());
    if (fd >= 0) close(fd);
}

} // namespace

oslStatus cfgF_ReadBlockFile(const std::string& path, uint8_t* image, long long* size) {
    // Not blocking: a pipe in the file's place would otherwise hold the
    // start until something writes into it. Only a plain file is read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? OSL_NOT_FOUND : OSL_NO_MEMORY;
    struct stat info;
    oslStatus st = OSL_OK;
    int why = 0;
    if (fstat(fd, &info) != 0) {
        why = errno;
        st = OSL_NO_MEMORY;
    } else if (!S_ISREG(info.st_mode)) {
        st = OSL_NO_MEMORY; // errno 0: not a plain file
    } else if (info.st_size != cfgF_BLOCK_SIZE) {
        if (size) *size = info.st_size;
        st = OSL_WRONG_SIZE;
    } else {
        size_t got = 0;
        while (got < cfgF_BLOCK_SIZE) {
            ssize_t n = read(fd, image + got, cfgF_BLOCK_SIZE - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) why = errno;
            if (n <= 0) break;
            got += size_t(n);
        }
        // A file that shrank since it was measured is not a whole block.
        if (got != cfgF_BLOCK_SIZE) {
            st = OSL_NO_MEMORY;
            if (why == 0) why = EIO;
        }
    }
    close(fd);
    if (st == OSL_NO_MEMORY) errno = why;
    return st;
}

oslStatus cfgF_WriteBlockFile(const std::string& path, const uint8_t* bytes, size_t n) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return OSL_NO_MEMORY;
    int why = 0;
    bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes, n) && fsync(fd) == 0;
    if (!written) why = errno;
    if (close(fd) != 0 && written) {
        written = false;
        why = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        why = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        // A short write with no error of its own is a full disk.
        errno = why != 0 ? why : ENOSPC;
        return OSL_HARDWARE_ERROR;
    }
    FlushFolder(path);
    return OSL_OK;
}

namespace {

bool IsTemporarySuffix(const char* p) {
    // mkostemp's six letters and digits, and nothing after them.
    if (*p++ != '.') return false;
    for (int i = 0; i < 6; ++i, ++p)
        if (!isalnum(static_cast<unsigned char>(*p))) return false;
    return *p == '\0';
}

// A temporary file of the block file `base` or of one of its copies:
// "<base>.XXXXXX", "<base>.bad.XXXXXX" or "<base>.<n>.bad.XXXXXX".
bool IsTemporaryOf(const char* name, const std::string& base) {
    if (strncmp(name, base.c_str(), base.size()) != 0) return false;
    const char* p = name + base.size();
    if (IsTemporarySuffix(p)) return true;
    if (*p == '.' && isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    return strncmp(p, ".bad", 4) == 0 && IsTemporarySuffix(p + 4);
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// "<path>.bad" for the first copy, then "<path>.2.bad", "<path>.3.bad"...
std::string FreeCopyName(const std::string& path) {
    std::string name = path + ".bad";
    for (unsigned n = 2; Exists(name); ++n)
        name = path + "." + std::to_string(n) + ".bad";
    return name;
}

} // namespace

void cfgF_RemoveTemporaries(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* folder = opendir(FolderOf(path).c_str());
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        if (!IsTemporaryOf(entry->d_name, base)) continue;
        std::string stale = FolderOf(path) + "/" + entry->d_name;
        struct stat info;
        if (lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(stale.c_str());
    }
    closedir(folder);
}

bool cfgF_SetAside(const std::string& path, const uint8_t* image, const char* why) {
    std::string bad = FreeCopyName(path);
    bool kept = image ? cfgF_WriteBlockFile(bad, image, cfgF_BLOCK_SIZE) == OSL_OK
                      : rename(path.c_str(), bad.c_str()) == 0;
    if (!image && !kept) unlink(path.c_str());
    if (kept)
        fprintf(stderr,
                "Configuration: the flash file \"%s\" is damaged (%s); it was kept as \"%s\" "
                "and its settings are not used.\n",
                path.c_str(), why, bad.c_str());
    else
        fprintf(stderr,
                "Configuration: the flash file \"%s\" is damaged (%s) and could not be kept; "
                "its settings are not used.\n",
                path.c_str(), why);
    return kept;
}
