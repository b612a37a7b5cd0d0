/*
 * Takes a non-blocking flock on a file in a per-user folder, so that a second copy of the program
 * finds it held. The constructor only works out the path, and an empty path carries a folder
 * failure on to Take. Take opens and locks the file; the destructor closes the descriptor, which
 * drops the lock.
 */
#include "host/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder only this user can use: $XDG_RUNTIME_DIR, else
// $TMPDIR/orvalis-<uid> made 0700 (and refused when someone else owns it).
std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvalis-" +
                         std::to_string(getuid());
    // The result is ignored because an existing folder also makes mkdir fail; the checks below
    // judge old and new folders alike.
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return folder;
}

} // namespace

InstanceLock::InstanceLock(const std::string& name) {
    const std::string folder = LockFolder();
    if (!folder.empty()) path = folder + "/" + name + ".lock";
}

InstanceLock::~InstanceLock() {
    if (fd >= 0) close(fd);
}

InstanceLock::Result InstanceLock::Take() {
    if (fd >= 0) return TAKEN;
    if (path.empty()) {
        error = EACCES;
        return FAILED;
    }
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return TAKEN;
    // Saved before close, which may change errno.
    error = errno;
    close(fd);
    fd = -1;
    return error == EWOULDBLOCK ? HELD_ELSEWHERE : FAILED;
}
