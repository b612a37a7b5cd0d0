// Reading and writing one configuration key by its dotted name, for the
// editor's own rules (levels, port modes, switches) outside the rows.
#pragma once

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <cstdint>

// The key's value: 0, or the status of naming or reading it.
template <typename T> oslStatus pedit_readKey(const char* name, T* value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch); // a key reports 4 until it has its name
    st = key.SetKey(oslFullPath{name});
    return st ? st : key.GetValue(value);
}

// Writes a 32-bit unsigned value into the change cache.
inline oslStatus pedit_writeKey(const char* name, uint32_t value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    st = key.SetKey(oslFullPath{name});
    return st ? st : key.SetValue(value, oslKEY_UINT32);
}
