/*
 * Drives one serial port, with a reader thread when it is opened for input. Open claims the
 * device, applies the line settings and starts the reader, which gathers bytes for DeliverInput;
 * writers use the descriptor directly. openLock keeps Open and Close apart, fdLock keeps the
 * descriptors valid for writers and queries, and writeLock keeps a message whole. Close signals an
 * eventfd that every poll here watches, joins the reader unless it runs on it, and closes the
 * descriptors once the fdLock holders have left.
 */
#include "osl/posix/PosixSerialPort.h"
#include "osl/oslLog.h"
#include "osl/posix/PosixSerialDevices.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// A reader that meets a lasting error retries after its input time-out,
// but never more often than this.
const uint32_t kMinimumRetryPauseMs = 100;

// poll takes an int and reads a negative one as no limit, so a large time-out is capped rather
// than just cast.
int PollTimeout(uint32_t ms) {
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Nothing reads the counter back, so the eventfd stays readable and ends every poll on it,
// including one that begins later.
void Signal(int eventFd) {
    uint64_t one = 1;
    while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

oslSerialPort* oslSerialPort::Create(uint32_t portNumber, uint32_t baud, uint32_t dataBits,
                                     uint32_t parity, uint32_t stopBits, uint32_t flow,
                                     uint32_t inputTimeout, uint32_t outputTimeout,
                                     uint32_t bufferSize, uint32_t retries, oslStatus* status) {
    oslStatus st = OSL_OK;
    PosixSerialPort* port = nullptr;
    if (portNumber < 1 || portNumber > 9) {
        st = OSL_BAD_PARAMETER;
    } else {
        port = new (std::nothrow)
            PosixSerialPort(&st, portNumber, baud, dataBits, parity, stopBits, flow, inputTimeout,
                            outputTimeout, bufferSize, retries);
        // A failed allocation never runs the constructor, so st would still say OSL_OK. A
        // constructor that fails does leave an object, which is deleted below.
        if (port == nullptr) st = OSL_NO_MEMORY;
        if (st != OSL_OK) {
            delete port;
            port = nullptr;
        }
    }
    if (status) *status = st;
    return port;
}

PosixSerialPort::PosixSerialPort(oslStatus* status, uint32_t portNumber, uint32_t baud,
                                 uint32_t dataBits, uint32_t parity, uint32_t stopBits,
                                 uint32_t flow, uint32_t inputTimeout, uint32_t outputTimeout,
                                 uint32_t bufferSize, uint32_t retries)
    : oslSerialPort(status, portNumber, baud, dataBits, parity, stopBits, flow, inputTimeout,
                    outputTimeout, bufferSize, retries),
      reader(*this) {}

PosixSerialPort::~PosixSerialPort() {
    Close();
    // Close returns early on a port that is already closed, yet a reader that closed it from its
    // own thread may still be waiting for its join.
    JoinStoppedReader();
    delete[] readBuffer;
}

oslStatus PosixSerialPort::Reader::Start() {
    if (control == nullptr) return OSL_ERROR;
    return control->StartThread(this);
}

oslStatus PosixSerialPort::Reader::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    return control->JoinThread();
}

bool PosixSerialPort::OnReaderThread() {
    bool current = false;
    oslThread::ThreadControl* control = reader.Control();
    return control != nullptr && control->IsRunning() && control->IsCurrent(&current) == OSL_OK &&
           current;
}

void PosixSerialPort::JoinStoppedReader() {
    // A thread cannot join itself; the join is left to the next Open or to the destructor.
    if (OnReaderThread()) return;
    // The reader fills readBuffer until it ends, so the buffer is freed only after a successful
    // join.
    if (reader.End() == OSL_OK) {
        delete[] readBuffer;
        readBuffer = nullptr;
    }
}

oslStatus PosixSerialPort::Open(uint32_t mode) {
    std::lock_guard<std::mutex> g(openLock);
    if (isOpen.load()) return OSL_ACCESS_DENIED;
    if (mode < 1 || mode > 3) return OSL_BAD_PARAMETER;
    // A reader cannot be started again from its own thread.
    if (OnReaderThread()) return OSL_ACCESS_DENIED;
    // Collects a reader left over from a Close on its own thread, before a new buffer and thread
    // take its place.
    JoinStoppedReader();

    int device = -1;
    oslStatus st = posixSerial_OpenDevice(portNumber, mode, &device);
    if (st != OSL_OK) return st;

    PosixLineState line;
    // The device's present state is the base on which posixLine_Encode sets its own flags.
    st = posixLine_Read(device, &line);
    if (st == OSL_OK) {
        PosixLineCodes codes;
        codes.baud = baud;
        codes.dataBits = dataBits;
        codes.parity = parity;
        codes.stopBits = stopBits;
        codes.flow = flow;
        st = posixLine_Encode(codes, &line);
    }
    if (st == OSL_OK) st = posixLine_Write(device, line);

    int cancel = -1;
    if (st == OSL_OK) {
        cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (cancel < 0) st = errno == EMFILE || errno == ENFILE ? OSL_REACHED_LIMIT : OSL_ERROR;
    }
    const bool reads = (mode & 1) != 0;
    if (st == OSL_OK && reads) {
        // A reader without a buffer could never deliver anything.
        if (bufferSize == 0)
            st = OSL_BAD_PARAMETER;
        else if ((readBuffer = new (std::nothrow) uint8_t[bufferSize]) == nullptr)
            st = OSL_NO_MEMORY;
    }
    if (st == OSL_OK) {
        // The descriptors must be in place before the reader starts, because ReaderMain uses them
        // without a lock.
        std::unique_lock<std::shared_mutex> fdGuard(fdLock);
        fd = device;
        cancelFd = cancel;
        closing.store(false);
    }
    if (st == OSL_OK && reads) {
        // Set before Start, since ReaderMain ends at once if its first look does not find 1.
        readerState.store(1);
        oslStatus started = reader.Start();
        // A reader whose priority could not be set still runs, so that status is not treated as a
        // failure.
        if (started != OSL_OK && started != OSL_SETPRIORITY_FAILED) {
            readerState.store(0);
            std::unique_lock<std::shared_mutex> fdGuard(fdLock);
            fd = -1;
            cancelFd = -1;
            st = OSL_ERROR;
        }
    }
    // All failures are undone here. isOpen is still false, so no writer or query has got hold of
    // the descriptors.
    if (st != OSL_OK) {
        if (cancel >= 0) close(cancel);
        posixSerial_CloseDevice(device);
        delete[] readBuffer;
        readBuffer = nullptr;
        return st;
    }
    openMode.store(mode);
    // Set last, because Send relies on openMode as soon as it sees the port open.
    isOpen.store(true);
    return OSL_OK;
}

oslStatus PosixSerialPort::Close() {
    const bool onReader = OnReaderThread();
    std::unique_lock<std::mutex> g(openLock, std::defer_lock);
    if (onReader) {
        // A Close in another thread may be waiting for this very reader:
        // then it finishes the job, and blocking here would deadlock.
        while (!g.try_lock()) {
            if (closing.load()) return OSL_OK;
            oslSleep(1);
        }
    } else {
        g.lock();
    }
    if (!isOpen.load()) return OSL_OK;

    // Precedes the signal and the join: new writes are refused from here on, and a Close on the
    // reader's thread, looping above, sees it and returns, so that the join can finish.
    closing.store(true);
    int expected = 1;
    // Moves only a running reader from 1 to 2, the request to stop; one that has already ended
    // keeps its 0.
    readerState.compare_exchange_strong(expected, 2);
    Signal(cancelFd); // wakes the reader and every blocked Write
    // Must come before fdLock is taken: a handler called by the reader may be in Write, which
    // needs that lock shared, and the join would then never end.
    if (!onReader) JoinStoppedReader();

    // Waits until each Send, WaitWritable and ReadBack has let go. Closing earlier could leave
    // them with a descriptor number that the system has given to another file.
    std::unique_lock<std::shared_mutex> fdGuard(fdLock);
    posixSerial_CloseDevice(fd);
    close(cancelFd);
    fd = -1;
    cancelFd = -1;
    isOpen.store(false);
    openMode.store(0);
    return OSL_OK;
}

oslStatus PosixSerialPort::Write(const uint8_t* bytes, uint32_t length, uint32_t* written) {
    return Send(bytes, length, written, true);
}

oslStatus PosixSerialPort::WriteNow(const uint8_t* bytes, uint32_t length, uint32_t* written) {
    return Send(bytes, length, written, false);
}

oslStatus PosixSerialPort::Send(const uint8_t* bytes, uint32_t length, uint32_t* written,
                                bool wait) {
    if (written) *written = 0;
    std::shared_lock<std::shared_mutex> fdGuard(fdLock);
    if (!isOpen.load() || closing.load() || fd < 0) return OSL_SERVICE_UNAVAILABLE;
    // Bit 2 of the mode means writing, so modes 2 and 3 pass and mode 1 does not.
    if ((openMode.load() & 2) == 0) return OSL_ACCESS_DENIED;
    if (bytes == nullptr && length != 0) return OSL_BAD_PARAMETER;

    // Held for the whole message, so the bytes of two writers do not mix.
    std::lock_guard<std::mutex> w(writeLock);
    uint32_t sent = 0;
    oslStatus st = OSL_OK;
    while (sent < length) {
        // The descriptor is non-blocking and may take only a part: if 60 of 100 bytes are
        // accepted, the next turn offers the other 40.
        ssize_t n = write(fd, bytes + sent, length - sent);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // WriteNow thus answers OSL_OK even when written is less than length; its caller has
            // to compare the two.
            if (!wait) break; // no room now
            pollfd fds[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
            // The time-out starts afresh at each wait, so it limits a stall and not the whole
            // message; 0 waits without limit.
            int r = poll(fds, 2, outputTimeout == 0 ? -1 : PollTimeout(outputTimeout));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                st = OSL_TIMED_OUT;
                break;
            }
            if (r > 0 && fds[1].revents == 0) continue; // room, or an error the write reports
        }
        st = OSL_ERROR; // failed, or aborted by Close
        break;
    }
    // Filled in on a time-out or error as well, so the caller knows how much has already gone out.
    if (written) *written = sent;
    return st;
}

