// The Peek-Pad: a two-line character display with keys and a barcode
// reader on a serial port (mode 5). The terminal mirrors two lines of the
// focused view around the cursor onto its display and takes its keys and
// scans as input.
//
// PeekPadTask owns the port and parses what the accessory sends. The
// display driver is stepped by the redraw of the focused view: it brings
// the link up (brightness, banner, home, a 60 ms pause, clear) and then
// sends the mirror whenever it changes. Commands are queued and written
// under one lock of the driver's own, as both the redraw thread and the
// task's thread send them; a write never waits for the port: what the
// port cannot take at once goes out from a writer thread of the task's as
// soon as it can, so an accessory that stops taking bytes holds up neither
// the display nor the task.
#pragma once

#include "cfg/MonitorMsg.h"
#include "osl/oslMessage.h"
#include "osl/oslSerialPort.h"

#include <cstdint>

struct ViewEntry;

class PeekPadTask : public oslTask,
                    public oslSerialPort::SerialPortInputMsg::Receiver,
                    public MonitorMsg::Receiver {
public:
    // Takes the port over (deleted with the task).
    PeekPadTask(oslStatus* status, oslSerialPort* port, uint16_t charset);
    ~PeekPadTask() override;

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(oslSerialPort::SerialPortInputMsg* m) override { return Post(m); }
    oslStatus Handle(oslSerialPort::SerialPortInputMsg* m) override;
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    // A new value of "peekpad.brightness".
    oslStatus Handle(MonitorMsg* m) override;

    enum : uint32_t { BRIGHTNESS_KEY_INFO = 0x50504231 };

protected:
    void BeforeLoop() override;
    void AfterLoop() override;

private:
    class Writer;

    oslSerialPort* const port;
    const uint16_t charset;
    bool monitoring = false;
    Writer* writer = nullptr;
};

// Reads the "peekpad" settings (the task does so when it starts).
void peekpad_ReadSettings();

// One step of the display link after a redraw of the focused view; non-zero
// asks for another redraw.
int peekpad_Step(ViewEntry* view);
// A new brightness (0-5; more is 5), sent at once while the link is up.
void peekpad_SetBrightness(uint32_t value);
// Bytes received from the accessory.
void peekpad_OnSerialInput(const uint8_t* bytes, uint32_t n);

// The link state (0-9): 8 while the display mirrors the focused view.
int peekpad_LinkState();

// The most bytes one data message may carry; a longer one is dropped.
constexpr uint32_t PEEKPAD_MESSAGE_LIMIT = 1024;
