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
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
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
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kStreamBytes = 4u << 20;
constexpr size_t kBlock = 4096;

// A small deterministic generator: the same streams on every run.
class Lcg {
public:
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint32_t state = 12345;
};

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
    Lcg random;
    std::string s;
    while (s.size() < kStreamBytes) {
        for (size_t i = 0; i < width; ++i)
            s += Printable(random);
        s += "\r\n";
    }
    return s;
}

std::string Mixed() {
    Lcg random;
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

// The console report, and each run's rate kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            std::string name = run.run_name.function_name;
            rates[name][run.report_label] = rate->second.value;
        }
    }
    void PrintRatios() const {
        std::printf("\nText output, MB/s of CPU time (1 MB = 10^6 bytes):\n");
        std::printf("%-18s %12s %10s %10s %16s\n", "stream", "window lib", "libvterm", "libtsm",
                    "lib / faster");
        for (const char* stream : kStreamNames) {
            double ours = Rate("WindowLibrary", stream);
            double vterm = Rate("Libvterm", stream);
            double tsm = Rate("Libtsm", stream);
            double faster = vterm > tsm ? vterm : tsm;
            std::printf("%-18s %12.1f %10.1f %10.1f %15.2fx\n", stream, ours / 1e6, vterm / 1e6,
                        tsm / 1e6, faster > 0 ? ours / faster : 0.0);
        }
    }

private:
    double Rate(const std::string& function, const std::string& stream) const {
        auto f = rates.find(function);
        if (f == rates.end()) return 0;
        auto s = f->second.find(stream);
        return s == f->second.end() ? 0 : s->second;
    }
    std::map<std::string, std::map<std::string, double>> rates;
};

// The configuration that screens read, over flash files in a temporary
// folder of their own: the benchmark leaves the working folder alone.
class Configuration {
public:
    Configuration() {
        char pattern[] = "/tmp/bench-text-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        cfgF_SetFolder(folder.c_str());
        oslLogSink previous = osl_SetLogSink([](const char*, va_list) {});
        oslStatus st = OSL_OK;
        repository = oslRepository::Instance(&st);
        osl_SetLogSink(previous);
    }
    ~Configuration() {
        if (folder.empty()) return;
        oslLogSink previous = osl_SetLogSink([](const char*, va_list) {});
        cfg_rollbackCache(0);
        delete repository;
        osl_SetLogSink(previous);
        cfgF_SetFolder(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

private:
    std::string folder;
    oslRepository* repository = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Configuration configuration;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
