// Throughput of the host links: a loopback host sends 1 MiB to a session
// through the radio manager, whose loop polls every link and sleeps 100 ms
// between rounds. A telnet link and a TCP-direct link run side by side in
// the same radio manager, so the figure also shows that they share the
// rounds fairly.
//
// One block of 512 bytes per link and round would allow at most 5,120
// bytes a second (1 MiB in 204.8 s); the ratio printed is each link's rate
// against that bound.
#include "OpenApps/Rman/RmanAPI.h"
#include "OpenApps/Rman/RmanTask.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kPayload = 1u << 20;
constexpr size_t kFramePayload = 1000; // host messages of TCP direct
constexpr double kOneBlockRate = 512.0 / 0.1;
constexpr uint32_t kTelnetId = 97, kTcpId = 98; // applications 'a' and 'b'
constexpr uint16_t kTelnetTerm = 1, kTcpTerm = 2;

using Clock = std::chrono::steady_clock;

// The two applications, each with its loopback host.
class BenchSettings : public RmanSettings {
public:
    uint16_t ports[2] = {0, 0}; // telnet, TCP direct

    oslStatus Cellular802(bool* on) override {
        *on = false;
        return OSL_OK;
    }
    oslStatus MaxNumApps(uint32_t* count) override {
        *count = RMAN_DEFAULT_MAXNUMAPPS;
        return OSL_OK;
    }
    oslStatus TermNo(uint32_t id, int kind, uint32_t* termNo) override {
        if (kind != RMAN_KIND_ANSI || (id != kTelnetId && id != kTcpId)) return OSL_NOT_FOUND;
        *termNo = id == kTelnetId ? kTelnetTerm : kTcpTerm;
        return OSL_OK;
    }
    oslStatus HostType(uint32_t id, uint32_t* type) override {
        *type = id == kTelnetId ? RMAN_HOST_TELNET : RMAN_HOST_TCPDIRECT;
        return OSL_OK;
    }
    oslStatus HostAddr(uint32_t, char* text, size_t size) override {
        std::snprintf(text, size, "127.0.0.1");
        return OSL_OK;
    }
    oslStatus HostPort(uint32_t id, uint32_t* port) override {
        *port = ports[id == kTelnetId ? 0 : 1];
        return OSL_OK;
    }
};

// Counts the host data that reaches the session and notes when all of it
// has.
class CountingReceiver : public RmanAPI_Receiver {
public:
    uint8_t* ToSession(char type, uint8_t* buffer, uint32_t length) override {
        if (type != 'H') return nullptr;
        if (buffer == nullptr) return new uint8_t[length > 0 ? length : 1];
        delete[] buffer;
        std::lock_guard<std::mutex> hold(lock);
        received += length;
        if (received >= kPayload && !done) {
            done = true;
            end = Clock::now();
            changed.notify_all();
        }
        return nullptr;
    }
    bool Wait(Clock::time_point until) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_until(hold, until, [&] { return done; });
    }
    Clock::time_point end;

private:
    std::mutex lock;
    std::condition_variable changed;
    size_t received = 0;
    bool done = false;
};

// A loopback host: accepts one connection and sends its stream.
class Host {
public:
    explicit Host(std::vector<uint8_t> wire) : stream(std::move(wire)) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port = ntohs(a.sin_port);
        sender = std::thread([this] { Serve(); });
    }
    ~Host() {
        shutdown(listener, SHUT_RDWR);
        if (sender.joinable()) sender.join();
        if (listener >= 0) close(listener);
    }
    uint16_t port = 0;
    Clock::time_point start;

private:
    void Serve() {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        start = Clock::now();
        for (size_t sent = 0; sent < stream.size();) {
            ssize_t n = send(c, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        // Stays connected until the benchmark ends the listener.
        char ignored[4096];
        while (recv(c, ignored, sizeof ignored, 0) > 0) {
        }
        close(c);
    }

    std::vector<uint8_t> stream;
    int listener = -1;
    std::thread sender;
};

std::vector<uint8_t> TelnetStream() {
    std::vector<uint8_t> s(kPayload);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t(0x20 + i % 95); // no IAC
    return s;
}

std::vector<uint8_t> TcpDirectStream() {
    std::vector<uint8_t> s;
    for (size_t sent = 0; sent < kPayload; sent += kFramePayload) {
        size_t n = kPayload - sent < kFramePayload ? kPayload - sent : kFramePayload;
        s.push_back('H');
        for (size_t i = 0; i < n; ++i)
            s.push_back(uint8_t(0x20 + (sent + i) % 95));
        s.push_back(0xFF);
        s.push_back(0xEF);
    }
    return s;
}

double seconds[2] = {0, 0};

void HostLinks(benchmark::State& state) {
    BenchSettings settings;
    rman_SetSettings(&settings);
    for (auto _ : state) {
        Host telnet(TelnetStream()), tcp(TcpDirectStream());
        settings.ports[0] = telnet.port;
        settings.ports[1] = tcp.port;
        CountingReceiver receivers[2];
        RmanAPI apis[2];
        if (apis[0].Open(kTelnetTerm, RMAN_KIND_ANSI, 0, &receivers[0]) != OSL_OK ||
            apis[1].Open(kTcpTerm, RMAN_KIND_ANSI, 0, &receivers[1]) != OSL_OK) {
            state.SkipWithError("a link did not open");
            break;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(150);
        bool all = receivers[0].Wait(deadline) && receivers[1].Wait(deadline);
        apis[0].Close();
        apis[1].Close();
        if (!all) {
            state.SkipWithError("the data did not arrive in time");
            break;
        }
        const Host* hosts[2] = {&telnet, &tcp};
        for (int k = 0; k < 2; ++k)
            seconds[k] = std::chrono::duration<double>(receivers[k].end - hosts[k]->start).count();
        state.SetIterationTime(seconds[0] > seconds[1] ? seconds[0] : seconds[1]);
    }
    oslStatus st;
    delete RmanTask::Instance(&st);
    rman_SetSettings(nullptr);
    const char* names[2] = {"telnet", "tcpdirect"};
    for (int k = 0; k < 2 && seconds[k] > 0; ++k) {
        state.counters[std::string(names[k]) + "_B/s"] = kPayload / seconds[k];
        state.counters[std::string(names[k]) + "_x"] = kPayload / seconds[k] / kOneBlockRate;
    }
}

BENCHMARK(HostLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nHost links, 1 MiB from a loopback host to the session's receiver, both links "
                "in one radio manager (100 ms between rounds):\n");
    std::printf("%-10s %10s %12s %22s\n", "link", "seconds", "bytes/s", "x one block per poll");
    const char* names[2] = {"telnet", "tcpdirect"};
    for (int k = 0; k < 2; ++k)
        if (seconds[k] > 0)
            std::printf("%-10s %10.1f %12.0f %21.1fx\n", names[k], seconds[k],
                        kPayload / seconds[k], kPayload / seconds[k] / kOneBlockRate);
    std::printf("one block per poll allows at most %.0f bytes/s (1 MiB in %.1f s)\n", kOneBlockRate,
                kPayload / kOneBlockRate);
    benchmark::Shutdown();
    return 0;
}
