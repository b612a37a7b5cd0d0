// The session around the KOVA interpreter in the fuzz targets: fatal
// errors and the end of the input are thrown, and the rest (sounds,
// packets, timers, console lines) goes nowhere. A target gives the radio
// events.
#pragma once

#include "OpenApps/kova/KovaSession.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Fatal {};
struct OutOfInput {};

class KovaFuzzSide : public KovaSide {
public:
    [[noreturn]] void Fatal(const char*, size_t) override { throw fuzz::Fatal{}; }
    void PlaySound(int) override {}
    bool Transmit(const uint8_t*, size_t, int* status) override {
        *status = 0;
        return true;
    }
    bool StartNextTimer() override { return true; }
    void StopTimers() override {}
    bool StartClockTimer(uint32_t) override { return true; }
    void StartAutoReplyTimer(uint32_t) override {}
    void ConsoleLine(const char*) override {}
};

} // namespace fuzz
