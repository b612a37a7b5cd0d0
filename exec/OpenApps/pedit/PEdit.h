// The parameter editor task: application slot 0, made and started by the
// device start-up (through the start-up's editor maker, installed by
// pedit_Install) and ended by the shut-down.
//
// Two threads: "PEdit" handles the task's messages (a NotifyMsg with code 0
// reloads the rows, as the serial-port test asks after it reset its
// switch; a ShutdownMsg ends the task); "PEdit::PEditMenu" owns the
// editor's screen "PMan" (the view "Parameters"), the navigator, the menus
// and their fields, and is the only thread that touches them. Other tasks
// reach the editor only through the task's queue and the screen's input
// queue.
#pragma once

#include "osl/oslMessage.h"
#include "osl/oslMessages.h"
#include "osl/oslThread.h"

#include <atomic>

class Menu;
struct ScreenRecord;

// The editor's root menu: the installed maker's (tests), else
// parametersMenu (RootMenu.h).
typedef Menu* (*PEditRootMaker)();
PEditRootMaker pedit_SetRootMaker(PEditRootMaker maker);
Menu* pedit_rootMenu();

class PEdit : public oslThread,
              public oslReceiver,
              public NotifyMsg::Receiver,
              public ShutdownMsg::Receiver {
public:
    class PEditMenu;

    // The task, made on the first call; null with the status (2 without
    // memory) when it cannot be made, and then nothing is kept.
    static PEdit* Instance(oslStatus* status);
    // The task when it exists (no making); none once its destruction began.
    static PEdit* Existing();
    // From any thread: the message to the task, sent under the instance
    // lock so that it never reaches a task being destroyed; 4 while there
    // is none (the message stays the caller's).
    static oslStatus NotifyExisting(NotifyMsg* m);
    // Whether an editor object is alive (from its construction to the end
    // of its destruction).
    static bool Exists();
    // From any thread: asks the key loop of the task, when there is one,
    // to reload its rows; 4 while there is none.
    static oslStatus RefreshExisting();
    ~PEdit() override;

    // Starts the menu thread, then the task's own.
    oslStatus Start() override;
    // 15 when the task's thread is not running; else asks it to stop and
    // waits until it (and with it the menu thread) has ended.
    oslStatus End() override;
    int Main() override;

    using oslReceiver::Receive;
    oslStatus Receive(NotifyMsg* m) override { return Post(m); }
    oslStatus Receive(ShutdownMsg* m) override { return Post(m); }
    oslStatus Handle(NotifyMsg* m) override;
    oslStatus Handle(ShutdownMsg* m) override;

    PEditMenu* GetMenuThread() const { return menuThread; }

private:
    explicit PEdit(oslStatus* status);

    std::atomic<bool> running{false};
    PEditMenu* menuThread = nullptr;
};

class PEdit::PEditMenu : public oslThread {
public:
    static constexpr int COLUMNS = 18 + 110 + 3;
    static constexpr int ROWS = 26;

    // Makes the screen and offers it as the view "Parameters"; 1 when the
    // screen cannot be made.
    explicit PEditMenu(oslStatus* status);
    // Removes the view and destroys the screen.
    ~PEditMenu() override;

    oslStatus Start() override;
    // Wakes the key loop with key 0 and waits until it has ended.
    oslStatus End() override;
    int Main() override;

    // Asks the key loop to reload the rows (key 0xE09E); from any thread.
    oslStatus Refresh();
    // Asks the editor task to stop.
    oslStatus Exit();

    ScreenRecord* GetScreen() const { return screen; }
    bool IsRunning() const { return running.load(); }

private:
    oslStatus PutKey(uint16_t key);

    std::atomic<bool> running{false};
    ScreenRecord* screen = nullptr;
};

// Installs the editor as the start-up's parameter editor and as the
// receiver of the serial-port test's reload requests.
void pedit_Install();
