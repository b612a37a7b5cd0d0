// Text output into an 80x24 screen, side by side with two other terminal
// libraries that take the same bytes (both of them through their escape
// parsers, which the window library has not: the interpreter sits on top
// of it). The peers serve only as yardsticks here.
//
// Three deterministic UTF-8 streams, each fed in blocks of 4 KiB:
//   (a) lines of 79 printable characters with CR LF;
//   (b) lines of 3 printable characters with CR LF: a scroll every 5 bytes;
//   (c) short runs of ASCII mixed with wide (two-cell) characters and tabs,
//       lines of at most 79 cells with CR LF.
// Rates are of CPU time (the machine may be shared); the ratios at the end
// compare the window library with the faster peer on each stream.
#include "bench_peers.h"
#include "osl/oslLog.h"
#include "text/mapping.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kStreamBytes = 4u << 20;
constexpr size_t kBlock = 4096;

// The same streams on every run.
using Lcg = bench::Lcg;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char Printable(Lcg& random) {
    return char(0x20 + random.Below(0x7F - 0x20));
}

std::string Lines(size_t width) {
    Lcg random(12345);
    std::string s;
    while (s.size() < kStreamBytes) {
        for (size_t i = 0; i < width; ++i)
            s += Printable(random);
        s += "\r\n";
    }
    return s;
}

std::string Mixed() {
    Lcg random(12345);
    std::string s;
    while (s.size() < kStreamBytes) {
        int cells = 0;
        for (;;) {
            uint32_t kind = random.Below(8);
            if (kind == 0) { // a tab: to the next multiple of 8
                int next = (cells + 8) / 8 * 8;
                if (next >= kColumns - 1) break;
                s += '\t';
                cells = next;
            } else if (kind < 3) { // a run of wide characters
                uint32_t n = 1 + random.Below(4);
                if (cells + 2 * int(n) > kColumns - 1) break;
                for (uint32_t i = 0; i < n; ++i)
                    AppendUtf8(s, char32_t(0x4E00 + random.Below(0x5000)));
                cells += 2 * int(n);
            } else { // a word of ASCII
                uint32_t n = 1 + random.Below(10);
                if (cells + int(n) > kColumns - 1) break;
                for (uint32_t i = 0; i < n; ++i)
                    s += Printable(random);
                cells += int(n);
            }
        }
        s += "\r\n";
    }
    return s;
}

const std::string& Stream(int which) {
    static const std::string streams[] = {Lines(79), Lines(3), Mixed()};
    return streams[which];
}

const char* const kStreamNames[] = {"a_79_chars_CRLF", "b_3_chars_CRLF", "c_wide_and_tabs"};

// The stream cut into blocks of about kBlock bytes, each ending on a
// whole character (the window library takes whole characters).
std::vector<std::pair<size_t, size_t>> Blocks(const std::string& s) {
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t at = 0; at < s.size();) {
        size_t end = at + kBlock < s.size() ? at + kBlock : s.size();
        while (end < s.size() && (uint8_t(s[end]) & 0xC0) == 0x80)
            --end;
        blocks.emplace_back(at, end - at);
        at = end;
    }
    return blocks;
}

// Feeds the stream; a feed that fails ends the run with an error.
template <typename Feed> void Run(benchmark::State& state, Feed feed) {
    const std::string& s = Stream(int(state.range(0)));
    const auto blocks = Blocks(s);
    for (auto _ : state) {
        for (const auto& [at, n] : blocks) {
            if (!feed(s.data() + at, n)) {
                state.SkipWithError("a block was refused");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.SetLabel(kStreamNames[state.range(0)]);
}

void WindowLibrary(benchmark::State& state) {
    if (scr_InitLibrary() != OSL_OK || makescreen(kColumns, kRows, "Bnch", "") != 0) {
        state.SkipWithError("no screen");
        return;
    }
    {
        // Without a resource data file only UTF-8 is there: say nothing.
        oslLogSink previous = osl_SetLogSink([](const char*, va_list) {});
        ini_chs();
        osl_SetLogSink(previous);
    }
    if (selectcharset(CS_ID_UTF8) != 0) {
        state.SkipWithError("no UTF-8 character set");
        scr_Destroy();
        return;
    }
    Run(state, [](const char* p, size_t n) { return putchs(p, int(n)) == 0; });
    scr_Destroy();
}

void Libvterm(benchmark::State& state) {
    VTerm* vt = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    Run(state, [vt](const char* p, size_t n) { return vterm_input_write(vt, p, n) == n; });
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
    Run(state, [vte](const char* p, size_t n) {
        tsm_vte_input(vte, p, n);
        return true;
    });
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
}

BENCHMARK(WindowLibrary)->DenseRange(0, 2);
BENCHMARK(Libvterm)->DenseRange(0, 2);
BENCHMARK(Libtsm)->DenseRange(0, 2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Configuration configuration;
    bench::RatioReporter reporter("Text output", "WindowLibrary", "window lib",
                                  {std::begin(kStreamNames), std::end(kStreamNames)});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
