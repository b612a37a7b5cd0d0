// The serial task and the system monitor over real pseudo-terminals mapped
// as COM1 to COM4 (the test plays the far end on the master side), with the
// real repository over a temporary flash folder and the console on COM4.
#include "../osl/test_support.h"

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "osl/oslConsole.h"
#include "serial/SystemMonitor.h"
#include "serial/oslSerialTask.h"
#include "win/MessagePopup.h"
#include "win/ScreenRecord.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using osltest::kDeadline;
using osltest::Pty;

enum { PRINTER = oslSerialTask::PRINTER, DEVICE = oslSerialTask::SERIAL_DEVICE };
constexpr uint32_t kConsoleCom = 4;

std::string Pattern() {
    std::string pattern;
    for (char c = 0x20; c <= 0x7D; ++c)
        pattern.push_back(c);
    return pattern;
}

// Four COM ports for the process (the ports are probed once), the
// repository, the window library for the pop-up, and the console on COM4.
class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        for (int n = 1; n <= 4; ++n) {
            ptys.push_back(std::make_unique<Pty>());
            setenv(("ORVALIS_COM" + std::to_string(n)).c_str(), ptys.back()->path.c_str(), 1);
        }
        ASSERT_EQ(serialPortCount(), 4u);
        cfgF_SetFolder(flash.path.c_str());
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(console->AttachPort(oslSerialPort::Create(kConsoleCom, 6, 2, 0, 0, 0, 100, 100,
                                                            64, 3, &st)),
                  OSL_OK);
        ASSERT_EQ(console->Start(), OSL_OK);
    }
    void TearDown() override {
        oslStatus st = OSL_OK;
        delete SystemMonitorTask::Instance(&st);
        console->End();
        delete console;
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
        ptys.clear();
    }
    // What arrived on COM n until `piece` came, or the deadline.
    std::string Until(uint32_t n, const std::string& piece) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (got.find(piece) == std::string::npos && std::chrono::steady_clock::now() < end)
            got += Pty::Receive(ptys[n - 1]->master, 1);
        return got;
    }

    osltest::ConfigHome home; // keeps the real settings file out of reach
    osltest::ConfigHome flash;
    std::vector<std::unique_ptr<Pty>> ptys;
    oslRepository* repository = nullptr;
    oslConsoleTask* console = nullptr;
};
Machine* machine = static_cast<Machine*>(::testing::AddGlobalTestEnvironment(new Machine));

oslSerialPort* MakePort(uint32_t com, uint32_t bufferSize = 512, uint32_t outputTimeout = 1000,
                        uint32_t flow = 0) {
    oslStatus st = 1;
    oslSerialPort* port =
        oslSerialPort::Create(com, 6, 2, 0, 0, flow, 100, outputTimeout, bufferSize, 3, &st);
    EXPECT_EQ(st, OSL_OK);
    return port;
}

// The device calls the task made of a real port, in order.
struct CallLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls;
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        changed.notify_all();
    }
    std::vector<std::string> WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, kDeadline, [&] { return calls.size() >= n; });
        return calls;
    }
};

// A real port whose opens, closes and writes are noted on the way through.
class LoggedPort : public oslSerialPort {
public:
    LoggedPort(oslStatus* status, oslSerialPort* real, uint32_t bufferSize,
               uint32_t outputTimeout, CallLog* log)
        : oslSerialPort(status, real->GetPortNumber(), 6, 2, 0, 0, 0, 100, outputTimeout,
                        bufferSize, 3),
          real(real), log(log) {}
    ~LoggedPort() override { delete real; }
    oslStatus Open(uint32_t mode) override {
        log->Note("open " + std::to_string(mode));
        return real->Open(mode);
    }
    oslStatus Close() override {
        log->Note("close");
        return real->Close();
    }
    oslStatus Write(const uint8_t* bytes, uint32_t length, uint32_t* written) override {
        log->Note("write " + std::to_string(length));
        return real->Write(bytes, length, written);
    }

private:
    oslSerialPort* real;
    CallLog* log;
};