oslStatus PosixSerialPort::WaitWritable(uint32_t ms) {
    std::shared_lock<std::shared_mutex> fdGuard(fdLock);
    if (!isOpen.load() || closing.load() || fd < 0) return OSL_SERVICE_UNAVAILABLE;
    // A fixed end time keeps interrupted polls from stretching the wait. With 0 ms the line is
    // looked at once without waiting.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        int r = poll(fds, 2, left.count() > 0 ? PollTimeout(uint32_t(left.count())) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && fds[1].revents != 0) return OSL_SERVICE_UNAVAILABLE; // closing
        if (r == 0) return OSL_TIMED_OUT;
        return OSL_OK; // room, or a fault the next write reports
    }
}

// Asks the device instead of repeating the values given at construction, so the answer shows what
// the driver holds. The shared fdLock keeps the descriptor open during the query.
oslStatus PosixSerialPort::ReadBack(oslStatus (*decode)(const PosixLineState&, uint32_t*),
                                    uint32_t* out) {
    if (out == nullptr) return OSL_BAD_PARAMETER;
    std::shared_lock<std::shared_mutex> fdGuard(fdLock);
    if (!isOpen.load() || fd < 0) return OSL_SERVICE_UNAVAILABLE;
    PosixLineState line;
    if (posixLine_Read(fd, &line) != OSL_OK) return OSL_CORRUPT_DATA;
    return decode(line, out);
}

