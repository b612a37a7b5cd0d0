/*
 * Supplies the host-link tests with both ends of a session: settings held in maps, a TCP host on
 * the loopback address, and a receiver that records what is delivered. A test typically passes
 * TestHost's port to TestSettings::App, opens a session for that terminal, and takes the host's
 * end of the link from Accept as a HostConnection. What the host writes then shows up in
 * TestReceiver, where the test polls for it through WaitUntil. The settings and the receiver take
 * a lock around each access to their maps and lists, so sessions may call them from other threads
 * meanwhile. Waits that run out return false, null or fewer bytes; the test itself must assert on
 * them.
 */
#include "rman_support.h"

#include "osl/oslLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

Bytes B(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Makes bytes readable in failure messages: 41 0D becomes "A<0D>".
std::string Show(const Bytes& bytes) {
    std::string s;
    char hex[8];
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b <= 0x7E)
            s += static_cast<char>(b);
        else {
            snprintf(hex, sizeof hex, "<%02X>", b);
            s += hex;
        }
    }
    return s;
}

// Tests the condition about every 5 ms, and once more after the deadline, so a change during the
// last sleep still counts and a wait of 0 ms still checks once.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// --- TestSettings ---

namespace {

std::string AppKey(uint32_t id, const std::string& rest) {
    return "app." + std::to_string(id) + "." + rest;
}

} // namespace

void TestSettings::Set(const std::string& key, uint32_t value) {
    std::lock_guard<std::mutex> g(lock);
    uints[key] = value;
}

void TestSettings::SetText(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> g(lock);
    texts[key] = value;
}

void TestSettings::Fail(const std::string& key, oslStatus status) {
    std::lock_guard<std::mutex> g(lock);
    failures[key] = status;
}

// Each key is set under its own lock, so a session reading meanwhile could find the application
// half configured; call this before the session opens. Any kind other than RMAN_KIND_KOVA goes to
// the ansi key.
void TestSettings::App(uint32_t id, int kind, uint32_t termNo, uint32_t hostType, uint16_t port) {
    Set(AppKey(id, kind == RMAN_KIND_KOVA ? "kova.termno" : "ansi.termno"), termNo);
    Set(AppKey(id, "host.type"), hostType);
    SetText(AppKey(id, "host.addr"), "127.0.0.1");
    Set(AppKey(id, "host.port"), port);
}

int TestSettings::Reads(const std::string& key) {
    std::lock_guard<std::mutex> g(lock);
    return reads[key];
}

// Counts the read before anything else, so failed reads show in Reads() too. A status given to
// Fail wins over a stored value and leaves *value untouched; a key never set yields the fallback
// with OSL_OK.
oslStatus TestSettings::ReadUint(const std::string& key, uint32_t fallback, uint32_t* value) {
    std::lock_guard<std::mutex> g(lock);
    ++reads[key];
    auto f = failures.find(key);
    if (f != failures.end()) return f->second;
    auto v = uints.find(key);
    *value = v == uints.end() ? fallback : v->second;
    return OSL_OK;
}

oslStatus TestSettings::Cellular802(bool* on) {
    uint32_t v = 0;
    oslStatus st = ReadUint("radio.dot11.cellular802", 0, &v);
    if (st == OSL_OK) *on = v != 0;
    return st;
}

oslStatus TestSettings::MaxNumApps(uint32_t* count) {
    return ReadUint("app.maxnumapps", RMAN_DEFAULT_MAXNUMAPPS, count);
}

oslStatus TestSettings::TermNo(uint32_t id, int kind, uint32_t* termNo) {
    // Refused before ReadUint, so a bad kind is not counted as a read.
    if (kind != RMAN_KIND_ANSI && kind != RMAN_KIND_KOVA) return OSL_BAD_PARAMETER;
    return ReadUint(AppKey(id, kind == RMAN_KIND_KOVA ? "kova.termno" : "ansi.termno"),
                    RMAN_DEFAULT_TERMNO, termNo);
}

