// The ANSI session's escape-sequence interpreter on a screen and a host
// session of its own: any host bytes, on 24 x 80 or 132 columns, with
// autowrap or without, fed in two pieces so that sequences split between
// them. ORVALIS_FUZZ_ANSI_COLUMNS (80 or 132) fixes the session's columns
// for a whole run; otherwise each input chooses.
#include "ansi_harness.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>

namespace {

// The columns the run fixes, or 0.
int FixedColumns() {
    const char* text = std::getenv("ORVALIS_FUZZ_ANSI_COLUMNS");
    if (text == nullptr) return 0;
    if (std::strcmp(text, "80") == 0) return 80;
    if (std::strcmp(text, "132") == 0) return 132;
    abort(); // a run asked for a size it would not get
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        fuzz::QuietLog();
        if (!ansi_HarnessWorld(fuzz::Folder().c_str(), ORVALIS_QILDATA)) abort();
        return true;
    }();
    (void)once;
    static const int fixed = FixedColumns();
    fuzz::Input in(data, size);
    const uint8_t shape = in.Byte();
    const size_t split = in.Byte();
    const int columns = fixed != 0 ? fixed : (shape & 1) ? 132 : 80;
    ANSIHarness h(24, columns, (shape & 2) ? ANSI_MODE_DECAWM : 0);
    if (!h.Ready()) abort();
    size_t got = 0;
    const uint8_t* first = in.Take(split, &got);
    h.Feed(first, got);
    h.Feed(in.Rest(), in.Left());
    return 0;
}
