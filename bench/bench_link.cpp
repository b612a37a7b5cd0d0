// Throughput of the host links: loopback hosts send 16 MiB each through
// the radio manager, whose loop polls every link and sleeps 100 ms between
// rounds, to the receivers of one session of each kind (a telnet and a
// TCP-direct link) and of twelve sessions at once (six of each); the time
// runs until the last byte has reached every receiver. The goals printed
// beside the figures: a single link at least 2 MB/s, twelve links together
// at least 8 MB/s.
#include "OpenApps/Rman/RmanAPI.h"
#include "OpenApps/Rman/RmanTask.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kPayload = 16u << 20;
constexpr size_t kFramePayload = 1000; // host messages of TCP direct
constexpr double kSingleGoal = 2e6, kTogetherGoal = 8e6;
constexpr int kMaxLinks = 12;
// Applications 'a' onwards; even ones telnet, odd ones TCP direct.
constexpr uint32_t kFirstId = 97;
bool Telnet(uint32_t id) {
    return (id - kFirstId) % 2 == 0;
}

using Clock = std::chrono::steady_clock;

// The two applications, each with its loopback host.
class BenchSettings : public RmanSettings {
public:
    uint16_t ports[kMaxLinks] = {};

    oslStatus Cellular802(bool* on) override {
        *on = false;
        return OSL_OK;
    }
    oslStatus MaxNumApps(uint32_t* count) override {
        *count = kMaxLinks;
        return OSL_OK;
    }
    oslStatus TermNo(uint32_t id, int kind, uint32_t* termNo) override {
        if (kind != RMAN_KIND_ANSI || id < kFirstId || id >= kFirstId + kMaxLinks)
            return OSL_NOT_FOUND;
        *termNo = id - kFirstId + 1;
        return OSL_OK;
    }
    oslStatus HostType(uint32_t id, uint32_t* type) override {
        *type = Telnet(id) ? RMAN_HOST_TELNET : RMAN_HOST_TCPDIRECT;
        return OSL_OK;
    }
    oslStatus HostAddr(uint32_t, char* text, size_t size) override {
        std::snprintf(text, size, "127.0.0.1");
        return OSL_OK;
    }
    oslStatus HostPort(uint32_t id, uint32_t* port) override {
        *port = ports[id - kFirstId];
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

struct Result {
    double seconds[kMaxLinks] = {};
    double slowest = 0;
};
Result results[2]; // one session of each kind; twelve sessions

void HostLinks(benchmark::State& state) {
    const int links = int(state.range(0));
    Result& result = results[links == 2 ? 0 : 1];
    BenchSettings settings;
    rman_SetSettings(&settings);
    for (auto _ : state) {
        std::vector<std::unique_ptr<Host>> hosts;
        for (int k = 0; k < links; ++k) {
            hosts.push_back(std::make_unique<Host>(Telnet(kFirstId + k) ? TelnetStream()
                                                                       : TcpDirectStream()));
            settings.ports[k] = hosts.back()->port;
        }
        std::vector<CountingReceiver> receivers(links);
        std::vector<RmanAPI> apis(links);
        bool opened = true;
        for (int k = 0; k < links; ++k)
            opened = apis[k].Open(uint16_t(k + 1), RMAN_KIND_ANSI, 0, &receivers[k]) == OSL_OK &&
                     opened;
        if (!opened) {
            state.SkipWithError("a link did not open");
            break;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        bool all = true;
        for (int k = 0; k < links; ++k)
            all = receivers[k].Wait(deadline) && all;
        for (int k = 0; k < links; ++k)
            apis[k].Close();
        if (!all) {
            state.SkipWithError("the data did not arrive in time");
            break;
        }
        Clock::time_point first = hosts[0]->start, last = receivers[0].end;
        for (int k = 0; k < links; ++k) {
            result.seconds[k] =
                std::chrono::duration<double>(receivers[k].end - hosts[k]->start).count();
            if (hosts[k]->start < first) first = hosts[k]->start;
            if (receivers[k].end > last) last = receivers[k].end;
        }
        result.slowest = std::chrono::duration<double>(last - first).count();
        state.SetIterationTime(result.slowest);
    }
    oslStatus st;
    delete RmanTask::Instance(&st);
    rman_SetSettings(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload) * links);
}

BENCHMARK(HostLinks)->Arg(2)->Arg(kMaxLinks)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nHost links, 16 MiB from each loopback host to its session's receiver "
                "(100 ms between the radio manager's rounds), MB/s (1 MB = 10^6 bytes):\n");
    const Result& one = results[0];
    for (int k = 0; k < 2; ++k)
        if (one.seconds[k] > 0)
            std::printf("one %-10s link  %8.2f MB/s   goal >= %.1f MB/s: %s\n",
                        Telnet(kFirstId + k) ? "telnet" : "tcpdirect", kPayload / one.seconds[k] / 1e6,
                        kSingleGoal / 1e6, kPayload / one.seconds[k] >= kSingleGoal ? "met" : "NOT met");
    const Result& twelve = results[1];
    if (twelve.slowest > 0) {
        double least = 0, most = 0;
        for (int k = 0; k < kMaxLinks; ++k) {
            const double rate = kPayload / twelve.seconds[k];
            if (k == 0 || rate < least) least = rate;
            if (rate > most) most = rate;
        }
        const double together = double(kPayload) * kMaxLinks / twelve.slowest;
        std::printf("twelve links: per link %.2f to %.2f MB/s, together %.2f MB/s   goal >= %.1f "
                    "MB/s: %s\n",
                    least / 1e6, most / 1e6, together / 1e6, kTogetherGoal / 1e6,
                    together >= kTogetherGoal ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
