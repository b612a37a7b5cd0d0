// The system's small message classes whose payloads are plain values.
// Messages that carry a subsystem's own types are declared with it.
#pragma once

#include "osl/oslMessage.h"

#include <cstdint>

// A device key code for the presentation manager.
class KeyMsg : public oslMessageOf<KeyMsg> {
public:
    explicit KeyMsg(uint16_t k) : key(k) {}
    uint16_t GetKey() const { return key; }

private:
    uint16_t key;
};

// A touch (mouse click) at a pixel position.
class TouchMsg : public oslMessageOf<TouchMsg> {
public:
    TouchMsg(int32_t px, int32_t py) : x(px), y(py) {}
    int32_t x;
    int32_t y;
};

// To the parameter editor; code 0 refreshes its screen.
class NotifyMsg : public oslMessageOf<NotifyMsg> {
public:
    int32_t code = 0;
};

// A sound to play, 0-5.
class AudioMsg : public oslMessageOf<AudioMsg> {
public:
    explicit AudioMsg(int32_t s) : sound(s) {}
    int32_t sound;
};

// The ANSI session's own control messages.
class ANSIStartupMsg : public oslMessageOf<ANSIStartupMsg> {
public:
    int32_t type = 0; // 0 host thread, 1 keyboard thread
};

class ANSIShutdownMsg : public oslMessageOf<ANSIShutdownMsg> {
public:
    int32_t type = 0; // 0 host thread, 1 keyboard thread, 2 both
};

class ANSIResetMsg : public oslMessageOf<ANSIResetMsg> {};

// The KOVA session's own control message.
class KovaResetMsg : public oslMessageOf<KovaResetMsg> {
public:
    int32_t what = 0; // 0 restart the keyboard thread, 1 reset the session
};