// Keeps what reaches it; a hook may hold a delivery up.
class Inbox : public SerialInputMsg::Receiver {
public:
    ~Inbox() override {
        for (SerialInputMsg* m : messages)
            delete m;
    }
    oslStatus Receive(SerialInputMsg* m) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> hold(lock);
            hook = duringDelivery;
        }
        if (hook) hook();
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(m);
        changed.notify_all();
        return OSL_OK;
    }
    oslStatus Handle(SerialInputMsg* m) override {
        delete m;
        return OSL_OK;
    }
    // Everything received until it holds `count` bytes, or the deadline.
    std::string WaitForBytes(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, kDeadline, [&] { return Joined().size() >= count; });
        return Joined();
    }
    std::vector<uint32_t> Handles() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<uint32_t> numbers;
        for (SerialInputMsg* m : messages)
            numbers.push_back(m->handle);
        return numbers;
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return messages.size();
    }

    // Runs inside each delivery, on the serial task's thread.
    void SetHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> hold(lock);
        duringDelivery = std::move(hook);
    }

private:
    std::string Joined() const {
        std::string all;
        for (SerialInputMsg* m : messages)
            all.append(reinterpret_cast<const char*>(m->bytes), m->length);
        return all;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SerialInputMsg*> messages;
    std::function<void()> duringDelivery;
};

template <class F> bool Eventually(F condition) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class SerialTask : public ::testing::Test {
protected:
    void SetUp() override {
        serialTask_testing::SetMonitorInterval(20);
        oslStatus st = 1;
        task = oslSerialTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
    }
    void TearDown() override {
        delete task;
        serialTask_testing::SetMonitorInterval(oslSerialTask::MONITOR_INTERVAL);
        systemMonitor_testing::SetMemInfoPath(nullptr);
        cfg_rollbackCache(0);
    }
    uint32_t Open(int portClass, uint32_t index, uint32_t mode, Inbox* inbox = nullptr) {
        uint32_t handle = 0xFFFFFFFF;
        EXPECT_EQ(task->Open(portClass, index, mode, &handle, inbox), OSL_OK);
        return handle;
    }
    void Write(uint32_t handle, const std::string& bytes) {
        EXPECT_EQ(task->Write(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                              uint32_t(bytes.size())),
                  OSL_OK);
    }

    oslSerialTask* task = nullptr;
};

