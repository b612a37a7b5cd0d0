// Throughput of the host links in the real program: the program runs under
// an X server of its own with N ANSI sessions, each on a loopback host of
// its own, and every host floods its session at once with 16 MiB. So the
// bytes take the program's whole path: the radio manager's poll (100 ms
// between rounds), the radio activity indicator that the start-up installs
// ("Rx" and "Tx" in the status region), the sessions' receivers, host
// threads and interpreters, the refresh thread and the window's paint.
//
// A session's time runs from its host's first byte until the session's
// answer to a cursor report at the stream's end is back at the host, so
// every byte before it is on the screen; each final screen, read through
// the program's console ("PMGR s<id>"), is compared with libvterm's. The
// program's CPU use during the flood is read from /proc by thread, and the
// window's paints from the X server: the window shows a new frame every
// 350 ms, and a gap of twice that means a paint was missed.
//
// Goal printed beside the figures: every link at least 4 MB/s.
#include "rman/RmanProtocol.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "bench_program.h"
#include "bench_session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kPayload = 16u << 20;
constexpr size_t kFramePayload = 1000; // host messages of TCP direct
constexpr double kLinkGoal = 4e6;
constexpr int kGoalLinks = 11; // the goal holds up to this many links at once
constexpr int kRows = 24, kColumns = 80;
constexpr unsigned long kPaintMs = 350;
constexpr uint32_t kHostTelnet = 0, kHostTcpDirect = 1;
constexpr int kStartSeconds = 90, kFloodSeconds = 300;

// The runs: links of one kind flooded at once.
struct Case {
    bool telnet;
    int links;
};
// 20: every application app.maxnumapps allows, each with its own screen.
constexpr Case kCases[] = {{true, 1}, {false, 1}, {false, 6}, {false, 11}, {false, 20}};

using Clock = bench::Clock;

// A reset, autowrap on, then lines of 79 printable characters with CR LF.
const std::string& Payload() {
    static const std::string s = [] {
        bench::Lcg r(4711);
        std::string t = "\x1b" "c\x1b[?7h";
        while (t.size() < kPayload) {
            for (int i = 0; i < 79 && t.size() < kPayload; ++i)
                t += char(0x20 + r.Below(0x7F - 0x20));
            if (t.size() + 2 <= kPayload) t += "\r\n";
            else t.resize(kPayload, '\0');
        }
        return t;
    }();
    return s;
}

// Padded to whole input batches, the cursor report at the end.
const std::string& Sent() {
    static const std::string s = bench::PaddedWithReport(Payload(), ANSITerm::BATCH_SIZE);
    return s;
}

std::string TcpDirectWire(const std::string& bytes) {
    std::string s;
    s.reserve(bytes.size() + bytes.size() / kFramePayload * 3 + 3);
    for (size_t at = 0; at < bytes.size(); at += kFramePayload) {
        s += 'H';
        s.append(bytes, at, kFramePayload);
        s += "\xFF\xEF";
    }
    return s;
}

// Application letter k (0-based) and its session's screen id: 'a' makes
// "ansi", the others "ans" and their letter. 'i' is left out: it would
// make "ansi" too, and the two screens could not be told apart.
char Letter(int k) {
    return char('a' + k + (k >= 'i' - 'a' ? 1 : 0));
}
std::string ScreenId(int k) {
    return std::string("ans") + (Letter(k) == 'a' ? 'i' : Letter(k));
}

std::vector<bench::Setting> Settings(const Case& c, const std::vector<uint16_t>& ports) {
    using bench::Number;
    using bench::Text;
    std::vector<bench::Setting> s = {Number("app.maxnumapps", uint32_t(c.links))};
    for (int k = 0; k < c.links; ++k) {
        const std::string app = "app." + std::to_string(k + 1) + ".";
        const std::string own = "app." + std::to_string(int(Letter(k))) + ".";
        s.push_back(Number(app + "type", 1)); // ANSI
        s.push_back(Text(app + "name", "Link" + std::to_string(k + 1)));
        s.push_back(Number(app + "pid", uint32_t(Letter(k))));
        s.push_back(Number(own + "ansi.termno", uint32_t(k + 1)));
        s.push_back(Number(own + "host.type", c.telnet ? kHostTelnet : kHostTcpDirect));
        s.push_back(Text(own + "host.addr", "127.0.0.1"));
        s.push_back(Number(own + "host.port", ports[size_t(k)]));
        s.push_back(Number(own + "ansi.screen.rownum", kRows));
        s.push_back(Number(own + "ansi.screen.colnum", kColumns));
    }
    return s;
}

