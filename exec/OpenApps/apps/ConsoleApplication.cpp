/*
 * Shows the console task in a window by being both a thread and the serial port the console talks
 * to. Output arrives in Write on the console's thread, passes the escape parser in Show and lands
 * on the screen; keys read by Main go the other way through SendKey. screenLock guards the screen
 * pointer that Main publishes and withdraws, and is taken before writeLock, which covers the
 * parser's state. A process-wide flag lets one such application run at a time.
 */
#include "OpenApps/apps/ConsoleApplication.h"

#include "cfg/cfgCommand.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "osl/oslConsole.h"
#include "osl/oslLog.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One console application at a time: it owns the console's port.
std::atomic<bool> processStarted{false};

constexpr uint8_t ESC = 27;
constexpr uint32_t kMaxParameter = 9999; // more than any screen is wide

uint32_t CurrentSecurityLevel() {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    if (branch.SetRoot("system.security") != OSL_OK) return 0;
    oslKey key(&st, &branch);
    uint32_t level = 0;
    // A level that cannot be read counts as the lowest.
    if (key.SetKey("current") != OSL_OK || key.GetValue(&level) != OSL_OK) return 0;
    return level;
}

// cfgf counts as soon as it writes at all, since its keys are not looked at here; cfg counts only
// when it changes something below one of the two protected roots. Other commands pass.
bool ChangesProtectedKeys(const char* name, const std::string& args) {
    if (std::strcmp(name, "cfgf") == 0) return cfgF_CommandWrites(args.data(), args.size());
    if (std::strcmp(name, "cfg") != 0) return false;
    for (const char* root : {"hidden", "system.security"}) {
        cfgKey key{};
        cfg_stringToKey(&key, root);
        if (cfg_CommandChangesBelow(args.data(), args.size(), &key)) return true;
    }
    return false;
}

} // namespace

ConsoleApplication::ConsoleApplication(const char* name, oslStatus* status)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "ConsoleApplication"),
      oslSerialPort(status, PORT_NUMBER, 12, 2, 0, 0, 0, 0, 0, 1000, 0), title(name ? name : "") {
    // The port part can succeed while the thread part has no control block; the caller learns of
    // it through the status.
    if (*status == OSL_OK && control == nullptr) *status = OSL_NO_MEMORY;
}

oslThread* ConsoleApplication::Make(const StartupAppRequest& request, oslStatus* status) {
    *status = OSL_OK;
    ConsoleApplication* app = new (std::nothrow) ConsoleApplication(request.name, status);
    if (app == nullptr) *status = OSL_NO_MEMORY;
    return app;
}

void apps_InstallConsoleApplication() {
    startup_SetAppMaker(APP_CONSOLE, &ConsoleApplication::Make);
}

ConsoleApplication::~ConsoleApplication() {
    if (control && control->IsRunning()) End();
}

oslStatus ConsoleApplication::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // Test and claim are one atomic step, so of two applications started together just one gets
    // through and the other gets OSL_REACHED_LIMIT.
    if (processStarted.exchange(true)) return OSL_REACHED_LIMIT;
    // Notes that this object holds the claim, so that End gives back only its own.
    started = true;
    stop = false;
    oslStatus st = control->StartThread(this);
    if (st != OSL_OK) {
        started = false;
        // Without this a failed start would block each later one.
        processStarted = false;
    }
    return st;
}

oslStatus ConsoleApplication::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    // The flag goes up before the key is sent, so the wait that the key ends finds it set.
    stop = true;
    {
        // While this is held Main cannot withdraw the screen, so the key never goes to one already
        // destroyed.
        std::lock_guard<std::mutex> hold(screenLock);
        const uint16_t escape = ESC;
        if (screen != nullptr) scr_putkeys(&escape, 1, screen);
    }
    // Joined with screenLock released: Main takes that lock on its way out, and holding it here
    // would leave both threads waiting for each other.
    oslStatus st = control->JoinThread();
    if (started) {
        started = false;
        processStarted = false;
    }
    return st;
}