TEST_F(SerialTask, PortsAreFoundByClassAndIndexAndAReaderHasItsPortAlone) {
    ASSERT_EQ(task->AddPort(MakePort(1), DEVICE, 8), OSL_OK);
    ASSERT_EQ(task->AddPort(MakePort(2), PRINTER, 0), OSL_OK);
    ASSERT_EQ(task->AddPort(MakePort(3), PRINTER, 99), OSL_OK);
    EXPECT_EQ(task->AddPort(MakePort(3), 2, 0), OSL_BAD_PARAMETER);
    ASSERT_EQ(task->Start(), OSL_OK);
    EXPECT_EQ(task->AddPort(MakePort(3), PRINTER, 0), OSL_SERVICE_UNAVAILABLE);

    uint32_t count = 0;
    EXPECT_EQ(task->PortCount(PRINTER, &count), OSL_OK);
    EXPECT_EQ(count, 2u);
    uint16_t id = 0;
    EXPECT_EQ(task->PortId(PRINTER, 2, &id), OSL_OK);
    EXPECT_EQ(id, 99);
    EXPECT_EQ(task->PortId(DEVICE, 2, &id), OSL_NOT_FOUND);
    bool present = true;
    EXPECT_EQ(task->IsPortPresent(PRINTER, 3, &present), OSL_OK);
    EXPECT_FALSE(present);
    int portClass = -1;
    uint32_t index = 0;
    EXPECT_EQ(task->FindPort(3, &portClass, &index), OSL_OK);
    EXPECT_EQ(portClass, PRINTER);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(task->FindPort(kConsoleCom, &portClass, &index), OSL_NOT_FOUND);

    // A reading handle is the only handle of its port.
    Inbox inbox;
    uint32_t reader = Open(DEVICE, 1, 1, &inbox);
    uint32_t handle = 0;
    EXPECT_EQ(task->Open(DEVICE, 1, 2, &handle, nullptr), OSL_ACCESS_DENIED);
    EXPECT_EQ(task->Write(reader, reinterpret_cast<const uint8_t*>("x"), 1), OSL_ACCESS_DENIED);
    // Further handles only write.
    uint32_t first = Open(PRINTER, 1, 2);
    uint32_t second = Open(PRINTER, 1, 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(task->Open(PRINTER, 1, 3, &handle, &inbox), OSL_ACCESS_DENIED);
    uint32_t mode = 0;
    EXPECT_EQ(task->HandleMode(reader, &mode), OSL_OK);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(task->HandlePort(second, &portClass, &index), OSL_OK);
    EXPECT_EQ(portClass, PRINTER);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(task->HandlePortId(reader, &id), OSL_OK);
    EXPECT_EQ(id, 8);

    EXPECT_EQ(task->Open(PRINTER, 3, 2, &handle, nullptr), OSL_NOT_FOUND);
    EXPECT_EQ(task->Open(PRINTER, 0, 2, &handle, nullptr), OSL_NOT_FOUND);
    EXPECT_EQ(task->Open(PRINTER, 2, 4, &handle, nullptr), OSL_BAD_PARAMETER);
    const uint32_t unknown = 0xFFFFFFF0;
    EXPECT_EQ(task->Write(unknown, reinterpret_cast<const uint8_t*>("x"), 1), OSL_NOT_FOUND);
    // No bytes are nothing to write; a missing buffer with a length is 3.
    EXPECT_EQ(task->Write(second, nullptr, 0), OSL_OK);
    EXPECT_EQ(task->Write(second, nullptr, 1), OSL_BAD_PARAMETER);
    EXPECT_EQ(task->HandleMode(unknown, &mode), OSL_NOT_FOUND);
    EXPECT_EQ(task->Close(unknown), OSL_NOT_FOUND);

    // Once the reader closed, the port is free for writers.
    EXPECT_EQ(task->Close(reader), OSL_OK);
    EXPECT_EQ(task->HandleMode(reader, &mode), OSL_NOT_FOUND);
    Open(DEVICE, 1, 2);
}

TEST_F(SerialTask, WritesAreCollectedUntilTheBufferIsFullOrTheLineIsQuiet) {
    CallLog log;
    oslStatus st = 1;
    ASSERT_EQ(task->AddPort(new LoggedPort(&st, MakePort(2), 512, 1000, &log), PRINTER, 0),
              OSL_OK);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(task->Start(), OSL_OK);
    const int master = machine->ptys[1]->master;

    // Two writers on one printer; ten writes within the output time-out
    // leave as one write, in the order written.
    uint32_t first = Open(PRINTER, 1, 2);
    uint32_t second = Open(PRINTER, 1, 2);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        std::string piece(10, char('a' + i));
        Write(i % 2 ? second : first, piece);
        expected += piece;
    }
    EXPECT_EQ(Pty::Receive(master, 100), expected);
    EXPECT_EQ(log.WaitFor(2), (std::vector<std::string>{"open 2", "write 100"}));

    // What would overflow the buffer goes at once, behind what waited.
    Write(first, std::string(500, 'x'));
    Write(second, std::string(20, 'y'));
    EXPECT_EQ(Pty::Receive(master, 520), std::string(500, 'x') + std::string(20, 'y'));
    Write(first, std::string(600, 'z'));
    EXPECT_EQ(Pty::Receive(master, 600), std::string(600, 'z'));

    // Closing the last handle sends what waits, then closes the port.
    Write(second, "tail");
    EXPECT_EQ(task->Close(first), OSL_OK);
    EXPECT_EQ(task->Close(second), OSL_OK);
    EXPECT_EQ(Pty::Receive(master, 4), "tail");
    EXPECT_EQ(log.WaitFor(6), (std::vector<std::string>{"open 2", "write 100", "write 520",
                                                        "write 600", "write 4", "close"}));
}