oslStatus PosixSerialPort::GetBaud(uint32_t* out) {
    return ReadBack(&posixLine_Baud, out);
}
oslStatus PosixSerialPort::GetDataBits(uint32_t* out) {
    return ReadBack(&posixLine_DataBits, out);
}
oslStatus PosixSerialPort::GetParity(uint32_t* out) {
    return ReadBack(&posixLine_Parity, out);
}
oslStatus PosixSerialPort::GetStopBits(uint32_t* out) {
    return ReadBack(&posixLine_StopBits, out);
}
oslStatus PosixSerialPort::GetFlow(uint32_t* out) {
    return ReadBack(&posixLine_Flow, out);
}

oslStatus PosixSerialPort::GetInputTimeout(uint32_t* ms) {
    if (ms == nullptr) return OSL_BAD_PARAMETER;
    if (!isOpen.load()) return OSL_SERVICE_UNAVAILABLE;
    *ms = inputTimeout;
    return OSL_OK;
}

// False tells the reader to stop. Polling cancelFd instead of sleeping lets Close cut the pause
// short. A time-out of 20 ms pauses for 100, one of 500 ms for 500.
bool PosixSerialPort::PauseReader(uint32_t ms) {
    pollfd cancel = {cancelFd, POLLIN, 0};
    int r = poll(&cancel, 1, PollTimeout(ms < kMinimumRetryPauseMs ? kMinimumRetryPauseMs : ms));
    return readerState.load() == 1 && !(r > 0 && cancel.revents != 0);
}