int ConsoleApplication::Main() {
    if (makescreen(132, 60, "Cnsl", "") != WIN_OK) {
        osl_Log("s>ConsoleApplication: the screen could not be made\n");
        scr_ViewNoScreen("Cnsl", "", title.c_str());
        return 0;
    }
    settextbits1(WIN_BITS1_WRAP | WIN_BITS1_SCROLL);
    settextbits2(WIN_BITS2_LF | WIN_BITS2_CR | WIN_BITS2_TAB | WIN_BITS2_BELL);
    scr_ViewAdd(title.c_str(), 0, nullptr);
    {
        // Published under the lock End takes: End either finds the screen
        // and wakes the key wait, or the loop below already sees its flag.
        std::lock_guard<std::mutex> hold(screenLock);
        screen = getscreen();
    }

    oslStatus st = OSL_OK;
    oslConsoleTask* console = oslConsoleTask::Instance(&st);
    bool attached = false;
    if (console != nullptr && st == OSL_OK) {
        // The console task is stopped while its port changes and started again below whether or
        // not the attach worked.
        console->End();
        st = console->AttachPort(this);
        attached = st == OSL_OK;
    } else if (st == OSL_OK) {
        st = OSL_NO_MEMORY;
    }
    // Said before the console runs again, so that its prompt comes below.
    char line[96];
    if (attached)
        std::snprintf(line, sizeof line, "%s", "Connection to console task succeeded.\r\n");
    else
        std::snprintf(line, sizeof line, "Connection to console task failed -- %s.\r\n",
                      osl_StatusText(st));
    uint32_t written = 0;
    // Goes through this port's own Write, so the message takes the same path to the screen as the
    // console's output.
    Write(reinterpret_cast<const uint8_t*>(line), uint32_t(std::strlen(line)), &written);
    if (console != nullptr) console->Start();

    while (!stop) {
        const int key = getinput();
        // Drops the ESC that End sends, which would otherwise be passed to the console as typed
        // input.
        if (stop) break;
        SendKey(key);
    }

    if (attached) console->DetachPort();
    {
        std::lock_guard<std::mutex> hold(screenLock);
        // From here on Write shows nothing. This has to come before scr_Destroy, and taking the
        // lock waits for a Write still drawing.
        screen = nullptr;
    }
    scr_ViewRemove();
    scr_Destroy();
    return 0;
}

// Arrow keys become three bytes, ESC [ and a letter, so KEY_UP sends 27, '[', 'A'; codes 0 to 127
// go as one byte.
void ConsoleApplication::SendKey(int key) {
    uint8_t bytes[3] = {ESC, '[', 0};
    uint32_t count = 3;
    switch (key) {
    case KEY_LEFT:
        bytes[2] = 'D';
        break;
    case KEY_RIGHT:
        bytes[2] = 'C';
        break;
    case KEY_UP:
        bytes[2] = 'A';
        break;
    case KEY_DOWN:
        bytes[2] = 'B';
        break;
    default:
        if (key < 0 || key > 127) return; // function keys, events: nothing
        bytes[0] = uint8_t(key);
        count = 1;
        break;
    }
    DeliverInput(bytes, count);
}

// --- The port part ---------------------------------------------------------

oslStatus ConsoleApplication::Open(uint32_t mode) {
    openMode = mode;
    isOpen = true;
    return OSL_OK;
}

oslStatus ConsoleApplication::Close() {
    return OSL_OK;
}

oslStatus ConsoleApplication::Write(const uint8_t* bytes, uint32_t length, uint32_t* written) {
    if (written) *written = 0;
    // Null is accepted with length 0, which writes nothing and succeeds.
    if (bytes == nullptr && length > 0) return OSL_BAD_PARAMETER;
    {
        std::lock_guard<std::mutex> hold(screenLock);
        if (screen != nullptr) {
            std::lock_guard<std::mutex> parsing(writeLock);
            // The console's thread writes: it is bound to the screen for the
            // call, and whatever it was bound to before comes back.
            ScreenRecord* previous = getscreen();
            setscreen(screen);
            Show(bytes, length);
            setscreen(previous);
        }
    }
    // The full length is reported even when there is no screen, so output without a window is
    // dropped without an error.
    if (written) *written = length;
    return OSL_OK;
}

