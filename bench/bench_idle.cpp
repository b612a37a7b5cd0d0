// The real program idle: twenty ANSI sessions (the most app.maxnumapps
// allows, on the default host set), each connected over TCP direct to a
// loopback host that never sends anything, under an X server of their
// own. Once every session has connected and the start-up has
// settled, the program's CPU time over 30 seconds is read from /proc, with
// its resident memory. An idle program should use well under 1% of one
// core: every task waits on a queue, a semaphore or a timer, and the
// periodic work is only what the system sets (the radio manager's 100 ms
// poll, the refresh thread's 100 ms, the window's 350 ms blink).
//
// The threads that used the most are listed, so that a busy wait shows
// where it is.
#include "bench_program.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSessions = 20;
constexpr int kIdleSeconds = 30;
constexpr int kSettleSeconds = 3;
constexpr int kStartSeconds = 90; // bound of the start-up and the connections

using Clock = std::chrono::steady_clock;

// The host every session connects to: takes the connections and whatever
// the terminals send, and never answers.
class SilentHost {
public:
    SilentHost() {
        for (int port = 2000 + getpid() % 7000; port < 10000 && fd < 0; ++port) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(port));
            if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 32) == 0) {
                fd = s;
                this->port = uint16_t(port);
            } else {
                close(s);
            }
        }
        if (fd >= 0) thread = std::thread([this] { Serve(); });
    }
    ~SilentHost() {
        stop = true;
        if (thread.joinable()) thread.join();
        for (int c : connections)
            close(c);
        if (fd >= 0) close(fd);
    }
    uint16_t Port() const { return port; }
    int Connections() const { return accepted.load(); }

private:
    void Serve() {
        while (!stop) {
            std::vector<pollfd> fds{{fd, POLLIN, 0}};
            for (int c : connections)
                fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 200) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    connections.push_back(c);
                    ++accepted;
                }
            }
            char discard[512];
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN) (void)!read(fds[i].fd, discard, sizeof discard);
        }
    }

    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::vector<int> connections;
    std::thread thread;
};

// The settings of the sessions 'a' onwards.
std::vector<bench::Setting> Settings(uint16_t port) {
    using bench::Number;
    using bench::Text;
    std::vector<bench::Setting> s = {Number("app.maxnumapps", kSessions)};
    for (int i = 1; i <= kSessions; ++i) {
        const uint32_t id = 'a' + i - 1;
        const std::string app = "app." + std::to_string(i) + ".";
        const std::string settings = "app." + std::to_string(id) + ".";
        s.push_back(Number(app + "type", 1));
        s.push_back(Text(app + "name", "Idle" + std::to_string(i)));
        s.push_back(Number(app + "pid", id));
        s.push_back(Number(settings + "ansi.termno", uint32_t(i)));
        s.push_back(Number(settings + "host.type", 1));
        s.push_back(Text(settings + "host.addr", "127.0.0.1"));
        s.push_back(Number(settings + "host.port", port));
    }
    return s;
}

void BM_IdleSessions(benchmark::State& state) {
    for (auto _ : state) {
        bench::ProgramFolder folder(ORVALIS_QILDATA);
        SilentHost host;
        bench::XServer x;
        std::optional<bench::Program> program;
        std::string failure;
        if (!folder.made)
            failure = "the working folder could not be made";
        else if (host.Port() == 0)
            failure = "no port for the silent host";
        else if (x.display.empty())
            failure = "the X server did not start";
        else if (!bench::WriteFlash(folder.work, Settings(host.Port())))
            failure = "the configuration was not written";
        if (failure.empty()) {
            // No console: COM1 stays unmapped.
            program.emplace(ORVALIS_PROGRAM, folder, x.display, "");
            const auto end = Clock::now() + std::chrono::seconds(kStartSeconds);
            while (host.Connections() < kSessions && Clock::now() < end && program->Running())
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (host.Connections() < kSessions)
                failure = std::to_string(host.Connections()) + " of " + std::to_string(kSessions) +
                          " sessions connected";
        }
        if (failure.empty()) {
            std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
            const pid_t pid = program->pid;
            const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
            const std::vector<bench::ThreadTicks> before = bench::Threads(pid);
            const long long start = bench::CpuTicks(stat);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
            const long long used = bench::CpuTicks(stat) - start;
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            const std::vector<bench::ThreadTicks> after = bench::Threads(pid);
            const double tick = double(sysconf(_SC_CLK_TCK));
            const double percent = 100.0 * double(used) / tick / seconds;
            const long rss = bench::ResidentKiB(pid);
            state.counters["cpu_percent_of_a_core"] = percent;
            state.counters["resident_MiB"] = double(rss) / 1024.0;
            state.counters["threads"] = double(after.size());
            std::printf("idle: %d sessions connected; %.1f s idle: %.3f%% of one core "
                        "(%lld ticks at %.0f/s); resident %.1f MiB; %zu threads\n",
                        host.Connections(), seconds, percent, used, tick, double(rss) / 1024.0,
                        after.size());
            const std::vector<bench::NamedTicks> byName = bench::TicksByName(before, after);
            for (size_t i = 0; i < byName.size() && i < 10; ++i)
                std::printf("  %-16s x%-3d %lld ticks\n", byName[i].name.c_str(),
                            byName[i].threads, byName[i].ticks);
        }
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
}

BENCHMARK(BM_IdleSessions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
