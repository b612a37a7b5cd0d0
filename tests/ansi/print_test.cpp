// The print ports of a session with its own interpreter, through the real
// serial task, over pseudo-terminals mapped as COM1 to COM3 (the test plays
// the printer and the scanner on the master side) and a TCP-direct host.
#include "../osl/test_support.h"
#include "ansi_support.h"

#include "OpenApps/ansi/ANSIPrinter.h"
#include "serial/SystemMonitor.h"
#include "serial/oslSerialTask.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <poll.h>
#include <termios.h>

namespace {

using osltest::Pty;

enum { PRINTER = oslSerialTask::PRINTER, DEVICE = oslSerialTask::SERIAL_DEVICE };
constexpr uint16_t kPortCharset = 8; // ISO 8859-1

// Three COM ports for the process (they are probed once), raw from the
// start so that nothing sent before a port opens is echoed or held back,
// and plenty of memory for the serial task's guard.
class Ports : public ::testing::Environment {
public:
    void SetUp() override {
        for (int n = 1; n <= 3; ++n) {
            ptys.push_back(std::make_unique<Pty>());
            termios t{};
            tcgetattr(ptys.back()->slave, &t);
            cfmakeraw(&t);
            tcsetattr(ptys.back()->slave, TCSANOW, &t);
            setenv(("ORVALIS_COM" + std::to_string(n)).c_str(), ptys.back()->path.c_str(), 1);
        }
        ASSERT_EQ(serialPortCount(), 3u);
        std::ofstream(memInfo) << "MemTotal: 1000000 kB\nMemAvailable: 900000 kB\n";
        systemMonitor_testing::SetMemInfoPath(memInfo.c_str());
    }
    void TearDown() override {
        systemMonitor_testing::SetMemInfoPath(nullptr);
        std::filesystem::remove(memInfo);
        ptys.clear();
    }
    std::vector<std::unique_ptr<Pty>> ptys;
    std::string memInfo = "/tmp/ansi-print-meminfo-" + std::to_string(getpid());
};
Ports* ports = static_cast<Ports*>(::testing::AddGlobalTestEnvironment(new Ports));

// Whatever the device has received within a short look.
std::string Waiting(int fd) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// A port for the serial task: its COM number, class and character set.
struct Given {
    uint32_t com;
    int portClass;
    uint16_t charset = kPortCharset;
};

class Printing : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        ansi_SetInterpreterFactory(nullptr);
        ansi_SetPrinterFactory(nullptr);
        ansi_SetKeyboardFactory(nullptr);
        for (auto& p : ports->ptys) {
            tcflush(p->slave, TCIOFLUSH);
            Waiting(p->master);
        }
    }
    void TearDown() override {
        StopSession();
        delete task;
        oslStatus st = OSL_OK;
        delete SystemMonitorTask::Instance(&st);
        SessionWorld::TearDown();
    }

    // The serial task with COM1 a printer and COM2 and COM3 serial devices,
    // or the ports given as (COM, class).
    void StartTask(std::vector<Given> given = {{1, PRINTER}, {2, DEVICE}, {3, DEVICE}}) {
        oslStatus st = 1;
        task = oslSerialTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        for (const Given& g : given) {
            oslSerialPort* port = oslSerialPort::Create(g.com, 6, 2, 0, 0, 0, 100, 50, 512, 3, &st);
            ASSERT_EQ(st, OSL_OK);
            ASSERT_EQ(task->AddPort(port, g.portClass, g.charset), OSL_OK);
        }
        ASSERT_EQ(task->Start(), OSL_OK);
    }

    // What the device on COM n received until it holds `text`.
    std::string Printed(uint32_t com, const std::string& text) {
        std::string got;
        WaitUntil(
            [&] {
                got += Pty::Receive(ports->ptys[com - 1]->master, 1);
                return got.find(text) != std::string::npos;
            },
            10000);
        return got;
    }
    // Every byte the host receives until it has `count` of them.
    std::string ToHost(size_t count) {
        std::string got;
        Bytes piece;
        while (got.size() < count && direct->NextR(&piece, 10000))
            got.append(piece.begin(), piece.end());
        return got;
    }
    ANSIPrintPorts& PrintPorts() { return dynamic_cast<ANSIPrintPorts&>(term->Printer()); }

    oslSerialTask* task = nullptr;
};

