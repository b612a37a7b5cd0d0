// The serial port over real pseudo-terminals: the port opens the slave
// side (mapped as a COM port through the environment), the test plays the
// far end on the master side.
#include "osl/oslLog.h"
#include "osl/oslRegistry.h"
#include "osl/oslSerialPort.h"
#include "osl/posix/PosixSerialLine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

using osltest::kDeadline;
using osltest::Pty;

// Stands in for a task's queue: keeps every message its Receive gets. An
// optional hook runs inside the delivery, on the reader's thread.
class Inbox : public oslSerialPort::SerialPortInputMsg::Receiver {
public:
    using Msg = oslSerialPort::SerialPortInputMsg;
    ~Inbox() override {
        for (Msg* m : messages)
            delete m;
    }
    oslStatus Receive(Msg* m) override {
        if (duringDelivery) duringDelivery(m);
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(m);
        changed.notify_all();
        return OSL_OK;
    }
    oslStatus Handle(Msg* m) override {
        delete m;
        return OSL_OK;
    }
    // Waits until `count` messages arrived (or the deadline passed).
    size_t WaitFor(size_t count) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, kDeadline, [&] { return messages.size() >= count; });
        return messages.size();
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> texts;
        for (Msg* m : messages)
            texts.emplace_back(reinterpret_cast<char*>(m->bytes), m->length);
        return texts;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return messages.size();
    }

    std::function<void(Msg*)> duringDelivery;
    std::vector<Msg*> messages;
    std::mutex lock;
    std::condition_variable changed;
};

struct Settings {
    uint32_t baud = 6, dataBits = 2, parity = 0, stopBits = 0, flow = 0;
    uint32_t inputTimeout = 100, outputTimeout = 500, bufferSize = 64;
};

struct SerialPort : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        setenv("ORVALIS_COM1", pty.path.c_str(), 1);
    }
    void TearDown() override { unsetenv("ORVALIS_COM1"); }

    std::unique_ptr<oslSerialPort> Make(const Settings& s = Settings(), uint32_t number = 1) {
        oslStatus st = 1;
        oslSerialPort* port =
            oslSerialPort::Create(number, s.baud, s.dataBits, s.parity, s.stopBits, s.flow,
                                  s.inputTimeout, s.outputTimeout, s.bufferSize, 3, &st);
        EXPECT_EQ(st, OSL_OK);
        return std::unique_ptr<oslSerialPort>(port);
    }

    // Runs `call` on another thread; false when it did not return in time
    // (the thread is then left to finish, as a hang is the failure).
    static bool ReturnsInTime(std::function<void()> call) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        std::thread([call, done] {
            call();
            done->set_value();
        }).detach();
        return finished.wait_for(kDeadline) == std::future_status::ready;
    }

    osltest::ConfigHome home; // keeps the real settings file out of reach
    Pty pty;
};

TEST_F(SerialPort, LineSettingsReachTheDevice) {
    struct Case {
        uint32_t baud, stopBits, flow, rate;
    };
    // Every rate Linux has no B-constant for, and a standard one.
    const Case cases[] = {{7, 2, 1, 14400},
                          {10, 0, 2, 56000},
                          {13, 2, 0, 128000},
                          {14, 0, 1, 256000},
                          {6, 0, 0, 9600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Settings s;
        s.baud = c.baud;
        s.stopBits = c.stopBits;
        s.flow = c.flow;
        auto port = Make(s);
        ASSERT_EQ(port->Open(3), OSL_OK);

        uint32_t value = 99;
        EXPECT_EQ(port->GetBaud(&value), OSL_OK);
        EXPECT_EQ(value, c.baud);
        EXPECT_EQ(port->GetStopBits(&value), OSL_OK);
        EXPECT_EQ(value, c.stopBits);
        EXPECT_EQ(port->GetFlow(&value), OSL_OK);
        EXPECT_EQ(value, c.flow);
        EXPECT_EQ(port->GetInputTimeout(&value), OSL_OK);
        EXPECT_EQ(value, 100u);
        EXPECT_EQ(port->GetOpenMode(&value), OSL_OK);
        EXPECT_EQ(value, 3u);

        // The far end sees the same line.
        PosixLineState line;
        ASSERT_EQ(posixLine_Read(pty.master, &line), OSL_OK);
        EXPECT_EQ(line.ospeed, c.rate);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.master, &t), 0);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.flow == 1);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, c.flow == 2);
        if (c.flow == 2) {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u) << "raw line";
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(port->Close(), OSL_OK);
        EXPECT_EQ(port->GetBaud(&value), OSL_SERVICE_UNAVAILABLE);
    }
}