TEST_F(SerialTask, InputReachesTheReaderAndNoneAfterItsCloseHasReturned) {
    oslSerialPort* port = MakePort(1);
    ASSERT_EQ(task->AddPort(port, DEVICE, 0), OSL_OK);
    ASSERT_EQ(task->Start(), OSL_OK);
    Inbox inbox;
    uint32_t reader = Open(DEVICE, 1, 1, &inbox);
    uint32_t mode = 0;
    ASSERT_TRUE(Eventually([&] { return port->GetOpenMode(&mode) == OSL_OK; }));

    machine->ptys[0]->Send("hello");
    EXPECT_EQ(inbox.WaitForBytes(5), "hello");
    for (uint32_t h : inbox.Handles())
        EXPECT_EQ(h, reader);

    // A delivery in progress holds the close up: once Close returned, the
    // receiver may go.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    inbox.SetHook([&] {
        if (once.exchange(true)) return;
        entered.set_value();
        released.wait();
    });
    machine->ptys[0]->Send("!");
    ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);
    auto closed = std::async(std::launch::async, [&] { return task->Close(reader); });
    EXPECT_EQ(closed.wait_for(200ms), std::future_status::timeout)
        << "Close returned while input was being handed to its receiver";
    release.set_value();
    ASSERT_EQ(closed.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(closed.get(), OSL_OK);
    EXPECT_EQ(inbox.WaitForBytes(6), "hello!");
}

TEST_F(SerialTask, APortThatCannotOpenShowsTheMessagePopUp) {
    // Someone else has COM3.
    std::unique_ptr<oslSerialPort> holder(MakePort(3));
    ASSERT_EQ(holder->Open(2), OSL_OK);
    ASSERT_EQ(task->AddPort(MakePort(3), PRINTER, 0), OSL_OK);
    ASSERT_EQ(task->Start(), OSL_OK);

    uint32_t handle = Open(PRINTER, 1, 2); // the open itself is the task's
    ScreenRecord* popup = nullptr;
    ASSERT_TRUE(Eventually([&] { return scrreg_Find("MPop", &popup) == OSL_OK; }));
    std::u16string first, last;
    ASSERT_TRUE(Eventually([&] {
        ScreenLock hold(popup);
        const TextLine& line = popup->active->lines[popup->rows - 1];
        last.assign(line.text, line.used);
        first.assign(popup->active->lines[0].text, popup->active->lines[0].used);
        return !last.empty();
    }));
    EXPECT_EQ(first, u"** Error opening serial port **");
    EXPECT_EQ(last, u"another application?");

    const uint16_t enter = 13;
    ASSERT_EQ(scr_putkeys(&enter, 1, popup), 1);
    ASSERT_TRUE(Eventually([&] { return scrreg_Find("MPop", &popup) != OSL_OK; }));
    // The handle stays; its writes fail at the port.
    Write(handle, "lost");
    EXPECT_EQ(task->Close(handle), OSL_OK);
}

// --- A port that takes nothing ------------------------------------------------------

