// Printing, pass-through and serial frames of a KOVA session over real
// pseudo-terminals: COM1 is a serial device, COM2 and COM3 are printers of
// the real serial task, and the test plays their far ends. The host
// commands run through the interpreter and the real terminal (without
// threads), and end to end through a whole session over TCP direct.
#include "../osl/test_support.h"
#include "host_harness.h"
#include "session_support.h"

#include "LogCapture.h"
#include "TempRepository.h"

#include "rman/RmanTask.h"
#include "OpenApps/kova/KovaPrint.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "OpenApps/kova/OpenKova.h"
#include "osl/oslSerialPort.h"
#include "serial/SystemMonitor.h"
#include "serial/oslSerialTask.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/input.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <pty.h>

#include <fstream>
#include <thread>

#include <memory>
#include <string>
#include <vector>

using kovatest::Harness;

namespace {

enum { PRINTER = oslSerialTask::PRINTER, DEVICE = oslSerialTask::SERIAL_DEVICE };

using osltest::Pty;

// Reads whatever is still on its way to the far end (within `ms`).
std::string Drain(const Pty& pty, int ms = 300) {
    std::string got;
    for (;;) {
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return got;
        char buffer[4096];
        ssize_t n = read(pty.master, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.append(buffer, size_t(n));
    }
}

std::string Hex(const std::string& bytes);

// What arrived at the far end, as many bytes as `expected` has, in hex.
std::string Got(const Pty& pty, const std::string& expected) {
    return Hex(Pty::Receive(pty.master, expected.size()));
}

// The ports, the repository, the window library and the serial task with
// COM1 as its serial device and COM2, COM3 as its printers.
class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        for (int n = 1; n <= 3; ++n) {
            ptys.push_back(std::make_unique<Pty>());
            ASSERT_FALSE(ptys.back()->path.empty());
            setenv(("ORVALIS_COM" + std::to_string(n)).c_str(), ptys.back()->path.c_str(), 1);
        }
        ASSERT_NO_FATAL_FAILURE(repository.Open("kova-ports"));
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        oslStatus st = 1;
        task = oslSerialTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        for (uint32_t com = 1; com <= 3; ++com) {
            oslSerialPort* port = oslSerialPort::Create(com, 6, 2, 0, 0, 0, 100, 100, 512, 3, &st);
            ASSERT_EQ(st, OSL_OK);
            ASSERT_EQ(task->AddPort(port, com == 1 ? DEVICE : PRINTER, 8), OSL_OK);
        }
        ASSERT_EQ(task->Start(), OSL_OK);
    }
    void TearDown() override {
        delete task;
        oslStatus st = OSL_OK;
        delete SystemMonitorTask::Instance(&st);
        repository.Close();
        ptys.clear();
    }
    const Pty& Device() const { return *ptys[0]; }
    const Pty& Printer() const { return *ptys[1]; }

    TempRepository repository;
    std::vector<std::unique_ptr<Pty>> ptys;
    oslSerialTask* task = nullptr;
};
Machine* machine = static_cast<Machine*>(::testing::AddGlobalTestEnvironment(new Machine));

std::string Hex(const std::string& bytes) {
    std::string out;
    char piece[4];
    for (unsigned char c : bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", c);
        out += piece;
    }
    return out;
}

// Serial input meant for a session: the terminal runs without one.
class Inbox : public SerialInputMsg::Receiver {
public:
    oslStatus Receive(SerialInputMsg* m) override { return Handle(m); }
    oslStatus Handle(SerialInputMsg* m) override {
        delete m;
        return OSL_OK;
    }
};

// --- Frames and the CRC ---------------------------------------------------------

