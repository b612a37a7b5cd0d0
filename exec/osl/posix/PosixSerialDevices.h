// Where the COM ports are on Linux. COMn (1-9) is the device path in the
// environment variable ORVALIS_COMn or, when that is unset or empty, the
// value "COMn" of the group "Serial Ports" in the application's settings
// file; an unmapped COMn is not present.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>
#include <string>

// 4 when COMn is not mapped.
oslStatus posixSerial_DevicePath(uint32_t portNumber, std::string* path);

// Opens COMn for mode 1 (read), 2 (write) or 3 (both), non-blocking and
// for this process alone (TIOCEXCL and an exclusive flock). 4 not mapped,
// missing, or not a terminal character device; 6 too many open files; 15
// in use or not permitted; 1 any other failure.
oslStatus posixSerial_OpenDevice(uint32_t portNumber, uint32_t mode, int* fd);

// Releases the exclusive use and closes the device.
void posixSerial_CloseDevice(int fd);
