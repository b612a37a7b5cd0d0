// Throughput of the host links end to end: loopback hosts send 16 MiB each
// through the radio manager, whose loop polls every link and sleeps 100 ms
// between rounds, to real sessions (receiver, host thread, interpreter,
// screen): one telnet session alone, one TCP-direct session alone, and
// twenty sessions at once (ten of each). The time runs from the host's
// first byte until the session's answer to a cursor report at the stream's
// end is back at the host, so every byte before it is on the screen; each
// final screen is compared with libvterm's. The goals printed beside the
// figures: a single link at least 2 MB/s, all the links together at
// least 8 MB/s.
#include "ansi_harness.h"

#include "OpenApps/Rman/RmanTask.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "bench_session.h"
#include "win/scrRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPayload = 16u << 20;
constexpr size_t kFramePayload = 1000; // host messages of TCP direct
constexpr double kSingleGoal = 2e6, kTogetherGoal = 8e6;
// As many as the whole program runs at once (app.maxnumapps at most), each
// with the default host set, a 7-bit one: all share one mixed set.
constexpr int kMaxLinks = 20;
constexpr int kRows = 24, kColumns = 80;
// Sessions 'a' onwards (applications 97 onwards); even ones telnet, odd
// ones TCP direct, unless all links are of one kind.
constexpr uint32_t kFirstId = 97;
enum Kinds { ONE_TELNET, ONE_TCPDIRECT, MIXED };

using Clock = bench::Clock;

// A reset, autowrap on, then lines of 79 printable characters with CR LF;
// padded to whole input batches with the cursor report at the end.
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

struct Figure {
    bool telnet = false;
    double seconds = 0;
};
struct Result {
    std::vector<Figure> links;
    double together = 0; // first host byte to last report
};
Result results[3];
bool screensDiffer = false;

bool Telnet(int kinds, int k) {
    return kinds == ONE_TELNET || (kinds == MIXED && k % 2 == 0);
}

void HostLinks(benchmark::State& state) {
    const int kinds = int(state.range(0));
    const int links = kinds == MIXED ? kMaxLinks : 1;
    Result& result = results[kinds];
    for (auto _ : state) {
        std::vector<std::unique_ptr<bench::LoopbackHost>> hosts;
        std::vector<std::unique_ptr<ANSITerm>> terms;
        bool ready = bench::PutSetting("app.maxnumapps", kMaxLinks);
        for (int k = 0; k < links && ready; ++k) {
            const uint16_t from = uint16_t(2000 + (getpid() + 97 * k) % 8000);
            hosts.push_back(std::make_unique<bench::LoopbackHost>(Telnet(kinds, k), from));
            char key[40];
            auto put = [&](const char* name, uint32_t value) {
                std::snprintf(key, sizeof key, "app.%u.%s", kFirstId + k, name);
                return bench::PutSetting(key, value);
            };
            char addr[40];
            std::snprintf(addr, sizeof addr, "app.%u.host.addr", kFirstId + k);
            ready = hosts.back()->port != 0 && put("ansi.termno", k + 1) &&
                    put("host.type", Telnet(kinds, k) ? RMAN_HOST_TELNET : RMAN_HOST_TCPDIRECT) &&
                    bench::PutSetting(addr, "127.0.0.1") && put("host.port", hosts.back()->port) &&
                    put("ansi.screen.rownum", kRows) && put("ansi.screen.colnum", kColumns);
        }
        if (!ready) {
            state.SkipWithError("the sessions could not be configured");
            break;
        }
        for (int k = 0; k < links && ready; ++k) {
            oslStatus st = OSL_OK;
            char id[] = "aBench";
            id[0] = char(kFirstId + k);
            terms.push_back(std::make_unique<ANSITerm>(&st, id));
            ready = st == OSL_OK && terms.back()->Start() == OSL_OK;
        }
        const auto until = Clock::now() + std::chrono::seconds(20);
        auto running = [&] {
            for (int k = 0; k < links; ++k)
                if (!hosts[k]->Connected() || terms[k]->State() != ANSI_STATE_RUNNING ||
                    !terms[k]->HostThreadRunning() || terms[k]->Screen() == nullptr)
                    return false;
            return true;
        };
        while (ready && Clock::now() < until && !running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ready || !running()) {
            state.SkipWithError("the sessions did not connect (or got no screen)");
            break;
        }
        const std::string tcp = TcpDirectWire(Sent());
        for (int k = 0; k < links; ++k)
            hosts[k]->Send(Telnet(kinds, k) ? Sent() : tcp);
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        bool all = true;
        for (int k = 0; k < links; ++k)
            all = hosts[k]->WaitReports(1, deadline) && all;
        if (!all) {
            state.SkipWithError("a session did not answer in time");
            break;
        }
        Clock::time_point first = hosts[0]->start, last = hosts[0]->end;
        result.links.clear();
        for (int k = 0; k < links; ++k) {
            result.links.push_back(
                {Telnet(kinds, k),
                 std::chrono::duration<double>(hosts[k]->end - hosts[k]->start).count()});
            first = std::min(first, hosts[k]->start);
            last = std::max(last, hosts[k]->end);
        }
        result.together = std::chrono::duration<double>(last - first).count();
        state.SetIterationTime(result.together);
        // The screens the stream left, against libvterm's.
        static const std::vector<std::u16string> expected =
            bench::VtermScreen(Payload(), kRows, kColumns);
        for (int k = 0; k < links; ++k)
            for (int r = 1; r <= kRows; ++r)
                if (ansi_RowText(terms[k]->Screen(), r) != expected[size_t(r - 1)]) {
                    std::printf("session %c: row %d differs from libvterm's\n",
                                char(kFirstId + k), r);
                    screensDiffer = true;
                    break;
                }
        for (auto& term : terms)
            term->End();
        terms.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload) * links);
    state.SetLabel(kinds == ONE_TELNET      ? "one telnet"
                   : kinds == ONE_TCPDIRECT ? "one tcpdirect"
                                            : std::to_string(links) + " mixed");
}

