// The console application (application type 7): the system's debug
// console on a screen of its own.
//
// It is both a thread and a serial port that exists only inside the
// program. Its thread makes the screen "Cnsl", offers it as a view, and
// becomes the console service's port: everything the console writes shows
// on the screen, and every key typed on the screen goes to the console as
// input, so that the tasks' console commands work without a serial
// terminal. One console application runs at a time in a process.
//
// Whoever sees this screen is not necessarily trusted as the operator of
// the console's serial port is: below the supervisor security level, a line
// that would change a key under "hidden." or "system.security." is refused
// with "### Not allowed at this security level." and changes nothing.
#pragma once

#include "osl/oslSerialPort.h"
#include "osl/oslThread.h"
#include "startup/StartupServices.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct ScreenRecord;

class ConsoleApplication : public oslThread, public oslSerialPort {
public:
    enum : uint32_t { PORT_NUMBER = 99 };
    // The lowest security level (system.security.current) at which this
    // screen may change the protected keys: the supervisor's.
    enum : uint32_t { SUPERVISOR_LEVEL = 35 };

    // Copies the title; the status is that of the port part.
    ConsoleApplication(const char* title, oslStatus* status);
    // The start-up's maker of application type 7: the application with the
    // configured name as title.
    static oslThread* Make(const StartupAppRequest& request, oslStatus* status);
    // Ends the thread when it runs.
    ~ConsoleApplication() override;

    // 6 while another console application has been started and not ended;
    // else starts the thread.
    oslStatus Start() override;
    // Sets the stop flag, wakes the key wait with Escape and waits for the
    // thread, which gives the console its port back and destroys the
    // screen.
    oslStatus End() override;
    int Main() override;

    // The port part. Open always succeeds and Close does nothing; Write
    // shows the bytes on the screen and reports all of them written.
    oslStatus Open(uint32_t mode) override;
    oslStatus Close() override;
    oslStatus Write(const uint8_t* bytes, uint32_t length, uint32_t* written) override;
    bool AcceptsCommand(const char* name, const std::string& args) override;

private:
    // The console's output, byte by byte: BS, ESC [ n C / D (cursor right,
    // left), ESC [ K (clear to the end of the line), ESC 7 / ESC 8 (save,
    // restore the column); other control sequences are dropped whole; the
    // rest is text of the screen's character set. A sequence may end in a
    // later write. Called with writeLock held and the screen bound.
    void Show(const uint8_t* bytes, uint32_t length);
    void Sequence(uint8_t final);
    void SendKey(int key);

    std::string title;
    std::atomic<bool> stop{false};
    bool started = false; // this object holds the process's start

    // The screen while it exists; held while it is written or woken, so
    // that it is not destroyed meanwhile.
    std::mutex screenLock;
    ScreenRecord* screen = nullptr;

    // The output parser, under writeLock (the console's thread and this
    // one both write).
    std::mutex writeLock;
    enum class Parse { TEXT, ESCAPE, CONTROL } parse = Parse::TEXT;
    uint32_t parameter = 0;    // the number of a control sequence
    bool otherParameter = false; // it had more than one number, or other bytes
    int savedColumn = 1;
};

// Installs ConsoleApplication::Make as the start-up's maker of type 7; the
// program does so before the start-up runs.
void apps_InstallConsoleApplication();
