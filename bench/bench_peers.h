// What the benchmarks beside the peer terminal libraries share: a small
// deterministic generator for their streams, a reporter that keeps each
// run's rate and prints the rates and ratios at the end, and the
// configuration that screens read, over flash files in a temporary folder
// of its own (the benchmarks leave the working folder alone).
#pragma once

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "osl/oslLog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

class Lcg {
public:
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint32_t state;
};

// The console report, and each run's rate (by function and label) kept for
// the table of ratios: ours against the faster of "Libvterm" and "Libtsm".
// With repetitions a rate is the median of its runs, so that one run on a
// busy moment of the machine does not make the figure.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // A goal above 0 is printed beside each ratio: ours at least that
    // many times the faster peer. oursTime and peersTime say what the
    // rates are of ("wall time" for work on other threads, "CPU time").
    RatioReporter(const char* title, const char* ours, const char* oursColumn,
                  std::vector<const char*> streams, double goal = 0,
                  const char* oursTime = "CPU time", const char* peersTime = "CPU time")
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), title(title),
          ours(ours), oursColumn(oursColumn), oursTime(oursTime), peersTime(peersTime),
          streams(std::move(streams)), goal(goal) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            const std::string function = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                samples[function][run.report_label].push_back(rate->second.value);
            else if (run.aggregate_name == "median")
                medians[function][run.report_label] = rate->second.value;
        }
    }
    void PrintRatios() const {
        size_t runs = 0;
        for (const auto& f : samples)
            for (const auto& s : f.second)
                runs = std::max(runs, s.second.size());
        std::printf("\n%s, MB/s", title);
        if (runs > 1) std::printf(", the median of %zu runs each", runs);
        std::printf(" (%s: of %s; libvterm, libtsm: of %s; 1 MB = 10^6 bytes):\n",
                    oursColumn, oursTime, peersTime);
        std::printf("%-18s %12s %10s %10s %16s", "stream", oursColumn, "libvterm", "libtsm",
                    "ours / faster");
        if (goal > 0) std::printf("   goal: >= %.2fx the faster, in MB/s", goal);
        std::printf("\n");
        for (const char* stream : streams) {
            const double mine = Rate(ours, stream);
            const double vterm = Rate("Libvterm", stream);
            const double tsm = Rate("Libtsm", stream);
            const double faster = vterm > tsm ? vterm : tsm;
            const double ratio = faster > 0 ? mine / faster : 0.0;
            std::printf("%-18s %12.1f %10.1f %10.1f %15.2fx", stream, mine / 1e6, vterm / 1e6,
                        tsm / 1e6, ratio);
            if (goal > 0)
                std::printf("   >= %.2fx = %.1f MB/s: %s", goal, goal * faster / 1e6,
                            ratio >= goal ? "met" : "NOT met");
            std::printf("\n");
        }
    }

private:
    double Rate(const std::string& function, const std::string& stream) const {
        auto m = medians.find(function);
        if (m != medians.end()) {
            auto s = m->second.find(stream);
            if (s != m->second.end()) return s->second;
        }
        auto f = samples.find(function);
        if (f == samples.end()) return 0;
        auto s = f->second.find(stream);
        if (s == f->second.end() || s->second.empty()) return 0;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        const size_t k = v.size() / 2;
        return v.size() % 2 != 0 ? v[k] : (v[k - 1] + v[k]) / 2;
    }
    const char* title;
    const char* ours;
    const char* oursColumn;
    const char* oursTime;
    const char* peersTime;
    std::vector<const char*> streams;
    double goal;
    std::map<std::string, std::map<std::string, std::vector<double>>> samples;
    std::map<std::string, std::map<std::string, double>> medians;
};

// The arguments with the repetitions a figure is the median of, unless
// the command line sets them itself; the repetitions of the benchmarks are
// interleaved, so that a slow spell of the machine falls on all of them.
inline std::vector<char*> WithRepetitions(int argc, char** argv, const char* repetitions) {
    std::vector<char*> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) return args;
    static std::string count, interleave = "--benchmark_enable_random_interleaving=true";
    count = std::string("--benchmark_repetitions=") + repetitions;
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {count.data(), interleave.data()});
    return args;
}

class Configuration {
public:
    Configuration() {
        char pattern[] = "/tmp/bench-cfg-XXXXXX";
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
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

private:
    std::string folder;
    oslRepository* repository = nullptr;
};

} // namespace bench