void PosixSerialPort::ReportReadError(int error, bool* logged) {
    // The flag is reset by the next successful read, so a lasting fault gives one line in the log
    // and a new one is logged again.
    if (*logged) return;
    *logged = true;
    char buffer[128];
    // The GNU strerror_r returns the text, which need not lie in the buffer, so its result is what
    // gets printed.
    const char* text = error == 0 ? "line hung up" : strerror_r(error, buffer, sizeof buffer);
    osl_Log("s>COM%u: read error: %s\n", portNumber, text);
}

// Gathers input: the first byte is awaited without limit, later ones for
// at most the input time-out each; a full buffer or a quiet line delivers.
// A lasting error (a hung-up line, an unplugged adapter) is logged once
// and retried after a pause, so the thread never spins on it.
int PosixSerialPort::ReaderMain() {
    uint32_t filled = 0;
    bool errorLogged = false;
    oslStatus st = OSL_OK;
    while (readerState.load() == 1 && st == OSL_OK) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        // With nothing gathered the wait has no limit, so a result of 0 comes only when there are
        // bytes to deliver.
        int r = poll(fds, 2, filled == 0 ? -1 : PollTimeout(inputTimeout));
        if (r < 0 && errno == EINTR) continue;
        // Looked at before any input is handled, so a stop wins over waiting data, and bytes
        // gathered but not yet delivered are dropped.
        if (readerState.load() != 1 || (r > 0 && fds[1].revents != 0)) break;
        if (r == 0) {
            st = DeliverInput(readBuffer, filled);
            filled = 0;
            continue;
        }
        int error = errno;
        if (r > 0) {
            // There is always room, as a full buffer is delivered and emptied below; a read of 0
            // bytes would look like a hang-up. With a size of 8 and 5 bytes held, at most 3 are
            // asked for.
            ssize_t n = read(fd, readBuffer + filled, bufferSize - filled);
            if (n > 0) {
                errorLogged = false;
                filled += static_cast<uint32_t>(n);
                if (filled == bufferSize) {
                    st = DeliverInput(readBuffer, filled);
                    filled = 0;
                }
                continue;
            }
            error = n == 0 ? 0 : errno;
            // poll returns at once for a faulty line, so an EAGAIN together with a fault must go
            // on to the pause; looping here would spin.
            bool lineFault = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (n < 0 && (error == EAGAIN || error == EINTR) && !lineFault) continue;
        }
        // Bytes received before the fault are handed over first, without waiting for the line to
        // recover.
        if (filled != 0) {
            st = DeliverInput(readBuffer, filled);
            filled = 0;
            // The handler may have closed the port, and cancelFd is then no longer there for
            // PauseReader to poll.
            if (readerState.load() != 1 || st != OSL_OK) break;
        }
        ReportReadError(error, &errorLogged);
        if (!PauseReader(inputTimeout)) break;
    }
    if (st == OSL_NO_MEMORY) osl_Log("s>COM%u: out of memory, input stopped\n", portNumber);
    // A reader that ends because a delivery failed does not close the port: isOpen stays true and
    // writing goes on until Close.
    readerState.store(0);
    return 0;
}
