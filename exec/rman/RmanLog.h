// The host link's debug channels.
//
// Every log line of the radio manager, its protocols and its sockets goes
// through rman_log with a channel and a level; it is printed only while the
// channel's level (set from the "rman" console command) is at least the
// line's level, and only while the "rman" debug console exists. Every
// level starts at 0 with it, so nothing is printed by default.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

enum : int {
    RMAN_LOG_CELL802 = 0,   // nothing logs on it
    RMAN_LOG_TCPDIRECT = 1, // TCP-direct link (level 1) and every socket (level 2)
    RMAN_LOG_TELNET = 2,    // telnet link: errors level 1, trace level 2
    RMAN_LOG_RMANTASK = 3,  // the radio manager's own lines (level 2)
    RMAN_LOG_CHANNELS = 4,
};

// Writes one line through the system's format engine and the OS layer's
// log (the console once it runs) when the debug object (RmanDebug.h)
// exists and the channel's level (channel taken modulo 4) is at least
// `level`. A line that does not end in a line feed
// gets one. The format is always the system's own text.
void rman_log(int channel, unsigned level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void rman_vlog(int channel, unsigned level, const char* format, va_list args);

// Whether rman_log would print a line of this channel and level; lets a
// caller skip preparing text for a line nobody sees.
bool rman_LogEnabled(int channel, unsigned level);

// The debug levels; readable and writable from any thread without a lock.
void rman_SetDebugLevel(int channel, unsigned level);
unsigned rman_DebugLevel(int channel);

// The debug object's life: made, every level starts at 0 and lines may be
// printed; gone, nothing is printed and the levels are 0 again.
void rman_DebugObjectMade();
void rman_DebugObjectGone();

// Host and session data shown in a log line is rendered by this: bytes
// 0x20-0x7E stand for themselves (a backslash is doubled), any other byte
// becomes "\xNN", and after RMAN_LOG_DATA_MAX bytes the text ends with
// "...(+N)". Host data can therefore never drive the operator's terminal.
enum : size_t {
    RMAN_LOG_DATA_MAX = 64,
    RMAN_LOG_TEXT_SIZE = RMAN_LOG_DATA_MAX * 4 + 32, // fits the longest rendering
};
const char* rman_Printable(const uint8_t* data, size_t length, char (&out)[RMAN_LOG_TEXT_SIZE]);
