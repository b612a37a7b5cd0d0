// A KOVA block-mode terminal session: one configured application of type
// 2. Three threads share the session record under one session mutex: the
// session thread handles messages (console commands, configuration
// changes, the reset and shut-down requests, serial input, timers), the
// host thread takes the radio events and runs the host command
// interpreter, and the keyboard thread takes the keys of the session's
// screen. A fatal error shows "RESET: " and its text, waits for the
// operator or 30 s, and the session rebuilds itself; it never stops the
// program.
//
// The application start-up constructs the session with the id text (the
// application letter followed by the session name), calls Start, and at
// shut-down calls End and deletes it.
#pragma once

#include "rman/RmanAPI.h"
#include "OpenApps/kova/KovaSession.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "OpenApps/kova/TermRmanReceiver.h"
#include "cfg/MonitorMsg.h"
#include "osl/oslConsole.h"
#include "osl/oslMessage.h"
#include "osl/oslMessages.h"
#include "osl/oslSerialPort.h"
#include "osl/oslThread.h"
#include "osl/oslTimer.h"
#include "serial/oslSerialTask.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <string>

struct ScreenRecord;

class OpenKova : public oslThread,
                 public oslReceiver,
                 public ConsoleCommandMsg::Receiver,
                 public MonitorMsg::Receiver,
                 public ShutdownMsg::Receiver,
                 public SerialInputMsg::Receiver,
                 public KovaResetMsg::Receiver,
                 public oslTimer::TimeoutMsg::Receiver,
                 private KovaSide {
public:
    enum MainState : int { START = 0, RUN = 1, SHUTDOWN = 2, RESET = 3, NEW_KEYBOARD = 4 };
    enum : uint32_t {
        NEXT_MS = 2000,
        RESET_WAIT_MS = 30000,
        CLOCK_MS = 60000,
        AUTOREPLY_MS = 1000,
    };

    // Status 2 when a thread object cannot be made.
    OpenKova(oslStatus* status, const char* id);
    ~OpenKova() override;

    // Starts the session thread and waits until it runs.
    oslStatus Start() override;
    // 15 when the thread does not run; otherwise asks it to shut down and
    // waits for it.
    oslStatus End() override;
    int Main() override;

    oslStatus Receive(ConsoleCommandMsg* m) override { return Post(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override;
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    oslStatus Handle(MonitorMsg* m) override;
    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(ShutdownMsg* m) override;
    oslStatus Receive(SerialInputMsg* m) override { return Post(m); }
    oslStatus Handle(SerialInputMsg* m) override;
    oslStatus Receive(KovaResetMsg* m) override { return Post(m); }
    oslStatus Handle(KovaResetMsg* m) override;
    oslStatus Receive(oslTimer::TimeoutMsg* m) override { return Post(m); }
    oslStatus Handle(oslTimer::TimeoutMsg* m) override;

    // The console name: "kova", its fourth character the application
    // letter unless that is 't'.
    const char* ConsoleName() const { return consoleName; }
    int State() const { return mainState.load(); }
    // Another side for the session's pages, keyboard, packets and ports
    // than its own; set before Start.
    void SetScreenSide(KovaScreenSide* side) { screenSide = side; }

private:
    class SessionThread;
    class HostThread;
    class KeyboardThread;

    // KovaSide
    [[noreturn]] void Fatal(const char* text, size_t length) override;
    bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) override;
    void PlaySound(int sound) override;
    bool Transmit(const uint8_t* bytes, size_t length, int* status) override;
    bool StartNextTimer() override;
    void StopTimers() override;
    bool StartClockTimer(uint32_t ms) override;
    void StartAutoReplyTimer(uint32_t ms) override;
    void ConsoleLine(const char* text) override;

    oslStatus CreateObjects();
    void FreeObjects();
    bool SetUpScreen();
    void CleanUp();
    // Ends the session from any of its threads.
    [[noreturn]] void Shutdown();
    void WakeHost();
    oslStatus OpenRadio();
    void HostMain();
    // The reset message of a fatal error of the host thread, shown once
    // nothing of the interpreter is left on its stack; then the reset.
    [[noreturn]] void ShowReset();
    void KeyboardMain();
    int GetKey();
    void RunConsoleCommand(const std::string& args);
    void CollectSerial(const uint8_t* bytes, uint32_t count);
    oslStatus Guarded(const char* tag, bool fromConsole, bool wakeHost, const std::function<void()>& work);
    bool IsSessionThread();
    void Log(const char* tag, const char* text);

    KovaSession rec{};
    KovaScreenSide* screenSide = nullptr;
    KovaTerminal terminal;
    char consoleName[5];
    std::atomic<int> mainState{START};

    oslBinarySemaphore* started = nullptr;
    HostThread* host = nullptr;
    KeyboardThread* keyboard = nullptr;

    oslMutex* mutex = nullptr;
    oslTimer* nextTimer = nullptr;
    oslTimer* resetWaitTimer = nullptr;
    oslTimer* clockTimer = nullptr;
    oslTimer* autoReplyTimer = nullptr;
    RmanAPI* radio = nullptr;
    TermRmanReceiver* receiver = nullptr;
    oslConsoleTask* console = nullptr;
    bool consoleRegistered = false;
    ScreenRecord* screen = nullptr;
    bool scrollInhibited = false;

    // serial input framing
    uint8_t frame[80];
    int framePos = -1; // -1: waiting for the prefix

    char16_t* autoReplyText = nullptr;
};