// Refuses a command that changes protected keys below SUPERVISOR_LEVEL and says so on the console.
// A level that cannot be read is 0, so a failed lookup does not raise anyone's rights.
bool ConsoleApplication::AcceptsCommand(const char* name, const std::string& args) {
    if (name == nullptr || !ChangesProtectedKeys(name, args)) return true;
    if (CurrentSecurityLevel() >= SUPERVISOR_LEVEL) return true;
    oslConsoleTask::Printf(oslConsoleTask::Instance(nullptr), "%s",
                           "### Not allowed at this security level.\n");
    return false;
}

// --- Showing the console's output ---------------------------------------

void ConsoleApplication::Show(const uint8_t* bytes, uint32_t length) {
    std::string text; // a run of plain text, written in one go
    // Has to run before the cursor is read or moved, because text still held back has not advanced
    // it yet.
    auto flush = [&text] {
        if (!text.empty()) putchs(text.data(), int(text.size()));
        text.clear();
    };
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        bool again = true;
        while (again) {
            again = false;
            switch (parse) {
            case Parse::TEXT:
                if (b == 8) {
                    flush();
                    // Backspace only moves the cursor, erasing nothing, and stops at column 1.
                    movecursor(std::max(cursorcolumn() - 1, 1), cursorrow());
                } else if (b == ESC) {
                    flush();
                    parse = Parse::ESCAPE;
                } else {
                    text.push_back(char(b));
                }
                break;
            case Parse::ESCAPE:
                // Set first, so that a byte other than '[', '7' or '8' ends the escape and is
                // dropped with it.
                parse = Parse::TEXT;
                if (b == '[') {
                    parse = Parse::CONTROL;
                    parameter = 0;
                    otherParameter = false;
                } else if (b == '7') {
                    // Only the column is saved: ESC 8 returns to it in whatever row the cursor is
                    // in by then.
                    savedColumn = cursorcolumn();
                } else if (b == '8') {
                    movecursor(savedColumn, cursorrow());
                }
                break;
            case Parse::CONTROL: // parameters, intermediates, then the final byte
                if (b >= '0' && b <= '9') {
                    // Capped at each digit, so a long run of digits stays at 9999 and cannot
                    // overflow.
                    parameter = std::min(parameter * 10 + uint32_t(b - '0'), kMaxParameter);
                } else if (b >= 0x20 && b <= 0x3F) {
                    // Marks anything beyond one plain number: ESC [ 1 ; 5 C is read to its end,
                    // then dropped by Sequence.
                    otherParameter = true;
                } else if (b >= 0x40 && b <= 0x7E) {
                    parse = Parse::TEXT;
                    Sequence(b);
                } else {
                    // Not part of a sequence: it ends it and stands for itself.
                    parse = Parse::TEXT;
                    // The same byte is looked at again as text: in ESC [ 5 followed by a carriage
                    // return, the sequence is lost but the return still takes effect.
                    again = true;
                }
                break;
            }
        }
    }
    flush();
}

void ConsoleApplication::Sequence(uint8_t final) {
    if (otherParameter) return;
    // A missing or zero number counts as 1. In column 10 of 132, ESC [ C goes to 11 and ESC [ 500
    // C stops at 132.
    const int count = parameter == 0 ? 1 : int(parameter);
    switch (final) {
    case 'C':
        movecursor(std::min(cursorcolumn() + count, screencolumns()), cursorrow());
        break;
    case 'D':
        movecursor(std::max(cursorcolumn() - count, 1), cursorrow());
        break;
    case 'K':
        // Only the form without a number, or with 0, is carried out; ESC [ 1 K and ESC [ 2 K do
        // nothing.
        if (parameter == 0) clreol();
        break;
    default:
        break; // dropped whole
    }
}
