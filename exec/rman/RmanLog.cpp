/*
 * Gates, formats and prints the host link's log lines. rman_log packs its arguments for rman_vlog,
 * which asks rman_LogEnabled first, formats into a temporary buffer and passes the text to
 * osl_Log. The gate reads shared atomics, a debug object flag and a level per channel, so it takes
 * no lock. rman_Printable stands apart and turns raw bytes into text fit for a log line.
 */
#include "rman/RmanLog.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"

#include <atomic>
#include <cstdio>

namespace {

// The levels are the debug object's: they count only while it exists and
// start at 0 with each new one.
std::atomic<unsigned> levels[RMAN_LOG_CHANNELS];
std::atomic<bool> debugObject{false};

void ClearLevels() {
    for (auto& level : levels)
        level.store(0, std::memory_order_relaxed);
}

// The cast comes before the modulo, so a negative channel still lands in the table: -1 becomes
// 4294967295, and modulo 4 gives 3.
unsigned ChannelIndex(int channel) {
    return static_cast<unsigned>(channel) % RMAN_LOG_CHANNELS;
}

} // namespace

// The levels are cleared before the flag goes up, so a level set while no object existed lets no
// line through.
void rman_DebugObjectMade() {
    ClearLevels();
    debugObject.store(true);
}

void rman_DebugObjectGone() {
    debugObject.store(false);
    ClearLevels();
}

bool rman_LogEnabled(int channel, unsigned level) {
    return debugObject.load() &&
           levels[ChannelIndex(channel)].load(std::memory_order_relaxed) >= level;
}

void rman_SetDebugLevel(int channel, unsigned level) {
    levels[ChannelIndex(channel)].store(level, std::memory_order_relaxed);
}

unsigned rman_DebugLevel(int channel) {
    return levels[ChannelIndex(channel)].load(std::memory_order_relaxed);
}

void rman_vlog(int channel, unsigned level, const char* format, va_list args) {
    if (!rman_LogEnabled(channel, level)) return;
    Buffer* text = buf_Create(nullptr, 0);
    if (text == nullptr) return;
    // Formatting uses up the copy; the caller's list stays the caller's to end.
    va_list copy;
    va_copy(copy, args);
    int n = buf_VPrintf(text, format, copy);
    va_end(copy);
    size_t length = buf_Length(text);
    const char* data = reinterpret_cast<const char*>(buf_Data(text));
    // Lines reach the console whole; one without an end gets one.
    if (n >= 0 && length > 0)
        osl_Log("%.*s%s", static_cast<int>(length), data, data[length - 1] == '\n' ? "" : "\n");
    buf_Free(text);
}

void rman_log(int channel, unsigned level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    rman_vlog(channel, level, format, args);
    va_end(args);
}

// A byte takes at most four characters, so 64 bytes fill 256 of the 288 and leave 32 for the
// suffix and terminator. Byte 0x1B becomes \x1B, and 70 bytes end in "...(+6)". Null data renders
// no bytes, whatever the length.
const char* rman_Printable(const uint8_t* data, size_t length, char (&out)[RMAN_LOG_TEXT_SIZE]) {
    static const char hex[] = "0123456789ABCDEF";
    size_t shown = length < RMAN_LOG_DATA_MAX ? length : RMAN_LOG_DATA_MAX;
    size_t o = 0;
    for (size_t i = 0; data != nullptr && i < shown; ++i) {
        uint8_t b = data[i];
        if (b == '\\') {
            out[o++] = '\\';
            out[o++] = '\\';
        } else if (b >= 0x20 && b <= 0x7E) {
            out[o++] = static_cast<char>(b);
        } else {
            out[o++] = '\\';
            out[o++] = 'x';
            out[o++] = hex[b >> 4];
            out[o++] = hex[b & 0x0F];
        }
    }
    out[o] = '\0';
    if (shown < length) snprintf(out + o, sizeof out - o, "...(+%zu)", length - shown);
    return out;
}
