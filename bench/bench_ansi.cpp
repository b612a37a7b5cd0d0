// The session's escape-sequence interpreter on a session's pages and the
// window library, side by side with two other terminal libraries taking
// the same bytes. The peers serve only as yardsticks here.
//
// Three deterministic streams of 7-bit bytes, each fed in blocks of 4 KiB,
// with only what all three handle alike:
//   (a) plain text: lines of 79 printable characters with CR LF;
//   (b) escape-heavy text: renditions, cursor addressing, erasing in line
//       and page, scroll regions with line feeds at their bottom;
//   (c) dense short lines: 1 to 6 characters with CR LF, scrolling all the
//       time.
// Rates are of CPU time (the machine may be shared); the ratios at the end
// compare the interpreter with the faster peer on each stream.
#include "ansi_harness.h"

#include "bench_peers.h"
#include "osl/oslLog.h"
#include "text/resData.h"
#include "win/screen.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kStreamBytes = 4u << 20;
constexpr size_t kBlock = 4096;

// The same streams on every run.
using Lcg = bench::Lcg;

char Printable(Lcg& r) {
    return char(0x20 + r.Below(0x7F - 0x20));
}

std::string Plain() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        for (int i = 0; i < 79; ++i)
            s += Printable(r);
        s += "\r\n";
    }
    return s;
}

std::string EscapeHeavy() {
    static const char* const kRenditions[] = {"\x1b[0m",   "\x1b[1m",   "\x1b[4m", "\x1b[7m",
                                              "\x1b[1;7m", "\x1b[4;7m", "\x1b[m"};
    Lcg r(4711);
    std::string s;
    char text[40];
    while (s.size() < kStreamBytes) {
        switch (r.Below(6)) {
        case 0: // a scroll region and a few line feeds at its bottom
            std::snprintf(text, sizeof text, "\x1b[%u;%ur\x1b[%u;1H\n\n\n", 2 + r.Below(5),
                          12 + r.Below(12), 12 + r.Below(12));
            s += text;
            s += "\x1b[r";
            break;
        case 1:
            s += r.Below(2) ? "\x1b[K" : "\x1b[1K";
            break;
        case 2:
            if (r.Below(50) == 0) s += "\x1b[J";
            break;
        default:
            break;
        }
        std::snprintf(text, sizeof text, "\x1b[%u;%uH", 1 + r.Below(kRows), 1 + r.Below(60));
        s += text;
        s += kRenditions[r.Below(7)];
        const uint32_t n = 4 + r.Below(16);
        for (uint32_t i = 0; i < n; ++i)
            s += Printable(r);
    }
    return s;
}

std::string ShortLines() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        const uint32_t n = 1 + r.Below(6);
        for (uint32_t i = 0; i < n; ++i)
            s += Printable(r);
        s += "\r\n";
    }
    return s;
}

const std::string& Stream(int which) {
    static const std::string streams[] = {Plain(), EscapeHeavy(), ShortLines()};
    return streams[which];
}

const char* const kStreamNames[] = {"a_plain", "b_escape_heavy", "c_short_lines"};

template <typename Feed> void Run(benchmark::State& state, Feed feed) {
    const std::string& s = Stream(int(state.range(0)));
    for (auto _ : state) {
        for (size_t at = 0; at < s.size(); at += kBlock) {
            const size_t n = s.size() - at < kBlock ? s.size() - at : kBlock;
            feed(s.data() + at, n);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.SetLabel(kStreamNames[state.range(0)]);
}

void Interpreter(benchmark::State& state) {
    ANSIHarness h(kRows, kColumns);
    if (!h.Ready()) {
        state.SkipWithError("no screen or no character sets");
        return;
    }
    Run(state, [&h](const char* p, size_t n) { h.Feed(reinterpret_cast<const uint8_t*>(p), n); });
}

void Libvterm(benchmark::State& state) {
    VTerm* vt = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    Run(state, [vt](const char* p, size_t n) { vterm_input_write(vt, p, n); });
    vterm_free(vt);
}

void Libtsm(benchmark::State& state) {
    tsm_screen* screen = nullptr;
    tsm_vte* vte = nullptr;
    if (tsm_screen_new(&screen, nullptr, nullptr) != 0 ||
        tsm_screen_resize(screen, kColumns, kRows) != 0 ||
        tsm_vte_new(
            &vte, screen, [](tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr, nullptr) !=
            0) {
        state.SkipWithError("libtsm could not be set up");
        if (screen) tsm_screen_unref(screen);
        return;
    }
    Run(state, [vte](const char* p, size_t n) { tsm_vte_input(vte, p, n); });
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
}

BENCHMARK(Interpreter)->DenseRange(0, 2);
BENCHMARK(Libvterm)->DenseRange(0, 2);
BENCHMARK(Libtsm)->DenseRange(0, 2);

// The character sets that sessions read.
class CharacterSets {
public:
    CharacterSets() {
        oslLogSink previous = osl_SetLogSink([](const char*, va_list) {});
        scr_InitLibrary();
        res_UseFile(ORVALIS_QILDATA);
        ini_chs();
        osl_SetLogSink(previous);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Configuration configuration;
    CharacterSets sets;
    bench::RatioReporter reporter("Interpreter", "Interpreter", "interpreter",
                                  {std::begin(kStreamNames), std::end(kStreamNames)});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
