// Key to pixels in the real program with a display accessory on COM2 that
// takes its bytes, and with one that has stopped taking them (XOFF, the
// port's flow control on XON/XOFF), side by side, for two output
// time-outs of the port.
//
// The program runs under an X server of its own with the parameter editor
// in front; keys go in through the XTest extension like a real keyboard's
// (Down and Up in turn, which move the editor's selection and with it the
// accessory's mirror) and the time is taken until the window's pixels
// change. The window shows one of two frames in turn (the cursor blinks),
// so what it showed just before the key, both frames, is the baseline. An
// accessory that holds the output off must cost the terminal nothing: the
// ratio of the two medians should be about 1.
#include "bench_program.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kKeys = 15;          // keys measured in each state of the accessory
constexpr int kStartSeconds = 60;  // bound of the start-up and the link
constexpr int kPixelSeconds = 10;  // bound of one key's wait for the pixels
constexpr size_t kMoved = 1000;    // pixels a move of the selection changes at least

// COM1 the console (its default), COM2 the accessory with XON/XOFF.
std::vector<bench::Setting> Settings(uint32_t outputTimeout) {
    return {bench::Number("serial.2.mode", 5), bench::Number("serial.2.flowctrl", 2),
            bench::Number("serial.2.outputtmo", outputTimeout)};
}

// The far end of one of the program's ports: a pseudo-terminal whose
// master a thread reads, handing each chunk to `take`.
class PortEnd {
public:
    explicit PortEnd(std::function<void(const char*, size_t)> take) : take(std::move(take)) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        path = ttyname(slave);
        thread = std::thread([this] { Read(); });
    }
    ~PortEnd() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    PortEnd(const PortEnd&) = delete;
    PortEnd& operator=(const PortEnd&) = delete;

    // Empty when there was no pseudo-terminal.
    const std::string& Path() const { return path; }
    void Send(char c) { (void)!write(master, &c, 1); }

private:
    void Read() {
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char bytes[512];
            const ssize_t n = read(master, bytes, sizeof bytes);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            take(bytes, size_t(n));
        }
    }

    std::function<void(const char*, size_t)> take;
    int master = -1, slave = -1;
    std::string path;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The accessory's end of COM2: takes every byte the terminal sends and
// counts the screens among them; holds the terminal's output off on
// request.
class Accessory {
public:
    const std::string& Path() const { return port.Path(); }
    // Screens sent so far: the text command is ESC 'S' '@'.
    int Screens() const { return screens.load(); }
    void HoldOff() { port.Send('\x13'); }
    void LetGo() { port.Send('\x11'); }

private:
    void Take(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const char want[] = "\x1bS@";
            matched = bytes[i] == want[matched] ? matched + 1 : bytes[i] == want[0] ? 1 : 0;
            if (matched == 3) {
                ++screens;
                matched = 0;
            }
        }
    }

    int matched = 0;
    std::atomic<int> screens{0};
    // Last: its thread uses the members above until it is joined.
    PortEnd port{[this](const char* bytes, size_t n) { Take(bytes, n); }};
};

// The program's window on the X server, and its pixels.
class Window {
public:
    explicit Window(const std::string& display)
        : x(display.empty() ? nullptr : XOpenDisplay(display.c_str())) {}
    ~Window() {
        if (x) XCloseDisplay(x);
    }
    bool Find() {
        if (x == nullptr) return false;
        ::Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
        for (unsigned i = 0; i < count && window == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            if (XFetchName(x, children[i], &name) && name && std::strcmp(name, "Orvalis") == 0 &&
                XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) {
                window = children[i];
                width = a.width;
                height = a.height;
            }
            if (name) XFree(name);
        }
        if (children) XFree(children);
        if (window) XSetInputFocus(x, window, RevertToParent, CurrentTime);
        return window != 0;
    }
    std::string Pixels() {
        XImage* image = XGetImage(x, window, 0, 0, unsigned(width), unsigned(height), AllPlanes,
                                  ZPixmap);
        if (image == nullptr) return {};
        std::string pixels(image->data, size_t(image->bytes_per_line) * size_t(image->height));
        XDestroyImage(image);
        return pixels;
    }
    void Key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(x, symbol);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        XFlush(x);
    }

