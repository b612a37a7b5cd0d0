/*
 * Finds, opens and closes the devices behind the COM numbers. posixSerial_DevicePath turns a
 * number into a path, OpenTerminal opens it and checks that it is a terminal, and
 * posixSerial_OpenDevice then claims it for this process. The list of present ports is made with
 * the same OpenTerminal at its first use and kept from then on, so later changes to the mapping do
 * not show in it.
 */
#include "osl/posix/PosixSerialDevices.h"
#include "osl/oslSerialPort.h"
#include "osl/posix/PosixSettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const uint32_t kFirstPort = 1;
const uint32_t kLastPort = 9;

// Sorts errno values into nothing usable at the path, too many open files, and a device that is
// there but cannot be had; the rest become a general error.
oslStatus StatusOfOpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
    case ENAMETOOLONG:
    case EISDIR:
        return OSL_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return OSL_REACHED_LIMIT;
    case EBUSY:
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
        return OSL_ACCESS_DENIED;
    default:
        return OSL_ERROR;
    }
}

// The path may be anything the user wrote; what counts is what was opened,
// so the checks look at the descriptor, not at the name.
oslStatus OpenTerminal(uint32_t portNumber, int accessMode, int* fd) {
    std::string path;
    oslStatus st = posixSerial_DevicePath(portNumber, &path);
    if (st != OSL_OK) return st;
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for a carrier.
    int opened = open(path.c_str(), accessMode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return StatusOfOpenError(errno);
    struct stat info {};
    // /dev/null, for example, is a character device but fails isatty.
    if (fstat(opened, &info) != 0 || !S_ISCHR(info.st_mode) || !isatty(opened)) {
        close(opened);
        return OSL_NOT_FOUND;
    }
    *fd = opened;
    return OSL_OK;
}

struct Enumeration {
    uint32_t count = 0;
    uint32_t numbers[kLastPort] = {};
};

const Enumeration& Ports() {
    static Enumeration found;
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t n = kFirstPort; n <= kLastPort; ++n) {
            int fd = -1;
            oslStatus st = OpenTerminal(n, O_RDONLY, &fd);
            if (fd >= 0) close(fd);
            // A port that is in use or not permitted is still present, so it is listed; so is one
            // whose opening failed for want of descriptors.
            if (st == OSL_OK || st == OSL_ACCESS_DENIED || st == OSL_REACHED_LIMIT)
                found.numbers[found.count++] = n;
        }
    });
    return found;
}

} // namespace

oslStatus posixSerial_DevicePath(uint32_t portNumber, std::string* path) {
    if (portNumber < kFirstPort || portNumber > kLastPort) return OSL_NOT_FOUND;
    char key[8], variable[24];
    snprintf(key, sizeof key, "COM%u", portNumber);
    snprintf(variable, sizeof variable, "ORVALIS_%s", key);
    const char* mapped = getenv(variable);
    if (mapped != nullptr && *mapped != '\0') {
        *path = mapped;
        return OSL_OK;
    }
    PosixSettingsFile file;
    std::string value;
    if (file.Load() == OSL_OK && file.ReadText("Serial Ports", key, &value) && !value.empty()) {
        *path = value;
        return OSL_OK;
    }
    return OSL_NOT_FOUND;
}

oslStatus posixSerial_OpenDevice(uint32_t portNumber, uint32_t mode, int* fd) {
    // Anything but 1 and 2 opens for both directions; PosixSerialPort::Open checks the range
    // before it calls.
    int access = mode == 1 ? O_RDONLY : mode == 2 ? O_WRONLY : O_RDWR;
    int opened = -1;
    oslStatus st = OpenTerminal(portNumber, access, &opened);
    if (st != OSL_OK) return st;
    // The lock first: it also keeps out root, whom TIOCEXCL does not stop,
    // and a refused port must keep its owner's exclusive mode.
    int rc;
    do {
        rc = flock(opened, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        st = errno == EWOULDBLOCK ? OSL_ACCESS_DENIED : OSL_ERROR;
        close(opened);
        return st;
    }
    if (ioctl(opened, TIOCEXCL) != 0) {
        close(opened);
        return OSL_ERROR;
    }
    *fd = opened;
    return OSL_OK;
}

void posixSerial_CloseDevice(int fd) {
    if (fd < 0) return;
    // The exclusive mode belongs to the terminal, not to this descriptor, so it is cleared
    // explicitly. The flock goes with the close.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

uint32_t serialPortCount() {
    return Ports().count;
}

uint32_t serialPortNumber(uint32_t i) {
    const Enumeration& ports = Ports();
    // With only COM2 and COM7 present, indexes 0 and 1 give 2 and 7, and index 2 gives 0, which is
    // no port.
    return i < ports.count ? ports.numbers[i] : 0;
}
