#include "win/scrStamp.h"

#include "win/ScreenRecord.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex stampLock;
uint32_t counter = 0;

// A later stamp is newer unless it lies this far behind: then the counter
// has wrapped since.
constexpr uint32_t kWrapDistance = 0x9A7EC800u; // 2,592,000,000

} // namespace

void scr_StampInit() {}

void scr_StampDone() {}

uint32_t scr_NextStamp() {
    std::lock_guard<std::mutex> hold(stampLock);
    if (++counter == 0) counter = 1;
    return counter;
}

void scr_NextStamps(uint32_t* stamps, int n) {
    std::lock_guard<std::mutex> hold(stampLock);
    for (int i = 0; i < n; ++i) {
        if (++counter == 0) counter = 1;
        stamps[i] = counter;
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
    screen->clock = scr_Clock();
}

void scr_testing::SetStampCounter(uint32_t value) {
    std::lock_guard<std::mutex> hold(stampLock);
    counter = value;
}
