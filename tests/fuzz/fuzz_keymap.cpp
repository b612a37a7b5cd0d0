// The key-map file: any bytes as "OpenOVMap.txt", read into the rules,
// labels and toggle lines it gives.
#include "fuzz_support.h"
#include "view/KeyMapFile.h"

namespace {

class Sink : public KeyMapSink {
public:
    void Rule(uint16_t, uint16_t) override { ++rules; }
    void Label(int value, const char16_t* label) override {
        if (value != KEYMAP_LABEL_ON && value != KEYMAP_LABEL_OFF) abort();
        size_t n = 0;
        while (label[n])
            ++n;
        if (n == 0 || n > 10) abort(); // 1-10 units, zero-terminated
    }
    void Toggle(bool) override {}
    int rules = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    const std::string path = fuzz::PathOf(KEYMAP_FILE_NAME);
    fuzz::WriteFile(path, data, size);
    Sink sink;
    if (!keymap_Read(path.c_str(), &sink)) abort();
    if (sink.rules > 0x10000) abort(); // one rule per source key at most
    return 0;
}
