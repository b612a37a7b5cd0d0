// The single-instance lock: an exclusive flock on a lock file in
// $XDG_RUNTIME_DIR (else a per-user 0700 folder in the temporary folder),
// opened without following links, mode 0600. The lock lasts as long as
// the object (and goes with the process in any case).
#pragma once

#include <string>

class InstanceLock {
public:
    enum Result { TAKEN, HELD_ELSEWHERE, FAILED };
    // The lock file's name, e.g. "WinOrvalis Instance Mutex".
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result Take();
    // The errno of a FAILED take.
    int Error() const { return error; }
    const std::string& Path() const { return path; }

private:
    std::string path;
    int fd = -1;
    int error = 0;
};