// COM2 a printer with XON/XOFF, opened for reading too, so that the input
// after an XOFF shows when the line discipline has taken it.
class HeldOffPrinter : public SerialTask {
protected:
    void SetUp() override {
        SerialTask::SetUp();
        printer = MakePort(2, 512, 1000, 2);
        ASSERT_EQ(task->AddPort(printer, PRINTER, 0), OSL_OK);
        ASSERT_EQ(task->AddPort(MakePort(1), DEVICE, 0), OSL_OK);
        ASSERT_EQ(task->Start(), OSL_OK);
        handle = Open(PRINTER, 1, 3, &inbox);
        osltest::WaitOpen(printer);
    }
    void TearDown() override {
        // The line stays held off after the port closed, for the next test.
        machine->ptys[1]->Send("\x11");
        SerialTask::TearDown();
        // What the printer still got, so that the next test starts clean.
        char buffer[4096];
        pollfd p{machine->ptys[1]->master, POLLIN, 0};
        while (poll(&p, 1, 200) > 0 && read(p.fd, buffer, sizeof buffer) > 0) {
        }
    }
    void HoldOff() {
        const size_t before = inbox.WaitForBytes(0).size(); // what came so far
        machine->ptys[1]->Send("\x13x");
        ASSERT_EQ(inbox.WaitForBytes(before + 1).size(), before + 1);
    }
    // `total` bytes (a multiple of 1000) in writes of 1000: the bytes of
    // the writes taken.
    uint64_t WriteMany(uint64_t total, std::string* taken = nullptr, int* refused = nullptr) {
        uint64_t accepted = 0;
        for (uint64_t at = 0; at < total; at += 1000) {
            std::string piece(1000, char('a' + (at / 1000) % 26));
            oslStatus st = task->Write(handle, reinterpret_cast<const uint8_t*>(piece.data()),
                                       uint32_t(piece.size()));
            if (st == OSL_OK) {
                accepted += piece.size();
                if (taken) *taken += piece;
            } else if (refused && st == OSL_OUT_OF_SPACE) {
                ++*refused;
            }
        }
        return accepted;
    }

    oslSerialPort* printer = nullptr;
    Inbox inbox;
    uint32_t handle = 0;
};

// While the printer holds its output off, another port's bytes go out at
// once; when it lets go (XON), everything it was given arrives, in order.
TEST_F(HeldOffPrinter, DelaysOnlyItsOwnOutputAndLosesNothing) {
    HoldOff();
    std::string printed;
    WriteMany(100000, &printed);
    uint32_t other = Open(DEVICE, 1, 2);
    Write(other, "abc");
    EXPECT_EQ(task->Close(other), OSL_OK);
    EXPECT_EQ(Pty::Receive(machine->ptys[0]->master, 3), "abc");

    // Held off for longer than the port's output time-out: still nothing
    // is given up while the task runs.
    std::this_thread::sleep_for(1200ms);
    machine->ptys[1]->Send("\x11");
    const std::string got = Pty::Receive(machine->ptys[1]->master, printed.size());
    EXPECT_EQ(got.size(), printed.size());
    EXPECT_TRUE(got == printed) << "the printer's bytes arrived changed or out of order";
}

// A printer that never lets go holds at most the bound: further writes are
// refused at once. End returns within its time limit and says how many
// bytes the printer never took.
TEST_F(HeldOffPrinter, HoldsABoundedAmountAndEndDropsIt) {
    HoldOff();
    const uint64_t total = 1100 * 1000; // past the bound of 1 MiB
    int refused = 0;
    const uint64_t accepted = WriteMany(total, nullptr, &refused);
    EXPECT_LE(accepted, uint64_t(oslSerialTask::OUTPUT_BOUND));
    EXPECT_GT(refused, 0);

    auto ended = std::async(std::launch::async, [&] { return task->End(); });
    const bool inTime = ended.wait_for(kDeadline) == std::future_status::ready;
    if (!inTime) machine->ptys[1]->Send("\x11"); // so that the test ends
    ASSERT_TRUE(inTime) << "End waited for a printer that takes nothing";
    EXPECT_EQ(ended.get(), OSL_OK);
    const std::string line = "s>COM2: " + std::to_string(total) +
                             " bytes the port did not take were dropped";
    EXPECT_NE(machine->Until(kConsoleCom, line).find(line), std::string::npos);
}

