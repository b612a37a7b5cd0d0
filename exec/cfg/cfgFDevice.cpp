/*
 * Keeps one block's flash contents in a heap buffer that Create must make before anything can be
 * erased, programmed or read. Each access passes the same range check first, so a refused call
 * changes nothing.
 */
#include "cfg/cfgFDevice.h"

#include <cstdlib>
#include <cstring>

cfgFDevice::~cfgFDevice() {
    Release();
}

oslStatus cfgFDevice::Create() {
    if (!memory) memory = static_cast<uint8_t*>(malloc(SIZE));
    if (!memory) return OSL_NO_MEMORY;
    memset(memory, 0xFF, SIZE);
    return OSL_OK;
}

// Pointers taken from Memory() dangle afterwards; the null makes a second call, or the
// destructor's, harmless.
void cfgFDevice::Release() {
    free(memory);
    memory = nullptr;
}

oslStatus cfgFDevice::SetUp() {
    if (!memory) {
        error = "the flash device has no memory";
        return OSL_HARDWARE_ERROR;
    }
    error = "";
    return OSL_OK;
}

bool cfgFDevice::InRange(uint32_t offset, uint32_t length) const {
    // Subtracting after the offset test avoids wrap-around: offset 4 plus length 0xFFFFFFFF would
    // sum to 3 and look valid.
    return memory && offset <= SIZE && length <= SIZE - offset;
}

oslStatus cfgFDevice::Erase(uint32_t offset, uint32_t length) {
    if (!InRange(offset, length)) return OSL_HARDWARE_ERROR;
    // A part erases whole sectors and programs back what lay outside the
    // range; in memory that comes to erasing the range alone.
    memset(memory + offset, 0xFF, length);
    return OSL_OK;
}

oslStatus cfgFDevice::Program(uint32_t offset, const uint8_t* bytes, uint32_t length) {
    if (!InRange(offset, length) || (length && !bytes)) return OSL_HARDWARE_ERROR;
    if (length) memcpy(memory + offset, bytes, length);
    return OSL_OK;
}

oslStatus cfgFDevice::ReadWord(uint32_t offset, uint32_t* word) const {
    if (offset % 4 != 0 || !InRange(offset, 4) || !word) return OSL_HARDWARE_ERROR;
    // Lowest byte first on any host: 01 02 00 00 reads as 0x0201.
    const uint8_t* b = memory + offset;
    *word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return OSL_OK;
}
