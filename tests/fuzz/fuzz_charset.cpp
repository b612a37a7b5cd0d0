// Character-set conversion with the sets of the generated resource data
// file: any bytes from any set to any set (UCS-2 and UTF-8 among them), in
// every mode and into destinations of every size, and mixed sets.
#include "fuzz_support.h"
#include "text/mapping.h"
#include "text/resData.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint16_t>& Sets() {
    static std::vector<uint16_t> sets;
    return sets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        fuzz::QuietLog();
        res_UseFile(ORVALIS_QILDATA);
        if (ini_chs() != OSL_OK) abort();
        Sets().push_back(CS_ID_UCS2);
        for (uint32_t id = 0; id < 0x1000; ++id)
            if (cs_class(uint16_t(id)) != CS_CLASS_NONE) Sets().push_back(uint16_t(id));
        return true;
    }();
    (void)once;
    const std::vector<uint16_t>& sets = Sets();
    fuzz::Input in(data, size);
    uint16_t from = sets[in.Byte() % sets.size()];
    uint16_t to = sets[in.Byte() % sets.size()];
    const int mode = in.Byte() % 3;
    const size_t room = in.Byte();
    const uint8_t mix = in.Byte();
    uint16_t mixed = 0;
    if (mix & 1) {
        const uint16_t low = sets[in.Byte() % sets.size()], high = sets[in.Byte() % sets.size()];
        if (cs_createmixed(low, high, &mixed, 1) == CS_OK) (mix & 2 ? from : to) = mixed;
    }
    // The text in a buffer of its own size, so that a read past it shows.
    const size_t n = in.Left() < 0xFFFF ? in.Left() : 0xFFFF;
    std::vector<uint8_t> text(in.Rest(), in.Rest() + n);
    std::vector<uint8_t> out(room);
    CsBuffer s{from, uint16_t(n), uint16_t(n), text.empty() ? nullptr : text.data()};
    // Converts as the callers do: again while -10 comes back and input is left.
    for (int calls = 0; calls < 64; ++calls) {
        CsBuffer d{to, uint16_t(room), 0, out.empty() ? nullptr : out.data()};
        const uint16_t before = s.length;
        const int r = cs_convert(&s, &d, mode);
        if (d.length > room || s.length > before) abort();
        if (r != CS_NO_MEMORY || mode == CS_MODE_KEEP || s.length == 0 || s.length == before)
            break;
    }
    if (mixed) cs_releasemixed(mixed, 1);
    return 0;
}
