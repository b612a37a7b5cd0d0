/*
 * Forwards each hot-key registration through one atomic function pointer that is never null, so
 * callers need no check before registering.
 */
#include "OpenApps/apps/AppHotKeys.h"

#include <atomic>

namespace {

void RegisterNothing(uint16_t, ScreenRecord*) {}

std::atomic<AppHotKeyRegistrar> registrar{&RegisterNothing};

} // namespace

AppHotKeyRegistrar apps_SetHotKeyRegistrar(AppHotKeyRegistrar r) {
    return registrar.exchange(r != nullptr ? r : &RegisterNothing);
}

void apps_RegisterHotKey(uint16_t key, ScreenRecord* screen) {
    registrar.load()(key, screen);
}
