// The simulated flash device under one block: 262,144 bytes in sectors of
// 32,768, of which the block uses the first 65,536. Like a flash part it
// erases ranges (to 0xFF, keeping the rest of each sector it touches),
// programs bytes in, and reads whole 4-byte words at aligned offsets.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

class cfgFDevice {
public:
    enum : uint32_t { SIZE = 262144, SECTOR = 32768 };

    cfgFDevice() = default;
    ~cfgFDevice();
    cfgFDevice(const cfgFDevice&) = delete;
    cfgFDevice& operator=(const cfgFDevice&) = delete;

    // Makes the memory, erased; 2 when it cannot be had.
    oslStatus Create();
    // Frees the memory.
    void Release();
    // 0 when the device can be used, else 14 with the reason in ErrorText.
    oslStatus SetUp();
    const char* ErrorText() const { return error; }

    // The device's bytes (null before Create).
    uint8_t* Memory() const { return memory; }

    // 14 for a range outside the device.
    oslStatus Erase(uint32_t offset, uint32_t length);
    oslStatus Program(uint32_t offset, const uint8_t* bytes, uint32_t length);
    // 14 for a misaligned or out-of-range offset.
    oslStatus ReadWord(uint32_t offset, uint32_t* word) const;

private:
    bool InRange(uint32_t offset, uint32_t length) const;

    uint8_t* memory = nullptr;
    const char* error = "";
};
