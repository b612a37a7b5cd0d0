// What the benchmarks that run the real program share: a temporary working
// folder with its flash files, an X server of its own, the program started
// there (and ended), its console on a pseudo-terminal (mapped as COM1, the
// console's port by default) for screen dumps, its CPU time by thread and
// its memory from /proc, and the window's paints as the X server reports
// them.
#pragma once

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include <algorithm>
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
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

using ProgramClock = std::chrono::steady_clock;

// Settings for the program's flash files, written by WriteFlash.
struct Setting {
    std::string key;
    uint32_t number = 0;
    std::string text;
    bool isText = false;
};
inline Setting Number(std::string key, uint32_t value) {
    return {std::move(key), value, "", false};
}
inline Setting Text(std::string key, std::string value) {
    return {std::move(key), 0, std::move(value), true};
}

// The flash files of the settings, committed in folder.
inline bool WriteFlash(const std::string& folder, const std::vector<Setting>& settings) {
    cfgF_SetFolder(folder.c_str());
    oslStatus st = OSL_OK;
    oslRepository::Instance(&st);
    bool written = st == OSL_OK;
    for (const Setting& s : settings) {
        if (!written) break;
        cfgKey key{};
        cfg_stringToKey(&key, s.key.c_str());
        oslStatus put;
        if (s.isText) {
            put = cfg_putAsciiString(&key, s.text.c_str());
        } else {
            put = cfg_putUint(&key, s.number);
            if (put == OSL_BAD_DATA_TYPE) put = cfg_putBool(&key, int32_t(s.number));
        }
        written = put == OSL_OK;
    }
    written = written && cfg_commitCache(0) == OSL_OK;
    delete oslRepository::Instance(&st);
    cfgF_SetFolder(nullptr);
    return written;
}

// The terminal end of a pseudo-terminal whose other end is the program's
// console: commands go in, their answers come back.
class Console {
public:
    Console() {
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        name = ttyname(slave);
        // Kept open, so that the line stays up while the program opens it.
        this->slave = slave;
    }
    ~Console() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    const std::string& SlaveName() const { return name; }

    // Sends the line and collects the answer until it holds `until`; the
    // answer, or empty when it did not come in time.
    std::string Command(const std::string& line, const std::string& until,
                        std::chrono::seconds bound = std::chrono::seconds(30)) {
        const std::string out = line + "\r";
        if (master < 0 || write(master, out.data(), out.size()) != ssize_t(out.size())) return "";
        std::string seen;
        const auto end = ProgramClock::now() + bound;
        while (seen.find(until) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - ProgramClock::now());
            if (left.count() <= 0) return "";
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) return "";
            seen.append(chunk, size_t(n));
        }
        return seen;
    }

    // The rows of the front visible window of a screen ("PMGR s<id>"), the
    // escapes of the dump decoded, empty cells as blanks and trailing blanks
    // dropped; none when the dump did not come.
    std::vector<std::u16string> ScreenRows(const std::string& id) {
        const std::string dump = Command("PMGR s" + id, "Done.");
        std::vector<std::u16string> rows;
        bool visible = false;
        std::istringstream lines(dump);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("Visible window:") != std::string::npos) {
                if (visible) break; // only the front one
                visible = true;
                continue;
            }
            const size_t at = line.find(" text: ");
            if (!visible || at == std::string::npos) continue;
            std::string value = line.substr(at + 7);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.pop_back();
            std::u16string row;
            if (value != "(empty)") row = Unescaped(value);
            for (char16_t& c : row)
                if (c == 0) c = u' ';
            while (!row.empty() && row.back() == u' ')
                row.pop_back();
            rows.push_back(row);
        }
        return rows;
    }

private:
    static std::u16string Unescaped(const std::string& value) {
        std::u16string text;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value.compare(i, 2, "\\u") == 0 && i + 6 <= value.size()) {
                char* end = nullptr;
                const std::string hex = value.substr(i + 2, 4);
                const unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
                if (end == hex.c_str() + 4) {
                    text += char16_t(unit);
                    i += 5;
                    continue;
                }
            }
            text += char16_t(uint8_t(value[i]));
        }
        return text;
    }

    int master = -1, slave = -1;
    std::string name;
};

