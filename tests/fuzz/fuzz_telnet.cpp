// The telnet stream parser and encoder: host bytes in blocks of any size,
// and outgoing data, with the option table of a telnet link.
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
    TelnetNegOpt options;
    static const int both[] = {TNO_SGA, TNO_BINARY, TNO_TTYPE};
    static const int hostOnly[] = {TNO_ECHO};
    static const int terminalOnly[] = {TNO_NAWS};
    options.SetOptions(TelnetNegOpt::SET_WILL | TelnetNegOpt::SET_DO, 3, both);
    options.SetOptions(TelnetNegOpt::SET_DO, 1, hostOnly);
    options.SetOptions(TelnetNegOpt::SET_WILL, 1, terminalOnly);

    fuzz::Input in(data, size);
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
