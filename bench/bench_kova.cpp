// Throughput of a KOVA session's host input end to end: a loopback
// TCP-direct host sends a large stream of host messages, each drawing
// twenty display fields of 40 characters on the page, through the radio
// manager to a real session (receiver, host thread, segmenter, executor,
// pages, screen). The stream ends with a status request, which the session
// answers only after it has run every command before it; the time runs
// from the host's first byte until that answer is back. The final screen
// is checked for the last message's fields. The link reads a bounded
// amount per radio poll, so the wall time can be the poll's; the process's
// CPU time over the same span is printed beside it. BENCH_KOVA_MIB sets
// the stream's size (for short profiling runs).
#include "rman/RmanProtocol.h"
#include "rman/RmanTask.h"
#include "OpenApps/kova/OpenKova.h"
#include "OpenApps/kova/TermRmanReceiver.h"
#include "bench_session.h"
#include "text/mapping.h"
#include "win/scrRegistry.h"
#include "win/textOutput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = bench::Clock;

constexpr int kFields = 20, kText = 40; // per host message
constexpr uint32_t kApp = 116;          // session 't', screen "kova"

size_t PayloadSize() {
    const char* mib = std::getenv("BENCH_KOVA_MIB");
    const long n = mib ? std::atol(mib) : 16;
    return size_t(n > 0 ? n : 16) << 20;
}

// The text of field `field` in message `message`.
std::string FieldText(size_t message, int field) {
    char head[24];
    std::snprintf(head, sizeof head, "%07zu:%02d:", message, field);
    std::string t = head;
    while (t.size() < size_t(kText))
        t += char('A' + (message + t.size()) % 26);
    return t;
}

// Field j at row j, column 0: 'f' fld row col n text, numbers offset by '0'.
std::string Message(size_t message) {
    std::string m = "1H";
    for (int j = 0; j < kFields; ++j) {
        m += 'f';
        m += char('0' + j);
        m += char('0' + j);
        m += '0';
        m += char('0' + kText);
        m += FieldText(message, j);
    }
    return m + "\xFF\xEF";
}

struct Stream {
    std::string wire;
    size_t messages = 0;
};

const Stream& TheStream() {
    static const Stream s = [] {
        Stream t;
        const size_t size = PayloadSize();
        while (t.wire.size() < size)
            t.wire += Message(t.messages++);
        t.wire += "1H!\xFF\xEF";
        return t;
    }();
    return s;
}

std::string ScreenText(int row, int column, int n) {
    ScreenRecord* screen = nullptr;
    if (scrreg_Find("kova", &screen) != OSL_OK || screen == nullptr) return "<no screen>";
    setscreen(screen);
    std::vector<char16_t> cells(size_t(n) + 1);
    CsBuffer text{CS_ID_UCS2, uint16_t(2 * n), 0, reinterpret_cast<uint8_t*>(cells.data())};
    getxychs(column, row, n, &text);
    setscreen(nullptr);
    std::string out;
    for (int i = 0; i < text.length / 2; ++i) {
        const char16_t c = cells[size_t(i)];
        out += c == 0 ? ' ' : c < 0x80 ? char(c) : '?';
    }
    return out;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What a poll can hand the session: the link stops reading at its own
// bound or when the session's receive queue is full.
constexpr uint32_t kCeiling =
    std::min<uint32_t>(RMAN_BYTES_PER_POLL, TermRmanReceiver::QUEUE_LIMIT);

double seconds = 0, cpu = 0;
bool screenDiffers = false;

void KovaHostInput(benchmark::State& state) {
    const Stream& stream = TheStream();
    for (auto _ : state) {
        const uint16_t from = uint16_t(2000 + getpid() % 8000);
        bench::LoopbackHost host(false, from);
        char key[48];
        auto put = [&](const char* name, uint32_t value) {
            std::snprintf(key, sizeof key, "app.%u.%s", kApp, name);
            return bench::PutSetting(key, value);
        };
        std::snprintf(key, sizeof key, "app.%u.host.addr", kApp);
        if (host.port == 0 || !bench::PutSetting(key, "127.0.0.1") ||
            !put("host.port", host.port) || !put("host.type", RMAN_HOST_TCPDIRECT)) {
            state.SkipWithError("the session could not be configured");
            break;
        }
        oslStatus st = OSL_OK;
        auto session = std::make_unique<OpenKova>(&st, "tBench");
        if (st != OSL_OK || session->Start() != OSL_OK) {
            state.SkipWithError("the session did not start");
            break;
        }
        // Connected and past its start-up text, which the host's first
        // data erases.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until &&
               !(host.Connected() && session->State() == OpenKova::RUN &&
                 ScreenText(4, 3, 16) == "Waiting for Host"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!host.Connected() || ScreenText(4, 3, 16) != "Waiting for Host") {
            state.SkipWithError("the session did not connect");
            break;
        }
        const double cpuBefore = CpuSeconds();
        host.Send(stream.wire);
        if (!host.WaitReports(1, Clock::now() + std::chrono::seconds(300))) {
            state.SkipWithError("the session did not answer in time");
            break;
        }
        cpu = CpuSeconds() - cpuBefore;
        seconds = std::chrono::duration<double>(host.end - host.start).count();
        state.SetIterationTime(seconds);
        for (int j = 0; j < kFields; ++j)
            if (ScreenText(j + 1, 1, kText) != FieldText(stream.messages - 1, j)) {
                std::printf("row %d: \"%s\", not the last message's field\n", j + 1,
                            ScreenText(j + 1, 1, kText).c_str());
                screenDiffers = true;
                break;
            }
        session->End();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.wire.size()));
}

BENCHMARK(KovaHostInput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    osl_SetLogSink([](const char*, va_list) {});
    bench::Configuration configuration;
    bench::CharacterSets sets(ORVALIS_QILDATA);
    benchmark::RunSpecifiedBenchmarks();
    const Stream& stream = TheStream();
    if (seconds > 0)
        std::printf("\nKOVA host input end to end, %zu bytes in %zu host messages of %d display "
                    "fields each, from a loopback TCP-direct host until the answer to the status "
                    "request at the end is back: %.2f MB/s (1 MB = 10^6 bytes), %.0f messages/s\n",
                    stream.wire.size(), stream.messages, kFields,
                    double(stream.wire.size()) / seconds / 1e6, double(stream.messages) / seconds);
    if (seconds > 0 && cpu > 0)
        std::printf("CPU time of the whole process (session, radio manager, loopback host) over "
                    "the same span: %.3f s, %.1f MB per CPU second; the session's ceiling of %d "
                    "KiB per 100 ms poll (the link reads %d KiB a poll at most, the session's "
                    "receive queue takes %d KiB) is %.2f MB/s\n",
                    cpu, double(stream.wire.size()) / cpu / 1e6, int(kCeiling / 1024),
                    int(RMAN_BYTES_PER_POLL / 1024), int(TermRmanReceiver::QUEUE_LIMIT / 1024),
                    double(kCeiling) / 0.1 / 1e6);
    std::printf("final screen %s the last message's fields\n",
                screenDiffers ? "DIFFERS from" : "shows");
    oslStatus st;
    delete RmanTask::Instance(&st);
    benchmark::Shutdown();
    return 0;
}
