// Host-downloaded form definitions on a screen and a host session of their
// own, each followed by keys: records of a definition length (16 bits,
// high first), its bytes, a key count and that many 16-bit keys, for as
// long as the input lasts, so that forms are stored, recalled, updated and
// edited.
#include "OpenApps/ansi/ANSIForms.h"
#include "ansi_harness.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        fuzz::QuietLog();
        if (!ansi_HarnessWorld(fuzz::Folder().c_str(), ORVALIS_QILDATA)) abort();
        return true;
    }();
    (void)once;
    fuzz::Input in(data, size);
    const uint8_t shape = in.Byte();
    ANSIHarness h((shape & 1) ? 4 : 24, (shape & 2) ? 132 : 80);
    if (!h.Ready()) abort();
    ANSIForms forms(h);
    while (in.Left() > 0) {
        const uint32_t n = uint32_t(in.Byte()) << 8 | in.Byte();
        size_t got = 0;
        const uint8_t* bytes = in.Take(n, &got);
        size_t at = 0;
        forms.Define(n, [&] { return at < got ? int(bytes[at++]) : 0; });
        for (int keys = in.Byte(); keys > 0 && in.Left() > 0; --keys)
            forms.Key(int(uint32_t(in.Byte()) << 8 | in.Byte()));
        // The host thread would wait here until the form is ended.
        if (forms.Shown()) forms.End(true);
        if (h.replies.size() > 65536) h.replies.clear();
    }
    return 0;
}
