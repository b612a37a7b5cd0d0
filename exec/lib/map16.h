// A sparse map from 16-bit keys to 16-bit values: a root of 256 page
// references, one per high byte of the key, each none or a page of 256
// values indexed by the low byte. -1 (0xFFFF) marks an absent key, so it
// cannot be stored. Pages are made on demand.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

struct map16 {
    int16_t* pages[256];
};

// Sets every page reference to none; use it to start a map. Pages a map
// already has are not released: call map16_ReleasePages for that.
void map16_Clear(map16* map);
// Stores a value for a key that has none: 0 (also for value -1, which
// stores nothing), 6 "Reached Limit" when the key already has a value,
// 2 when a page cannot be made, 3 for no map.
oslStatus map16_Set(map16* map, uint16_t key, int16_t value);
// The key's value, or -1 when it has none or there is no map.
int16_t map16_Get(const map16* map, uint16_t key);
// Frees every page; the map is then empty.
void map16_ReleasePages(map16* map);
