// The device start-up and shut-down run whole, over a test configuration in
// real flash files: real console (on a pseudo-terminal), configuration
// task, audio task, presentation manager and radio manager; the services
// and applications built elsewhere are recorders that write one journal,
// so that the order of everything they see is checked.
#include "../cfg/FlashFolder.h"
#include "../osl/test_support.h"
#include "../win/win_support.h"
#include "LogCapture.h"

#include "rman/RmanDebug.h"
#include "rman/RmanHooks.h"
#include "rman/RmanLog.h"
#include "rman/RmanTask.h"
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "osl/oslConsole.h"
#include "serial/oslSerialTask.h"
#include "startup/Startup.h"
#include "startup/StartupServices.h"
#include "view/HotKeys.h"
#include "view/KeyboardMgr.h"
#include "view/RadioIndicator.h"
#include "view/StatusRegion.h"
#include "view/ViewManagerAPI.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <vector>

namespace {

using osltest::kDeadline;
using osltest::Pty;
using Lines = std::vector<std::string>;

// --- The journal ---------------------------------------------------------------

std::mutex journalLock;
// Shared by the test's own thread and the threads that run the recorders, so it is touched with
// journalLock held; both Note and TakeJournal take that lock.
Lines journal;

// Appends under the lock, so the order of the lines is the order in which the callers got the
// lock. Callers build their text before the call, outside the lock.
void Note(const std::string& event) {
    std::lock_guard<std::mutex> hold(journalLock);
    journal.push_back(event);
}
// Swaps the journal out, leaving it empty, so each call returns what was noted since the previous
// one. That is how a test checks the start and the shut-down as two separate lists.
Lines TakeJournal() {
    std::lock_guard<std::mutex> hold(journalLock);
    Lines taken;
    taken.swap(journal);
    return taken;
}

// Reads the number from the port itself, so the port must still exist when an event about it is
// noted.
std::string Com(const oslSerialPort* port) {
    return "COM" + std::to_string(port->GetPortNumber());
}

// --- Recorders of what is built elsewhere -----------------------------------

class RecordingTask : public oslThread {
public:
    // In tag(tag) the outer name is the member and the inner one the parameter. Start and End are
    // overridden without calling oslThread's own, so they add journal lines and leave Main
    // unentered.
    explicit RecordingTask(std::string tag) : oslThread(OSL_PRIORITY_NORMAL, 0, "test"), tag(tag) {}
    ~RecordingTask() override { Note("delete " + tag); }
    oslStatus Start() override {
        Note("start " + tag);
        return OSL_OK;
    }
    oslStatus End() override {
        Note("end " + tag);
        return OSL_OK;
    }
    int Main() override { return 0; }

private:
    std::string tag;
};

// Creation statuses the makers give, by application number (0 the editor).
std::map<int, oslStatus> makeStatus;

// Gives back a task even when the status it sets is a failure, so the caller has something to
// delete; the list cases expect a "delete app.N" line for it. A letter of 0 leaves the suffix out:
// number 1, type 1, name Host A and letter 97 give make app.1 type 1 "Host A" letter a.
oslThread* MakeApplication(const StartupAppRequest& r, oslStatus* status) {
    Note("make app." + std::to_string(r.number) + " type " + std::to_string(r.type) + " \"" +
         r.name + "\"" + (r.letter ? std::string(" letter ") + char(r.letter) : ""));
    *status = makeStatus.count(r.number) ? makeStatus[r.number] : OSL_OK;
    return new RecordingTask("app." + std::to_string(r.number));
}

// Unlike MakeApplication it returns null on failure, so a failed editor leaves "make pedit" in the
// journal with neither a start nor a delete line after it.
oslThread* MakeEditor(oslStatus* status) {
    Note("make pedit");
    *status = makeStatus.count(0) ? makeStatus[0] : OSL_OK;
    // A failed instance deletes itself.
    return *status == OSL_OK ? new RecordingTask("pedit") : nullptr;
}

// Holds the ports handed to a recorder and deletes them with it. As a member it is destroyed after
// the recorder's destructor body, so the ports go after the "delete" line is noted.
class PortOwner {
public:
    ~PortOwner() {
        for (oslSerialPort* port : ports)
            delete port;
    }
    std::vector<oslSerialPort*> ports;
};

// Stands in for the serial task: it notes each port with its class and id, and takes the port over
// through its PortOwner.
class RecordingSerial : public StartupSerialTask {
public:
    ~RecordingSerial() override { Note("delete serial"); }
    oslStatus Start() override {
        oslConsoleTask* console = oslConsoleTask::Instance(nullptr);
        // Asks the console whether it runs at this very moment and puts the answer in the line, so
        // the expected "(console running)" fails if the serial task is started before the console.
        Note(std::string("start serial") +
             (console->Control()->IsRunning() ? " (console running)" : ""));
        return OSL_OK;
    }
    oslStatus End() override {
        Note("end serial");
        return OSL_OK;
    }
    // The port belongs to this recorder from here on, so whoever adds it must not delete it as
    // well.
    oslStatus AddPort(oslSerialPort* port, int portClass, uint16_t id) override {
        Note("serial " + Com(port) + " class " + std::to_string(portClass) + " id " +
             std::to_string(id));
        owner.ports.push_back(port);
        return OSL_OK;
    }
    PortOwner owner;
};

// Same pattern as the serial recorder, but a scanner port comes with a character set instead of a
// class and an id.
class RecordingScanner : public StartupScannerTask {
public:
    ~RecordingScanner() override { Note("delete scanner"); }
    oslStatus Start() override {
        Note("start scanner");
        return OSL_OK;
    }
    oslStatus End() override {
        Note("end scanner");
        return OSL_OK;
    }
    oslStatus AddScanner(oslSerialPort* port, uint16_t charset) override {
        Note("scanner " + Com(port) + " charset " + std::to_string(charset));
        owner.ports.push_back(port);
        return OSL_OK;
    }
    PortOwner owner;
};

// Owns one port from construction to destruction. Two configured peek pads therefore show up as
// two objects, and the journal tells which of them is deleted and when.
class RecordingPeekPad : public StartupService {
public:
    explicit RecordingPeekPad(oslSerialPort* p) : port(p) { Note("make peekpad " + Com(port)); }
    ~RecordingPeekPad() override {
        // The note has to come before the delete, because Com reads the number out of the port.
        Note("delete peekpad " + Com(port));
        delete port;
    }
    oslStatus Start() override {
        Note("start peekpad " + Com(port));
        return OSL_OK;
    }
    oslStatus End() override {
        Note("end peekpad " + Com(port));
        return OSL_OK;
    }
    oslSerialPort* port;
};

// Has no destructor note, since these objects are static and handed out by address: whoever
// receives one may start and end it but must not delete it. So the expected shut-down has "end"
// lines for the tools and no "delete" lines.
class RecordingTool : public StartupService {
public:
    explicit RecordingTool(std::string n) : name(std::move(n)) {}
    oslStatus Start() override {
        Note("start " + name);
        return OSL_OK;
    }
    oslStatus End() override {
        Note("end " + name);
        return OSL_OK;
    }
    std::string name;
};
// SetUp pairs these with the factories by position: 0 custom characters, 1 calculator, 2 toolbar.
// A change of order here has to be made there too.
RecordingTool tools[STARTUP_TOOL_COUNT] = {RecordingTool("custom characters"),
                                           RecordingTool("calculator"), RecordingTool("toolbar")};

// The view manager as the start-up order sees it: the presentation
// manager's thread setting up and leaving, and the status view.
class RecordingViews : public ViewManagerAPI {
public:
    // Makes a real 40 by 25 screen with the same id that CurrentScreenId reports. ExitViewAPI
    // destroys it again, which the check for empty registry slots after the shut-down relies on.
    int InitViewAPI() override {
        Note("presentation manager set up");
        return makescreen(40, 25, "PMGR", "") == 0 ? 0 : 2;
    }
    void ExitViewAPI() override {
        Note("presentation manager leaves");
        scr_Destroy();
    }
    // Copies exactly four characters without a terminator, as the array parameter has room for no
    // more.
    void CurrentScreenId(char id[4]) override { std::memcpy(id, "PMGR", 4); }
    char CurrentPaneLetter() override { return 0; }
    char DefaultLetter() override { return '@'; }
    const void* CurrentView() override { return this; }
    void ShowDefaultView() override {}
    void FocusCurrent() override {}
    void MarkCurrentForRedraw() override {}
    void Cycle(int) override {}
    void ToggleSplit() override {}
    int SelectByHotKey(uint16_t) override { return 1; }
    void StartPanRun() override {}
    int Key(uint16_t) override { return 1; }
    void Tap(int32_t, int32_t) override {}
    void MenuSelect(int) override {}
    int RegisterView(ScreenRecord*, int) override { return 0; }
    // The id is four characters wide, so the length is given instead of relying on a terminator.
    void SetStatusView(ScreenRecord* s) override { Note("status view " + std::string(s->id, 4)); }
    void MakeSystemView(ScreenRecord*) override {}
    void Release(ScreenRecord*) override {}
    void PopUp(ScreenRecord*) override {}
    void DrawDisplayMenu() override {}
    void Refresh() override {}
};

// Passes the making of the region and its indicators on to the services it wraps, so these are
// real objects. Showing and hiding are noted and not passed on.
class RecordingStatusRegion : public StatusRegionServices {
public:
    explicit RecordingStatusRegion(StatusRegionServices* p) : plain(p) {}
    StatusRegionTask* MakeStatusRegion(PresentationMgr* owner, oslStatus* status) override {
        return plain->MakeStatusRegion(owner, status);
    }
    StatusIndicator* MakeIndicator(const char16_t* label, uint8_t a, oslStatus* s) override {
        return plain->MakeIndicator(label, a, s);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* s) override { return plain->MakeMultiLabel(s); }
    void ShowAll() override { Note("show indicators"); }
    void HideAll() override { Note("hide indicators"); }
    StatusRegionServices* plain;
};

// --- The machine ------------------------------------------------------------------

// Eight COM ports on pseudo-terminals, fixed for the process (the ports
// are probed once). COM1 is held locked by someone else: it is present but
// cannot be opened.
class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/startup-test-XXXXXX";
        home = mkdtemp(pattern);
        // Points per-user configuration into the temporary folder, so that a run neither depends
        // on nor changes the settings of the user who starts it.
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        // Port numbers count from 1 and the vector from 0: COM2 is ptys[1] and COM8 is ptys[7].
        // The tests use these indexes to read what a port sends.
        for (int n = 1; n <= 8; ++n) {
            ptys.push_back(std::make_unique<Pty>());
            setenv(("ORVALIS_COM" + std::to_string(n)).c_str(), ptys.back()->path.c_str(), 1);
        }
        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The
        // lock belongs to this open descriptor, so it lasts until TearDown closes it.
        locked = open(ptys[0]->path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
        // Counting comes after all eight variables are set, because the ports are probed once and
        // a later change would not be seen.
        ASSERT_EQ(serialPortCount(), 8u);
    }
    void TearDown() override {
        // Closing the descriptor also releases the lock on COM1.
        close(locked);
        ptys.clear();
        // With an error code given, remove_all reports a failure there instead of throwing, so a
        // leftover folder does not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::string home;
    std::vector<std::unique_ptr<Pty>> ptys;
    int locked = -1;
};
// Registered while globals are initialised, so that it is in place before the tests run.
// GoogleTest owns the object and deletes it; the pointer is kept for the tests to reach the
// terminals.
Machine* machine = static_cast<Machine*>(::testing::AddGlobalTestEnvironment(new Machine));

// What the console port (COM2) shows until the piece came, or the deadline.
std::string ConsoleUntil(const std::string& piece) {
    // What is read here is gone from the terminal, so a caller that needs earlier output must keep
    // it and append. When the deadline passes, the text so far is returned without a failure, and
    // the caller has to check for the piece itself.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    // Asks for one byte at a time, so reading stops right behind the piece and later output stays
    // for the next call.
    while (got.find(piece) == std::string::npos && std::chrono::steady_clock::now() < end)
        got += Pty::Receive(machine->ptys[1]->master, 1);
    return got;
}

// Installs the recorders around each test and takes them out again. The view manager and the
// status region are members, so TearDown must uninstall them before the fixture is destroyed.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(folder.path); // no resource file, no key map
        cfgF_SetFolder(folder.path.c_str());
        startup_testing::SetPause(1);
        // Throws away lines left by an earlier test, such as those of a shut-down that ran after
        // its last check.
        TakeJournal();
        makeStatus.clear();
        startup_SetSerialTaskFactory([](oslStatus* st) -> StartupSerialTask* {
            Note("make serial");
            *st = OSL_OK;
            // Made with new and handed over: the start-up owns it, and the tests expect its
            // deletion at the shut-down.
            return new RecordingSerial;
        });
        startup_SetScannerTaskFactory([](oslStatus* st) -> StartupScannerTask* {
            Note("make scanner");
            *st = OSL_OK;
            return new RecordingScanner;
        });
        startup_SetPeekPadFactory([](oslSerialPort* port, uint16_t, oslStatus* st) -> StartupService* {
            *st = OSL_OK;
            return new RecordingPeekPad(port);
        });
        startup_SetToolFactory(STARTUP_TOOL_CUSTOMCHARS,
                               [](oslStatus* st) -> StartupService* { *st = 0; return &tools[0]; });
        startup_SetToolFactory(STARTUP_TOOL_CALCULATOR,
                               [](oslStatus* st) -> StartupService* { *st = 0; return &tools[1]; });
        startup_SetToolFactory(STARTUP_TOOL_TOOLBAR,
                               [](oslStatus* st) -> StartupService* { *st = 0; return &tools[2]; });
        // Four types get a maker. The others stay without one, which is how type 3 in the list
        // cases and type 9 in the full run come to be reported as unknown.
        for (uint32_t type : {APP_ANSI, APP_KOVA, APP_FONTDEMO, APP_CONSOLE})
            startup_SetAppMaker(type, &MakeApplication);
        startup_SetPEditMaker(&MakeEditor);
        view_SetManager(&views);
        pmgr_SetStatusRegion(&statusRegion);
        // The radio manager's own lines show when its loop runs and ends:
        // the debug console made first, which the radio manager takes
        // over and deletes with itself.
        RmanDebug::Instance(nullptr);
        rman_SetDebugLevel(RMAN_LOG_RMANTASK, 2);
        keyboard = KeyboardMgr::Instance(nullptr); // the window makes it
    }
    void TearDown() override {
        delete keyboard;
        rman_SetDebugLevel(RMAN_LOG_RMANTASK, 0);
        // The radio manager, when the shut-down left one, with the debug
        // console it took over.
        oslStatus st = OSL_OK;
        delete RmanTask::Instance(&st);
        pmgr_SetStatusRegion(nullptr);
        view_SetManager(nullptr);
        startup_SetPEditMaker(nullptr);
        // Clears every type from 1 up to the limit, not just the four that SetUp filled, so a
        // maker added by a test does not reach the next one.
        for (uint32_t type = 1; type < APP_TYPE_LIMIT; ++type)
            startup_SetAppMaker(type, nullptr);
        for (int tool = 0; tool < STARTUP_TOOL_COUNT; ++tool)
            startup_SetToolFactory(StartupTool(tool), nullptr);
        startup_SetPeekPadFactory(nullptr);
        startup_SetScannerTaskFactory(nullptr);
        startup_SetSerialTaskFactory(nullptr);
        startup_testing::SetPause(500);
        cfgF_SetFolder(nullptr);
        // Leaves the flash folder before the fixture's FlashFolder member is destroyed.
        std::filesystem::current_path(previousDir);
    }

    // The configuration, committed to the flash files before the start.
    void Configure(const std::vector<std::pair<std::string, std::string>>& numbers,
                   const std::vector<std::pair<std::string, std::string>>& texts = {}) {
        LogCapture quiet;
        oslStatus st = 1;
        oslRepository* repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        cfgKey key;
        for (const auto& [name, value] : numbers)
            ASSERT_EQ(cfg_putUint(cfg_stringToKey(&key, name.c_str()), std::stoul(value)), OSL_OK)
                << name;
        for (const auto& [name, value] : texts)
            ASSERT_EQ(cfg_putAsciiString(cfg_stringToKey(&key, name.c_str()), value.c_str()), OSL_OK)
                << name;
        ASSERT_EQ(cfg_commitCache(0), OSL_OK);
        // The repository is deleted after the commit, so the start-up makes its own and has to
        // find the values in the flash files instead of a cache left over from here.
        delete repository;
    }

    FlashFolder folder;
    std::filesystem::path previousDir;
    RecordingViews views;
    // Initialised when the fixture is constructed, before SetUp installs this recorder, so it
    // captures the services in force until then. Taken after the installation, the pointer would
    // be the recorder itself and its calls would never end.
    RecordingStatusRegion statusRegion{pmgr_StatusRegion()};
    KeyboardMgr* keyboard = nullptr;
};

