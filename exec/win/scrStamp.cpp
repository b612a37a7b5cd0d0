#include "win/scrStamp.h"

#include "win/ScreenRecord.h"

#include <atomic>
#include <chrono>
#include <time.h>

namespace {

// Taken for every burst of host text: no lock for it.
std::atomic<uint32_t> counter{0};

// A later stamp is newer unless it lies this far behind: then the counter
// has wrapped since.
constexpr uint32_t kWrapDistance = 0x9A7EC800u; // 2,592,000,000

} // namespace

void scr_StampInit() {}

void scr_StampDone() {}

// 0 is never a stamp: the value after the largest is 1.
uint32_t scr_NextStamp() {
    uint32_t v = counter.fetch_add(1) + 1;
    if (v == 0) v = counter.fetch_add(1) + 1;
    return v;
}

void scr_NextStamps(uint32_t* stamps, int n) {
    if (n <= 0) return;
    const uint32_t first = counter.fetch_add(uint32_t(n)) + 1;
    for (int i = 0; i < n; ++i) {
        stamps[i] = first + uint32_t(i);
        // The counter wrapped inside the range: a fresh value, still newer
        // than every one before.
        if (stamps[i] == 0) stamps[i] = scr_NextStamp();
    }
}

bool scr_StampIsNewer(uint32_t a, uint32_t b) {
    if (a > b) return true;
    return a < b && b - a > kWrapDistance;
}

uint32_t scr_Clock() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void scr_Touch(ScreenRecord* screen) {
    if (screen == nullptr) return;
    screen->sequence = scr_NextStamp();
    // The clock of steady_clock as of its last tick (a few ms at most
    // behind, never ahead): the views only ask whether the screen has been
    // still for a second, and this is read for every burst of host text.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
        screen->clock = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    else
        screen->clock = scr_Clock();
}

void scr_testing::SetStampCounter(uint32_t value) {
    counter.store(value);
}