BENCHMARK(HostLinks)->DenseRange(ONE_TELNET, MIXED)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

void PrintFigures() {
    std::printf("\nHost links end to end, 16 MiB from each loopback host until the last byte is "
                "on its session's screen (100 ms between the radio manager's rounds), MB/s "
                "(1 MB = 10^6 bytes):\n");
    for (int kinds : {ONE_TELNET, ONE_TCPDIRECT}) {
        const Result& one = results[kinds];
        if (one.links.empty() || one.links[0].seconds <= 0) continue;
        const double rate = kPayload / one.links[0].seconds;
        std::printf("one %-10s session  %8.2f MB/s   goal >= %.1f MB/s: %s\n",
                    kinds == ONE_TELNET ? "telnet" : "tcpdirect", rate / 1e6, kSingleGoal / 1e6,
                    rate >= kSingleGoal ? "met" : "NOT met");
    }
    const Result& many = results[MIXED];
    const int count = int(many.links.size());
    if (many.together > 0) {
        for (bool telnet : {true, false}) {
            double least = 0, most = 0;
            bool any = false;
            for (const Figure& f : many.links) {
                if (f.telnet != telnet) continue;
                const double rate = kPayload / f.seconds;
                if (!any || rate < least) least = rate;
                if (!any || rate > most) most = rate;
                any = true;
            }
            if (any)
                std::printf("%d sessions, each %-9s  %.2f to %.2f MB/s\n", count,
                            telnet ? "telnet" : "tcpdirect", least / 1e6, most / 1e6);
        }
        const double together = double(kPayload) * double(count) / many.together;
        std::printf("%d sessions together      %8.2f MB/s   goal >= %.1f MB/s: %s\n", count,
                    together / 1e6, kTogetherGoal / 1e6,
                    together >= kTogetherGoal ? "met" : "NOT met");
    }
    std::printf("final screens %s libvterm's\n", screensDiffer ? "DIFFER from" : "equal");
    if (count > 0)
        std::printf("%d sessions at once, each on a screen of its own with the default host "
                    "set (the screen registry holds %d: the system's %d and %d applications')\n",
                    count, int(SCRREG_SLOTS), int(SCRREG_RESIDENT), int(SCRREG_SESSIONS));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The sessions' console lines are not part of the figures.
    osl_SetLogSink([](const char*, va_list) {});
    bench::Configuration configuration;
    bench::CharacterSets sets(ORVALIS_QILDATA);
    benchmark::RunSpecifiedBenchmarks();
    PrintFigures();
    oslStatus st;
    delete RmanTask::Instance(&st);
    benchmark::Shutdown();
    return 0;
}
