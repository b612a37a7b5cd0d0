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
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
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

void Put(const std::string& text, uint32_t value) {
    cfgKey key{};
    cfg_stringToKey(&key, text.c_str());
    if (cfg_putUint(&key, value) == OSL_BAD_DATA_TYPE) cfg_putBool(&key, int32_t(value));
}

void PutText(const std::string& text, const std::string& value) {
    cfgKey key{};
    cfg_stringToKey(&key, text.c_str());
    cfg_putAsciiString(&key, value.c_str());
}

// The flash files of the sessions 'a' onwards, written in folder.
bool Configure(const std::string& folder, uint16_t port) {
    cfgF_SetFolder(folder.c_str());
    oslStatus st = OSL_OK;
    oslRepository::Instance(&st);
    if (st != OSL_OK) return false;
    Put("app.maxnumapps", kSessions);
    for (int i = 1; i <= kSessions; ++i) {
        const uint32_t id = 'a' + i - 1;
        const std::string app = "app." + std::to_string(i) + ".";
        const std::string settings = "app." + std::to_string(id) + ".";
        Put(app + "type", 1);
        PutText(app + "name", "Idle" + std::to_string(i));
        Put(app + "pid", id);
        Put(settings + "ansi.termno", uint32_t(i));
        Put(settings + "host.type", 1);
        PutText(settings + "host.addr", "127.0.0.1");
        Put(settings + "host.port", port);
    }
    const bool committed = cfg_commitCache(0) == OSL_OK;
    delete oslRepository::Instance(&st);
    cfgF_SetFolder(nullptr);
    return committed;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& folder,
            const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An X server of its own; its display, or empty.
std::string StartX(pid_t* pid) {
    int report[2];
    if (pipe(report) != 0) return "";
    *pid = fork();
    if (*pid == 0) {
        close(report[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(report[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    std::string number;
    pollfd p{report[0], POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && Clock::now() < end) {
        if (poll(&p, 1, 500) <= 0) continue;
        char c[16];
        const ssize_t n = read(report[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, size_t(n));
    }
    close(report[0]);
    if (number.find('\n') == std::string::npos) return "";
    return ":" + number.substr(0, number.find('\n'));
}

// User and system CPU time in clock ticks of /proc/<pid>/stat or of a task.
long long CpuTicks(const std::string& statPath, std::string* name = nullptr) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return -1;
    if (name) *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

struct TaskTicks {
    std::string id;
    std::string name;
    long long ticks;
};

std::vector<TaskTicks> Tasks(pid_t pid) {
    std::vector<TaskTicks> tasks;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return tasks;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        TaskTicks t{e->d_name, "", 0};
        t.ticks = CpuTicks(dir + "/" + e->d_name + "/stat", &t.name);
        if (t.ticks >= 0) tasks.push_back(t);
    }
    closedir(d);
    return tasks;
}

long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void BM_IdleSessions(benchmark::State& state) {
    for (auto _ : state) {
        char pattern[] = "/tmp/orvalis-idle-XXXXXX";
        const std::string dir = mkdtemp(pattern);
        const std::string work = dir + "/work";
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(dir + "/config");
        std::filesystem::create_directories(dir + "/runtime");
        std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
        std::filesystem::copy_file(ORVALIS_QILDATA, work + "/QilData.bin");

        SilentHost host;
        pid_t x = 0;
        pid_t program = 0;
        std::string failure;
        const std::string display = host.Port() ? StartX(&x) : "";
        if (host.Port() == 0)
            failure = "no port for the silent host";
        else if (display.empty())
            failure = "the X server did not start";
        else if (!Configure(work, host.Port()))
            failure = "the configuration was not written";
        if (failure.empty()) {
            program =
                Spawn({ORVALIS_PROGRAM}, work,
                      {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + dir + "/config",
                       "XDG_RUNTIME_DIR=" + dir + "/runtime", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
            const auto end = Clock::now() + std::chrono::seconds(kStartSeconds);
            while (host.Connections() < kSessions && Clock::now() < end &&
                   waitpid(program, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (host.Connections() < kSessions)
                failure = std::to_string(host.Connections()) + " of " + std::to_string(kSessions) +
                          " sessions connected";
        }
        if (failure.empty()) {
            std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
            const std::string stat = "/proc/" + std::to_string(program) + "/stat";
            const std::vector<TaskTicks> before = Tasks(program);
            const long long start = CpuTicks(stat);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
            const long long used = CpuTicks(stat) - start;
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            const std::vector<TaskTicks> after = Tasks(program);
            const double tick = double(sysconf(_SC_CLK_TCK));
            const double percent = 100.0 * double(used) / tick / seconds;
            const long rss = ResidentKiB(program);
            state.counters["cpu_percent_of_a_core"] = percent;
            state.counters["resident_MiB"] = double(rss) / 1024.0;
            state.counters["threads"] = double(after.size());
            std::printf("idle: %d sessions connected; %.1f s idle: %.3f%% of one core "
                        "(%lld ticks at %.0f/s); resident %.1f MiB; %zu threads\n",
                        host.Connections(), seconds, percent, used, tick, double(rss) / 1024.0,
                        after.size());
            std::vector<TaskTicks> spent;
            for (const TaskTicks& a : after) {
                long long was = 0;
                for (const TaskTicks& b : before)
                    if (b.id == a.id) was = b.ticks;
                if (a.ticks - was > 0) spent.push_back({a.id, a.name, a.ticks - was});
            }
            // By thread name: the sessions' threads share theirs.
            std::vector<std::pair<std::string, std::pair<long long, int>>> byName;
            for (const TaskTicks& t : spent) {
                auto at = std::find_if(byName.begin(), byName.end(),
                                       [&](const auto& e) { return e.first == t.name; });
                if (at == byName.end()) byName.push_back({t.name, {0, 0}}), at = byName.end() - 1;
                at->second.first += t.ticks;
                at->second.second += 1;
            }
            std::sort(byName.begin(), byName.end(),
                      [](const auto& l, const auto& r) { return l.second.first > r.second.first; });
            for (size_t i = 0; i < byName.size() && i < 10; ++i)
                std::printf("  %-16s x%-3d %lld ticks\n", byName[i].first.c_str(),
                            byName[i].second.second, byName[i].second.first);
        }
        Stop(program);
        Stop(x);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
}

BENCHMARK(BM_IdleSessions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