TEST_F(SerialPort, InputIsGatheredUntilTheLineIsQuiet) {
    Settings s;
    s.inputTimeout = 200;
    s.bufferSize = 8;
    auto port = Make(s);
    Inbox inbox;
    ASSERT_EQ(port->SetReceiver(&inbox), OSL_OK);
    ASSERT_EQ(port->Open(1), OSL_OK);

    pty.Send("0123456789"); // more than a buffer: a full one, then the rest
    ASSERT_EQ(inbox.WaitFor(2), 2u);
    EXPECT_EQ(inbox.Texts(), (std::vector<std::string>{"01234567", "89"}));
    pty.Send("abc");
    ASSERT_EQ(inbox.WaitFor(3), 3u);
    EXPECT_EQ(inbox.Texts()[2], "abc");

    oslSerialPort::SerialPortInputMsg* m = inbox.messages[2];
    EXPECT_EQ(m->port, port.get());
    uint8_t* data = nullptr;
    ASSERT_EQ(m->GetData(&data, true), OSL_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "abc");
    delete[] data;
    EXPECT_EQ(m->GetData(&data, true), OSL_ACCESS_DENIED);

    // A read-only port refuses writes.
    uint32_t written = 7;
    const uint8_t byte = 'x';
    EXPECT_EQ(port->Write(&byte, 1, &written), OSL_ACCESS_DENIED);
    EXPECT_EQ(written, 0u);
}

TEST_F(SerialPort, WritesReachTheFarEnd) {
    auto port = Make();
    ASSERT_EQ(port->Open(2), OSL_OK);
    const std::string text = "hello, far end";
    uint32_t written = 0;
    EXPECT_EQ(port->Write(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<uint32_t>(text.size()), &written),
              OSL_OK);
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(port->WriteByte('!'), OSL_OK);
    EXPECT_EQ(Pty::Receive(pty.master, text.size() + 1), text + "!");

    // A write-only port has no reader: what the far end sends stays unread
    // on the line, where another opener of the device still finds it.
    Inbox inbox;
    ASSERT_EQ(port->SetReceiver(&inbox), OSL_OK);
    pty.Send("unread");
    EXPECT_EQ(Pty::Receive(pty.slave, 6), "unread");
    EXPECT_EQ(inbox.Count(), 0u);
}

TEST_F(SerialPort, StalledWriteTimesOutWithTheCountSent) {
    Settings s;
    s.outputTimeout = 200;
    auto port = Make(s);
    ASSERT_EQ(port->Open(3), OSL_OK);
    // Nobody reads the master side, so the line's buffers fill up.
    std::vector<uint8_t> block(1 << 20, 'w');
    uint32_t written = 0;
    EXPECT_EQ(port->Write(block.data(), static_cast<uint32_t>(block.size()), &written),
              OSL_TIMED_OUT);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
}

