/*
 * Scans the 65,536 UTF-16 units once, on first use, into a bit set of characters without a column
 * and a sorted list of two-part decompositions, which the two lookups then only read.
 */
#include "OpenApps/ansi/ANSIMarks.h"

#include "text/uniTable.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Marks {
    uint8_t noColumn[0x10000 / 8] = {};
    // base << 16 | mark, and the character made of the two; in order.
    std::vector<std::pair<uint32_t, char16_t>> pairs;

    Marks() {
        for (uint32_t c = 0; c < 0x10000; ++c) {
            const char16_t u = char16_t(c);
            const int category = uni_Category(u);
            if (category == UNI_MN || category == UNI_ME || (c >= 0x200B && c <= 0x200F))
                noColumn[c >> 3] = uint8_t(noColumn[c >> 3] | 1u << (c & 7));
            const uint16_t* units = nullptr;
            // Decompositions of any other length are left out, since ansi_Compose joins exactly
            // one base and one mark.
            if (uni_Decomposition(u, &units) == 2)
                pairs.emplace_back(uint32_t(units[0]) << 16 | units[1], u);
        }
        std::sort(pairs.begin(), pairs.end());
    }
};

const Marks& Table() {
    static const Marks marks;
    return marks;
}

} // namespace

bool ansi_NoColumnInTable(char16_t c) {
    return (Table().noColumn[c >> 3] >> (c & 7)) & 1;
}

char16_t ansi_Compose(char16_t base, char16_t mark) {
    const auto& pairs = Table().pairs;
    const uint32_t key = uint32_t(base) << 16 | mark;
    // Paired with 0, the key sorts no later than any entry for the same base and mark, so the
    // search lands on the first of them.
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(key, char16_t(0)));
    return at != pairs.end() && at->first == key ? at->second : 0;
}
