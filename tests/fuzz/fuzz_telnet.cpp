// The telnet stream parser and encoder: host bytes in blocks of any size,
// and outgoing data, with any option table.
#include "fuzz_support.h"
#include "telnet/telparse.h"

#include <cstdio>

namespace {

class Parser : public TelnetParser {
protected:
    oslStatus WriteOutput(const uint8_t*, size_t length) override {
        return length <= BUFFER_SIZE ? OSL_OK : OSL_ERROR;
    }
    oslStatus WriteReply(const uint8_t*, size_t length) override {
        return length <= BUFFER_SIZE ? OSL_OK : OSL_ERROR;
    }
    oslStatus DeliverData(const uint8_t*, size_t length) override {
        return length <= BUFFER_SIZE ? OSL_OK : OSL_ERROR;
    }
    // Every trace line is formatted, as the link's debug channel does.
    void TraceV(const char* format, va_list args) override { fuzz::DropLog(format, args); }
    void ErrorV(const char* format, va_list args) override { fuzz::DropLog(format, args); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Parser* parser = new Parser; // 24 KB of buffers: made once
    fuzz::Input in(data, size);
    // The options the terminal agrees to, two bits each from the input (a
    // link's own table among them).
    TelnetNegOpt options;
    for (int o = 0; o <= TelnetNegOpt::LAST_NEGOTIATED; o += 4) {
        const uint8_t bits = in.Byte();
        for (int k = 0; k < 4 && o + k <= TelnetNegOpt::LAST_NEGOTIATED; ++k) {
            const int option = o + k;
            options.SetOptions((bits >> (2 * k)) & 3, 1, &option);
        }
    }
    // The first byte sets the receive block size, so that sequences are cut
    // at every place; the bytes are then parsed block by block.
    const size_t block = 1 + in.Byte() % 64;
    while (in.Left() > 0) {
        size_t n;
        const uint8_t* p = in.Take(block, &n);
        parser->Parse(&options, p, n);
    }
    // The same bytes as outgoing data, with what negotiation left.
    if (size > 0) parser->ConvertDataStreamToTelnet(&options, data, size);
    return 0;
}
