/*
 * Keeps the installed settings source in an atomic pointer and turns a session's kind and terminal
 * number into a host address and port. The lookup scans the application ids of that kind for the
 * terminal number, then reads address and port under the id it found. Both lookups use the
 * settings object they are given, not the installed pointer.
 */
#include "OpenApps/Rman/RmanSettings.h"

#include <atomic>

namespace {

// Until the repository is wired in, nothing is configured.
class UnconfiguredSettings : public RmanSettings {
public:
    oslStatus Cellular802(bool*) override { return OSL_NOT_CONFIGURED; }
    oslStatus MaxNumApps(uint32_t*) override { return OSL_NOT_CONFIGURED; }
    oslStatus TermNo(uint32_t, int, uint32_t*) override { return OSL_NOT_CONFIGURED; }
    oslStatus HostType(uint32_t, uint32_t*) override { return OSL_NOT_CONFIGURED; }
    oslStatus HostAddr(uint32_t, char*, size_t) override { return OSL_NOT_CONFIGURED; }
    oslStatus HostPort(uint32_t, uint32_t*) override { return OSL_NOT_CONFIGURED; }
};

UnconfiguredSettings unconfigured;
std::atomic<RmanSettings*> installed{&unconfigured};

} // namespace

void rman_SetSettings(RmanSettings* settings) {
    installed.store(settings ? settings : &unconfigured);
}

RmanSettings* rman_Settings() {
    return installed.load();
}

oslStatus rman_FindApplication(RmanSettings& settings, int kind, uint32_t termNo, uint32_t* id) {
    uint32_t first;
    if (kind == RMAN_KIND_KOVA)
        first = RMAN_FIRST_KOVA_ID;
    else if (kind == RMAN_KIND_ANSI)
        first = RMAN_FIRST_ANSI_ID;
    else
        return OSL_BAD_PARAMETER;

    uint32_t count = RMAN_DEFAULT_MAXNUMAPPS;
    if (settings.MaxNumApps(&count) != OSL_OK) return OSL_NOT_FOUND;
    if (count > RMAN_MAX_MAXNUMAPPS) count = RMAN_MAX_MAXNUMAPPS;

    // The lowest matching id wins, and an id whose number cannot be read is passed over. *id is
    // written only on success.
    for (uint32_t app = first; app <= first + count; ++app) {
        uint32_t value = 0;
        if (settings.TermNo(app, kind, &value) == OSL_OK && value == termNo) {
            *id = app;
            return OSL_OK;
        }
    }
    return OSL_NOT_FOUND;
}

bool rman_HostOf(RmanSettings& settings, int kind, uint32_t termNo,
                 char (&addr)[RMAN_HOST_ADDR_SIZE], uint16_t* port) {
    uint32_t id = 0;
    addr[0] = '\0';
    if (rman_FindApplication(settings, kind, termNo, &id) != OSL_OK) return false;
    // A failed read may leave part of an address behind, so the buffer is emptied again.
    if (settings.HostAddr(id, addr, sizeof addr) != OSL_OK) {
        addr[0] = '\0';
        return false;
    }
    addr[sizeof addr - 1] = '\0';
    uint32_t value = RMAN_DEFAULT_HOST_PORT;
    // An unreadable port or one above 65535 becomes the default, so the cast below cannot
    // truncate.
    if (settings.HostPort(id, &value) != OSL_OK || value > 0xFFFF) value = RMAN_DEFAULT_HOST_PORT;
    *port = static_cast<uint16_t>(value);
    return true;
}