private:
    Display* x;
    ::Window window = 0;
    int width = 0, height = 0;
};

// Pixels that differ between two pictures of the window (4 bytes each).
size_t Changed(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() / 4;
    size_t n = 0;
    for (size_t i = 0; i + 4 <= a.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

// Milliseconds from the key to the picture it changed; a negative value
// when none came within the bound. The cursor's blink changes a cell; the
// selection's move changes two rows.
double KeyToPixels(Window& w, KeySym key) {
    const std::string before = w.Pixels();
    const auto t0 = Clock::now();
    w.Key(key);
    const auto end = t0 + std::chrono::seconds(kPixelSeconds);
    while (Clock::now() < end) {
        const std::string p = w.Pixels();
        const size_t changed = Changed(p, before);
        if (changed >= kMoved) return Ms(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

struct Figures {
    double median = 0, worst = 0;
    int missed = 0;
};

Figures Measure(Window& w, int keys) {
    std::vector<double> times;
    Figures f;
    for (int i = 0; i < keys; ++i) {
        const double t = KeyToPixels(w, i % 2 == 0 ? XK_Down : XK_Up);
        if (t < 0) ++f.missed;
        else times.push_back(t);
        // The next key as soon as this one shows, as an operator types
        // who follows the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (times.empty()) return f;
    std::sort(times.begin(), times.end());
    f.median = times[times.size() / 2];
    f.worst = times.back();
    return f;
}

void BM_KeyToPixelsWithAStalledAccessory(benchmark::State& state) {
    const uint32_t outputTimeout = uint32_t(state.range(0)); // x 100 ms
    for (auto _ : state) {
        bench::ProgramFolder folder(ORVALIS_QILDATA);
        Accessory pad;
        // The console's end of COM1: read and dropped, so the program never
        // waits on it.
        PortEnd console{[](const char*, size_t) {}};
        bench::XServer x;
        std::string failure;
        if (!folder.made)
            failure = "the working folder could not be made";
        else if (pad.Path().empty() || console.Path().empty())
            failure = "no pseudo-terminals";
        else if (x.display.empty())
            failure = "the X server did not start";
        else if (!bench::WriteFlash(folder.work, Settings(outputTimeout)))
            failure = "the configuration was not written";
        // Between the server and the program: it lets go of its display
        // once the program has ended, before the server goes.
        Window window(x.display);
        std::optional<bench::Program> program;
        if (failure.empty()) {
            program.emplace(ORVALIS_PROGRAM, folder, x.display, console.Path(),
                            std::vector<std::string>{"ORVALIS_COM2=" + pad.Path()});
            const auto end = Clock::now() + std::chrono::seconds(kStartSeconds);
            while (!window.Find() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The editor is made half a second into the start-up; its
            // letter on the Display Menu brings it to the front.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            window.Key(XK_a);
            while (pad.Screens() == 0 && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pad.Screens() == 0) failure = "the accessory's link did not come up";
        }
        if (failure.empty()) {
            const int taken = pad.Screens();
            const Figures taking = Measure(window, kKeys);
            const int screens = pad.Screens() - taken;
            pad.HoldOff();
            const Figures stalled = Measure(window, kKeys);
            pad.LetGo();
            const double ratio = taking.median > 0 ? stalled.median / taking.median : 0;
            const int missed = taking.missed + stalled.missed;
            const std::string note =
                missed ? " (" + std::to_string(missed) + " keys showed nothing)" : "";
            state.counters["taking_ms"] = taking.median;
            state.counters["stalled_ms"] = stalled.median;
            state.counters["ratio"] = ratio;
            std::printf("key to pixels, output time-out %u ms, %d keys each: accessory taking "
                        "bytes %.0f ms median (worst %.0f, %d screens sent), stalled %.0f ms "
                        "median (worst %.0f); stalled/taking %.2f%s\n",
                        outputTimeout * 100, kKeys, taking.median, taking.worst, screens,
                        stalled.median, stalled.worst, ratio, note.c_str());
            if (missed) failure = "keys that showed nothing";
        }
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
}

BENCHMARK(BM_KeyToPixelsWithAStalledAccessory)
    ->Arg(5) // the default output time-out, 500 ms
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
