// The presentation manager running for real: its threads, the console on a
// pseudo-terminal, the keyboard manager, the screen library with a screen
// "Test" of the test's own thread, and the configuration over a temporary
// flash folder. The subsystems that are not built here (the view manager,
// hot keys and macros, the scanner service) are recorders that note every
// call in one ordered log.
#pragma once

#include "../cfg/FlashFolder.h"
#include "../osl/test_support.h"
#include "LogCapture.h"

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "audio/oslAudio.h"
#include "osl/oslConsole.h"
#include "text/colour.h"
#include "text/mapping.h"
#include "view/KeyboardMgr.h"
#include "view/PresentationKeys.h"
#include "view/PresentationMgr.h"
#include "view/ScannerService.h"
#include "view/ViewManagerAPI.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace pmgrtest {

using osltest::kDeadline;
using osltest::Pty;

inline std::string Hex(unsigned value) {
    char text[16];
    snprintf(text, sizeof text, "%04x", value);
    return text;
}

inline std::string Id(const ScreenRecord* screen) {
    return screen ? std::string(screen->id, 4) : "none";
}

// One ordered log of the calls the manager makes into the recorders.
class CallLog {
public:
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        changed.notify_all();
    }
    // Waits until the call was made; everything noted before it, and
    // forgets them.
    std::vector<std::string> Until(const std::string& call) {
        std::unique_lock<std::mutex> hold(lock);
        std::vector<std::string> before;
        changed.wait_for(hold, kDeadline, [&] {
            for (const std::string& c : calls)
                if (c == call) return true;
            return false;
        });
        size_t i = 0;
        for (; i < calls.size() && calls[i] != call; ++i)
            before.push_back(calls[i]);
        calls.erase(calls.begin(), calls.begin() + long(std::min(i + 1, calls.size())));
        return before;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls;
};

// The view manager as far as the presentation manager sees it: the "PMGR"
// screen is made for real, everything else is noted.
class RecordingViews : public ViewManagerAPI {
public:
    explicit RecordingViews(CallLog* log) : log(log) {}

    int InitViewAPI() override {
        if (initResult != 0) return initResult;
        if (makescreen(40, 25, "PMGR", "") != 0) return 2;
        pmgr = getscreen();
        setforeground("PMGR");
        return 0;
    }
    void ExitViewAPI() override {
        if (pmgr != nullptr) scr_Destroy();
        pmgr = nullptr;
    }
    void CurrentScreenId(char id[4]) override {
        std::memcpy(id, "    ", 4);
        if (ScreenRecord* front = scrreg_ForegroundLocked()) {
            std::memcpy(id, front->id, 4);
            scr_Unlock(front);
        }
    }
    char CurrentPaneLetter() override { return paneLetter.load(); }
    char DefaultLetter() override { return '@'; }
    const void* CurrentView() override { return currentView.load(); }
    void ShowDefaultView() override { log->Note("ShowDefaultView"); }
    void FocusCurrent() override { log->Note("FocusCurrent"); }
    void MarkCurrentForRedraw() override { log->Note("MarkCurrentForRedraw"); }
    void Cycle(int n) override { log->Note("Cycle(" + std::to_string(n) + ")"); }
    void ToggleSplit() override { log->Note("ToggleSplit"); }
    int SelectByHotKey(uint16_t c) override {
        log->Note("Select(" + Hex(c) + ")");
        return selectable.count(c) ? 0 : 1;
    }
    void StartPanRun() override { log->Note("StartPanRun"); }
    int Key(uint16_t code) override {
        log->Note("Key(" + Hex(code) + ")");
        return keyResult.load();
    }
    void Tap(int32_t x, int32_t y) override {
        log->Note("Tap(" + std::to_string(x) + "," + std::to_string(y) + ")");
        if (tapEvent != 0) postevent(pmgr, x / 8, y / 16, tapEvent);
    }
    // A selection focuses the pane's screen, which ends view mode.
    void MenuSelect(int n) override {
        log->Note("MenuSelect(" + std::to_string(n) + ")");
        view_SetViewMode(false);
    }
    int RegisterView(ScreenRecord* s, int font) override {
        log->Note("RegisterView(" + Id(s) + "," + std::to_string(font) + ")");
        return 0;
    }
    void SetStatusView(ScreenRecord* s) override { log->Note("SetStatusView(" + Id(s) + ")"); }
    void MakeSystemView(ScreenRecord* s) override { log->Note("MakeSystemView(" + Id(s) + ")"); }
    void Release(ScreenRecord* s) override { log->Note("Release(" + Id(s) + ")"); }
    void PopUp(ScreenRecord* s) override { log->Note("PopUp(" + Id(s) + ")"); }
    void DrawDisplayMenu() override { log->Note("DrawDisplayMenu"); }
    void Refresh() override {
        ++refreshes;
        if (refreshRunsOutOfMemory) throw std::bad_alloc();
    }

    CallLog* log;
    ScreenRecord* pmgr = nullptr;
    int initResult = 0;
    std::set<uint16_t> selectable;
    std::atomic<int> keyResult{0};
    std::atomic<char> paneLetter{0};
    std::atomic<const void*> currentView{nullptr};
    uint16_t tapEvent = 0; // what a tap queues on the "PMGR" screen, 0 nothing
    std::atomic<int> refreshes{0};
    std::atomic<bool> refreshRunsOutOfMemory{false};
};

class FakeKeys : public PresentationKeys {
public:
    explicit FakeKeys(CallLog* log) : log(log) {}
    bool DeliverHotKey(uint16_t key) override {
        if (!hot.count(key)) return false;
        log->Note("HotKey(" + Hex(key) + ")");
        return true;
    }
    bool LookupMacro(uint16_t key, std::u16string* text) override {
        auto found = macros.find(key);
        if (found == macros.end()) return false;
        *text = found->second;
        return true;
    }

