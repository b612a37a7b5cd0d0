// The program's own path for host bytes, side by side with two other
// terminal libraries taking the same bytes. The peers serve only as
// yardsticks here.
//
// A real session (its receiver, its host thread, the interpreter and the
// window library) connected to a silent loopback TCP-direct host: each
// stream is handed to the session's receiver in the radio manager's blocks
// of 512 bytes, as the radio manager would, while the receiver can take
// more; the time runs until the session's answer to a cursor report at the
// stream's end reaches the host, so every byte before it has been
// interpreted and drawn. The screen the stream leaves is then compared with
// the peers' (kTsmAlike says whose), so that the figure cannot come from a
// path that draws less.
//
// Deterministic streams with only what the three handle alike; three of
// 7-bit bytes:
//   (a) plain text: lines of 79 printable characters with CR LF;
//   (b) escape-heavy text: renditions, cursor addressing, erasing in line
//       and page, scroll regions with line feeds at their bottom;
//   (c) dense short lines: 1 to 6 characters with CR LF, scrolling all the
//       time;
// and one with the UTF-8 host set ("Unicode UTF-8"):
//   (d) the text of (a) and (b) in turn, its characters UTF-8: ASCII,
//       accented Latin letters, box drawing, CJK (two columns each), and
//       pieces of boxes drawn with the special graphics in G0 as menu
//       programs draw them.
// Every rate is of wall time (the session's work is on its own threads),
// each the median of interleaved repetitions; the ratios at the end
// compare the session with the faster peer on each stream.
#include "ansi_harness.h"

#include "OpenApps/Rman/RmanTask.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "bench_peers.h"
#include "bench_session.h"
#include "osl/oslLog.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kStreamBytes = 4u << 20;
constexpr size_t kBlock = 4096;      // the peers' blocks
constexpr size_t kRadioBlock = 512;  // the radio manager's blocks
constexpr double kGoal = 1.5;        // the session against the faster peer
// Ahead of every stream: a reset, and autowrap on for all three.
const char kPrelude[] = "\x1b" "c\x1b[?7h";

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

// One narrow character of the UTF-8 stream: ASCII, an accented Latin
// letter or a box-drawing character.
void Narrow(Lcg& r, std::string* s) {
    static const char* const kLatin[] = {"é", "è", "à", "ü", "ö", "ä", "ß", "ñ", "ç", "ø", "Å", "É"};
    static const char* const kBox[] = {"─", "│", "┌", "┐", "└", "┘", "├", "┤", "┬", "┴", "┼", "═"};
    const uint32_t kind = r.Below(18);
    if (kind < 13)
        *s += Printable(r);
    else if (kind < 16)
        *s += kLatin[r.Below(12)];
    else
        *s += kBox[r.Below(12)];
}

// UTF-8 text of `columns` (even) columns from an odd column: two narrow
// characters or one CJK character (two columns) at a time, so that later
// text and erasing, which also start at odd columns, never meet half of a
// wide character (where the three terminals differ, by design).
void Utf8Text(Lcg& r, int columns, std::string* s) {
    static const char* const kCjk[] = {"東", "京", "日", "本", "語", "中", "文", "字", "한", "국", "어", "の"};
    for (int used = 0; used + 2 <= columns; used += 2) {
        if (r.Below(10) == 0) {
            *s += kCjk[r.Below(12)];
        } else {
            Narrow(r, s);
            Narrow(r, s);
        }
    }
}

std::string Utf8() {
    Lcg r(4711);
    std::string s;
    char text[40];
    while (s.size() < kStreamBytes) {
        if (r.Below(2) == 0) {
            // A line of (a).
            Utf8Text(r, 78, &s);
            s += "\r\n";
            continue;
        }
        // A piece of (b), or a piece of a box in line drawing.
        std::snprintf(text, sizeof text, "\x1b[%u;%uH", 1 + r.Below(kRows), 1 + 2 * r.Below(30));
        s += text;
        switch (r.Below(8)) {
        case 0:
            s += "\x1b(0lqqqqqqqqk\x1b(B";
            break;
        case 1:
            s += "\x1b(0mqqqqqqqqj\x1b(B";
            break;
        case 2:
            s += "\x1b(0x\x1b(B";
            Utf8Text(r, 8, &s);
            s += "\x1b(0x\x1b(B";
            break;
        default:
            s += r.Below(2) ? "\x1b[1m" : "\x1b[m";
            Utf8Text(r, 4 + 2 * int(r.Below(10)), &s);
            break;
        }
        if (r.Below(8) == 0) s += "\x1b[K";
    }
    return s;
}

