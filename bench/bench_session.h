// What the benchmarks that run real sessions to their screens share: the
// session's settings in the configuration, the character sets, a stream
// padded to whole input batches with a cursor report at its end, the
// screen libvterm has after the same bytes, and a loopback host that sends
// a stream on a signal and notes when the session's answer to the report
// comes back (then every byte before it is on the screen).
#pragma once

#include "bench_peers.h"
#include "cfg/cfg.h"
#include "osl/oslLog.h"
#include "text/resData.h"
#include "win/screen.h"

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// A cursor report, which a session answers once it has interpreted
// everything before it.
inline const char* CursorReport() {
    return "\x1b[6n";
}

inline bool PutSetting(const char* key, uint32_t value) {
    cfgKey k{};
    cfg_stringToKey(&k, key);
    oslStatus st = cfg_putUint(&k, value);
    if (st == OSL_BAD_DATA_TYPE) st = cfg_putBool(&k, int32_t(value));
    return st == OSL_OK;
}

inline bool PutSetting(const char* key, const char* value) {
    cfgKey k{};
    cfg_stringToKey(&k, key);
    return cfg_putAsciiString(&k, value) == OSL_OK;
}

// The character sets that sessions read.
class CharacterSets {
public:
    explicit CharacterSets(const char* qildata) {
        oslLogSink previous = osl_SetLogSink([](const char*, va_list) {});
        scr_InitLibrary();
        res_UseFile(qildata);
        ini_chs();
        osl_SetLogSink(previous);
    }
};

// The bytes with NUL filler (which changes no screen) and the cursor
// report behind them, a whole number of batches of batch bytes: the last
// batch then ends by its size and not at the batch clock's next tick (a
// wait of up to 100 ms that any burst of host data has once at its end,
// not a cost per byte).
inline std::string PaddedWithReport(std::string s, size_t batch) {
    const size_t report = std::strlen(CursorReport());
    const size_t whole = s.size() + report;
    s.append((batch - whole % batch) % batch, '\0');
    return s + CursorReport();
}

// The second cell of a wide character, as the session's screen holds it.
constexpr char16_t kWideFiller = 0xFEFF;

// The screen text libvterm has after the bytes (autowrap on by default):
// rows without trailing spaces, the second cell of a wide character as
// kWideFiller. With utf8 off it reads bytes 0x80-0x9F as C1 controls.
inline std::vector<std::u16string> VtermScreen(const std::string& bytes, int rows, int columns,
                                               bool utf8 = true) {
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const size_t block = 4096;
    for (size_t at = 0; at < bytes.size(); at += block)
        vterm_input_write(vt, bytes.data() + at, std::min(block, bytes.size() - at));
    std::vector<std::u16string> text;
    for (int r = 0; r < rows; ++r) {
        std::u16string row;
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell cell;
            VTermPos pos{r, c};
            vterm_screen_get_cell(screen, pos, &cell);
            row += cell.chars[0] == 0               ? u' '
                   : cell.chars[0] == uint32_t(-1) ? kWideFiller
                                                   : char16_t(cell.chars[0]);
        }
        while (!row.empty() && row.back() == u' ')
            row.pop_back();
        text.push_back(row);
    }
    vterm_free(vt);
    return text;
}

// A loopback host on a free port below 10000 (as high as the host-port
// setting goes): accepts the terminal's connection, sends its stream when
// told to, and counts the session's cursor reports — raw on a telnet link
// (ESC [ digits ; digits R), or TCP-direct messages of type R (digits, R,
// data, FF EF) otherwise.
class LoopbackHost {
public:
    LoopbackHost(bool telnet, uint16_t firstPort) : telnet(telnet) {
        for (int i = 0; i < 8000 && port == 0; ++i) {
            const int candidate = 2000 + (firstPort - 2000 + i) % 8000;
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(candidate));
            if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 1) == 0) {
                listener = s;
                port = uint16_t(candidate);
            } else {
                close(s);
            }
        }
        if (listener >= 0) thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHost() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
            changed.notify_all();
        }
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    uint16_t port = 0;
    bool Connected() const { return connected.load(); }

    // Sends the bytes on the host's own thread; start is when it begins.
    void Send(std::string bytes) {
        std::lock_guard<std::mutex> hold(lock);
        outgoing = std::move(bytes);
        pending = true;
        changed.notify_all();
    }
    // Waits for the n-th report since the host connected; end is when it
    // arrived.
    bool WaitReports(size_t n, Clock::time_point until) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_until(hold, until, [&] { return reports >= n; });
    }
    size_t Reports() {
        std::lock_guard<std::mutex> hold(lock);
        return reports;
    }
    Clock::time_point start, end;

private:
    void Serve() {
        int c = -1;
        while (!Stopped() && c < 0) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) c = accept(listener, nullptr, nullptr);
        }
        if (c < 0) return;
        connected = true;
        std::string frame;
        char in[4096];
        size_t sent = 0;
        while (!Stopped()) {
            std::string* out = nullptr;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (pending) {
                    pending = false;
                    sent = 0;
                    sending = std::move(outgoing);
                    start = Clock::now();
                }
                if (sent < sending.size()) out = &sending;
            }
            pollfd p{c, short(POLLIN | (out ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if ((p.revents & POLLOUT) && out) {
                const ssize_t n = send(c, out->data() + sent, out->size() - sent,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) sent += size_t(n);
            }
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = recv(c, in, sizeof in, MSG_DONTWAIT);
            if (n == 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                frame.push_back(in[i]);
                if (Report(frame)) {
                    std::lock_guard<std::mutex> hold(lock);
                    ++reports;
                    end = Clock::now();
                    changed.notify_all();
                }
            }
        }
        close(c);
    }
    // Whether the frame so far ends a report; clears what it has judged.
    bool Report(std::string& frame) const {
        const size_t k = frame.size();
        if (telnet) {
            if (frame[k - 1] != 'R') return false;
            const size_t esc = frame.rfind('\x1b');
            const bool report = esc != std::string::npos && k - esc > 2 && frame[esc + 1] == '[';
            frame.clear();
            return report;
        }
        if (k < 2 || uint8_t(frame[k - 2]) != 0xFF || uint8_t(frame[k - 1]) != 0xEF) return false;
        size_t j = 0;
        while (j < k && frame[j] >= '0' && frame[j] <= '9')
            ++j;
        const bool report = j < k && frame[j] == 'R';
        frame.clear();
        return report;
    }
    bool Stopped() {
        std::lock_guard<std::mutex> hold(lock);
        return stop;
    }

    const bool telnet;
    int listener = -1;
    std::atomic<bool> connected{false};
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool pending = false;
    std::string outgoing, sending;
    size_t reports = 0;
};

} // namespace bench