// An X server of its own on a free display; ended with the object.
class XServer {
public:
    XServer() {
        int report[2];
        if (pipe(report) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(report[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report[1]);
        std::string number;
        pollfd p{report[0], POLLIN, 0};
        const auto end = ProgramClock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos && ProgramClock::now() < end) {
            if (poll(&p, 1, 500) <= 0) continue;
            char c[16];
            const ssize_t n = read(report[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, size_t(n));
        }
        close(report[0]);
        if (number.find('\n') != std::string::npos)
            display = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer() { Stop(pid); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    std::string display;

    // Ends a child: SIGTERM, then SIGKILL when it has not gone in 30 s.
    static void Stop(pid_t child) {
        if (child <= 0) return;
        kill(child, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(child, nullptr, WNOHANG) == child) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }

private:
    pid_t pid = -1;
};

// A temporary folder with the program's working folder (QilData.bin and
// the flash files), its settings folder and its lock folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const char* qildata) {
        char pattern[] = "/tmp/orvalis-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        work = dir + "/work";
        std::error_code e;
        std::filesystem::create_directories(work, e);
        std::filesystem::create_directories(dir + "/config", e);
        std::filesystem::create_directories(dir + "/runtime", e);
        std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all, e);
        std::filesystem::copy_file(qildata, work + "/QilData.bin", e);
        made = !e;
    }
    ~ProgramFolder() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    bool made = false;
    std::string dir, work;
};

// The program, running in the folder on the X server with the console on
// the pseudo-terminal `console` (no COM1 when empty) and `more` in its
// environment (other ports: "ORVALIS_COM2=..."); ended with the object.
class Program {
public:
    Program(const char* path, const ProgramFolder& folder, const std::string& display,
            const std::string& console, const std::vector<std::string>& more = {}) {
        std::vector<std::string> env = {
            "DISPLAY=" + display, "XDG_CONFIG_HOME=" + folder.dir + "/config",
            "XDG_RUNTIME_DIR=" + folder.dir + "/runtime", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};
        if (!console.empty()) env.push_back("ORVALIS_COM1=" + console);
        env.insert(env.end(), more.begin(), more.end());
        pid = fork();
        if (pid != 0) return;
        if (chdir(folder.work.c_str()) != 0) _exit(126);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    ~Program() { XServer::Stop(pid); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    pid_t pid = -1;
};

// User and system CPU time in clock ticks of a /proc stat file (of the
// process or of one of its tasks), and the task's name.
inline long long CpuTicks(const std::string& statPath, std::string* name = nullptr) {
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

// The resident memory of a process in KiB (VmRSS), or -1.
inline long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The CPU ticks of each thread of a process, by thread id.
struct ThreadTicks {
    std::string id, name;
    long long ticks;
};
inline std::vector<ThreadTicks> Threads(pid_t pid) {
    std::vector<ThreadTicks> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return threads;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ThreadTicks t{e->d_name, "", 0};
        t.ticks = CpuTicks(dir + "/" + e->d_name + "/stat", &t.name);
        if (t.ticks >= 0) threads.push_back(t);
    }
    closedir(d);
    return threads;
}

// What the threads used between two readings, summed by thread name (the
// sessions' threads share theirs), most first: name, ticks, threads.
struct NamedTicks {
    std::string name;
    long long ticks;
    int threads;
};
inline std::vector<NamedTicks> TicksByName(const std::vector<ThreadTicks>& before,
                                           const std::vector<ThreadTicks>& after) {
    std::vector<NamedTicks> byName;
    for (const ThreadTicks& a : after) {
        long long was = 0;
        for (const ThreadTicks& b : before)
            if (b.id == a.id) was = b.ticks;
        if (a.ticks - was <= 0) continue;
        auto at = std::find_if(byName.begin(), byName.end(),
                               [&](const NamedTicks& n) { return n.name == a.name; });
        if (at == byName.end()) at = byName.insert(byName.end(), {a.name, 0, 0});
        at->ticks += a.ticks - was;
        at->threads += 1;
    }
    std::sort(byName.begin(), byName.end(),
              [](const NamedTicks& l, const NamedTicks& r) { return l.ticks > r.ticks; });
    return byName;
}

// The paints of the program's window ("Orvalis") as the X server reports
// them (damage to the window), each with the server's time in ms. Damage
// reports that follow each other within 40 ms count as one paint.
// (bench_paints.cpp: the X headers stay out of the benchmarks' own code.)
class PaintWatch {
public:
    explicit PaintWatch(const std::string& display);
    ~PaintWatch();
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // Whether the window was found and is watched.
    bool Watching() const;
    // Forgets the paints so far; Take returns those since and forgets them.
    void Clear();
    std::vector<unsigned long> Take();

private:
    struct Watcher;
    Watcher* watcher;
};

} // namespace bench
