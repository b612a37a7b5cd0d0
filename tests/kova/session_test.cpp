// A KOVA session as the start-up makes it, configured through the
// configuration database, with its host link to a test host of our own
// over TCP direct on 127.0.0.1 and its console commands through the real
// console on a pseudo-terminal.
#include "LogCapture.h"
#include "session_support.h"
#include "rman_support.h"

#include "rman/RmanTask.h"
#include "OpenApps/kova/KovaApplication.h"
#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/OpenKova.h"
#include "cfg/cfg.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "osl/oslConsole.h"
#include "osl/oslSerialPort.h"
#include "startup/Startup.h"
#include "startup/StartupServices.h"
#include "win/input.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const Bytes END = {0xFF, 0xEF};

// The console's port: a pseudo-terminal mapped as COM1.
struct ConsolePty {
    ConsolePty() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~ConsolePty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void Type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads until `text` has arrived (console framing and echo around it).
    bool WaitFor(const std::string& text, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (seen.find(text) != std::string::npos) return true;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) seen.append(buffer, size_t(n));
        }
        return seen.find(text) != std::string::npos;
    }
    int master = -1, slave = -1;
    std::string path;
    std::string seen;
};

class KovaSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.port, 0);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        ASSERT_FALSE(pty.path.empty());
        setenv("ORVALIS_COM1", pty.path.c_str(), 1);
        oslStatus st = 1;
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        oslSerialPort* port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(console->AttachPort(port), OSL_OK);
        ASSERT_EQ(console->Start(), OSL_OK);

        PutText("app.116.host.addr", "127.0.0.1");
        Put("app.116.host.port", host.port);
        Put("app.116.host.type", 1);
    }
    void TearDown() override {
        if (session) {
            session->End();
            delete session;
        }
        oslStatus st;
        delete RmanTask::Instance(&st);
        delete console;
        unsetenv("ORVALIS_COM1");
        cfg_rollbackCache(0);
    }
    void StartSession(const char* id = "tKova") {
        oslStatus st = 1;
        session = new OpenKova(&st, id);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(session->Start(), OSL_OK);
    }
    // The next connection, greeted with the terminal's "1I".
    std::unique_ptr<HostConnection> Connection() {
        auto c = host.Accept();
        EXPECT_TRUE(c);
        if (c) {
            EXPECT_EQ(Show(c->Read(4, 10000)), Show(Cat({B("1I"), END})));
        }
        return c;
    }
    void Press(uint16_t key) { PressKey(key); }
    bool Console(const std::string& line, const std::string& answer) {
        pty.Type(line + "\r");
        return pty.WaitFor(answer);
    }

    LowPortHost host;
    ConsolePty pty;
    oslConsoleTask* console = nullptr;
    OpenKova* session = nullptr;
};

TEST_F(KovaSessionTest, ConnectsWithItsGreetingAndReconnectsWhenTheHostResetsIt) {
    StartSession();
    EXPECT_STREQ(session->ConsoleName(), "kova");
    auto first = Connection();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->Write(Cat({B("1A"), END})));
    EXPECT_TRUE(first->WaitClosed(10000));
    auto second = Connection();
    ASSERT_TRUE(second);
}

// A host command without a handler is the session's fatal error: the
// session resets, rebuilds itself and opens its link again.
TEST_F(KovaSessionTest, AFatalErrorResetsTheSessionAndItConnectsAgain) {
    StartSession();
    auto first = Connection();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->Write(Cat({B("1HK1H"), END})));
    EXPECT_TRUE(first->WaitClosed(10000));
    Press(0x0D); // the operator has read the reset message
    auto second = Connection();
    ASSERT_TRUE(second);
    // The console survives the reset, and so does the session.
    EXPECT_TRUE(Console("kova t", "Not supported"));
}

