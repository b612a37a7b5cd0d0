// The session around the KOVA interpreter in the fuzz targets. A fatal
// error takes the session's own path: its text is set and the error
// unwinds to the target's loop, which then shows the reset message as the
// session shows it (freeing what the host sent, as the session frees it),
// takes input until the operator answers it, and resets; a second one
// while a reset is pending ends the session. The rest (sounds, packets,
// timers, console lines) goes nowhere. A target gives the radio events.
#pragma once

#include "OpenApps/kova/KovaSession.h"
#include "OpenApps/kova/KovaTerminal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

struct Fatal {};
struct SessionEnd {};
struct OutOfInput {};

class KovaFuzzSide : public KovaSide {
public:
    [[noreturn]] void Fatal(const char* text, size_t length) override {
        if (!kova_SetFatalText(*session, text, length)) throw SessionEnd{};
        throw fuzz::Fatal{};
    }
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

    KovaSession* session = nullptr;
};

// The session rebuilt as a reset rebuilds it.
inline void ResetSession(KovaSession& s, KovaTerminal& terminal) {
    kova_FreeHost(s);
    terminal.Reset(s);
    s.fatalLength = 0;
    kova_InitHost(s);
    terminal.ResetPages(s);
}

// What follows a fatal error, once it has unwound: the reset message;
// host input is taken, and its data dropped, until the operator answers
// it; then the reset. False
// when the session ended instead (a second fatal error, or no input left).
inline bool AfterFatal(KovaSession& s, KovaTerminal& terminal) {
    try {
        kova_ShowResetMessage(s);
        while (s.lockState <= 0) {
            char kind = 0;
            uint8_t* data = nullptr;
            uint32_t length = 0;
            if (s.side->TakeRadioEvent(&kind, &data, &length)) std::free(data);
        }
    } catch (const SessionEnd&) {
        return false;
    } catch (const OutOfInput&) {
        return false;
    }
    ResetSession(s, terminal);
    return true;
}

} // namespace fuzz