// While the far end holds the output off (XOFF), WriteNow takes nothing
// and returns at once, whatever the output time-out; WaitWritable returns
// when the far end lets go (XON), and when the port closes.
TEST_F(SerialPort, WriteNowNeverWaitsForAHeldOffLine) {
    Settings s;
    s.flow = 2;
    s.inputTimeout = 20;
    s.outputTimeout = 60000;
    auto port = Make(s);
    Inbox inbox;
    port->SetReceiver(&inbox);
    ASSERT_EQ(port->Open(3), OSL_OK);
    // The line discipline takes the XOFF; the byte after it shows that it
    // has.
    auto holdOff = [&](size_t messages) {
        pty.Send("\x13" "x");
        ASSERT_EQ(inbox.WaitFor(messages), messages);
    };
    holdOff(1);

    const uint8_t text[] = {'h', 'e', 'l', 'd'};
    uint32_t written = 99;
    EXPECT_TRUE(ReturnsInTime([&] { EXPECT_EQ(port->WriteNow(text, 4, &written), OSL_OK); }));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(port->WaitWritable(50), OSL_TIMED_OUT);

    std::atomic<oslStatus> waited{OSL_ERROR};
    std::thread waiter([&] { waited = port->WaitWritable(60000); });
    pty.Send("\x11");
    waiter.join(); // a hang here is the failure
    EXPECT_EQ(waited.load(), OSL_OK);
    EXPECT_EQ(port->WriteNow(text, 4, &written), OSL_OK);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(Pty::Receive(pty.master, 4), "held");

    holdOff(2);
    std::thread closed([&] { waited = port->WaitWritable(60000); });
    oslSleep(50);
    EXPECT_EQ(port->Close(), OSL_OK);
    closed.join();
    EXPECT_EQ(waited.load(), OSL_SERVICE_UNAVAILABLE);
    EXPECT_EQ(port->WriteNow(text, 4, &written), OSL_SERVICE_UNAVAILABLE);
}

TEST_F(SerialPort, OpenRefusals) {
    auto port = Make();
    EXPECT_EQ(port->Open(0), OSL_BAD_PARAMETER);
    EXPECT_EQ(port->Open(4), OSL_BAD_PARAMETER);
    uint32_t mode = 0;
    EXPECT_EQ(port->GetOpenMode(&mode), OSL_ACCESS_DENIED);
    uint32_t written = 0;
    EXPECT_EQ(port->WriteByte('x'), OSL_SERVICE_UNAVAILABLE);
    EXPECT_EQ(port->Write(nullptr, 0, &written), OSL_SERVICE_UNAVAILABLE);

    ASSERT_EQ(port->Open(3), OSL_OK);
    EXPECT_EQ(port->Open(3), OSL_ACCESS_DENIED);
    // The device is this port's alone, also for root, whom TIOCEXCL lets in.
    auto rival = Make();
    EXPECT_EQ(rival->Open(1), OSL_ACCESS_DENIED);
    EXPECT_EQ(port->Close(), OSL_OK);
    EXPECT_EQ(port->Close(), OSL_OK);
    EXPECT_EQ(rival->Open(1), OSL_OK);
    EXPECT_EQ(rival->Close(), OSL_OK);
}

TEST_F(SerialPort, BadSettingsLeaveThePortClosed) {
    struct Case {
        Settings settings;
        oslStatus expected;
    };
    Settings baud15, parity5, flow3, halfStop, noBuffer;
    baud15.baud = 15;
    parity5.parity = 5;
    flow3.flow = 3;
    halfStop.stopBits = 1; // 1.5 stop bits exist only with 5 data bits
    noBuffer.bufferSize = 0;
    const Case cases[] = {{baud15, OSL_BAD_PARAMETER},
                          {parity5, OSL_BAD_PARAMETER},
                          {flow3, OSL_BAD_PARAMETER},
                          {halfStop, OSL_CORRUPT_DATA},
                          {noBuffer, OSL_BAD_PARAMETER}};
    for (const Case& c : cases) {
        auto port = Make(c.settings);
        EXPECT_EQ(port->Open(3), c.expected);
        uint32_t mode = 0;
        EXPECT_EQ(port->GetOpenMode(&mode), OSL_ACCESS_DENIED);
        // Nothing of the failed open holds the device.
        auto good = Make();
        EXPECT_EQ(good->Open(3), OSL_OK);
    }
    // No buffer matters only to a reader.
    auto writer = Make(noBuffer);
    EXPECT_EQ(writer->Open(2), OSL_OK);
}