TEST_F(KovaSessionTest, ConsoleCommands) {
    StartSession();
    auto link = Connection();
    ASSERT_TRUE(link);
    EXPECT_TRUE(Console("kova t", "Not supported\r\n"));
    EXPECT_TRUE(Console("kova Z", "???\r\n"));
    EXPECT_TRUE(Console("kova ?", "d{x} debug level\r\nh[str] insert kova packet fragment\r\n"
                                  "i[str] insert kova packet\r\nj [n] debug dump of job n\r\n"
                                  "p n debug dump of page n\r\nr n set autoreply fkey\r\n"
                                  "R.n for reply timeout in ticks\r\nR n for timeout in secs\r\n"
                                  "   timeouts specify the mean of a uniform pdf\r\nu{x} unlock time\r\n"
                                  "\r\nIn str, \\\\ is \\, \\x?? is character with hex digits ??,\r\n"
                                  "   and \\u??" "!! is short for \\x??\\x!!\r\n"));
    struct Case {
        const char* line;
        const char* usage;
    } bad[] = {
        {"kova j 8", "j [n] debug dump of job n\r\n"},
        {"kova r 64", "r n set autoreply fkey\r\n"},
        {"kova r", "r n set autoreply fkey\r\n"},
        {"kova R 256", "R n for timeout in secs\r\n"},
        {"kova R x", "R n for timeout in secs\r\n"},
        {"kova R.70000", "R.n for reply timeout in ticks\r\n"},
        {"kova d 300", "d{x} debug level\r\n"},
    };
    for (const Case& c : bad) {
        pty.seen.clear();
        EXPECT_TRUE(Console(c.line, c.usage)) << c.line << ": " << pty.seen;
    }
    // Good arguments print nothing; a page dump logs.
    LogCapture log;
    pty.seen.clear();
    for (const char* line : {"kova j 7", "kova j", "kova r 63", "kova R 255", "kova R.1000", "kova d 0"})
        pty.Type(std::string(line) + "\r");
    EXPECT_TRUE(Console("kova t", "Not supported")); // handled after all of them
    for (const char* usage : {"debug dump", "autoreply", "timeout", "debug level"})
        EXPECT_EQ(pty.seen.find(usage), std::string::npos) << usage;
    pty.Type("kova p 3\r");
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("t>deb_page: Page not allocated\n"); }, 10000));
    pty.Type("kova p 16\r");
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("t>deb_page: Bad page#\n"); }, 10000));
}

// "h" feeds the segmenter, "i" the inserted list, both with the console's
// escapes; the trace of level 50 shows the commands that ran.
TEST_F(KovaSessionTest, ConsoleHostDataWithEscapes) {
    StartSession();
    auto link = Connection();
    ASSERT_TRUE(link);
    LogCapture log;
    pty.Type("kova d 50\r");
    struct Case {
        const char* line;
        const char* ran;
    } cases[] = {
        {"kova h K\\x41", "KA"},
        {"kova i \\u4B42", "KB"},
        {"kova h K\\\\", "K\\\\"}, // a backslash, traced doubled
        {"kova h K\\q", "Kq"},
        {"kova h K\\x", "Kx"},            // no digits: the x stands for itself
    };
    for (const Case& c : cases) {
        pty.Type(std::string(c.line) + "\r");
        std::string line = std::string("t>kovaexe: KOVAC: ") + c.ran + "\n";
        EXPECT_TRUE(WaitUntil([&] { return log.Contains(line); }, 10000)) << c.line << "\n" << log.Text();
    }
}