TEST(KovaCrc, IsTheReflectedSixteenBitCrcOfTheFrames) {
    struct Case {
        std::string bytes;
        uint16_t crc;
    } cases[] = {
        {"123456789", 0xBB3D},
        {"ABC", 0x4521},
        {"", 0x0000},
        {std::string("\x00", 1), 0x0000},
        {std::string("\x01", 1), 0xC0C1}, // the table's second entry
        {"ABC\x21\x45", 0x0000},          // a message followed by its own CRC
    };
    for (const Case& c : cases) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(crc16_Compute(nullptr, b, c.bytes.size()), c.crc) << c.bytes;
        // In two pieces through the cell, which holds the value low byte first.
        uint8_t cell[2] = {0xAA, 0x55};
        size_t half = c.bytes.size() / 2;
        crc16_Compute(cell, b, half);
        EXPECT_EQ(crc16_Update(cell, b + half, c.bytes.size() - half), c.crc) << c.bytes;
        EXPECT_EQ(cell[0] | cell[1] << 8, c.crc);
    }
}

TEST(KovaFrames, OutputFramesAreEscapedOnlyWithTheirCrc) {
    struct Case {
        std::string data;
        uint8_t prefix, suffix;
        bool crc;
        std::string frame;
    } cases[] = {
        {"ABC", 10, 13, false, "\nABC\r"},
        {"ABC", 10, 13, true, "\nABC\x21\x45\r"},
        {"ABC", 0, 0, false, "ABC"},
        {"A\nB\x10", 10, 13, false, "\nA\nB\x10\r"},
        // the framing bytes and DLE in the data become DLE and their complement
        {"A\nB\x10", 10, 13, true,
         std::string("\nA\x10\xF5") + "B\x10\xEF" + "\x05\x52\r"},
        // with no prefix, a 0 byte is data like any other
        {std::string("\x00", 1), 0, 13, true, std::string("\x00\x00\x00\r", 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(kova_FrameOut(c.data, c.prefix, c.suffix, c.crc)), Hex(c.frame)) << Hex(c.data);
}

TEST(KovaFrames, InputFramesAreUnescapedAndChecked) {
    struct Case {
        std::string frame;
        bool taken;
        std::string data;
    } cases[] = {
        {"ABC\x21\x45", true, "ABC"},
        {"ABC\x21\x46", false, ""},                    // a wrong CRC: dropped
        {std::string("\x10\xEF", 2) + "\xC1\xC1", false, ""}, // CRC of 0x10 is not C1C1
        {"\x21\x45", false, ""},                        // two bytes that are no CRC of nothing
        {std::string("\x00\x00", 2), true, ""},         // an empty message and its CRC
        {"A", false, ""},                               // shorter than a CRC
        {"", false, ""},
        {"ABC\x21\x45\x10", false, ""}, // ends in a lone DLE
        {"\x10", false, ""},
    };
    for (const Case& c : cases) {
        std::string data = "untouched";
        bool taken = kova_FrameIn(reinterpret_cast<const uint8_t*>(c.frame.data()), c.frame.size(), &data);
        EXPECT_EQ(taken, c.taken) << Hex(c.frame);
        EXPECT_EQ(Hex(data), Hex(taken ? c.data : "untouched")) << Hex(c.frame);
    }
    // An escaped DLE arrives as DLE: every byte value goes through.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    std::string frame = kova_FrameOut(all, 10, 13, true);
    std::string data;
    ASSERT_TRUE(kova_FrameIn(reinterpret_cast<const uint8_t*>(frame.data()) + 1, frame.size() - 2, &data));
    EXPECT_EQ(data, all);
}

// --- The terminal with the real serial task ----------------------------------------

class Ports : public ::testing::Test {
protected:
    void SetUp() override {
        h.s->params.termNo = 1;
        ASSERT_TRUE(kova_CheckParams(h.s->params, &h.s->geometry));
        h.s->features = uint16_t(h.s->params.runFlags | KOVA_RUN_STARTED);
        h.s->params.printer = 2;    // printer port 1: COM2
        h.s->params.serialPort = 2; // serial port 1: COM1
        h.s->params.runFlags |= KOVA_RUN_SERIAL_OUT;
        h.s->screen = &term;
        ASSERT_EQ(makescreen(80, 25, "kprt", ""), 0);
        screen = getscreen();
        term.ResetPages(*h.s);
        term.Ports().SetTask(machine->task, &inbox);
    }
    void TearDown() override {
        term.Release(*h.s);
        kova_FreeHost(*h.s);
        EXPECT_EQ(h.s->bytesHeld, 0u);
        scr_Destroy();
        setscreen(nullptr);
        Drain(machine->Printer(), 50);
        Drain(machine->Device(), 50);
    }
    void Open() { term.OpenPorts(*h.s); }
    std::string Host(const std::string& bytes) { return h.Run({{'H', bytes}}); }
    // What the printer got, as many bytes as `expected` has.
    std::string Printed(const std::string& expected) { return Got(machine->Printer(), expected); }
    const KovaField& Fld(int i) { return term.Shown()->fields[size_t(i)]; }
    std::string Text(int i) {
        const KovaField& f = Fld(i);
        return f.text ? std::string(f.text->begin(), f.text->end()) : "<none>";
    }
    void Restart() {
        term.Release(*h.s);
        kova_FreeHost(*h.s);
        kova_InitHost(*h.s);
        term.ResetPages(*h.s);
        Open();
    }

    Harness h;
    KovaTerminal term;
    Inbox inbox;
    ScreenRecord* screen = nullptr;
};

TEST_F(Ports, PagesRenderAsText) {
    struct Case {
        std::string commands;
        int rows, feeds;
        bool binary;
        std::string text;
    } cases[] = {
        {"f0003ABC", 1, 0, false, "\nABC\r\n"},
        {"f0003ABC", 1, 0, true, "ABC\n"},
        {"f0003ABC", 0, -1, false, "\n\r"}, // rows below 0: nothing
        // the next row starts with CR, feeds and blanks to the column
        {"f0023ABCf1222DE", 3, -1, false, "\n  ABC\r\n\n  DE\r"},
        {"f0023ABCf1222DE", 3, 1, true, "  ABC\n\n  DE\n\n"},
        // fields come by row and column, not by number
        {"f0043CDEf1002AB", 1, -1, false, "\nAB  CDE\r"},
        // an entry field fills its free cells; right-justified first
        {"i000306u02AB", 1, -1, false, "\nAB....\r"},
        {"i000C06u02AB", 1, -1, false, "\n....AB\r"},
        // a display field pads with blanks, and only up to the next field
        {"f0002ABf1052CD", 1, -1, false, "\nAB   CD\r"},
        // a password prints '*'; video index 1 turns letters into control codes
        {"i000;04u03XYZ", 1, -1, false, "\n***.\r"},
        {"f0003AB1+01@", 1, -1, false, "\n\x01\x02\x31\r"},
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(c.commands), "") << c.commands;
        std::u16string out = kova_RenderPage(*h.s, *term.Built(), c.rows, c.feeds, c.binary);
        EXPECT_EQ(Hex(std::string(out.begin(), out.end())), Hex(c.text)) << c.commands;
    }
    // A double-width character prints as two '#'.
    term.ResetPages(*h.s);
    ASSERT_EQ(Host("f0003ABC"), "");
    term.Built()->fields[0].text = u"\u5340X";
    std::u16string out = kova_RenderPage(*h.s, *term.Built(), 1, -1, false);
    EXPECT_EQ(std::string(out.begin(), out.end()), "\n##X\r");
}

TEST_F(Ports, PrintingAndPassThroughWriteThePorts) {
    Open();
    ASSERT_EQ(Host("f0003ABCf1112DEp22"), "");
    EXPECT_EQ(Printed("\nABC\r\n DE\r\n\n\n"), Hex("\nABC\r\n DE\r\n\n\n"));
    struct Case {
        std::string command;
        bool printer;
        std::string bytes;
    } cases[] = {
        {">003ABC", true, "ABC"},
        {">013ABC", true, "ABC\r"},
        {">023ABC", true, "\nABC\r"},
        {">123AB\n", false, "\nAB\n\r"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Host(c.command), "") << c.command;
        const Pty& port = c.printer ? machine->Printer() : machine->Device();
        EXPECT_EQ(Got(port, c.bytes), Hex(c.bytes)) << c.command;
    }
}

// A write the serial task refuses (memory reads as low) is logged with the
// data escaped, as text and never as the format.
TEST_F(Ports, ARefusedWriteLogsItsDataAsText) {
    Open();
    const std::string meminfo = machine->repository.Folder() + "/meminfo";
    std::ofstream(meminfo) << "MemTotal: 1000000 kB\nMemFree: 0 kB\nMemAvailable: 1000 kB\n";
    systemMonitor_testing::SetMemInfoPath(meminfo.c_str());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!machine->task->IsLowMemory() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(machine->task->IsLowMemory());
    LogCapture log;
    EXPECT_EQ(Host(">004%s%n"), "");
    systemMonitor_testing::SetMemInfoPath(nullptr);
    EXPECT_TRUE(log.Contains("WriteSerial: failed! couldn't write %s%n\n")) << log.Text();
    // the tests after this one write again
    while (machine->task->IsLowMemory() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// With serial input on, the session holds the port's only handle: what it
// writes goes through that handle.
TEST_F(Ports, WritesGoThroughTheReadingHandle) {
    h.s->params.runFlags |= KOVA_RUN_SERIAL_IN;
    Open();
    uint32_t other = 0;
    EXPECT_EQ(machine->task->Open(DEVICE, 1, 2, &other, nullptr), OSL_ACCESS_DENIED);
    ASSERT_EQ(Host(">123AB\n"), "");
    EXPECT_EQ(Got(machine->Device(), "\nAB\n\r"), Hex("\nAB\n\r"));
}

TEST_F(Ports, DisplayFieldsMarkedForTheSerialPortSendTheirText) {
    Open();
    ASSERT_EQ(Host("f0003ABCb01"), "");
    EXPECT_EQ(Got(machine->Device(), "\nABC\r"), Hex("\nABC\r"));
    // Sent once: a redraw does not send it again; a new text does.
    ASSERT_EQ(Host("d0u02XY"), "");
    EXPECT_EQ(Got(machine->Device(), "\nXY\r"), Hex("\nXY\r"));
    h.s->params.serialFlags |= KOVA_SER_SO_CRC;
    ASSERT_EQ(Host("f1003ABCb11"), "");
    EXPECT_EQ(Got(machine->Device(), "\nABC\x21\x45\r"), Hex("\nABC\x21\x45\r"));
    // A field on a page not shown goes out when the page is.
    ASSERT_EQ(Host("s1f0003ABCb01"), "");
    EXPECT_EQ(Drain(machine->Device()), "");
    ASSERT_EQ(Host("d1"), "");
    EXPECT_EQ(Got(machine->Device(), "\nABC\x21\x45\r"), Hex("\nABC\x21\x45\r"));
    h.s->params.serialFlags &= uint16_t(~KOVA_SER_SO_CRC);
    // What the field shows goes out: a longer text is cut to the field,
    // an empty one sends nothing.
    ASSERT_EQ(Host("u04WXYZu00u02QR"), "");
    EXPECT_EQ(Got(machine->Device(), "\nWXY\r\nQR\r"), Hex("\nWXY\r\nQR\r"));
    // A template on a serial display field marks it for the port as a text
    // does (here on a page not shown).
    ASSERT_EQ(Host("s2f0003ABCb01v03DEF"), "");
    h.side.console.clear();
    term.DumpPage(*h.s, 2);
    EXPECT_EQ(h.side.console, "f0 r0.c0 s01.f00.eC1 3<NULL>\n");
}

TEST_F(Ports, PrintJobs) {
    Open();
    // Page 1 holds "P1" at row 0, page 2 "P2" at row 1; 4 rows per page.
    h.s->geometry.rows = 4;
    ASSERT_EQ(Host("s1f0002P1s2f0102P2"), "");
    const std::string page1 = "\nP1\r\n\n\n\n", page2 = "\n\r\nP2\r\n\n\n";
    const std::string bare1 = "\nP1\r", bare2 = "\n\r\nP2\r"; // no feeds
    auto dump = [&](int job) {
        h.side.console.clear();
        term.DumpJob(*h.s, job);
        return h.side.console;
    };
    // Defined and printed at once (job 1, print now).
    ASSERT_EQ(Host("j9212"), "");
    EXPECT_EQ(Printed(page1 + page2), Hex(page1 + page2));
    // Job 2 without feeds, defined only; with keep, pages are not taken.
    ASSERT_EQ(Host("jR221jb213"), "");
    EXPECT_EQ(Drain(machine->Printer()), "");
    EXPECT_EQ(dump(0), "[1:2:0]  1  2\n[2:2:255]  2  1\n[3:0:0]\n[4:0:0]\n[5:0:0]\n[6:0:0]\n[7:0:0]\n");
    // Ctrl-P prints every job now and keeps them.
    term.Key(*h.s, 0x10);
    ASSERT_EQ(Host(""), "");
    EXPECT_EQ(Printed(page1 + page2 + bare2 + bare1), Hex(page1 + page2 + bare2 + bare1));
    EXPECT_EQ(dump(1), "[1:2:0]  1  2\n");
    // Without pages and without keep a job is emptied; job 0 empties all.
    ASSERT_EQ(Host("j20"), "");
    EXPECT_EQ(dump(2), "[2:0:0]\n");
    EXPECT_EQ(dump(1), "[1:2:0]  1  2\n");
    ASSERT_EQ(Host("j00"), "");
    EXPECT_EQ(dump(1), "[1:0:0]\n");
}

TEST_F(Ports, PrintingFaults) {
    struct Case {
        std::string commands;
        const char* fatal;
        bool printer = true, serial = true;
    } cases[] = {
        {std::string("p") + char(0x30 + 81) + "0", "size 81"},
        {"j1" + std::string(1, char(0x30 + 17)) + std::string(17, '1'), "bad job 1, too many pages (17)"},
        // a page number equal to the pages saved is refused
        {"j121@", "bad job 1 defn, page 1 = 16"},
        {"j113j90", "undefined page 3 in job 1"},
        {"p00", "no_printer", false},
        {">003ABC", "passthru_port", false},
        {">103ABC", "passthru_port", true, false},
        {">033ABC", "passthru_format"},
        {"f0003ABCb01", "Serial port setup incorrect", true, false},
    };
    for (const Case& c : cases) {
        h.s->params.printer = c.printer ? 2 : 0;
        h.s->params.serialPort = c.serial ? 2 : 0;
        Restart();
        EXPECT_EQ(Host(c.commands), c.fatal) << c.commands;
    }
}

TEST_F(Ports, SerialInputGoesIntoTheSerialFields) {
    // Fields 1 and 3 take serial input (e-attr 1); 2 is an ordinary entry field.
    const std::string page = "i100305i210305i320305b11b31";
    auto withCrc = [](const std::string& data) { return kova_FrameOut(data, 0, 0, true); };
    std::string wrong = withCrc("123");
    wrong.back() = char(wrong.back() ^ 1);
    Open();
    struct Case {
        std::string before; // host commands after the page
        std::string frame;
        uint8_t key = 0;
        bool crc = false;
        int field;        // that gets the text, -1 none
        std::string text; // its text afterwards
    } cases[] = {
        {"o2", "123", 0, false, 1, "123"},
        {"o2u12AB", "123", 0, false, 3, "123"}, // field 1 was modified by the host's text
        {"o2u12ABu32CD", "123", 0, false, 3, "123"}, // all modified: the last one
        {"", "123", 0, false, 1, "<none>"},          // the keyboard is locked
        {"o2", "123", '#', false, 1, "123#"},        // a printable key is appended
        {"o2", withCrc("123"), 0, true, 1, "123"},
        {"o2", wrong, 0, true, 1, "<none>"}, // a wrong CRC: dropped without a word
        {"o2", withCrc("\x10"), 0, true, 1, "\x10"}, // arrives as DLE 0xEF
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(page + c.before), "") << c.before;
        h.s->params.siKey = c.key;
        h.s->params.serialFlags = uint16_t(c.crc ? KOVA_SER_SI_CRC : 0);
        term.SerialFrame(*h.s, reinterpret_cast<const uint8_t*>(c.frame.data()), c.frame.size());
        EXPECT_EQ(Text(c.field), c.text) << c.before << " " << Hex(c.frame);
        if (c.text != "<none>") {
            EXPECT_TRUE(Fld(c.field).fAttr & KOVA_F_MODIFIED);
        }
    }
    // A function key after the input goes to the keyboard queue.
    term.ResetPages(*h.s);
    ASSERT_EQ(Host(page + "o2"), "");
    h.s->params.siKey = 192 + 5;
    h.s->params.serialFlags = 0;
    term.SerialFrame(*h.s, reinterpret_cast<const uint8_t*>("9"), 1);
    EXPECT_EQ(getinput(), 0xE005);
    EXPECT_TRUE(h.side.sent.empty());
    // To the host instead, as a serial input packet.
    h.s->params.serialFlags = KOVA_SER_SI_TO_HOST | KOVA_SER_SI_CRC;
    std::string frame = withCrc("12345");
    term.SerialFrame(*h.s, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    frame.back() = char(frame.back() ^ 1);
    term.SerialFrame(*h.s, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    ASSERT_EQ(h.side.sent.size(), 1u);
    EXPECT_EQ(h.side.sent[0], "<1512345");
}

TEST_F(Ports, PortProblemsAreLoggedAndTheSessionGoesOn) {
    struct Case {
        int32_t printer, serial;
        bool input;
        bool task;
        std::vector<std::string> lines;
    } cases[] = {
        {2, 0, false, false, {"t>PrintInit: failed! serial task pointer not set\n"}},
        {4, 0, false, true, {"t>PrintInit: failed! no printer port\n"}},
        {0, 3, false, true, {"t>SerialInit: failed! no serial port\n"}},
        {1, 1, true, true, {}}, // the first usable ports
    };
    for (const Case& c : cases) {
        h.s->params.printer = c.printer;
        h.s->params.serialPort = c.serial;
        h.s->params.runFlags = uint16_t((h.s->params.runFlags & ~KOVA_RUN_SERIAL_IN) |
                                        (c.input ? KOVA_RUN_SERIAL_IN : 0));
        term.Ports().SetTask(c.task ? machine->task : nullptr, &inbox);
        LogCapture log;
        Open();
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.Contains(line)) << log.Text();
        if (c.lines.empty()) {
            EXPECT_EQ(log.Text(), "");
        }
        EXPECT_EQ(term.Ports().PrinterOpen(), c.task && (c.printer == 1 || c.printer == 2));
        term.Release(*h.s);
    }
    // A port another handle reads cannot be read by the session.
    uint32_t other = 0;
    ASSERT_EQ(machine->task->Open(DEVICE, 1, 1, &other, &inbox), OSL_OK);
    h.s->params.runFlags |= KOVA_RUN_SERIAL_IN;
    LogCapture log;
    Open();
    EXPECT_TRUE(log.Contains("t>SerialInit: couldn't open port for read\n")) << log.Text();
    EXPECT_TRUE(log.Contains("t>SerialInit: failed! couldn't initialize port\n")) << log.Text();
    EXPECT_FALSE(term.Ports().SerialSetUp());
    EXPECT_EQ(machine->task->Close(other), OSL_OK);
}

// --- Whole sessions -----------------------------------------------------------------

const Bytes END = {0xFF, 0xEF};

class PortsSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.port, 0);
        PutText("app.116.host.addr", "127.0.0.1");
        Put("app.116.host.port", host.port);
        Put("app.116.host.type", 1);
        Put("app.116.kova.features.printer", 2);
        Put("app.116.kova.serial.port", 2);
    }
    void TearDown() override {
        if (session) {
            session->End();
            delete session;
        }
        oslStatus st;
        delete RmanTask::Instance(&st);
        cfg_rollbackCache(0);
        Drain(machine->Printer(), 50);
        Drain(machine->Device(), 50);
    }
    std::unique_ptr<HostConnection> Start() {
        oslStatus st = 1;
        session = new OpenKova(&st, "tKova");
        EXPECT_EQ(st, OSL_OK);
        EXPECT_EQ(session->Start(), OSL_OK);
        return GreetedConnection(host);
    }

    void Press(uint16_t key) { PressKey(key); }
    std::string ScreenText(int row, int column, int n) { return SessionScreenText(row, column, n); }
    bool Shows(int row, int column, const std::string& text) { return SessionShows(row, column, text); }

    LowPortHost host;
    OpenKova* session = nullptr;
};