TEST_F(Startup, StartsInOrderAndShutsDownInReverse) {
    // A port's mode selects who gets it, and for modes 1 and 4 the charset value goes along: COM3
    // arrives as class 1 with id 8, COM4 as a scanner with charset 99. COM8 has mode 3 and becomes
    // class 0 with id 0. The pid is a character code: 97 is the letter a.
    Configure({{"serial.1.mode", "2"},   // locked: the console cannot open it
               {"serial.2.mode", "2"},   // so this one is the console
               {"serial.3.mode", "1"},   {"serial.3.charset", "8"},
               {"serial.4.mode", "4"},   {"serial.4.charset", "99"},
               {"serial.5.mode", "5"},   {"serial.6.mode", "5"}, // only the later one stays
               {"serial.7.mode", "7"},   // nobody's
               {"serial.8.mode", "3"},
               {"app.1.type", "1"},      {"app.1.pid", "97"},
               {"app.3.type", "5"},      // no name: "Unknown"
               {"app.4.type", "2"},      {"app.4.pid", "116"}, // no name: not made
               {"app.5.type", "7"},
               {"app.6.type", "9"},      // unknown: the list ends
               {"app.7.type", "5"},
               {"system.security.default", "35"}},
              {{"app.1.name", "Host A"}, {"app.5.name", "Cons"}, {"app.7.name", "Late"}});
    system_Startup();
    // The report on app.6 follows the one on app.4, so waiting for this one collects both. It also
    // marks the end of the list, which is why app.7 appears nowhere below.
    std::string console = ConsoleUntil("Unknown Application type 9");
    // The serial and scanner tasks are made first, get their ports next and are started after
    // that. The second peek pad replaces the first, so COM5's is deleted before COM6's is made.
    // The tools start after the last application.
    EXPECT_EQ(TakeJournal(), (Lines{
                                 "make serial",
                                 "make scanner",
                                 "serial COM3 class 1 id 8",
                                 "scanner COM4 charset 99",
                                 "make peekpad COM5",
                                 "delete peekpad COM5",
                                 "make peekpad COM6",
                                 "serial COM8 class 0 id 0",
                                 "start serial (console running)",
                                 "start scanner",
                                 "start peekpad COM6",
                                 "presentation manager set up",
                                 "status view INDC",
                                 "show indicators",
                                 "make pedit",
                                 "start pedit",
                                 "make app.1 type 1 \"Host A\" letter a",
                                 "start app.1",
                                 "make app.3 type 5 \"Unknown\"",
                                 "start app.3",
                                 "make app.5 type 7 \"Cons\"",
                                 "start app.5",
                                 "start custom characters",
                                 "start calculator",
                                 "start toolbar",
                             }));
    EXPECT_NE(console.find(" >StartupApps::CreateKOVA: Cannot create unnamed kova session"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(" >StartupApps::StartupApps: Unknown Application type 9"),
              std::string::npos);
    EXPECT_EQ(std::string(startupInfo.firstAppScreenId, 4), "ansi");
    ASSERT_NE(startupInfo.startupApps, nullptr);
    // Slots go by application number: app.2 has no type and leaves its slot empty, while app.5 was
    // made although app.4 before it was left out.
    EXPECT_EQ(startupInfo.startupApps->Slot(2), nullptr);
    EXPECT_NE(startupInfo.startupApps->Slot(5), nullptr);
    uint32_t level = 0;
    cfgKey key;
    // The start-up copies the configured default level into the current one; the test itself wrote
    // just the default.
    EXPECT_EQ(cfg_getUint(cfg_stringToKey(&key, "system.security.current"), &level), OSL_OK);
    EXPECT_EQ(level, 35u);
    // The host link pulses the status region's "Rx" and "Tx" while it runs.
    EXPECT_NE(dynamic_cast<RadioIndicatorOnScreen*>(rman_ActivityIndicator()), nullptr);

    system_Shutdown();
    // The cast gives null both for no indicator at all and for one of another kind, so either
    // passes once the on-screen one is taken away.
    EXPECT_EQ(dynamic_cast<RadioIndicatorOnScreen*>(rman_ActivityIndicator()), nullptr);
    // The groups go in reverse: tools, programs, presentation manager, then the port tasks. Within
    // the programs the order is that of the start, the editor first, and each is deleted right
    // after its end.
    EXPECT_EQ(TakeJournal(), (Lines{
                                 "end toolbar",
                                 "end calculator",
                                 "end custom characters",
                                 "end pedit",
                                 "delete pedit",
                                 "end app.1",
                                 "delete app.1",
                                 "end app.3",
                                 "delete app.3",
                                 "end app.5",
                                 "delete app.5",
                                 "hide indicators",
                                 "presentation manager leaves",
                                 "end peekpad COM6",
                                 "delete peekpad COM6",
                                 "end scanner",
                                 "delete scanner",
                                 "end serial",
                                 "delete serial",
                             }));
    // The radio manager ran its loop with the parameter watch, and ended it.
    console += ConsoleUntil("r>Rman sessions closed! Exiting...");
    // The monitoring line may have been read by the first ConsoleUntil or by the second, so it is
    // looked for in both texts joined.
    EXPECT_NE(console.find("r>Monitoring radio parameters OK"), std::string::npos) << console;
    EXPECT_NE(console.find("r>Rman sessions closed! Exiting..."), std::string::npos);
    EXPECT_EQ(startupInfo.startupApps, nullptr);
    for (int slot = 0; slot < SCRREG_SLOTS; ++slot)
        EXPECT_EQ(scrreg_Slot(slot), nullptr) << "every screen went";
}

// Without a toolbar of its own installed, the start-up's toolbar is the
// pop-up toolbar: started, it offers its screen for its hot key; ended, it
// lets both go.
TEST(StartupToolbar, IsThePopUpToolbar) {
    // This is a plain test without the fixture, so no recorder replaces the toolbar, and the
    // window library has to be initialised here.
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    oslStatus st = 1;
    StartupService* toolbar = startup_ToolFactory(STARTUP_TOOL_TOOLBAR)(&st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_EQ(toolbar->Start(), OSL_OK);
    ScreenRecord* screen = nullptr;
    // Start may return before the screen and its hot key are there, so the map is polled every 5
    // ms for up to 10 seconds. On a timeout screen stays null and the assertion below stops the
    // test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HotKeyMap::Instance()->Find(KEY_TOOLBAR, &screen) != OSL_OK &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(std::string(screen->id, 4), "Tbar");
    EXPECT_EQ(toolbar->End(), OSL_OK);
    // There is no polling this time: the hot key and the screen must both be gone by the time End
    // returns.
    EXPECT_NE(HotKeyMap::Instance()->Find(KEY_TOOLBAR, &screen), OSL_OK);
    ScreenRecord* gone = nullptr;
    EXPECT_NE(scrreg_Find("Tbar", &gone), OSL_OK);
    // The fixture's TearDown does not run for this test, so it has to delete the keyboard manager
    // itself.
    delete KeyboardMgr::Instance(&st);
}

// What ends the application list, and what does not.
struct ListCase {
    // Describes the case for the reader; the test's name is made from the index instead.
    const char* what;
    std::vector<std::pair<std::string, std::string>> numbers;
    std::vector<std::pair<std::string, std::string>> texts;
    std::map<int, oslStatus> failures; // creation statuses by application (0 the editor)
    // When false, the test removes the editor's maker before the start.
    bool editorBuilt;
    Lines made;           // the makers' and the tasks' journal entries
    // Left empty, the console is neither waited for nor checked.
    std::string reported; // the last console report
};

// The cases differ in what stops the walk. A number without a type does not: with app.2 alone
// configured, app.2 is made. An unnamed terminal does not either, but a failing maker does: in the
// last case app.1 is skipped, app.2 fails and is deleted, and app.3 is never asked for.
const ListCase kLists[] = {
    {"a type that is not built is unknown",
     {{"app.1.type", "3"}, {"app.2.type", "5"}},
     {},
     {},
     true,
     {"make pedit", "start pedit"},
     " >StartupApps::StartupApps: Unknown Application type 3"},
    {"without an editor the applications are still made",
     {{"app.2.type", "5"}},
     {{"app.2.name", "Fonts"}},
     {},
     false,
     {"make app.2 type 5 \"Fonts\"", "start app.2"},
     ""},
    {"a failing editor ends the list before any application",
     {{"app.1.type", "5"}},
     {},
     {{0, OSL_CORRUPT_DATA}},
     true,
     {"make pedit"},
     " >StartupApps::StartupApps: Error 8 initialising PEdit"},
    {"a program that fails to be made is deleted and ends the list",
     {{"app.1.type", "5"}, {"app.2.type", "7"}},
     {},
     {{1, OSL_SOFTWARE_ERROR}},
     true,
     {"make pedit", "start pedit", "make app.1 type 5 \"Unknown\"", "delete app.1"},
     " >StartupApps::StartupApps: Creating FontDemo failed: Software Error"},
    {"an unnamed terminal is left out, a failing one ends the list",
     {{"app.1.type", "1"}, {"app.2.type", "2"}, {"app.2.pid", "116"}, {"app.3.type", "5"}},
     {{"app.2.name", "Host B"}},
     {{2, OSL_NOT_SUPPORTED}},
     true,
     {"make pedit", "start pedit", "make app.2 type 2 \"Host B\" letter t", "delete app.2"},
     " >StartupApps::StartupApps: Creating Kova failed: 12"},
};

// Inherits the whole fixture, so each case starts with fresh recorders and its own flash folder.
class ApplicationList : public Startup, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ApplicationList, MakesWhatTheConfigurationAsks) {
    const ListCase& c = GetParam();
    auto numbers = c.numbers;
    numbers.push_back({"serial.2.mode", "2"}); // the console, where the reports go
    Configure(numbers, c.texts);
    // Has to follow SetUp, which clears the statuses and installs the editor's maker, and come
    // before system_Startup, which calls the makers.
    makeStatus = c.failures;
    if (!c.editorBuilt) startup_SetPEditMaker(nullptr);
    system_Startup();
    std::string console;
    if (!c.reported.empty()) console = ConsoleUntil(c.reported);
    Lines made;
    // rfind with position 0 matches at the start of the text and nowhere else, so this keeps the
    // lines that begin with one of the prefixes. Events of ports, tools and the presentation
    // manager drop out.
    for (const std::string& event : TakeJournal())
        if (event.rfind("make app", 0) == 0 || event.rfind("make pedit", 0) == 0 ||
            event.rfind("start app", 0) == 0 || event.rfind("start pedit", 0) == 0 ||
            event.rfind("delete app", 0) == 0)
            made.push_back(event);
    EXPECT_EQ(made, c.made);
    if (!c.reported.empty()) {
        EXPECT_NE(console.find(c.reported), std::string::npos) << console;
    }
    // The shut-down's lines go into the journal after the comparison; the next SetUp discards
    // them.
    system_Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplicationList, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             // Test names may hold letters, digits and underscores, so the
                             // descriptions with their spaces cannot serve as names.
                             return "List" + std::to_string(info.index);
                         });

