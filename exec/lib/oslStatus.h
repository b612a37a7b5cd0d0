// Status codes, returned by every library, and the platform identity.
//
// Every operation of the OS layer, and of the classes built on it, returns
// an oslStatus; 0 means success. Errors are never thrown across modules.
#pragma once

#include <cstdint>

typedef int32_t oslStatus;

enum : oslStatus {
    OSL_OK = 0,
    OSL_ERROR = 1,
    OSL_NO_MEMORY = 2,
    OSL_BAD_PARAMETER = 3,
    OSL_NOT_FOUND = 4,
    OSL_TIMED_OUT = 5,
    OSL_REACHED_LIMIT = 6,
    OSL_OUT_OF_SPACE = 7,
    OSL_CORRUPT_DATA = 8,
    OSL_BAD_DATA = 9,
    OSL_BAD_DATA_TYPE = 10,
    OSL_UNKNOWN_VERSION = 11,
    OSL_NOT_SUPPORTED = 12,
    OSL_SOFTWARE_ERROR = 13,
    OSL_HARDWARE_ERROR = 14,
    OSL_ACCESS_DENIED = 15,
    OSL_INITIALIZING = 16,
    OSL_SERVICE_UNAVAILABLE = 17,
    OSL_NOT_ENABLED = 18,
    OSL_NOT_CONFIGURED = 19,
    OSL_WRONG_SIZE = 20,
    OSL_SETPRIORITY_FAILED = 21,
    OSL_CONNECT_FAILED = 22,
    OSL_CONNECTION_CLOSED = 23,
    OSL_UNDELIVERABLE = 24,
};

// The fixed text of a status; "Undefined Error" for any unknown code.
const char* osl_StatusText(oslStatus code);

// Platform codes: this build is the desktop platform.
enum : uint8_t {
    OSL_PLATFORM_RAVO1 = 1,
    OSL_PLATFORM_DESKTOP = 6,
    OSL_PLATFORM_PC = 206,
};

uint8_t osl_PlatformType();
const char* osl_PlatformName(uint8_t type);