// Ctrl-L on the running session: the host thread runs the menu while the
// keyboard thread takes the operator's keys.
TEST_F(PortsSession, TheLocalMenuRunsAHostLoadedProcedure) {
    auto link = Start();
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->Write(Cat({B("1HP1f0003ONEi110705o1BL116Orders"), END})));
    EXPECT_EQ(Show(link->ReadUntilSuffix(END, 10000)), Show(Cat({B("1H"), END})));
    // The first host data has erased the greeting: the procedure is bound.
    EXPECT_TRUE(Shows(4, 3, std::string(16, ' '))) << ScreenText(4, 1, 40);
    Press(0x0C);
    EXPECT_TRUE(Shows(1, 6, "LOCAL MENU")) << ScreenText(1, 1, 40);
    EXPECT_TRUE(Shows(2, 1, "F1 - Orders")) << ScreenText(2, 1, 40);
    EXPECT_TRUE(Shows(10, 1, "F9 - Select Host")) << ScreenText(10, 1, 40);
    Press(0xE001);
    EXPECT_TRUE(Shows(1, 1, "ONE       ")) << ScreenText(1, 1, 40);
    Press('A');
    Press(0x0D);
    EXPECT_EQ(Show(link->ReadUntilSuffix(END, 10000)), Show(Cat({B("1RL1F01=11AB"), END})));
    Press(0xE002); // unbound: the menu again
    EXPECT_TRUE(Shows(1, 6, "LOCAL MENU")) << ScreenText(1, 1, 40);
    Press(0xE000); // ends it
    EXPECT_TRUE(Shows(1, 1, std::string(20, ' '))) << ScreenText(1, 1, 40);
}