TEST_F(SerialPort, OnlyTerminalDevicesAreOpened) {
    const char* unopenable[] = {"/dev/null", "/etc/hostname", "/tmp", "/no/such/device"};
    for (const char* path : unopenable) {
        setenv("ORVALIS_COM1", path, 1);
        auto port = Make();
        EXPECT_EQ(port->Open(3), OSL_NOT_FOUND) << path;
    }
    unsetenv("ORVALIS_COM1");
    EXPECT_EQ(Make()->Open(3), OSL_NOT_FOUND) << "unmapped";

    oslStatus st = 0;
    for (uint32_t number : {0u, 10u}) {
        EXPECT_EQ(oslSerialPort::Create(number, 6, 2, 0, 0, 0, 100, 100, 64, 3, &st), nullptr);
        EXPECT_EQ(st, OSL_BAD_PARAMETER);
    }
}

TEST_F(SerialPort, CloseWakesABlockedReader) {
    Settings s;
    s.inputTimeout = 60000; // a gather in progress would wait a minute
    auto port = Make(s);
    Inbox inbox;
    port->SetReceiver(&inbox);

    ASSERT_EQ(port->Open(1), OSL_OK); // waiting for a first byte
    EXPECT_TRUE(ReturnsInTime([&] { EXPECT_EQ(port->Close(), OSL_OK); }));

    ASSERT_EQ(port->Open(3), OSL_OK);
    pty.Send("x"); // now waiting for the line to go quiet
    oslSleep(100);
    EXPECT_TRUE(ReturnsInTime([&] { EXPECT_EQ(port->Close(), OSL_OK); }));
    EXPECT_EQ(inbox.Count(), 0u);
}

TEST_F(SerialPort, CloseDuringDeliveryDoesNotDeadlock) {
    auto port = Make();
    Inbox inbox, other;
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<oslStatus> seenInside{-1};
    inbox.duringDelivery = [&](Inbox::Msg*) {
        entered.set_value();
        released.wait();
        // The receiver may still use the port while a Close waits for it.
        uint32_t baud = 0;
        port->GetBaud(&baud);
        seenInside = port->SetReceiver(&inbox);
    };
    port->SetReceiver(&inbox);
    ASSERT_EQ(port->Open(3), OSL_OK);
    pty.Send("a");
    entered.get_future().wait();

    std::atomic<bool> closed{false}, replaced{false};
    std::thread closer([&] {
        port->Close();
        closed = true;
    });
    std::thread changer([&] {
        port->SetReceiver(&other);
        replaced = true;
    });
    oslSleep(50);
    release.set_value();
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!(closed && replaced) && std::chrono::steady_clock::now() < end)
        oslSleep(10);
    ASSERT_TRUE(closed && replaced) << "deadlock";
    closer.join();
    changer.join();
    EXPECT_EQ(seenInside.load(), OSL_OK);
}

TEST_F(SerialPort, ReceiverMayCloseThePortItReadsFrom) {
    auto port = Make();
    Inbox inbox;
    std::atomic<oslStatus> closeStatus{-1};
    inbox.duringDelivery = [&](Inbox::Msg*) { closeStatus = port->Close(); };
    port->SetReceiver(&inbox);
    ASSERT_EQ(port->Open(3), OSL_OK);
    pty.Send("bye");
    ASSERT_EQ(inbox.WaitFor(1), 1u);
    EXPECT_EQ(closeStatus.load(), OSL_OK);
    uint32_t mode = 0;
    EXPECT_EQ(port->GetOpenMode(&mode), OSL_ACCESS_DENIED);

    // It opens again with a fresh reader.
    inbox.duringDelivery = nullptr;
    ASSERT_EQ(port->Open(1), OSL_OK);
    pty.Send("again");
    ASSERT_EQ(inbox.WaitFor(2), 2u);
    EXPECT_EQ(inbox.Texts()[1], "again");
}

std::mutex logLock;
std::vector<std::string> logLines;

void CaptureLog(const char* format, va_list args) {
    char line[256];
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> g(logLock);
    logLines.emplace_back(line);
}