    CallLog* log;
    std::set<uint16_t> hot;
    std::map<uint16_t, std::u16string> macros;
};

class FakeScanner : public ScannerService {
public:
    explicit FakeScanner(CallLog* log) : log(log) {}
    oslStatus RegisterReceiver(ScannerMsg::Receiver* r) override {
        receiver = r;
        return OSL_OK;
    }
    oslStatus UnregisterReceiver(ScannerMsg::Receiver* r) override {
        if (receiver != r) return OSL_ACCESS_DENIED;
        receiver = nullptr;
        return OSL_OK;
    }
    oslStatus Open() override { return OSL_OK; }
    oslStatus Close() override { return OSL_OK; }
    oslStatus Arm() override {
        log->Note("Arm");
        return OSL_OK;
    }
    oslStatus BadBeep() override {
        log->Note("BadBeep");
        return OSL_OK;
    }
    uint32_t CharsWaiting() override { return uint32_t(ready.size()); }
    uint32_t ReadChars(char16_t* buffer, uint32_t n) override {
        uint32_t given = std::min<uint32_t>(n, uint32_t(ready.size()) - shortBy);
        std::copy(ready.begin(), ready.begin() + given, buffer);
        return given;
    }
    // Announces a scan as the service does.
    void Scan(const std::u16string& text, uint32_t missing = 0) {
        ready = text;
        shortBy = missing;
        ScannerMsg* m = new ScannerMsg;
        if (m->Send(receiver.load()) != OSL_OK) delete m;
    }

    CallLog* log;
    std::atomic<ScannerMsg::Receiver*> receiver{nullptr};
    std::u16string ready;
    uint32_t shortBy = 0;
};

class NullPlayer : public oslSoundPlayer {
public:
    oslStatus Play(const char*) override { return OSL_OK; }
};

// The manager started with the recorders, and the test's own screen
// "Test" (UCS-2, 40 x 10). The audio task is made but not started, so the
// bells wait in its queue to be counted.
class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        cfgF_SetFolder(folder.path.c_str());
        oslStatus st = 1;
        {
            LogCapture quiet; // the start-up lines of the store and the character sets
            repository = oslRepository::Instance(&st);
            ini_chs();
            // The status region's layout, worked out once (without a font
            // here, which it reports).
            softkey_Width();
        }
        ASSERT_EQ(st, OSL_OK);
        cfg_rollbackCache(0);
        setenv("ORVALIS_COM1", pty.path.c_str(), 1);
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        oslSerialPort* port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(console->AttachPort(port), OSL_OK);
        ASSERT_EQ(console->Start(), OSL_OK);
        Expect("\r\033[K\r\n >");
        audio = oslAudioTask::Instance(&st, new NullPlayer);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        view_SetManager(&views);
        pmgr_SetKeys(&keys);
        scanner_SetService(&scanner);
        keyboard = KeyboardMgr::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        BeforeStart();
        manager = PresentationMgr::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->Start(), OSL_OK);
        ASSERT_EQ(makescreen(40, 10, "Test", ""), 0);
        ASSERT_EQ(selectcharset(10), 0);
        // The status region's registration, and Start's own requests.
        log.Until("SetStatusView(INDC)");
        log.Clear();
    }
    void TearDown() override {
        scr_Destroy();
        if (manager) {
            manager->End();
            delete manager;
        }
        view_SetManager(nullptr);
        pmgr_SetKeys(nullptr);
        scanner_SetService(nullptr);
        delete keyboard;
        delete audio;
        delete console;
        unsetenv("ORVALIS_COM1");
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
    }
    virtual void BeforeStart() {}

    void Expect(const std::string& wire) { EXPECT_EQ(Pty::Receive(pty.master, wire.size()), wire); }
    // Types a console line; its echo and then these outputs (one per
    // console write) come back.
    void Run(const std::string& line, const std::vector<std::string>& outputs) {
        pty.Send(line + "\r");
        std::string wire = line + "\r\n >";
        for (const std::string& out : outputs) {
            std::string framed;
            for (char c : out) {
                if (c == '\n') framed += '\r';
                framed += c;
            }
            if (framed.size() < 2 || framed.compare(framed.size() - 2, 2, "\r\n") != 0)
                framed += "\r\n";
            wire += "\r\033[K" + framed + " >";
        }
        Expect(wire);
    }
    // The keys that reached the test's screen so far.
    static std::vector<uint16_t> TakeKeys() {
        std::vector<uint16_t> got;
        while (inputpending()) {
            int key = getinput();
            if (key < 0) break;
            got.push_back(uint16_t(key));
        }
        return got;
    }
    // Sends keys as the keyboard does and waits until they were handled: a
    // split toggle behind them is a mark that every key reaches the view
    // manager. The calls made for the keys.
    std::vector<std::string> Send(const std::vector<uint16_t>& codes) {
        for (uint16_t code : codes)
            keyboard->SendKey(code, 0);
        keyboard->SendKey(0xE047, 0);
        return log.Until("ToggleSplit");
    }

    FlashFolder folder;
    Pty pty;
    CallLog log;
    RecordingViews views{&log};
    FakeKeys keys{&log};
    FakeScanner scanner{&log};
    oslRepository* repository = nullptr;
    oslConsoleTask* console = nullptr;
    oslAudioTask* audio = nullptr;
    KeyboardMgr* keyboard = nullptr;
    PresentationMgr* manager = nullptr;
};

} // namespace pmgrtest
