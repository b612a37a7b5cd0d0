// The scanner service as the presentation manager uses it: the one
// receiver of translated scans (ScannerMsg), which reads the waiting
// characters, hands them to the screen in front and arms the service
// again.
//
// Until the scanner service installs itself, a stand-in takes the
// registration and never has a scan.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslMessage.h"

#include <cstdint>

// A translated scan is ready; carries no data.
class ScannerMsg : public oslMessageOf<ScannerMsg> {};

class ScannerService {
public:
    virtual ~ScannerService() = default;
    // 15 when a receiver is registered already.
    virtual oslStatus RegisterReceiver(ScannerMsg::Receiver* receiver) = 0;
    // 15 unless it is the registered one.
    virtual oslStatus UnregisterReceiver(ScannerMsg::Receiver* receiver) = 0;
    virtual oslStatus Open() = 0;
    virtual oslStatus Close() = 0;
    // The next scan may be announced.
    virtual oslStatus Arm() = 0;
    // The reject sound.
    virtual oslStatus BadBeep() = 0;
    // Characters of the scan that wait, and a read of up to n of them.
    virtual uint32_t CharsWaiting() = 0;
    virtual uint32_t ReadChars(char16_t* buffer, uint32_t n) = 0;
};

// Installs the service (null: the stand-in) and returns the previous one.
ScannerService* scanner_SetService(ScannerService* service);
ScannerService* scanner_Service();
