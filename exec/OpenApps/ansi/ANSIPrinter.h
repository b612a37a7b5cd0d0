// The print ports of an ANSI session: two ports of the serial task, port 1
// (primary) and port 2 (secondary), used to print the screen, to print on
// the host's request (media copy), to pass host data straight to a printer
// (the printer controller), to report printer status and to forward what
// arrives on a port to the host (asynchronous input).
//
// Every call runs with the session mutex held: media copy, the printer
// controller and the status report on the host thread, the print-screen
// key on the keyboard thread, asynchronous input and the setting changes
// on the session thread. Ports open for reading and writing with the
// session as the receiver of their input; a device that cannot open shows
// the serial task's message pop-up and prints nothing.
#pragma once

#include "OpenApps/ansi/ANSIParts.h"

#include <cstdint>

class oslSerialTask;

// The serial-task class and index (1-4, 0 for none) of a print port.
struct ANSIPortChoice {
    uint8_t portClass; // 0 printer class, 1 serial class
    uint8_t index;
};

// Works out both ports from their configured types (0 none, 1 automatic,
// 2-5 printer-class ports 1-4, 6-9 serial-class ports 1-4) and the serial
// task's numbers of printer-class and serial-class ports.
void ansi_ChoosePrintPorts(uint32_t type1, uint32_t type2, uint32_t printers, uint32_t serials,
                           ANSIPortChoice out[2]);

class ANSIPrintPorts : public ANSIPrinter {
public:
    enum : uint8_t { CONTROLLER_PORT1 = 1, CONTROLLER_PORT2 = 2 };

    explicit ANSIPrintPorts(ANSITerm& term);
    ~ANSIPrintPorts() override;

    // ANSIPrinter
    void Setup(uint32_t type1, uint32_t type2) override { SetupPorts(type1, type2); }
    void OpenAsyncInput() override { print_open(1); }
    void CloseAsyncInput() override { print_close(1); }
    void MediaCopy(const uint32_t* params, int count) override { media_copy(params, count); }
    bool ControllerOn() const override { return controller != 0; }
    void ControllerPut(int c) override;
    void StatusReport() override { PrinterStatus(); }
    int PrintScreen() override { return print_screen(); }
    void AuxInput(uint32_t handle, uint8_t* bytes, uint32_t length) override;
    void Close() override;

    void SetupPorts(uint32_t type1, uint32_t type2);
    // Port 1 or 2: 0 (also when it is already open), or -1 for another
    // number, a port without index or one the serial task cannot open.
    int print_open(int port);
    void print_close(int port);
    // To every open print port.
    void PrintByte(uint8_t byte);
    void PrintWide(char16_t c);
    // Every row of the screen, each followed by CR LF, on port 1: 0, or the
    // failure of opening it.
    int print_screen();
    void media_copy(const uint32_t* params, int count);
    void PrinterStatus();

    ANSIPortChoice Port(int port) const { return choice[port - 1]; }
    bool IsOpen(int port) const { return open[port - 1]; }
    bool AnyOpen() const { return open[0] || open[1]; }
    uint32_t Written(int port) const { return written[port - 1]; }

private:
    bool AsyncInputOn() const;
    // The block transmission of the session's page to the print ports.
    void SendBlock();

    ANSITerm& term;
    oslSerialTask* task = nullptr;
    ANSIPortChoice choice[2] = {};
    uint32_t handle[2] = {};
    bool open[2] = {};
    uint32_t written[2] = {};
    // The set of the port opened last, for text to print; each port's own
    // set, for what it receives.
    uint16_t charset = 0;
    uint16_t portCharset[2] = {};
    uint8_t controller = 0;
};

// The factory the session uses by default.
ANSIPrinter* ansi_MakePrintPorts(ANSITerm& term);