const std::string& Stream(int which) {
    static const std::string streams[] = {Plain(), EscapeHeavy(), ShortLines(), Utf8()};
    return streams[which];
}

const char* const kStreamNames[] = {"a_plain", "b_escape_heavy", "c_short_lines", "d_utf8"};
constexpr int kUtf8Stream = 3;
constexpr int kStreams = 4;
// Whose screens a stream's is compared with: libvterm's always, libtsm's
// where it draws the stream as the other two do ((b) line-feeds below a
// scroll region, which libtsm scrolls).
constexpr bool kTsmAlike[kStreams] = {true, false, true, true};


// What the peers take (the report is the session's end marker only; it
// changes no screen).
std::string Prepared(int which) {
    return std::string(kPrelude) + Stream(which);
}

// What the session takes: the same, in whole input batches, with the
// cursor report that marks its end.
std::string Framed(int which) {
    return bench::PaddedWithReport(Prepared(which), ANSITerm::BATCH_SIZE);
}

template <typename Feed> void Run(benchmark::State& state, Feed feed) {
    const std::string s = Prepared(int(state.range(0)));
    for (auto _ : state) {
        for (size_t at = 0; at < s.size(); at += kBlock) {
            const size_t n = s.size() - at < kBlock ? s.size() - at : kBlock;
            feed(s.data() + at, n);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Stream(int(state.range(0))).size()));
    state.SetLabel(kStreamNames[state.range(0)]);
}

// Hands bytes to the session's receiver as the radio manager does: blocks
// of 512 bytes while it can take more.
void Deliver(ANSITerm::ANSIRmanReceiver* receiver, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kRadioBlock) {
        const size_t n = bytes.size() - at < kRadioBlock ? bytes.size() - at : kRadioBlock;
        while (!receiver->CanTakeMore())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        uint8_t* buffer = receiver->ToSession(RMAN_TYPE_HOST, nullptr, uint32_t(n));
        if (buffer == nullptr) return;
        std::memcpy(buffer, bytes.data() + at, n);
        receiver->ToSession(RMAN_TYPE_HOST, buffer, uint32_t(n));
    }
}

