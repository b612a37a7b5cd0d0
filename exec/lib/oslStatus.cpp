/*
 * Gives the fixed texts for status codes and platform codes. Status codes run without gaps and
 * index their table directly; platform codes have gaps, so they are searched for.
 */
#include "lib/oslStatus.h"

namespace {

// Entry i is the text of code i, so this must keep the order of the enum in oslStatus.h: code 5
// gives "Timed Out".
const char* const statusTexts[] = {
    "OK",
    "ERROR",
    "Out Of Memory",
    "Bad Parameter",
    "Not Found",
    "Timed Out",
    "Reached Limit",
    "Out Of Space",
    "Corrupt Data",
    "Bad Data",
    "Bad Data Type",
    "Unknown Version",
    "Not Supported",
    "Software Error",
    "Hardware Error",
    "Access Denied",
    "Initializing",
    "Service Unavailable",
    "Not Enabled",
    "Not Configured",
    "Wrong Size",
    "SetPriority Failed",
    "Connection Attempt Failed",
    "Connection Closed",
    "Message Undeliverable",
};

struct PlatformEntry {
    uint8_t type;
    const char* name;
};

// The device family's hand-held and vehicle-mounted models share the
// codes between the handheld platform and the desktop build.
const PlatformEntry platformNames[] = {
    {OSL_PLATFORM_RAVO1, "Ravo1"},
    {2, "Ravo2 Handheld"},
    {3, "Ravo3 Handheld"},
    {4, "Vehicle Mount VM1"},
    {5, "Vehicle Mount VM2"},
    {OSL_PLATFORM_DESKTOP, "DizIZ1"},
    {OSL_PLATFORM_PC, "PC"},
};

} // namespace

const char* osl_StatusText(oslStatus code) {
    // As unsigned, a negative code becomes very large (-1 gives 4294967295), so one comparison
    // rejects both ends.
    uint32_t index = static_cast<uint32_t>(code);
    if (index < sizeof statusTexts / sizeof statusTexts[0]) return statusTexts[index];
    return "Undefined Error";
}

uint8_t osl_PlatformType() { return OSL_PLATFORM_DESKTOP; }

const char* osl_PlatformName(uint8_t type) {
    for (const PlatformEntry& e : platformNames)
        if (e.type == type) return e.name;
    return "Unknown";
}
