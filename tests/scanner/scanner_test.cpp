// The scanner service: its translation rules, its sounds and flags over
// real pseudo-terminals, and scans typed into the screen in front through
// the real presentation manager.
#include "../view/presentation_support.h"

#include "scanner/ScanRules.h"
#include "scanner/Scanner.h"
#include "startup/StartupServices.h"
#include "win/keycodes.h"

#include <chrono>
#include <thread>

namespace {

using osltest::kDeadline;
using osltest::PortOn;
using osltest::Pty;
using osltest::WaitOpen;

void PutText(const char* format, int k, const std::u16string& text) {
    ASSERT_EQ(cfg_putFmt(cfgTYPE_UNISTRING, text.data(), uint32_t(text.size() * 2), format, k),
              OSL_OK);
}

// --- Translation rules ----------------------------------------------------------

struct RuleCase {
    const char* what;
    std::vector<std::pair<std::u16string, std::u16string>> rules; // in-text, out-text
    std::u16string scan;
    std::u16string expected;
};

TEST(ScanRules, TranslateByKindAndOrder) {
    const RuleCase cases[] = {
        {"start only at the first position, the last by the second rule",
         {{u"bAB", u"X"}, {u"aB", u"Y"}}, u"ABAB", u"XAY"},
        {"whole scan", {{u"x123", u"9"}}, u"123", u"9"},
        {"whole scan needs the whole", {{u"x123", u"9"}}, u"1234", u"1234"},
        {"end, empty replacement", {{u"e00", u""}}, u"1200", u"12"},
        {"end only at the end", {{u"e00", u""}}, u"0012", u"0012"},
        {"anywhere, every place", {{u"-/", u"--"}}, u"a/b/", u"a--b--"},
        {"one character leaves the rule off", {{u"b", u"Z"}, {u"-1", u"one"}}, u"b1", u"bone"},
        {"the first rule wins", {{u"-12", u"A"}, {u"-1", u"B"}}, u"123", u"A3"},
        {"replacements are not scanned again", {{u"-a", u"ab"}, {u"-b", u"c"}}, u"a", u"ab"},
        {"off rules are skipped", {{u"", u""}, {u"-é", u"e"}}, u"é!", u"e!"},
        {"no rules", {}, u"]C1", u"]C1"},
    };
    for (const RuleCase& c : cases) {
        ScanRuleTable table;
        for (size_t k = 0; k < c.rules.size(); ++k)
            table.Set(int(k), c.rules[k].first, c.rules[k].second);
        std::u16string out;
        table.Apply(c.scan.data(), c.scan.size(), &out);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// --- The service on its own: sounds and flags -----------------------------------

class NoSound : public oslSoundPlayer {
public:
    oslStatus Play(const char*) override { return OSL_OK; }
};

// Takes the announcements in the sender's thread; arms nothing.
class Announcements : public ScannerMsg::Receiver {
public:
    oslStatus Receive(ScannerMsg* m) override {
        delete m;
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        changed.notify_all();
        return OSL_OK;
    }
    oslStatus Handle(ScannerMsg* m) override {
        delete m;
        return OSL_OK;
    }
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kDeadline, [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

// Two scanners on pseudo-terminals (COM2, COM3, UTF-8). The audio task is
// made but not started, so the sounds wait in its queue to be counted.
class ScannerDevices : public ::testing::Test {
protected:
    void SetUp() override {
        cfgF_SetFolder(folder.path.c_str());
        oslStatus st = 1;
        {
            LogCapture quiet;
            repository = oslRepository::Instance(&st);
            ini_chs();
        }
        ASSERT_EQ(st, OSL_OK);
        cfg_rollbackCache(0);
        audio = oslAudioTask::Instance(&st, new NoSound);
        ASSERT_EQ(st, OSL_OK);
    }
    void MakeService(bool beamLockOut) {
        int32_t on = beamLockOut;
        ASSERT_EQ(cfg_putFmt(cfgTYPE_BOOL, &on, 4, "%s", "scanner.options.beamlockout"), OSL_OK);
        oslStatus st = 1;
        service = ScannerTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        oslSerialPort* ports[] = {PortOn(2, first), PortOn(3, second)};
        ASSERT_EQ(service->AddDevice(ports[0], CS_ID_UTF8), OSL_OK);
        ASSERT_EQ(service->AddDevice(ports[1], CS_ID_UTF8), OSL_OK);
        ASSERT_EQ(service->StartDevices(), OSL_OK);
        for (const oslSerialPort* port : ports)
            WaitOpen(port);
        ASSERT_EQ(scanner_RegisterReceiver(&announced), OSL_OK);
        ClearPlayed();
    }
    void DeleteService() {
        scanner_UnregisterReceiver(&announced);
        scanner_SetDisabled(0);
        delete service;
        service = nullptr;
    }
    void TearDown() override {
        DeleteService();
        delete audio;
        unsetenv("ORVALIS_COM2");
        unsetenv("ORVALIS_COM3");
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
    }
    // The service's reject clears the played flag (and plays one sound);
    // the sounds asked for so far.
    void ClearPlayed() {
        service->BadBeep();
        sounds = audio->PendingCount();
    }
    // Waits until n more sounds were asked for since the last look.
    bool SoundsFollow(uint32_t n) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (audio->PendingCount() < sounds + n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool came = audio->PendingCount() == sounds + n;
        sounds = audio->PendingCount();
        return came;
    }
    std::u16string Ready() {
        std::u16string text(service->CharsWaiting(), u'\0');
        text.resize(service->ReadChars(text.data(), uint32_t(text.size())));
        return text;
    }

    FlashFolder folder;
    Pty first, second;
    Announcements announced;
    oslRepository* repository = nullptr;
    oslAudioTask* audio = nullptr;
    ScannerTask* service = nullptr;
    uint32_t sounds = 0;
};

TEST_F(ScannerDevices, ReceiverIsRegisteredOnce) {
    MakeService(false);
    Announcements other;
    EXPECT_EQ(scanner_RegisterReceiver(&other), OSL_ACCESS_DENIED);
    EXPECT_EQ(scanner_UnregisterReceiver(&other), OSL_ACCESS_DENIED);
    EXPECT_EQ(service->ReadChars(nullptr, 4), 0u);
}

// A scan before the service is armed is rejected with the reject sound;
// once armed a scan is announced and disarms the service, so the next is rejected until the
// reader arms it again.
TEST_F(ScannerDevices, ArmedServiceAnnouncesOneScanAndRejectsTheNext) {
    MakeService(false);
    service->Open();
    first.Send("early");
    EXPECT_TRUE(SoundsFollow(1));
    EXPECT_EQ(announced.Count(), 0);

    ClearPlayed();
    service->Arm();
    first.Send("4711");
    ASSERT_TRUE(announced.WaitFor(1));
    EXPECT_EQ(Ready(), u"4711");

    second.Send("0815");
    EXPECT_TRUE(SoundsFollow(1));
    EXPECT_EQ(announced.Count(), 1);

    service->Arm();
    second.Send("0815");
    ASSERT_TRUE(announced.WaitFor(2));
    EXPECT_EQ(Ready(), u"0815");
}

// A reject sounds once until the flag is cleared; a good scan clears it,
// so the reject after it is heard again.
TEST_F(ScannerDevices, GoodScanLetsTheNextRejectSound) {
    MakeService(false);
    service->Open();
    first.Send("early");
    EXPECT_TRUE(SoundsFollow(1));
    service->Arm();
    first.Send("4711");
    ASSERT_TRUE(announced.WaitFor(1));
    EXPECT_EQ(Ready(), u"4711");
    second.Send("0815");
    EXPECT_TRUE(SoundsFollow(1));
    EXPECT_EQ(announced.Count(), 1);
}

// Both scanners scan at once: only one scan is announced, the other gets
// the reject sound, and the announced text is whole.
TEST_F(ScannerDevices, TwoScannersAtOnceAnnounceOnlyOne) {
    MakeService(false);
    service->Open();
    for (int round = 0; round < 50; ++round) {
        ClearPlayed();
        const int before = announced.Count();
        service->Arm();
        std::thread other([&] { second.Send("BBBBBBBB"); });
        first.Send("AAAAAAAA");
        other.join();
        ASSERT_TRUE(announced.WaitFor(before + 1));
        ASSERT_TRUE(SoundsFollow(1)) << "round " << round;
        const std::u16string text = Ready();
        EXPECT_TRUE(text == u"AAAAAAAA" || text == u"BBBBBBBB") << "round " << round;
        EXPECT_EQ(announced.Count(), before + 1) << "round " << round;
    }
}

// Switching the scanners off closes them only with beam lock-out.
TEST_F(ScannerDevices, DisablingNeedsBeamLockOut) {
    for (bool beamLockOut : {false, true}) {
        MakeService(beamLockOut);
        service->Open();
        service->Arm();
        scanner_SetDisabled(5);
        EXPECT_EQ(scanner_IsDisabled(), 1);
        EXPECT_EQ(service->Accepting(), !beamLockOut) << beamLockOut;
        scanner_SetDisabled(0);
        EXPECT_EQ(scanner_IsDisabled(), 0);
        EXPECT_TRUE(service->Accepting());
        first.Send("1");
        ASSERT_TRUE(announced.WaitFor(beamLockOut ? 2 : 1));
        EXPECT_EQ(Ready(), u"1");
        DeleteService();
    }
}

// The start-up's scanner service serves the presentation manager while it
// exists; deleting it gives the presentation manager the stand-in back.
TEST_F(ScannerDevices, StartUpServiceIsThePresentationManagers) {
    ScannerService* standIn = scanner_Service();
    oslStatus st = 1;
    StartupScannerTask* made = startup_ScannerTaskFactory()(&st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(scanner_Service(), ScannerTask::Existing());
    EXPECT_EQ(made->AddScanner(PortOn(2, first), CS_ID_UTF8), OSL_OK);
    EXPECT_EQ(made->Start(), OSL_OK);
    EXPECT_EQ(made->End(), OSL_OK);
    delete made;
    EXPECT_EQ(ScannerTask::Existing(), nullptr);
    EXPECT_EQ(scanner_Service(), standIn);
}

} // namespace

// --- Through the presentation manager --------------------------------------------

namespace pmgrtest {

class ScansIntoTheScreen : public PresentationTest {
protected:
    void BeforeStart() override {
        PutText("scanner.options.in.%d", 1, u"b]C1");
        PutText("scanner.options.out.%d", 1, u"");
        oslStatus st = 1;
        service = ScannerTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        oslSerialPort* port = PortOn(2, scannerPty);
        ASSERT_EQ(service->AddDevice(port, CS_ID_UTF8), OSL_OK);
        ASSERT_EQ(service->StartDevices(), OSL_OK);
        WaitOpen(port);
        scanner_SetService(service);
    }
    void TearDown() override {
        PresentationTest::TearDown();
        delete service;
        unsetenv("ORVALIS_COM2");
    }

    Pty scannerPty;
    ScannerTask* service = nullptr;
};

TEST_F(ScansIntoTheScreen, ScanWithItsPrefixRuleTypesTheRest) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    for (const char* scan : {"]C1ABC", "x]C1"}) {
        scannerPty.Send(scan);
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!inputpending() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(getinput(), KEY_DATA) << scan;
        unistring* text = buf_Create(&buf_TextPolicy, 0);
        ASSERT_EQ(eventdatatext(text), 0);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf_Data(text)),
                                 buf_Length(text) / 2),
                  std::string(scan) == "]C1ABC" ? u"ABC" : u"x]C1");
        buf_Free(text);
    }
}

} // namespace pmgrtest