// The screen text libtsm has after the bytes, as bench::VtermScreen gives
// libvterm's.
inline std::vector<std::u16string> TsmScreen(const std::string& bytes, int rows, int columns) {
    std::vector<std::u16string> text(size_t(rows), std::u16string(size_t(columns), u' '));
    tsm_screen* screen = nullptr;
    tsm_vte* vte = nullptr;
    if (tsm_screen_new(&screen, nullptr, nullptr) != 0 ||
        tsm_screen_resize(screen, unsigned(columns), unsigned(rows)) != 0 ||
        tsm_vte_new(&vte, screen, [](tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr,
                    nullptr) != 0) {
        if (screen) tsm_screen_unref(screen);
        return {};
    }
    const size_t block = 4096;
    for (size_t at = 0; at < bytes.size(); at += block)
        tsm_vte_input(vte, bytes.data() + at, std::min(block, bytes.size() - at));
    tsm_screen_draw(
        screen,
        [](tsm_screen*, uint64_t, const uint32_t* ch, size_t len, unsigned width, unsigned x,
           unsigned y, const tsm_screen_attr*, tsm_age_t, void* data) {
            auto& t = *static_cast<std::vector<std::u16string>*>(data);
            if (y >= t.size() || x >= t[y].size()) return 0;
            // The cell after a wide character stays its second cell,
            // whatever libtsm left in it.
            if (x > 0 && t[y][x] == bench::kWideFiller) return 0;
            if (len > 0 && ch[0] > 0x20) t[y][x] = char16_t(ch[0]);
            if (width == 2 && x + 1 < t[y].size()) t[y][x + 1] = bench::kWideFiller;
            return 0;
        },
        &text);
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
    for (std::u16string& row : text)
        while (!row.empty() && row.back() == u' ')
            row.pop_back();
    return text;
}

bool screensDiffer = false;

void Session(benchmark::State& state) {
    const int which = int(state.range(0));
    // A TCP-direct host that sends nothing: the stream goes straight into
    // the receiver, and the host only counts the session's reports.
    bench::LoopbackHost host(false, uint16_t(2000 + getpid() % 7000));
    using bench::PutSetting;
    if (host.port == 0 || !PutSetting("app.97.ansi.termno", 5) ||
        !PutSetting("app.97.host.type", 1) || !PutSetting("app.97.host.addr", "127.0.0.1") ||
        !PutSetting("app.97.host.port", host.port) ||
        !PutSetting("app.97.ansi.host.charset", which == kUtf8Stream ? 99 : 97) ||
        !PutSetting("app.97.ansi.screen.rownum", kRows) ||
        !PutSetting("app.97.ansi.screen.colnum", kColumns)) {
        state.SkipWithError("the session could not be configured");
        return;
    }
    oslStatus st = OSL_OK;
    auto term = std::make_unique<ANSITerm>(&st, "aBench");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (st != OSL_OK || term->Start() != OSL_OK) {
        state.SkipWithError("the session did not start");
        return;
    }
    while (std::chrono::steady_clock::now() < until &&
           !(host.Connected() && term->State() == ANSI_STATE_RUNNING && term->HostThreadRunning() &&
             term->Screen() != nullptr))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!host.Connected() || term->State() != ANSI_STATE_RUNNING) {
        state.SkipWithError("the session did not connect");
        return;
    }
    const std::string bytes = Framed(which);
    for (auto _ : state) {
        const size_t reports = host.Reports();
        const auto start = std::chrono::steady_clock::now();
        Deliver(term->Receiver(), bytes);
        if (!host.WaitReports(reports + 1, start + std::chrono::seconds(120))) {
            state.SkipWithError("the session did not answer");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The screen the stream left, against the peers'.
    const std::vector<std::u16string> peers[] = {
        bench::VtermScreen(Prepared(which), kRows, kColumns),
        TsmScreen(Prepared(which), kRows, kColumns)};
    for (int peer = 0; peer < (kTsmAlike[which] ? 2 : 1); ++peer) {
        const char* name = peer == 0 ? "libvterm" : "libtsm";
        for (int r = 1; r <= kRows; ++r) {
            if (ansi_RowText(term->Screen(), r) == peers[peer][size_t(r - 1)]) continue;
            screensDiffer = true;
            std::printf("%s: row %d differs from %s's\n", kStreamNames[which], r, name);
            state.SkipWithError("the screen differs from a peer's");
            break;
        }
    }
    term->End();
    term.reset();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Stream(which).size()));
    state.SetLabel(kStreamNames[which]);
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

BENCHMARK(Session)->DenseRange(0, kStreams - 1)->Iterations(10)->UseManualTime();
// The peers' rates of wall time too: on a virtual machine the time its
// processor is taken away counts in the session's wall time and not in a
// thread's CPU time, so both sides are measured by the same clock.
BENCHMARK(Libvterm)->DenseRange(0, kStreams - 1)->UseRealTime();
BENCHMARK(Libtsm)->DenseRange(0, kStreams - 1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = bench::WithRepetitions(argc, argv, "7");
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The sessions' console lines are not part of the figures.
    osl_SetLogSink([](const char*, va_list) {});
    bench::Configuration configuration;
    bench::CharacterSets sets(ORVALIS_QILDATA);
    bench::RatioReporter reporter(
        "Host bytes through a session's receiver, host thread and interpreter to its screen",
        "Session", "session", {std::begin(kStreamNames), std::end(kStreamNames)}, kGoal,
        "wall time", "wall time");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    std::printf("final screens %s the peers'\n", screensDiffer ? "DIFFER from" : "equal to");
    oslStatus st;
    delete RmanTask::Instance(&st);
    benchmark::Shutdown();
    return 0;
}
