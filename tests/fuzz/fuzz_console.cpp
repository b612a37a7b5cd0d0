// Console lines: the bytes an operator's terminal sends, through the
// console's line editor (escape sequences, history, insert mode) to the
// interpreters of the "cfg" and "cfgf" lines.
#include "cfg/cfg.h"
#include "cfg/cfgCommand.h"
#include "fuzz_support.h"
#include "osl/oslConsole.h"

#include <cstring>
#include <string>

namespace {

// Runs each line it is handed at once, as the configuration task would.
class Interpreter : public ConsoleCommandMsg::Receiver {
public:
    explicit Interpreter(bool flash) : flash(flash) {}
    oslStatus Receive(ConsoleCommandMsg* m) override { return Handle(m); }
    oslStatus Handle(ConsoleCommandMsg* m) override {
        std::string args;
        m->GetArgs(&args, true);
        delete m;
        if (flash)
            cfgF_Command(args.data(), args.size());
        else
            cfg_Command(args.data(), args.size());
        cfg_rollbackCache(0);
        return OSL_OK;
    }

private:
    bool flash;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static oslConsoleTask* console = [] {
        if (cfg_init() != OSL_OK) abort();
        oslStatus st;
        oslConsoleTask* c = oslConsoleTask::Instance(&st);
        if (!c) abort();
        static Interpreter database(false), flash(true);
        c->Register("cfg", false, &database);
        c->Register("cfgf", false, &flash);
        fuzz::QuietLog();
        return c;
    }();
    // The input in pieces, as a serial port delivers it.
    fuzz::Input in(data, size);
    const size_t piece = 1 + in.Byte() % 32;
    while (in.Left() > 0) {
        size_t n;
        const uint8_t* p = in.Take(piece, &n);
        uint8_t* bytes = new uint8_t[n];
        memcpy(bytes, p, n);
        console->Handle(new oslSerialPort::SerialPortInputMsg(nullptr, uint32_t(n), bytes));
    }
    // An unfinished line is ended, so that the next input starts afresh.
    console->Handle(new oslSerialPort::SerialPortInputMsg(nullptr, 1, new uint8_t[1]{'\r'}));
    return 0;
}