TEST_F(PortsSession, DisplayFieldsGoToTheSerialPort) {
    for (bool crc : {false, true}) {
        PutBool("app.116.kova.serial.so.crc", crc);
        auto link = Start();
        ASSERT_TRUE(link);
        ASSERT_TRUE(link->Write(Cat({B("1Hf0003ABCb01"), END})));
        std::string expected = crc ? "\nABC\x21\x45\r" : "\nABC\r";
        EXPECT_EQ(Got(machine->Device(), expected), Hex(expected));
        session->End();
        delete session;
        session = nullptr;
    }
}

TEST_F(PortsSession, SerialInputGoesToTheHost) {
    PutBool("app.116.kova.serial.in", true);
    Put("app.116.kova.serial.si.mode", 1);
    auto link = Start();
    ASSERT_TRUE(link);
    // The session reads the port once it runs.
    ASSERT_TRUE(WaitUntil([&] { return session->State() == OpenKova::RUN; }, 10000));
    machine->Device().Send("\n12345\r");
    EXPECT_EQ(Show(link->Read(12, 10000)), Show(Cat({B("1R<1512345"), END})));
}

TEST_F(PortsSession, PassThroughToThePrinter) {
    auto link = Start();
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->Write(Cat({B("1H>013ABC"), END})));
    EXPECT_EQ(Got(machine->Printer(), "ABC\r"), Hex("ABC\r"));
    ASSERT_TRUE(link->Write(Cat({B("1H>023ABC"), END})));
    EXPECT_EQ(Got(machine->Printer(), "\nABC\r"), Hex("\nABC\r"));
}

} // namespace