TEST(PrintPortChoice, TypesAndTheAutomaticPorts) {
    const ANSIPortChoice none{0, 0}, p1{0, 1}, p2{0, 2}, s1{1, 1}, s2{1, 2}, s4{1, 4};
    struct Case {
        uint32_t type1, type2, printers, serials;
        ANSIPortChoice port1, port2;
    } cases[] = {
        {1, 1, 1, 1, p1, s1},   {1, 1, 0, 0, none, none}, {1, 1, 0, 2, s1, s2},
        {1, 1, 0, 1, s1, none}, {1, 1, 2, 0, p1, none},   {6, 1, 1, 1, s1, p1},
        {0, 1, 1, 1, none, p1}, {3, 9, 0, 0, p2, s4},     {10, 0, 4, 4, none, none},
        {1, 3, 1, 1, s1, p2},
    };
    for (const Case& c : cases) {
        ANSIPortChoice got[2];
        ansi_ChoosePrintPorts(c.type1, c.type2, c.printers, c.serials, got);
        const std::string what = std::to_string(c.type1) + "," + std::to_string(c.type2) + " " +
                                 std::to_string(c.printers) + "p" + std::to_string(c.serials) + "s";
        EXPECT_EQ(got[0].portClass, c.port1.portClass) << what;
        EXPECT_EQ(got[0].index, c.port1.index) << what;
        EXPECT_EQ(got[1].portClass, c.port2.portClass) << what;
        EXPECT_EQ(got[1].index, c.port2.index) << what;
    }
}

TEST_F(Printing, TheControllerPrintsHostDataUnchangedOnTheAutomaticPorts) {
    StartTask({{1, PRINTER}, {2, DEVICE}});
    Connect();
    // Text before the controller goes on and after it goes off is shown;
    // everything between goes to the printer as it came, sequences too.
    ASSERT_TRUE(direct->SendH(B("ab\x1b[5ihello\x1b[1m\r\n")));
    EXPECT_EQ(Printed(1, "\r\n"), "hello\x1b[1m\r\n");
    EXPECT_TRUE(WaitUntil([&] { return Row(1) == u"ab"; }));
    ASSERT_TRUE(direct->SendH(B("\x1b[4icd")));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"abcd"; }));

    // Port 2 is the serial device; it prints alone once port 1 is off.
    ASSERT_TRUE(direct->SendH(B("\x9b"
                                "7itwo\x9b"
                                "6i!")));
    EXPECT_EQ(Printed(2, "two"), "two");
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"abcd!"; }));
    EXPECT_EQ(Waiting(ports->ptys[0]->master), "");
    EXPECT_FALSE(UnderSession([&] { return PrintPorts().IsOpen(1) || PrintPorts().IsOpen(2); }));

    // UTF-8 from the host is printed in the port's set; what the set lacks
    // (the euro sign) is left out.
    ASSERT_TRUE(direct->SendH(B("\x1b%G\x1b[5i\xc3\xa9\xe2\x82\xac.\x1b[4i")));
    EXPECT_EQ(Printed(1, "."), "\xe9.");
}

TEST_F(Printing, PrinterStatusAnswersReadyOnlyForAPortThatOpens) {
    struct Case {
        uint32_t type1, type2;
        const char* before; // host bytes first
        const char* answer;
    } cases[] = {
        {1, 1, "", "\x1b[?10n"},
        {6, 1, "", "\x1b[?11n"}, // a serial device as port 1 is never ready
        {0, 0, "", "\x1b[?11n"},
        {0, 2, "", "\x1b[?10n"},
        {1, 1, "\x1b G", "\x9b?10n"}, // 8-bit controls
        {0, 0, "\x1b G", "\x9b?11n"},
    };
    StartTask({{1, PRINTER}, {2, DEVICE}});
    for (const Case& c : cases) {
        Put("app.97.ansi.serial.1", c.type1);
        Put("app.97.ansi.serial.2", c.type2);
        Connect();
        ASSERT_TRUE(direct->SendH(B(std::string(c.before) + "\x1b[?15n")));
        Bytes reply;
        ASSERT_TRUE(direct->NextR(&reply)) << c.type1 << "," << c.type2;
        EXPECT_EQ(reply, B(c.answer)) << c.type1 << "," << c.type2 << " " << c.before;
        StopSession();
        direct.reset();
    }
}