size_t LogCount() {
    std::lock_guard<std::mutex> g(logLock);
    return logLines.size();
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(SerialPort, HungUpLineIsLoggedOnceAndNotSpunOn) {
    logLines.clear();
    oslLogSink previous = osl_SetLogSink(&CaptureLog);
    Settings s;
    s.inputTimeout = 50;
    auto port = Make(s);
    Inbox inbox;
    port->SetReceiver(&inbox);
    ASSERT_EQ(port->Open(3), OSL_OK);
    pty.Send("last");
    ASSERT_EQ(inbox.WaitFor(1), 1u);

    pty.CloseMaster(); // the far end goes away for good
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (LogCount() == 0 && std::chrono::steady_clock::now() < end)
        oslSleep(10);
    double before = ProcessCpuSeconds();
    oslSleep(500); // ten retries' worth
    double used = ProcessCpuSeconds() - before;

    EXPECT_TRUE(ReturnsInTime([&] { port->Close(); }));
    osl_SetLogSink(previous);
    std::lock_guard<std::mutex> g(logLock);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].rfind("s>COM1: read error: ", 0), 0u) << logLines[0];
    EXPECT_LT(used, 0.25) << "the reader spins on the error";
    EXPECT_EQ(inbox.Texts(), std::vector<std::string>{"last"});
}

TEST(SerialPortEnumeration, ProbesMappedTerminalsOnce) {
    osltest::ConfigHome home;
    Pty second, fourth, fifth;
    // COM4 is in use by another program (this one), which must not hide it.
    setenv("ORVALIS_COM4", fourth.path.c_str(), 1);
    oslStatus st = 1;
    std::unique_ptr<oslSerialPort> holder(
        oslSerialPort::Create(4, 6, 2, 0, 0, 0, 100, 100, 64, 3, &st));
    ASSERT_EQ(holder->Open(2), OSL_OK); // no reader thread across the fork

    std::filesystem::create_directories(home.path + "/Quillmar");
    std::ofstream(home.File("WinOrvalis")) << "[Serial Ports]\nCOM4=" << fourth.path
                                           << "\nCOM5=" << fifth.path << "\nCOM6=/no/such/device\n";

    int code = osltest::RunInChild([&] {
        for (int n = 1; n <= 9; ++n)
            unsetenv(("ORVALIS_COM" + std::to_string(n)).c_str());
        setenv("ORVALIS_COM2", second.path.c_str(), 1);
        setenv("ORVALIS_COM3", "/dev/null", 1);
        setenv("ORVALIS_COM5", "/no/such/device", 1); // the environment wins
        if (reg_SetAppName("WinOrvalis") != 0) return 10;
        if (serialPortCount() != 2) return 11;
        if (serialPortNumber(0) != 2 || serialPortNumber(1) != 4 || serialPortNumber(2) != 0)
            return 12;
        // Probed once: later changes are not seen.
        unsetenv("ORVALIS_COM2");
        return serialPortCount() == 2 ? 0 : 13;
    });
    EXPECT_EQ(code, 0);
    unsetenv("ORVALIS_COM4");
}

TEST(SerialPortTables, CodesAndLabels) {
    EXPECT_EQ(serialBaudCount(), 15u);
    EXPECT_EQ(serialDataBitsCount(), 3u);
    EXPECT_EQ(serialParityCount(), 5u);
    EXPECT_EQ(serialStopBitsCount(), 3u);
    EXPECT_EQ(serialFlowCount(), 3u);
    for (uint32_t i = 0; i < serialBaudCount(); ++i)
        EXPECT_EQ(serialBaudCode(i), int32_t(i));
    EXPECT_EQ(serialBaudCode(15), -1);
    EXPECT_EQ(serialFlowCode(2), 2);
    EXPECT_EQ(serialFlowCode(3), -1);

    const char* const baud[] = {"110",  "300",    "600",     "1200",   "2400",
                                "4800", "9600",   "14.4 k",  "19.2 k", "38.4 k",
                                "56 k", "57.6 k", "115.2 k", "128 k",  "256 k"};
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_STREQ(serialBaudLabel(i), baud[i]);
    EXPECT_EQ(serialBaudLabel(15), nullptr);
    EXPECT_STREQ(serialDataBitsLabel(0), "6");
    EXPECT_STREQ(serialParityLabel(3), "Mark");
    EXPECT_STREQ(serialParityLabel(4), "Space");
    EXPECT_STREQ(serialStopBitsLabel(1), "1.5");
    EXPECT_STREQ(serialFlowLabel(1), "Hardware");
    EXPECT_STREQ(serialFlowLabel(2), "Software");
}

} // namespace