struct Figures {
    std::vector<double> seconds; // per link
    double floodSeconds = 0;     // the first host byte to the last report
    double cpuPercent = 0;       // of one core, during the flood
    std::vector<bench::NamedTicks> threads;
    std::vector<unsigned long> paints;
    bool screensEqual = true;
    bool ran = false;
};
std::map<int, Figures> figures; // by case index
double ticksPerSecond = 100;

void HostLinks(benchmark::State& state) {
    const int index = int(state.range(0));
    const Case& c = kCases[index];
    Figures& f = figures[index];
    for (auto _ : state) {
        bench::ProgramFolder folder(ORVALIS_QILDATA);
        std::vector<std::unique_ptr<bench::LoopbackHost>> hosts;
        std::vector<uint16_t> ports;
        for (int k = 0; k < c.links; ++k) {
            const uint16_t from = uint16_t(2000 + (getpid() + 97 * k) % 8000);
            hosts.push_back(std::make_unique<bench::LoopbackHost>(c.telnet, from));
            ports.push_back(hosts.back()->port);
        }
        std::string failure;
        if (!folder.made)
            failure = "the working folder could not be made";
        else if (std::find(ports.begin(), ports.end(), 0) != ports.end())
            failure = "no free port for a host";
        else if (!bench::WriteFlash(folder.work, Settings(c, ports)))
            failure = "the flash files were not written";
        bench::XServer x;
        bench::Console console;
        if (failure.empty() && x.display.empty()) failure = "the X server did not start";
        if (failure.empty() && console.SlaveName().empty()) failure = "no pseudo-terminal";
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        bench::Program program(ORVALIS_PROGRAM, folder, x.display, console.SlaveName());
        bench::PaintWatch paints(x.display);
        // Each session is ready once it has answered a first report.
        const std::string probe =
            c.telnet ? bench::CursorReport() : TcpDirectWire(bench::CursorReport());
        const auto started = Clock::now() + std::chrono::seconds(kStartSeconds);
        for (int k = 0; k < c.links && failure.empty(); ++k) {
            while (!hosts[k]->Connected() && Clock::now() < started && program.Running())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            hosts[k]->Send(probe);
            if (!hosts[k]->WaitReports(1, started))
                failure = "session " + std::string(1, Letter(k)) + " did not answer at start";
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        const std::string stat = "/proc/" + std::to_string(program.pid) + "/stat";
        const std::vector<bench::ThreadTicks> before = bench::Threads(program.pid);
        const long long cpuBefore = bench::CpuTicks(stat);
        paints.Clear();
        const auto floodStart = Clock::now();
        const std::string tcp = TcpDirectWire(Sent());
        for (auto& host : hosts)
            host->Send(c.telnet ? Sent() : tcp);
        const auto deadline = Clock::now() + std::chrono::seconds(kFloodSeconds);
        for (int k = 0; k < c.links && failure.empty(); ++k)
            if (!hosts[k]->WaitReports(2, deadline))
                failure = "session " + std::string(1, Letter(k)) + " did not answer in time";
        f.floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
        f.cpuPercent = 100.0 * double(bench::CpuTicks(stat) - cpuBefore) / ticksPerSecond /
                       f.floodSeconds;
        f.threads = bench::TicksByName(before, bench::Threads(program.pid));
        f.paints = paints.Watching() ? paints.Take() : std::vector<unsigned long>{};
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        f.seconds.clear();
        Clock::time_point first = hosts[0]->start, last = hosts[0]->end;
        for (auto& host : hosts) {
            f.seconds.push_back(std::chrono::duration<double>(host->end - host->start).count());
            first = std::min(first, host->start);
            last = std::max(last, host->end);
        }
        state.SetIterationTime(std::chrono::duration<double>(last - first).count());
        // The screens the stream left, against libvterm's.
        static const std::vector<std::u16string> expected =
            bench::VtermScreen(Payload(), kRows, kColumns);
        for (int k = 0; k < c.links; ++k) {
            std::vector<std::u16string> rows = console.ScreenRows(ScreenId(k));
            rows.resize(kRows);
            if (rows != expected) {
                std::printf("session %c: screen %s differs from libvterm's\n", Letter(k),
                            ScreenId(k).c_str());
                f.screensEqual = false;
            }
        }
        f.ran = true;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload) * c.links);
    state.SetLabel(std::to_string(c.links) + (c.telnet ? " telnet" : " tcpdirect"));
}

