/*
 * Creates the platform thread control with the object and deletes it with the object; oslSleep
 * simply blocks the caller.
 */
#include "osl/oslThread.h"

#include <chrono>
#include <thread>

oslThread::oslThread(int priority, size_t stackSize, const char* name)
    : control(ThreadControl::Create(priority, stackSize, name)) {}

oslThread::~oslThread() { delete control; }

oslStatus oslSleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return OSL_OK;
}
