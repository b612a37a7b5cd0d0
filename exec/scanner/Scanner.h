// The scanner service: barcode scanners on serial ports (mode 4), one
// device with a thread of its own per port. An accepted scan is converted
// from the port's character set to 16-bit text, rewritten by the
// translation rules and announced with a ScannerMsg to the one registered
// receiver (the presentation manager), which reads it and arms the service
// again. A scan while the service is disabled or not armed gets the reject
// sound.
//
// Testing the armed flag, disarming and handing over the scan happen under
// the service's lock, the lock of the reads, so of two scanners that scan
// at once only one is announced and the other is rejected.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslMessage.h"
#include "osl/oslSerialPort.h"
#include "view/ScannerService.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the reader takes the characters of a scan from: a view of the
// announcing device's output text.
class RingBuffer {
public:
    void Attach(const char16_t* chars, uint32_t count) {
        data = chars;
        length = count;
        read = 0;
    }
    uint32_t Count() const { return length - read; }
    uint32_t Read(char16_t* buffer, uint32_t n);

private:
    const char16_t* data = nullptr;
    uint32_t length = 0;
    uint32_t read = 0;
};

// The shared sounds of every device: each plays only while no other sound
// of the service was played since the service last cleared the flag.
class Scanner {
public:
    virtual ~Scanner() = default;
    static void GoodBeep();
    static void BadBeep();
};

class SerialScanner;

class ScannerTask : public ScannerService {
public:
    // The service, made on the first call (which reads the configuration).
    static ScannerTask* Instance(oslStatus* status);
    // Stops and deletes every device and its port; forgets the instance.
    ~ScannerTask() override;

    // A device for the port (taken over, also on failure).
    oslStatus AddDevice(oslSerialPort* port, uint16_t charset);
    // Starts every device; the first non-zero status.
    oslStatus StartDevices();
    oslStatus StopDevices();

    oslStatus RegisterReceiver(ScannerMsg::Receiver* receiver) override;
    oslStatus UnregisterReceiver(ScannerMsg::Receiver* receiver) override;
    oslStatus Open() override;
    // Only with beam lock-out configured; otherwise nothing.
    oslStatus Close() override;
    oslStatus Arm() override;
    oslStatus GoodBeep();
    oslStatus BadBeep() override;
    uint32_t CharsWaiting() override;
    uint32_t ReadChars(char16_t* buffer, uint32_t n) override;

    // A device's translated scan: announced (with a receiver) when the
    // service is enabled and armed, else the reject sound. Under the
    // service's lock; the text stays the device's.
    // The device keeps its last announced text; `text` is left with its
    // previous one.
    void Announce(SerialScanner* device, std::u16string* text);
    // The service when it was made; makes none.
    static ScannerTask* Existing();
    bool Accepting() const { return enabled.load() && armed.load(); }

    enum : uint32_t { OPTION_BEAMLOCKOUT = 0x10 };

private:
    ScannerTask();

    std::mutex lock; // the devices, the ready text, the flags' changes
    std::vector<SerialScanner*> devices;
    RingBuffer ready;
    std::atomic<bool> enabled{true};
    std::atomic<bool> armed{false};
    std::atomic<uint32_t> options{0};
};

// 15 when a receiver is registered already.
oslStatus scanner_RegisterReceiver(ScannerMsg::Receiver* receiver);
// 15 unless it is the registered one.
oslStatus scanner_UnregisterReceiver(ScannerMsg::Receiver* receiver);
// Switches the scanners off (non-zero) or on for the block-mode terminal.
void scanner_SetDisabled(int state);
int scanner_IsDisabled();