oslStatus TestSettings::HostType(uint32_t id, uint32_t* type) {
    return ReadUint(AppKey(id, "host.type"), RMAN_DEFAULT_HOST_TYPE, type);
}

oslStatus TestSettings::HostAddr(uint32_t id, char* text, size_t size) {
    std::string key = AppKey(id, "host.addr");
    std::lock_guard<std::mutex> g(lock);
    ++reads[key];
    auto f = failures.find(key);
    if (f != failures.end()) return f->second;
    auto v = texts.find(key);
    std::string value = v == texts.end() ? "" : v->second;
    if (value.size() + 1 > size) return OSL_OUT_OF_SPACE;
    memcpy(text, value.c_str(), value.size() + 1);
    return OSL_OK;
}

oslStatus TestSettings::HostPort(uint32_t id, uint32_t* port) {
    return ReadUint(AppKey(id, "host.port"), RMAN_DEFAULT_HOST_PORT, port);
}

// --- HostConnection ---

HostConnection::~HostConnection() {
    if (fd >= 0) close(fd);
}

bool HostConnection::Write(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed link into an error return; otherwise SIGPIPE would end the test process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Returns early with fewer than n bytes when the deadline passes or the peer closes, so callers
// compare the result rather than assume its length.
Bytes HostConnection::Read(size_t n, int ms) {
    Bytes got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        uint8_t buf[4096];
        // Never asks for more than is still missing, so bytes after the n-th stay in the socket
        // for the next read.
        size_t want = std::min(sizeof buf, n - got.size());
        ssize_t r = recv(fd, buf, want, 0);
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

// Reads byte by byte so that nothing behind the suffix is taken from the socket. On timeout or
// close it returns what came, without the suffix.
Bytes HostConnection::ReadUntilSuffix(const Bytes& suffix, int ms) {
    Bytes got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    auto ends = [&] {
        return got.size() >= suffix.size() &&
               std::equal(suffix.begin(), suffix.end(), got.end() - suffix.size());
    };
    while (!ends()) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        uint8_t b;
        if (recv(fd, &b, 1, 0) != 1) break;
        got.push_back(b);
    }
    return got;
}

// Reads and discards data until recv reports the end of the stream or an error such as a reset.
// Whatever was still unread is lost to later reads.
bool HostConnection::WaitClosed(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t buf[4096];
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return true;
    }
    return false;
}

// SIOCOUTQ counts the sent bytes that the peer's TCP has not acknowledged yet. Zero means they
// reached the peer's kernel, not that the session has read them.
bool HostConnection::WaitTakenIn(int ms) {
    return WaitUntil(
        [&] {
            int waiting = -1;
            return ioctl(fd, SIOCOUTQ, &waiting) == 0 && waiting == 0;
        },
        ms);
}

// poll returns 0 just when the whole time passes without an event, so a close by the peer counts
// as noise as well as data does. Nothing is consumed.
bool HostConnection::Quiet(int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

void HostConnection::Reset() {
    // Lingering for zero seconds makes close send a reset instead of an orderly end, and drops
    // unsent data. The descriptor is then set to -1 so that the destructor does not close it
    // again.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    fd = -1;
}

// --- TestHost ---

TestHost::TestHost(int backlog, int receiveBuffer) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen, because accepted sockets inherit the size from the listening one.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
}

TestHost::~TestHost() {
    StopListening();
}

// May be called again by the destructor. Afterwards Accept polls a descriptor of -1, which poll
// ignores, so it waits out its time and returns null.
void TestHost::StopListening() {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::unique_ptr<HostConnection> TestHost::Accept(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return nullptr;
    // Close-on-exec keeps a telnet server started later from inheriting this connection and
    // holding it open after the test closes it.
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return nullptr;
    return std::make_unique<HostConnection>(c);
}

uint16_t UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd); // bound but never listening: connections are refused
    return ntohs(a.sin_port);
}

// --- The real telnet server ---

const char* const TELNETD = "/usr/sbin/telnetd";

