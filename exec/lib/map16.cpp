/*
 * Manages the pages behind the map: map16_Set makes a page for the first value under its high
 * byte, and map16_Get reads without making any.
 */
#include "lib/map16.h"

#include <cstdlib>

namespace {

constexpr int16_t absent = -1;

} // namespace

void map16_Clear(map16* map) {
    if (!map) return;
    for (auto& page : map->pages)
        page = nullptr;
}

oslStatus map16_Set(map16* map, uint16_t key, int16_t value) {
    if (!map) return OSL_BAD_PARAMETER;
    if (value == absent) return OSL_OK;
    // A reference, so the new page lands in the map itself. Key 0x1234 uses page 0x12, slot 0x34.
    int16_t*& page = map->pages[key >> 8];
    if (!page) {
        page = static_cast<int16_t*>(std::malloc(256 * sizeof(int16_t)));
        if (!page) return OSL_NO_MEMORY;
        for (int i = 0; i < 256; ++i)
            page[i] = absent;
    }
    int16_t& slot = page[key & 0xFF];
    // The first value stays; a second one does not replace it.
    if (slot != absent) return OSL_REACHED_LIMIT;
    slot = value;
    return OSL_OK;
}

int16_t map16_Get(const map16* map, uint16_t key) {
    if (!map) return absent;
    const int16_t* page = map->pages[key >> 8];
    return page ? page[key & 0xFF] : absent;
}

void map16_ReleasePages(map16* map) {
    if (!map) return;
    for (auto& page : map->pages) {
        std::free(page);
        page = nullptr;
    }
}