TEST_F(Startup, GivesSerialDevicesAndPrintersToTheSerialTask) {
    startup_SetSerialTaskFactory(nullptr); // the real one
    Configure({{"serial.2.mode", "2"},
               {"serial.3.mode", "1"}, {"serial.3.charset", "8"},
               {"serial.8.mode", "3"}, {"serial.8.buffer", "16"}});
    system_Startup();
    oslStatus st = 1;
    oslSerialTask* serial = oslSerialTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    uint32_t devices = 0, printers = 0;
    EXPECT_EQ(serial->PortCount(oslSerialTask::SERIAL_DEVICE, &devices), OSL_OK);
    EXPECT_EQ(serial->PortCount(oslSerialTask::PRINTER, &printers), OSL_OK);
    EXPECT_EQ(devices, 1u);
    EXPECT_EQ(printers, 1u);
    uint16_t id = 0;
    // Indexes within a class count from 1: there is one device, and index 1 finds it. Its id is
    // the charset configured for COM3.
    EXPECT_EQ(serial->PortId(oslSerialTask::SERIAL_DEVICE, 1, &id), OSL_OK);
    EXPECT_EQ(id, 8);
    int portClass = -1;
    uint32_t index = 0;
    // Looks the port up by its COM number and yields the class and index that Open needs below.
    ASSERT_EQ(serial->FindPort(8, &portClass, &index), OSL_OK);
    EXPECT_EQ(portClass, oslSerialTask::PRINTER);

    // The task runs: a write larger than the printer's buffer goes at once.
    uint32_t handle = 0;
    ASSERT_EQ(serial->Open(portClass, index, 2, &handle, nullptr), OSL_OK);
    // These are 26 characters against the configured buffer of 16, so the text cannot fit into the
    // buffer in one piece.
    const std::string text = "printed by the serial task";
    EXPECT_EQ(serial->Write(handle, reinterpret_cast<const uint8_t*>(text.data()),
                            uint32_t(text.size())),
              OSL_OK);
    // Reads the far end of COM8, so the text has gone through the task and the port and not merely
    // been accepted by Write.
    EXPECT_EQ(Pty::Receive(machine->ptys[7]->master, text.size()), text);
    system_Shutdown();
}

// The start-up keeps room for its own screens before any application
// makes one: twenty applications' screens fit, made on their own threads
// while the editor's and the tools' screens are not there yet, and those
// still fit after them.
TEST_F(Startup, KeepsRoomForTheSystemScreensBeforeTheApplications) {
    Configure({});
    system_Startup();
    LogCapture quiet;
    {
        // The inner block ends the life of these screens before system_Shutdown runs.
        wintest::ScreenTasks screens;
        // The ids run from "ansa" for 1 to "anst" for 20.
        for (int app = 1; app <= 20; ++app)
            EXPECT_EQ(screens.Make("ans" + std::string(1, char('a' + app - 1))), 0) << app;
        // The twenty-first application screen is refused although room is left, since that room is
        // held back for the system's ids, which the next loop then makes successfully.
        EXPECT_EQ(screens.Make("ansu"), WIN_NO_MEMORY);
        for (const char* id : {"PMan", "Char", "Calc", "Tbar", "MPop"})
            EXPECT_EQ(screens.Make(id), 0) << id;
    }
    system_Shutdown();
}

} // namespace