// Nor do opens and closes pile up without end behind a write the printer
// does not take (a host that starts and stops printing over and over).
TEST_F(HeldOffPrinter, OpensAndClosesDoNotPileUpBehindIt) {
    HoldOff();
    WriteMany(1000);
    EXPECT_EQ(task->Close(handle), OSL_OK);
    oslStatus st = OSL_OK;
    for (int i = 0; i < 100000 && st == OSL_OK; ++i) {
        uint32_t writer = 0;
        st = task->Open(PRINTER, 1, 2, &writer, nullptr);
        if (st == OSL_OK) {
            EXPECT_EQ(task->Close(writer), OSL_OK);
        }
    }
    EXPECT_EQ(st, OSL_OUT_OF_SPACE);
}

// --- Memory ---------------------------------------------------------------------

class MemInfo {
public:
    MemInfo() { systemMonitor_testing::SetMemInfoPath(path.c_str()); }
    ~MemInfo() {
        systemMonitor_testing::SetMemInfoPath(nullptr);
        std::filesystem::remove(path);
    }
    void Write(const std::string& text) {
        std::ofstream(path + ".new") << text;
        std::filesystem::rename(path + ".new", path); // never read half written
    }
    // A machine of 1,000,000 kB with the page cache mostly free to take.
    void Available(uint64_t kB) {
        Write("MemTotal:        1000000 kB\nMemFree:            1000 kB\nMemAvailable:    " +
              std::to_string(kB) + " kB\nCached:          590000 kB\n");
    }

    std::string path = machine->flash.path + "/meminfo";
};