BENCHMARK(HostLinks)
    ->DenseRange(0, int(std::size(kCases)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void PrintPaints(const std::vector<unsigned long>& paints) {
    if (paints.size() < 2) {
        std::printf("    window paints during the flood: %zu (no paint cadence)\n", paints.size());
        return;
    }
    std::vector<unsigned long> gaps;
    for (size_t i = 1; i < paints.size(); ++i)
        gaps.push_back(paints[i] - paints[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const unsigned long longest = gaps.back();
    std::printf("    window paints during the flood: %zu, gap median %lu ms, longest %lu ms "
                "(a frame every %lu ms): %s\n",
                paints.size(), gaps[gaps.size() / 2], longest, kPaintMs,
                longest < 2 * kPaintMs ? "holds" : "a paint was MISSED");
}

void PrintFigures() {
    std::printf("\nHost links in the real program, 16 MiB from each loopback host at once until "
                "the last byte is on its session's screen, MB/s per link (1 MB = 10^6 bytes); a "
                "link's ceiling is %d KiB per 100 ms round of the radio manager, %.2f MB/s:\n",
                int(RMAN_BYTES_PER_POLL / 1024), double(RMAN_BYTES_PER_POLL) / 0.1 / 1e6);
    for (const auto& [index, f] : figures) {
        if (!f.ran || f.seconds.empty()) continue;
        const Case& c = kCases[index];
        std::vector<double> rates;
        for (double s : f.seconds)
            rates.push_back(kPayload / s / 1e6);
        std::printf("%2d %-9s link%s:", c.links, c.telnet ? "telnet" : "tcpdirect",
                    c.links > 1 ? "s" : " ");
        for (double r : rates)
            std::printf(" %.2f", r);
        const double least = *std::min_element(rates.begin(), rates.end());
        if (c.links <= kGoalLinks)
            std::printf("\n    least %.2f MB/s   goal >= %.1f MB/s each: %s\n", least,
                        kLinkGoal / 1e6, least * 1e6 >= kLinkGoal ? "met" : "NOT met");
        else
            std::printf("\n    least %.2f MB/s (the goal is for %d links at most)\n", least,
                        kGoalLinks);
        std::printf("    program CPU during the flood: %.0f%% of one core; most by thread:",
                    f.cpuPercent);
        for (size_t i = 0; i < f.threads.size() && i < 6; ++i)
            std::printf(" %s x%d %.0f%%;", f.threads[i].name.c_str(), f.threads[i].threads,
                        100.0 * double(f.threads[i].ticks) / ticksPerSecond / f.floodSeconds);
        std::printf("\n");
        PrintPaints(f.paints);
        std::printf("    final screens %s libvterm's\n", f.screensEqual ? "equal" : "DIFFER from");
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    // The flash store's lines while the settings are written.
    osl_SetLogSink([](const char*, va_list) {});
    benchmark::RunSpecifiedBenchmarks();
    PrintFigures();
    benchmark::Shutdown();
    return 0;
}
