#include "OpenApps/ansi/ANSIParts.h"

#include "OpenApps/ansi/ANSITerm.h"

#include <atomic>
#include <new>

namespace {

// Takes every character and draws nothing.
class StandInInterpreter : public ANSIInterpreter {
public:
    void Process(ANSITerm& term) override {
        for (;;)
            term.get_cfh();
    }
};

// Takes every key and sends nothing.
class StandInKeyboard : public ANSIKeyboard {
public:
    void Run(ANSITerm& term) override {
        for (;;)
            term.WaitForKey();
    }
    void DropEchoEntries(uint32_t) override {}
};

class StandInPrinter : public ANSIPrinter {
public:
    void Setup(uint32_t, uint32_t) override {}
    void OpenAsyncInput() override {}
    void CloseAsyncInput() override {}
    void MediaCopy(const uint32_t*, int) override {}
    void Close() override {}
};

ANSIInterpreter* MakeStandInInterpreter() {
    return new (std::nothrow) StandInInterpreter;
}
ANSIKeyboard* MakeStandInKeyboard() {
    return new (std::nothrow) StandInKeyboard;
}
ANSIPrinter* MakeStandInPrinter() {
    return new (std::nothrow) StandInPrinter;
}

std::atomic<ANSIInterpreterFactory> interpreterFactory{&MakeStandInInterpreter};
std::atomic<ANSIKeyboardFactory> keyboardFactory{&MakeStandInKeyboard};
std::atomic<ANSIPrinterFactory> printerFactory{&MakeStandInPrinter};

} // namespace

void ansi_SetInterpreterFactory(ANSIInterpreterFactory f) {
    interpreterFactory = f ? f : &MakeStandInInterpreter;
}
void ansi_SetKeyboardFactory(ANSIKeyboardFactory f) {
    keyboardFactory = f ? f : &MakeStandInKeyboard;
}
void ansi_SetPrinterFactory(ANSIPrinterFactory f) {
    printerFactory = f ? f : &MakeStandInPrinter;
}

ANSIInterpreter* ansi_MakeInterpreter() {
    return interpreterFactory.load()();
}
ANSIKeyboard* ansi_MakeKeyboard() {
    return keyboardFactory.load()();
}
ANSIPrinter* ansi_MakePrinter() {
    return printerFactory.load()();
}
