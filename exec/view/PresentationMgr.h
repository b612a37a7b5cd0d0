// The presentation manager: the task that owns the display.
//
// Every key and tap reaches it from the keyboard manager. It applies the
// system keys (Display Menu, View Mode, screen switching, split toggle,
// panning), the hot keys and the macros, and puts every other key into the
// input queue of the screen in front. It hands translated scans to the
// screen in front as data events, keeps the view manager in step with the
// screen library's view requests (WindowingMsg), answers the "PMGR" console
// commands and passes the configuration monitors to its settings.
//
// It owns four threads besides its own: the refresh thread, which has the
// view manager redraw the changed panes every 100 ms; the idle thread,
// which tells the refresh thread that the device is idle; and the status
// region's thread (with its touch thread).
//
// The device start-up makes it with Instance, calls Start once the window
// library is ready (Start returns once the status region is the status
// pane, or has failed), and at shut-down calls End and deletes it.
//
// The subsystems it calls are reached through interfaces: the view manager
// (view/ViewManagerAPI.h), the hot keys and macros
// (view/PresentationKeys.h), the settings (view/PresentationSettings.h),
// and, with stand-ins until they are built, the status region and
// indicators (view/StatusRegion.h) and the scanner service
// (view/ScannerService.h).
#pragma once

#include "cfg/MonitorMsg.h"
#include "osl/oslConsole.h"
#include "osl/oslMessage.h"
#include "osl/oslMessages.h"
#include "osl/oslThread.h"
#include "view/KeyMapIndicator.h"
#include "view/ScannerService.h"
#include "view/StatusRegion.h"
#include "win/winPresentation.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>

class KeyboardMgr;
class oslAudioTask;
class PresentationSettings;

class PresentationMgr : public oslReceiver,
                        public oslThread,
                        public ConsoleCommandMsg::Receiver,
                        public KeyMsg::Receiver,
                        public MonitorMsg::Receiver,
                        public ScannerMsg::Receiver,
                        public ShutdownMsg::Receiver,
                        public TouchMsg::Receiver,
                        public WindowingMsg::Receiver {
public:
    class ThreadRefresh;
    class IdleThread;
    class StatusRegionThread;

    // The one manager, made on the first call; the status of its making
    // (2 when it cannot be allocated). A manager whose making failed is
    // deleted here and null is returned; a later call tries again.
    static PresentationMgr* Instance(oslStatus* status);
    // Ends what still runs and deletes the threads and indicators.
    ~PresentationMgr() override;

    // Starts the status region, the idle thread and the manager's own
    // thread, waits until the status region is the status pane, then
    // starts the refresh thread. The first failure of the three starts, the
    // status region's failure, or the refresh thread's start status.
    oslStatus Start() override;
    // 15 when the thread does not run; else ends the refresh thread (it
    // draws the status screen), the status region, the idle thread and its
    // own thread.
    oslStatus End() override;
    int Main() override;

    // "V> <where>: <text>\n" to the console (through the log), the text
    // formatted with the arguments (the system's own format, never outside
    // text).
    void Log(const char* where, const char* format, ...);

    // The status region could not make its screen: Start stops waiting
    // and reports the status.
    void StatusRegionFailed(oslStatus status);

    KeyboardMgr* Keyboard() const { return keyboard; }
    oslConsoleTask* Console() const { return console; }
    // The four indicators: product name "Orvalis", "Enter", "View", and the
    // security level (labels of values 2 and 3).
    StatusIndicator* ProductIndicator() const { return productIndicator; }
    StatusIndicator* EnterIndicator() const { return enterIndicator; }
    StatusIndicator* ViewIndicator() const { return viewIndicator; }
    KeyMapIndicator* LevelIndicator() const { return levelIndicator; }

    // The debug traces of the "PMGR" console commands.
    bool KeyboardDebug() const { return keyboardDebug.load(); }
    bool ScannerDebug() const { return scannerDebug.load(); }
    bool TouchDebug() const { return touchDebug.load(); }

    // Every Receive only queues; Handle runs on the manager's thread and
    // deletes the message.
    using oslReceiver::Receive;
    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    oslStatus Receive(KeyMsg* m) override { return Post(m); }
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    oslStatus Receive(ScannerMsg* m) override { return Post(m); }
    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Receive(TouchMsg* m) override { return Post(m); }
    oslStatus Receive(WindowingMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override;
    oslStatus Handle(KeyMsg* m) override;
    oslStatus Handle(MonitorMsg* m) override;
    oslStatus Handle(ScannerMsg* m) override;
    oslStatus Handle(ShutdownMsg* m) override;
    oslStatus Handle(TouchMsg* m) override;
    oslStatus Handle(WindowingMsg* m) override;

private:
    class Presentation;

    explicit PresentationMgr(oslStatus* status);
    oslStatus Construct();
    oslStatus CreateIndicators();

    void RouteKey(uint16_t code);
    void Bell();
    oslStatus PostWithMacros(uint16_t code);
    void TraceKey(uint16_t code);
    void HandleTap(int32_t x, int32_t y);
    // The "View" indicator shows whether view mode is on; run after every
    // message, since view mode ends on more paths than the View Mode key
    // (a selection from the Display Menu by letter or by tap, 0xE046).
    void ShowViewMode();
    // Ends Start's wait for the status region, with its status.
    void SignalInitialized(oslStatus status);
    void Command(const std::string& args);

    std::atomic<bool> running{false};
    oslConsoleTask* console = nullptr;
    KeyboardMgr* keyboard = nullptr;
    ScannerService* scanner = nullptr;
    PresentationSettings* settings = nullptr;

    // Exists from construction until Start has used it; the status region
    // may signal it from its thread, hence the lock.
    std::mutex initLock;
    oslBinarySemaphore* semPresMgrInitialized = nullptr;
    oslStatus statusRegionStatus = OSL_OK;

    StatusRegionTask* statusRegion = nullptr;
    ThreadRefresh* refresh = nullptr;
    IdleThread* idle = nullptr;
    Presentation* presentation = nullptr; // the window library's way in
    std::atomic<ScreenRecord*> pmgrScreen{nullptr}; // the manager's own screen

    StatusIndicator* productIndicator = nullptr;
    StatusIndicator* enterIndicator = nullptr;
    StatusIndicator* viewIndicator = nullptr;
    KeyMapIndicator* levelIndicator = nullptr;
    bool viewShown = false; // what the "View" indicator shows

    // The bell: the audio task, looked for once, on the first key.
    bool audioTried = false;
    oslAudioTask* audio = nullptr;

    // The pan-run memory: the view that the last key panned, if it was a
    // pan key.
    const void* panRunView = nullptr;

    std::atomic<bool> scannerDebug{false};
    std::atomic<bool> keyboardDebug{false};
    std::atomic<bool> touchDebug{false};
};