// Returns the server's pid, or 0 if it could not be started. The pipe tells the two apart: a
// successful exec closes its write end unwritten, a failed one sends errno through it.
pid_t StartTelnetServer(int connection, const char* program) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        // The copies made by dup2 do not carry close-on-exec, so the server keeps the connection
        // as its standard streams.
        dup2(connection, 0);
        dup2(connection, 1);
        dup2(connection, 2);
        if (program)
            execl(TELNETD, "telnetd", "-E", program, static_cast<char*>(nullptr));
        else
            execl(TELNETD, "telnetd", static_cast<char*>(nullptr));
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        // _exit leaves out the exit handlers and the stdio buffers that the child copied from the
        // test process.
        _exit(127);
    }
    // The parent's own write end must go first, or the read below would never see end of file
    // after a successful exec.
    close(report[1]);
    int error = 0;
    ssize_t n = read(report[0], &error, sizeof error); // EOF: the exec worked
    close(report[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        return 0;
    }
    return pid;
}

// Allows 100 polls of 20 ms, about 2 seconds, after SIGTERM before killing, and reaps the child
// either way. Never pass the 0 of a failed start: kill would signal the test's own process group.
void StopTelnetServer(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// --- TestReceiver ---

uint8_t* TestReceiver::ToSession(char type, uint8_t* buffer, uint32_t length) {
    std::lock_guard<std::mutex> g(lock);
    if (buffer == nullptr) {
        if (accepted.find(type) != std::string::npos && type != 0) {
            uint8_t* b = new uint8_t[length ? length : 1];
            outstanding.insert(b);
            return b;
        }
        deliveries.push_back({type, {}, true});
        return nullptr;
    }
    // Erasing doubles as the ownership check: a pointer not handed out here, or returned a second
    // time, is neither read nor freed. The length may be less than requested, but not more.
    if (outstanding.erase(buffer) == 1) {
        deliveries.push_back({type, Bytes(buffer, buffer + length), false});
        delete[] buffer;
    }
    return nullptr;
}

std::vector<TestReceiver::Delivery> TestReceiver::Deliveries() {
    std::lock_guard<std::mutex> g(lock);
    return deliveries;
}

// Joins the data in order of arrival and forgets where deliveries were split: "ab" then "c" gives
// "abc".
Bytes TestReceiver::DataOf(char type) {
    std::lock_guard<std::mutex> g(lock);
    Bytes all;
    for (const Delivery& d : deliveries)
        if (d.type == type && !d.event) all.insert(all.end(), d.data.begin(), d.data.end());
    return all;
}

int TestReceiver::EventsOf(char type) {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (const Delivery& d : deliveries)
        n += d.type == type && d.event;
    return n;
}

// Needs exact equality with all data of the type since the last Clear, so one extra byte makes it
// time out; WaitForText looks for a part. The lock is taken inside DataOf, so it is free between
// polls.
bool TestReceiver::WaitForData(char type, const Bytes& data, int ms) {
    return WaitUntil([&] { return DataOf(type) == data; }, ms);
}

bool TestReceiver::WaitForText(char type, const std::string& text, int ms) {
    return WaitUntil(
        [&] {
            Bytes d = DataOf(type);
            return std::string(d.begin(), d.end()).find(text) != std::string::npos;
        },
        ms);
}

// Forgets the records but not the outstanding buffers: one requested before the call is still
// accepted and recorded after it.
void TestReceiver::Clear() {
    std::lock_guard<std::mutex> g(lock);
    deliveries.clear();
}

// --- CountingIndicator ---

CountingIndicator::CountingIndicator() {
    rman_SetActivityIndicator(this);
}
CountingIndicator::~CountingIndicator() {
    // Unregisters before the object goes, so that no pulse is sent to a destroyed indicator.
    rman_SetActivityIndicator(nullptr);
}

void CountingIndicator::Pulse(int channel) {
    if (channel == RMAN_ACTIVITY_TX)
        ++tx;
    else if (channel == RMAN_ACTIVITY_RX)
        ++rx;
}
