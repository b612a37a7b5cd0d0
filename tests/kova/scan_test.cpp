// Scans into a KOVA session by the paths they take in the device: a
// scanner on a pseudo-terminal through the real scanner service and the
// real presentation manager, and the display accessory's data through its
// real task on another pseudo-terminal, into the real session with its
// threads and its host link to a test host over TCP direct.
#include "../view/presentation_support.h"
#include "session_support.h"

#include "rman/RmanTask.h"
#include "OpenApps/kova/OpenKova.h"
#include "scanner/PeekPad.h"
#include "scanner/Scanner.h"
#include "osl/oslSerialPort.h"
#include "text/resData.h"

#include <chrono>
#include <memory>
#include <thread>

namespace pmgrtest {

namespace {

const Bytes END = {0xFF, 0xEF};

using osltest::PortOn;
using osltest::WaitOpen;

} // namespace

// A scanner on COM2 and the accessory on COM3 (both UTF-8), and the
// session of application letter 't' on the test host.
class KovaScans : public PresentationTest {
protected:
    KovaScans() { res_UseFile(ORVALIS_QILDATA); } // before the sets are loaded
    void BeforeStart() override {
        ASSERT_NE(host.port, 0);
        PutText("app.116.host.addr", "127.0.0.1");
        Put("app.116.host.port", host.port);
        Put("app.116.host.type", 1);
        oslStatus st = 1;
        service = ScannerTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        oslSerialPort* port = PortOn(2, scanner);
        ASSERT_EQ(service->AddDevice(port, CS_ID_UTF8), OSL_OK);
        ASSERT_EQ(service->StartDevices(), OSL_OK);
        WaitOpen(port);
        scanner_SetService(service);
        port = PortOn(3, pad);
        accessory = new PeekPadTask(&st, port, CS_ID_UTF8);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(accessory->Start(), OSL_OK);
        WaitOpen(port);
    }
    void TearDown() override {
        if (session) {
            session->End();
            delete session;
        }
        delete accessory;
        oslStatus st;
        delete RmanTask::Instance(&st);
        PresentationTest::TearDown();
        delete service;
        scanner_SetDisabled(0);
        unsetenv("ORVALIS_COM2");
        unsetenv("ORVALIS_COM3");
    }
    // The session started and its host's connection, greeted with "1I".
    std::unique_ptr<HostConnection> Started() {
        oslStatus st = 1;
        session = new OpenKova(&st, "tKova");
        EXPECT_EQ(st, OSL_OK);
        EXPECT_EQ(session->Start(), OSL_OK);
        return GreetedConnection(host);
    }
    // Host commands, acknowledged; then the keyboard is free: the session
    // switches the scanners on as it unlocks.
    void Host(HostConnection& c, const std::string& commands) {
        ASSERT_TRUE(c.Write(Cat({B("1H" + commands), END})));
        EXPECT_EQ(Next(c), Show(Cat({B("1H"), END})));
        EXPECT_TRUE(WaitUntil([] { return scanner_IsDisabled() == 0; }, 10000));
    }
    // Whether the session's screen shows the text at a row and column
    // (1-based) within the deadline; this thread keeps its own screen.
    static bool Shows(int row, int column, const std::string& text) {
        ScreenRecord* own = getscreen();
        const bool shown = SessionShows(row, column, text);
        if (!shown) ADD_FAILURE() << SessionScreenText(row, 1, 40);
        setscreen(own);
        return shown;
    }
    // The next packet of the terminal, "1R" and the end mark included.
    static std::string Next(HostConnection& c) { return Show(c.ReadUntilSuffix(END, 10000)); }

    LowPortHost host;
    Pty scanner, pad;
    ScannerTask* service = nullptr;
    PeekPadTask* accessory = nullptr;
    OpenKova* session = nullptr;
};

// The scan and its CR fill the field and send function key 0 (Enter is
// function key 0 by default); the accessory's data goes into the next
// field, and the Enter the scanner settings append sends it.
TEST_F(KovaScans, AScanAndTheAccessorysDataReachTheFields) {
    auto c = Started();
    ASSERT_TRUE(c);
    Host(*c, "i05:30:i16:30:o0");
    ASSERT_EQ(setforeground("kova"), OSL_OK);
    scanner.Send("12345\r");
    EXPECT_EQ(Next(*c), Show(Cat({B("1RF00=0512345"), END})));
    EXPECT_TRUE(Shows(6, 11, "12345 "));

    Host(*c, "o1");
    pad.Send("\x02" "678\x17");
    EXPECT_EQ(Next(*c), Show(Cat({B("1RF01=13678"), END})));
    EXPECT_TRUE(Shows(7, 11, "678 "));
}

} // namespace pmgrtest
