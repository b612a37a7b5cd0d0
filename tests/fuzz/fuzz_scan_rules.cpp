// The translation rules of scanned text: up to eight rules, either set
// directly or stored as the configured "scanner.options.in.#" and
// "scanner.options.out.#" and loaded from there, then applied to a scan.
// The first byte holds the way in (bit 7: through the configuration) and
// the number of rules; each rule is its slot byte, then two texts of a
// length byte and that many UTF-16 units (little-endian); the rest is the
// scanned text.
#include "scanner/ScanRules.h"
#include "cfg/cfg.h"
#include "cfg/cfgProperties.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <string>

namespace {

std::u16string Text(fuzz::Input& in, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units && in.Left() > 0; ++i) {
        const uint8_t low = in.Byte();
        text.push_back(char16_t(low | in.Byte() << 8));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::QuietLog();
        return cfg_init() == OSL_OK;
    }();
    if (!ready) abort();
    fuzz::Input in(data, size);
    const uint8_t head = in.Byte();
    const bool stored = head & 0x80;
    const int count = head & 0x0F;
    ScanRuleTable table;
    if (stored) cfg_deltree("scanner"); // nothing of an earlier run
    size_t longest = 0;
    for (int r = 0; r < count && in.Left() > 0; ++r) {
        // Slots outside 0-7 (1-8 in the configuration) must be ignored.
        const int slot = int(in.Byte() % 12) - 2;
        const std::u16string from = Text(in, in.Byte());
        const std::u16string to = Text(in, in.Byte());
        longest = std::max(longest, to.size());
        if (stored) {
            cfg_putFmt(cfgTYPE_UNISTRING, from.data(), uint32_t(from.size() * 2),
                       "scanner.options.in.%d", slot + 1);
            // An odd byte count as a stored value can hold.
            const uint32_t bytes = uint32_t(to.size() * 2) - (slot & 1 && !to.empty());
            cfg_putFmt(cfgTYPE_UNISTRING, to.data(), bytes, "scanner.options.out.%d", slot + 1);
        } else {
            table.Set(slot, from, to);
        }
    }
    if (stored) {
        table.Load();
        cfg_rollbackCache(0);
    }
    for (int k = 0; k < ScanRuleTable::RULES; ++k) {
        const ScanRuleTable::Rule& rule = table.At(k);
        if (rule.kind != ScanRuleTable::OFF && rule.pattern.empty()) abort();
    }
    const std::u16string scan = Text(in, in.Left());
    std::u16string out;
    table.Apply(scan.data(), scan.size(), &out);
    // Every unit of the scan is copied once or is part of one replaced
    // pattern.
    if (out.size() > scan.size() * std::max<size_t>(1, longest)) abort();
    if (longest == 0 && count == 0 && out != scan) abort();
    return 0;
}