TEST(SystemMonitor, MemoryLoadCountsWhatCanBeHandedOutAsFree) {
    MemInfo info;
    oslStatus st = 1;
    SystemMonitorTask* monitor = SystemMonitorTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    struct Case {
        const char* text;
        oslStatus status;
        uint32_t load;
        bool low;
    } cases[] = {
        // Little free memory but most of it cached: not low.
        {"MemTotal: 1000000 kB\nMemFree: 1000 kB\nMemAvailable: 600000 kB\n", OSL_OK, 40, false},
        {"MemTotal: 1000000 kB\nMemFree: 1000 kB\nMemAvailable: 60000 kB\n", OSL_OK, 94, false},
        {"MemTotal: 1000000 kB\nMemFree: 1000 kB\nMemAvailable: 50000 kB\n", OSL_OK, 95, true},
        {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", OSL_OK, 0, false},
        // Figures that cannot be read leave serial traffic alone.
        {"MemTotal: 1000000 kB\nMemFree: 1000 kB\n", OSL_NOT_FOUND, 0, false},
        {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", OSL_NOT_FOUND, 0, false},
        {"", OSL_NOT_FOUND, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        info.Write(c.text);
        uint32_t load = 0;
        EXPECT_EQ(SystemMonitorTask::MemoryLoad(&load), c.status);
        if (c.status == OSL_OK) {
            EXPECT_EQ(load, c.load);
        }
        EXPECT_EQ(monitor->CheckMemory(), c.low);
    }
    std::filesystem::remove(info.path);
    uint32_t load = 0;
    EXPECT_EQ(SystemMonitorTask::MemoryLoad(&load), OSL_NOT_FOUND);
}

TEST_F(SerialTask, LowMemoryDropsWritesAndInputUntilMemoryReturns) {
    MemInfo info;
    info.Available(60000); // 94 %
    oslSerialPort* port = MakePort(1);
    ASSERT_EQ(task->AddPort(port, DEVICE, 0), OSL_OK);
    ASSERT_EQ(task->Start(), OSL_OK);
    Inbox inbox;
    uint32_t handle = Open(DEVICE, 1, 3, &inbox);
    auto input = [&](const char* text) {
        uint8_t* bytes = new uint8_t[1];
        bytes[0] = uint8_t(text[0]);
        task->Handle(new oslSerialPort::SerialPortInputMsg(port, 1, bytes));
    };

    info.Available(50000); // 95 %
    EXPECT_NE(machine->Until(kConsoleCom, "s>LOW MEMORY! 95% load").find("LOW MEMORY! 95%"),
              std::string::npos);
    ASSERT_TRUE(Eventually([&] { return task->IsLowMemory(); }));
    EXPECT_EQ(task->Write(handle, reinterpret_cast<const uint8_t*>("x"), 1), OSL_NO_MEMORY);
    input("l");
    EXPECT_EQ(inbox.Count(), 0u) << "input is dropped";

    info.Available(60000);
    ASSERT_TRUE(Eventually([&] { return !task->IsLowMemory(); }));
    input("k");
    EXPECT_EQ(inbox.WaitForBytes(1), "k");
    Write(handle, "back");
    EXPECT_EQ(task->Close(handle), OSL_OK);
    EXPECT_EQ(Pty::Receive(machine->ptys[0]->master, 4), "back");
}

// --- The serial-port test ---------------------------------------------------------

class Editor : public NotifyMsg::Receiver {
public:
    oslStatus Receive(NotifyMsg* m) override {
        std::lock_guard<std::mutex> hold(lock);
        codes.push_back(m->code);
        delete m;
        return OSL_OK;
    }
    oslStatus Handle(NotifyMsg* m) override {
        delete m;
        return OSL_OK;
    }
    std::vector<int32_t> Codes() {
        std::lock_guard<std::mutex> hold(lock);
        return codes;
    }

private:
    std::mutex lock;
    std::vector<int32_t> codes;
};
Editor editor;

bool TestKey(uint32_t n, bool* value, bool set = false) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    branch.SetRoot(("serial." + std::to_string(n)).c_str());
    oslKey key(&st, &branch);
    if (key.SetKey("test") != OSL_OK) return false;
    return (set ? key.SetValue(*value) : key.GetValue(value)) == OSL_OK;
}

TEST_F(SerialTask, PortTestWritesThePatternOnceAndSwitchesItselfOff) {
    systemMonitor_SetEditorNotify([](NotifyMsg* m) { return editor.Receive(m); });
    ASSERT_EQ(task->AddPort(MakePort(2), PRINTER, 0), OSL_OK);
    ASSERT_EQ(task->Start(), OSL_OK);

    // A port of the serial task, and the console's port.
    for (uint32_t n : {2u, kConsoleCom}) {
        SCOPED_TRACE(n);
        const size_t told = editor.Codes().size();
        bool on = true;
        ASSERT_TRUE(TestKey(n, &on, true));
        EXPECT_NE(machine->Until(n, Pattern()).find(Pattern()), std::string::npos);
        EXPECT_TRUE(Eventually([&] { return TestKey(n, &on) && !on; }));
        ASSERT_TRUE(Eventually([&] { return editor.Codes().size() == told + 1; }));
        EXPECT_EQ(editor.Codes().back(), 0);
    }
    systemMonitor_SetEditorNotify(nullptr);
}

// After the shut-down deleted the serial task, a test of the console's port
// still goes to the console and makes no serial task anew.
TEST_F(SerialTask, PortTestAfterTheShutDownMakesNoSerialTask) {
    delete task;
    task = nullptr;
    bool on = true;
    ASSERT_TRUE(TestKey(kConsoleCom, &on, true));
    EXPECT_NE(machine->Until(kConsoleCom, Pattern()).find(Pattern()), std::string::npos);
    EXPECT_TRUE(Eventually([&] { return TestKey(kConsoleCom, &on) && !on; }));
    EXPECT_EQ(oslSerialTask::Existing(), nullptr);
    delete oslSerialTask::Existing();
}

} // namespace