// The application list makes a session for an application of type 2 with
// the application's letter and name.
TEST_F(KovaSessionTest, TheStartUpMakesTheSessionOfTypeTwo) {
    Put("app.1.type", 2);
    Put("app.1.pid", 'u');
    PutText("app.1.name", "Orders");
    PutText("app.117.host.addr", "127.0.0.1");
    Put("app.117.host.port", host.port);
    startup_SetAppMaker(APP_KOVA, &kova_MakeApplication);
    startup_testing::SetPause(1);
    oslStatus st = 1;
    auto* apps = new StartupApps(&st);
    EXPECT_EQ(st, OSL_OK);
    ASSERT_NE(apps->Slot(1), nullptr);
    EXPECT_STREQ(static_cast<OpenKova*>(apps->Slot(1))->ConsoleName(), "kovu");
    EXPECT_TRUE(Connection());
    EXPECT_TRUE(Console("kovu t", "Not supported"));
    delete apps; // ends the session
    startup_SetAppMaker(APP_KOVA, nullptr);
    startup_testing::SetPause(500);
}

// Host data is traced with its length and escaped, never as a format.
TEST_F(KovaSessionTest, TheHostTraceEscapesWhatTheHostSent) {
    StartSession();
    auto link = Connection();
    ASSERT_TRUE(link);
    LogCapture log;
    pty.Type("kova d 101\r");
    EXPECT_TRUE(Console("kova t", "Not supported")); // the level is set by now
    ASSERT_TRUE(link->Write(Cat({B("1H"), {'K', 0x01, '%', 's', '%', 'n', 0x00, 0x7E}, END})));
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("t>kovarcv: H<"); }, 10000)) << log.Text();
    EXPECT_TRUE(log.Contains("t>kovarcv: H<8>K\\x01%s%n\\x00~\n")) << log.Text();
}

TEST_F(KovaSessionTest, AnotherLetterNamesItsConsoleAndReadsItsOwnBranch) {
    PutText("app.117.host.addr", "127.0.0.1");
    Put("app.117.host.port", host.port);
    Put("app.117.kova.termno", 5);
    Put("app.116.kova.termno", 9); // 't' no longer carries terminal 5's host
    StartSession("uSecond");
    EXPECT_STREQ(session->ConsoleName(), "kovu");
    auto c = host.Accept();
    ASSERT_TRUE(c);
    EXPECT_EQ(Show(c->Read(4, 10000)), Show(Cat({B("5I"), END})));
    EXPECT_TRUE(Console("kovu t", "Not supported"));
}