TEST_F(Printing, PortInputReachesTheHostFramedWhenAsynchronousInputIsOn) {
    StartTask();
    Put("app.97.ansi.serial.asyncin", 1);
    Put("app.97.ansi.serial.start", 2);
    Put("app.97.ansi.serial.end", 3);
    Connect();
    ports->ptys[0]->Send("123");
    EXPECT_EQ(ToHost(5), "\x02"
                         "123\x03");

    // Off: port 1 closes, and input of a port the controller opened goes
    // to the host as it came.
    Put("app.97.ansi.serial.asyncin", 0);
    ASSERT_TRUE(WaitUntil([&] { return UnderSession([&] { return !PrintPorts().IsOpen(1); }); }));
    ASSERT_TRUE(direct->SendH(B("\x1b[5i")));
    ASSERT_TRUE(WaitUntil([&] { return UnderSession([&] { return PrintPorts().IsOpen(1); }); }));
    ports->ptys[0]->Send("45");
    EXPECT_EQ(ToHost(2), "45");
}

TEST_F(Printing, InputWithoutItsBytesIsLoggedAndInputOfAnotherHandleDropped) {
    StartTask();
    Put("app.97.ansi.serial.asyncin", 1);
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return UnderSession([&] { return PrintPorts().IsOpen(1); }); }));
    SerialInputMsg::Receiver* session = term.get();
    uint8_t* stray = new uint8_t[1]{'x'};
    ASSERT_EQ((new SerialInputMsg(0xFFFF0000u, 1, stray))->Send(session), OSL_OK);
    ASSERT_EQ((new SerialInputMsg(0, 0, nullptr))->Send(session), OSL_OK);
    EXPECT_TRUE(WaitUntil([&] {
        return log->Contains("a>Handle(SerialInputMsg): Failed to get the buffer from message");
    }));
    ports->ptys[0]->Send("ok");
    EXPECT_EQ(ToHost(2), "ok");
}

TEST_F(Printing, InputIsConvertedFromTheSetOfThePortItCameFrom) {
    StartTask({{1, PRINTER, kPortCharset}, {2, DEVICE, 20}}); // COM2 in KOI8-R
    Put("app.97.ansi.serial.asyncin", 1);
    Put("app.97.ansi.host.charset", kPortCharset);
    Connect();
    // Port 2 opens after port 1.
    ASSERT_TRUE(direct->SendH(B("\x1b[7i")));
    ASSERT_TRUE(WaitUntil([&] { return UnderSession([&] { return PrintPorts().IsOpen(2); }); }));
    ports->ptys[0]->Send("caf\xe9");
    EXPECT_EQ(ToHost(4), "caf\xe9");
}

TEST_F(Printing, ThePrintedScreenHasEveryRowWithCarriageReturnAndLineFeed) {
    StartTask();
    Connect();
    ASSERT_TRUE(direct->SendH(B("\x1b[2J\x1b[1;1HHello\x01\x1b[24;80HZ")));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"Hello"; }));
    ASSERT_TRUE(WaitUntil([&] { return Row(24).size() == 80; }));

    const uint16_t printScreenKey = 16;
    ASSERT_EQ(scr_putkeys(&printScreenKey, 1, term->Screen()), 1);
    std::string expected;
    for (int row = 1; row <= 24; ++row) {
        std::string line(80, ' ');
        if (row == 1) line.replace(0, 5, "Hello");
        if (row == 24) line[79] = 'Z';
        expected += line + "\r\n";
    }
    EXPECT_EQ(Printed(1, std::string(79, ' ') + "Z\r\n"), expected);
    EXPECT_FALSE(UnderSession([&] { return PrintPorts().IsOpen(1); }));
}

