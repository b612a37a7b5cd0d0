// A scanner service that holds the data of one scan, for the terminal's
// tests and its fuzz target.
#pragma once

#include "view/ScannerService.h"

#include <algorithm>
#include <string>

namespace kovatest {

class HeldScan : public ScannerService {
public:
    oslStatus RegisterReceiver(ScannerMsg::Receiver*) override { return OSL_OK; }
    oslStatus UnregisterReceiver(ScannerMsg::Receiver*) override { return OSL_OK; }
    oslStatus Open() override { return OSL_OK; }
    oslStatus Close() override { return OSL_OK; }
    oslStatus Arm() override { return OSL_OK; }
    oslStatus BadBeep() override { return OSL_OK; }
    uint32_t CharsWaiting() override { return uint32_t(data.size()); }
    uint32_t ReadChars(char16_t* buffer, uint32_t n) override {
        uint32_t k = n < data.size() ? n : uint32_t(data.size());
        std::copy(data.begin(), data.begin() + k, buffer);
        data.erase(0, k);
        return k;
    }
    std::u16string data;
};

} // namespace kovatest