// A small message line and keyboard for the reset display: a message
// unlocks the keyboard; 0xE000 acknowledges it and locks again; Ctrl-C is
// the operator's request for a reset.
class MessageLineSide : public KovaScreenSide {
public:
    void ResetPages(KovaSession& s) override { s.lockState = 1; }
    void EraseFields(KovaSession&) override {}
    void Greeting(KovaSession& s, KovaSegment* c) override { seg_FreeChain(s, c); }
    bool MessageLineActive(KovaSession&) override { return active; }
    void ClearMessageLine(KovaSession&) override { active = false; }
    void ShowMessage(KovaSession& s, KovaSegment* command) override {
        std::lock_guard<std::mutex> g(lock);
        shown.emplace_back(reinterpret_cast<char*>(command->data) + 2, command->length - 2);
        seg_FreeChain(s, command);
        active = true;
        s.lockState = 0;
    }
    void DrawStatusLine(KovaSession&) override {}
    void LockForHost(KovaSession& s) override { s.lockState = 2; }
    void Acknowledge(KovaSession&) override {}
    void RunLocalProcessing(KovaSession& s) override { s.localRequest = 0; }
    void Key(KovaSession& s, int key) override {
        if (key == 3) kova_fatal(s, "User request");
        if (key == 0xE000 && active) {
            active = false;
            s.lockState = 2;
        }
    }
    void NextTimeout(KovaSession&) override {}
    void ClockTimeout(KovaSession&) override {}
    void AutoReply(KovaSession&, const char16_t*, int) override {}
    void SerialFrame(KovaSession&, const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> g(lock);
        frames.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
    void DumpPage(KovaSession&, int) override {}
    void DumpJob(KovaSession&, int) override {}
    void Reset(KovaSession&) override {}
    int Command(KovaSession& s, const KovaCmd& cmd) override { return kova_cmd_undefined(s, cmd); }

    std::vector<std::string> Shown() {
        std::lock_guard<std::mutex> g(lock);
        return shown;
    }
    std::vector<std::string> Frames() {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
    bool active = false;

private:
    std::mutex lock;
    std::vector<std::string> shown;
    std::vector<std::string> frames;
};

class KovaSessionWithSide : public KovaSessionTest {
protected:
    void StartWithSide() {
        oslStatus st = 1;
        session = new OpenKova(&st, "tKova");
        ASSERT_EQ(st, OSL_OK);
        session->SetScreenSide(&side);
        ASSERT_EQ(session->Start(), OSL_OK);
    }
    bool Showing(const std::string& text) {
        return WaitUntil([&] {
            auto shown = side.Shown();
            return !shown.empty() && shown.back() == text;
        }, 10000);
    }
    MessageLineSide side;
};

// The reset message stays until the operator acknowledges it; then the
// session rebuilds itself and opens its link again.
TEST_F(KovaSessionWithSide, TheMessageWaitsForTheOperator) {
    StartWithSide();
    auto first = Connection();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->Write(Cat({B("1HH"), END})));
    EXPECT_TRUE(Showing("RESET: kova-cmd: H"));
    EXPECT_TRUE(first->WaitClosed(10000)); // the link goes while the message shows
    Press(0xE000);
    EXPECT_TRUE(Connection());
}

// A fatal error on the keyboard thread: the keyboard thread is replaced
// and the host thread shows the message.
TEST_F(KovaSessionWithSide, AFatalErrorOfTheKeyboardThread) {
    StartWithSide();
    auto first = Connection();
    ASSERT_TRUE(first);
    Press(3);
    EXPECT_TRUE(Showing("RESET: User request"));
    Press(0xE000); // taken by the new keyboard thread
    EXPECT_TRUE(first->WaitClosed(10000));
    EXPECT_TRUE(Connection());
}

// Serial input is cut into frames between the configured prefix and
// suffix before it goes on.
TEST_F(KovaSessionWithSide, SerialInputFrames) {
    struct Case {
        uint32_t prefix, suffix;
        std::vector<std::string> deliveries;
        std::vector<std::string> frames;
    } cases[] = {
        {10, 13, {"x\nAB", "C\r\nD\r"}, {"ABC", "D"}},
        {10, 13, {"\n" + std::string(90, 'z') + "\r"}, {std::string(80, 'z')}},
        {0, 13, {"AB\rC", "\r"}, {"AB", "C"}},
        {10, 0, {"xx\nAB", "\nC"}, {"AB", "C"}},
        {0, 0, {"AB", "C"}, {"AB", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prefix << "/" << c.suffix);
        Put("app.116.kova.serial.si.prefix", c.prefix);
        Put("app.116.kova.serial.si.suffix", c.suffix);
        MessageLineSide recorder;
        oslStatus st = 1;
        OpenKova serial(&st, "tSerial");
        ASSERT_EQ(st, OSL_OK);
        serial.SetScreenSide(&recorder);
        ASSERT_EQ(serial.Start(), OSL_OK);
        ASSERT_TRUE(WaitUntil([&] { return serial.State() == OpenKova::RUN; }, 10000));
        for (const std::string& d : c.deliveries) {
            uint8_t* bytes = new uint8_t[d.size()];
            std::memcpy(bytes, d.data(), d.size());
            auto* m = new SerialInputMsg(0, uint32_t(d.size()), bytes);
            ASSERT_EQ(m->Send(&serial), OSL_OK);
        }
        EXPECT_TRUE(WaitUntil([&] { return recorder.Frames().size() >= c.frames.size(); }, 10000));
        EXPECT_EQ(recorder.Frames(), c.frames);
        serial.End();
    }
}

// A second fatal error while a reset is pending ends the session.
TEST_F(KovaSessionWithSide, ASecondFatalErrorEndsTheSession) {
    StartWithSide();
    auto first = Connection();
    ASSERT_TRUE(first);
    LogCapture log;
    ASSERT_TRUE(first->Write(Cat({B("1HH"), END})));
    EXPECT_TRUE(Showing("RESET: kova-cmd: H"));
    pty.Type("kova h QQ\r"); // a scope inside a scope
    EXPECT_TRUE(WaitUntil([&] { return session->State() == OpenKova::SHUTDOWN; }, 10000));
    EXPECT_TRUE(log.Contains("t>fatal: (recursive)\n")) << log.Text();
}

} // namespace

namespace {

// The session as its host and operator see it: the screen, the console's
// page dump and the packets on the link.
class KovaTerminalEndToEnd : public KovaSessionTest {
protected:
    // Row `row` of the session's screen from column `column` (1-based).
    std::string ScreenText(int row, int column, int n) { return SessionScreenText(row, column, n); }
    bool Shows(int row, int column, const std::string& text) { return SessionShows(row, column, text); }
    // The next packet of the terminal, "1R" and the end mark included.
    std::string Next(HostConnection& c) { return Show(c.ReadUntilSuffix(END, 10000)); }
};

TEST_F(KovaTerminalEndToEnd, AHostApplicationIsWorked) {
    StartSession();
    auto c = Connection();
    ASSERT_TRUE(c);
    EXPECT_TRUE(Shows(4, 3, "Waiting for Host")) << ScreenText(4, 1, 40);

    ASSERT_TRUE(c->Write(Cat({B("1Hf0555HELLO"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END}))); // every host message is acknowledged
    EXPECT_TRUE(Shows(6, 6, "HELLO")) << ScreenText(6, 1, 40);
    EXPECT_TRUE(Console("kova p 0", "f0 r5.c5 s01.f00.e80 5\"HELLO\""));

    // the status packet
    ASSERT_TRUE(c->Write(Cat({B("1H!"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1R!6qo_Xl@0"), END})));

    // an entry field, typed into and sent
    ASSERT_TRUE(c->Write(Cat({B("1Hi05:30:o0"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
    EXPECT_TRUE(Shows(6, 11, ".........."));
    Press('A');
    Press('B');
    EXPECT_TRUE(Shows(6, 11, "AB "));
    Press(0x0D);
    EXPECT_EQ(Next(*c), Show(Cat({B("1RF00=02AB"), END})));

    // locked now: Ctrl+F10's key is sent, F1 is refused
    Press(0xE01E);
    EXPECT_EQ(Next(*c), Show(Cat({B("1RFN/"), END})));
    Press(0xE001);
    EXPECT_TRUE(c->Quiet(500));

    // a code without a meaning resets the session; it connects again
    ASSERT_TRUE(c->Write(Cat({B("1HH"), END})));
    EXPECT_TRUE(Shows(25, 1, "RESET: kova-cmd: H")) << ScreenText(25, 1, 40);
    EXPECT_TRUE(c->WaitClosed(10000));
    Press(0x0D);
    auto again = Connection();
    ASSERT_TRUE(again);
}

// The keys of a field shown as stars are a password: while the cursor is in
// such a field the screen takes secret input, so that the presentation
// manager's key trace shows '*' for them.
TEST_F(KovaTerminalEndToEnd, APasswordFieldTakesSecretInput) {
    StartSession();
    auto c = Connection();
    ASSERT_TRUE(c);
    ASSERT_EQ(setforeground("kova"), OSL_OK);
    // a plain field on row 6, one shown as stars (s-attr 0x08) on row 7
    ASSERT_TRUE(c->Write(Cat({B("1Hi05:30:i16:;0:o0"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
    EXPECT_TRUE(Shows(7, 11, ".........."));
    EXPECT_FALSE(scr_ForegroundTakesSecretInput());
    Press(0xE076); // down to the starred field
    EXPECT_TRUE(WaitUntil([] { return scr_ForegroundTakesSecretInput(); }, 10000));
    for (char key : std::string("Kp4"))
        Press(uint16_t(key));
    EXPECT_TRUE(Shows(7, 11, "***")) << ScreenText(7, 11, 10);
    EXPECT_TRUE(scr_ForegroundTakesSecretInput());
    Press(0xE075); // up to the plain field
    EXPECT_TRUE(WaitUntil([] { return !scr_ForegroundTakesSecretInput(); }, 10000));
}

// A message that fills the message line to the last column leaves the
// page where it is: nothing on the session's screen wraps or scrolls.
TEST_F(KovaTerminalEndToEnd, AMessageToTheLastColumnLeavesThePageInPlace) {
    StartSession();
    auto c = Connection();
    ASSERT_TRUE(c);
    // 'h' with a 10-character input (':') and 69 characters of text ('u')
    ASSERT_TRUE(c->Write(Cat({B("1Hf0003TOPh:u"), B(std::string(69, 'M')), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
    EXPECT_TRUE(Shows(25, 71, "..........")) << ScreenText(25, 60, 21);
    EXPECT_TRUE(Shows(1, 1, "TOP")) << ScreenText(1, 1, 10);
    EXPECT_TRUE(Shows(25, 1, std::string(69, 'M'))) << ScreenText(25, 1, 80);
}

// A procedure that calls itself is a fatal error raised while that
// procedure runs, from the host loop or from the local menu: the reset
// that follows frees the procedure only once nothing runs it any more,
// and the session comes back whole.
TEST_F(KovaTerminalEndToEnd, AProcedureThatCallsItselfResetsTheSession) {
    PutBool("app.116.kova.features.lclprocess", true);
    struct Case {
        const char* host;
        bool menu; // the operator runs the procedure from the local menu
    } cases[] = {
        {"P1X1BX1", false},
        {"P1f0003ONEX1BL116Ordersf0003RDY", true},
    };
    StartSession();
    auto c = Connection();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.host);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Write(Cat({B("1H"), B(t.host), END})));
        EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
        if (t.menu) {
            // The link acknowledges the packet before the session has taken
            // it, and the menu key's wake-up overtakes queued host data: the
            // field after the binding shows once the key is bound.
            EXPECT_TRUE(Shows(1, 1, "RDY")) << ScreenText(1, 1, 40);
            Press(0x0C);
            EXPECT_TRUE(Shows(2, 1, "F1 - Orders")) << ScreenText(2, 1, 40);
            Press(0xE001);
        }
        EXPECT_TRUE(Shows(25, 1, "RESET: p-call")) << ScreenText(25, 1, 40);
        EXPECT_TRUE(c->WaitClosed(10000));
        Press(0x0D);
        c = Connection();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Write(Cat({B("1H!"), END})));
        EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
        EXPECT_EQ(Next(*c), Show(Cat({B("1R!6qo_Xl@0"), END})));
    }
}

} // namespace

namespace {

// The test autoreply of the console: after every unlock the timer types
// the test text into the cursor field and sends the chosen function key.
TEST_F(KovaTerminalEndToEnd, TheAutoreplyAnswersEveryUnlock) {
    StartSession();
    auto c = Connection();
    ASSERT_TRUE(c);
    for (const char* line : {"kova r 5", "kova R 1", "kova R.50"})
        pty.Type(std::string(line) + "\r");
    EXPECT_TRUE(Console("kova t", "Not supported")); // handled after all of them
    ASSERT_TRUE(c->Write(Cat({B("1Hi05:30:o0"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1RF50=0:1234567890"), END})));
    EXPECT_TRUE(c->Quiet(500)); // locked now: the timer stopped
    ASSERT_TRUE(c->Write(Cat({B("1Hc0o0"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1H"), END})));
    EXPECT_EQ(Next(*c), Show(Cat({B("1RF50=0:1234567890"), END})));
}

} // namespace