TEST_F(Printing, MediaCopyPrintsThePageOnItsPortAndClosesIt) {
    StartTask();
    Connect();
    // The whole page, every cell transmitted, no tab stops.
    ASSERT_TRUE(direct->SendH(B("\x1b[2J\x1b[3g\x1b[1h\x1b[1;1HAB\x1b[2;1HCD")));
    ASSERT_TRUE(WaitUntil([&] { return Row(2) == u"CD"; }));
    const std::string page = "AB\nCD" + std::string(22, '\n');
    struct Case {
        const char* sequence;
        uint32_t com;
        const char* after; // shown once the copy is done
    } cases[] = {{"\x1b[i", 1, "1"},
                 {"\x1b[0i", 1, "2"},
                 {"\x9b"
                  "2i",
                  2, "3"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(direct->SendH(B(std::string(c.sequence) + "\x1b[3;1H" + c.after)));
        EXPECT_EQ(Printed(c.com, "CD" + std::string(22, '\n')), page) << c.sequence;
        ASSERT_TRUE(WaitUntil([&] { return Row(3) == std::u16string(1, char16_t(c.after[0])); }));
        ASSERT_TRUE(direct->SendH(B("\x1b[3;1H\x1b[K")));
        EXPECT_FALSE(
            UnderSession([&] { return PrintPorts().IsOpen(1) || PrintPorts().IsOpen(2); }));
    }
}

TEST_F(Printing, APortThatCannotOpenShowsTheMessagePopUpAndPrintsNothing) {
    // Someone else has COM1.
    oslStatus st = 1;
    std::unique_ptr<oslSerialPort> holder(
        oslSerialPort::Create(1, 6, 2, 0, 0, 0, 100, 50, 512, 3, &st));
    ASSERT_EQ(holder->Open(2), OSL_OK);
    StartTask();
    Connect();
    ASSERT_TRUE(direct->SendH(B("\x1b[5ilost\x1b[4ishown")));
    ScreenRecord* popup = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return scrreg_Find("MPop", &popup) == OSL_OK; }, 10000));
    std::u16string first;
    ASSERT_TRUE(WaitUntil([&] {
        ScreenLock hold(popup);
        first.assign(popup->active->lines[0].text, popup->active->lines[0].used);
        return !first.empty();
    }));
    EXPECT_EQ(first, u"** Error opening serial port **");
    const uint16_t enter = 13;
    ASSERT_EQ(scr_putkeys(&enter, 1, popup), 1);
    ASSERT_TRUE(WaitUntil([&] { return scrreg_Find("MPop", &popup) != OSL_OK; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"shown"; }));
    EXPECT_EQ(Waiting(ports->ptys[0]->master), "");
}

// A control sequence of `length` bytes that homes the cursor (a CUP with
// leading zeros): filler that draws nothing.
std::string Home(size_t length) {
    return "\x1b[" + std::string(length - 4, '0') + "1H";
}

// The host's batches taken in one stretch: text that a batch ends with is
// shown at that batch's end; text before a media copy waits through the
// copy, as the pre-scan takes the copy before the text is drawn, also when
// the copy ends its batch and the text goes on in the next one.
TEST_F(Printing, TextBeforeAMediaCopyWaitsThroughItAcrossTheBatchesInHand) {
    StartTask();
    Connect();
    // The whole page, every cell transmitted, no tab stops; the batches
    // begin once this is shown.
    ASSERT_TRUE(direct->SendH(B("\x1b[3g\x1b[1h\x1b[Hx")));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"x"; }));
    const std::string copy = "\x1b[0i";
    const std::string first = "\x1b[2J" + Home(74) + Home(20) + "AB";
    const std::string second = "CD" + copy + Home(10) + "\x1b[1;3H" + Home(78);
    const std::string third = Home(68) + Home(20) + "\x1b[1;5HEF" + copy;
    const std::string fourth = "GH" + copy + Home(68) + Home(20) + "\x1b[2;1H";
    for (const std::string* batch : {&first, &second, &third, &fourth})
        ASSERT_EQ(batch->size(), 100u);
    ASSERT_TRUE(direct->SendH(B(first + second + third + fourth)));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"ABCDEFGH"; }));
    std::string pages;
    for (const char* row1 : {"AB", "ABCD", "ABCD"})
        pages += row1 + std::string(23, '\n');
    EXPECT_EQ(Printed(1, pages), pages);
}

} // namespace
