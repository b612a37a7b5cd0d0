// The ANSI session's escape-sequence interpreter on a screen and a host
// session of its own: any host bytes, on 24 x 80 or 132 columns, with
// autowrap or without, fed in two pieces so that sequences split between
// them.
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
    const size_t split = in.Byte();
    ANSIHarness h(24, (shape & 1) ? 132 : 80, (shape & 2) ? ANSI_MODE_DECAWM : 0);
    if (!h.Ready()) abort();
    size_t got = 0;
    const uint8_t* first = in.Take(split, &got);
    h.Feed(first, got);
    h.Feed(in.Rest(), in.Left());
    return 0;
}
