#include "OpenApps/ansi/ANSIParts.h"

#include "OpenApps/ansi/ANSIKeyboard.h"
#include "OpenApps/ansi/ANSIPrinter.h"
#include "OpenApps/ansi/ANSITerm.h"

#include <atomic>
#include <new>

namespace {

// The escape-sequence interpreter on the host thread: every character
// get_cfh delivers; a text run is drawn once the input batch in hand is
// used up, so that one screen update covers a burst. Bytes that get_cfh
// would only pass on as they are go to the interpreter a stretch at a
// time, while nothing else (the printer controller, the local echo, a
// sequence under way) has a say in them.
class HostInterpreter : public ANSIInterpreter {
public:
    void Process(ANSITerm& term) override {
        ANSIInterp interp(term);
        interp.Reset();
        interp.HomeAndClear();
        bool printing = false;
        for (;;) {
            if (interp.Idle() && !term.Printer().ControllerOn() && !term.Keyboard().EchoPending()) {
                const uint8_t* text = nullptr;
                int n = term.HostText(&text);
                size_t taken = 0;
                if (n > 0) {
                    taken = interp.TakeText(text, size_t(n), ANSITerm::LOOKAHEAD,
                                            ANSITerm::BATCH_SIZE, size_t(term.HostTextBatchEnd()));
                    term.TookHostText(int(taken), int(interp.TextDelivered()));
                    // Stopped at a media copy: the text run waits through
                    // it, as it does when get_cfh takes one.
                    if (taken < size_t(n) && term.TakeMediaCopy()) {
                        printing = false;
                        continue;
                    }
                    // Stopped at a sequence the batch's end cuts: read on
                    // into the next batch once it is in hand.
                    if (taken < size_t(n) && term.TakeMore()) {
                        if (taken > 0) printing = false;
                        continue;
                    }
                }
                if (taken > 0) {
                    printing = false;
                    // Not after a media copy at the stretch's end: get_cfh
                    // would read on past it before the run is drawn.
                    if (!term.BatchPending() && interp.TextDelivered() == taken) interp.Flush();
                    continue;
                }
            }
            const int c = term.get_cfh();
            if (term.Printer().ControllerOn()) {
                // Text that came before the controller went on is shown, as
                // it would be had the host's bytes come in another batch.
                if (!printing) interp.Flush();
                printing = true;
                term.Printer().ControllerPut(c);
                continue;
            }
            printing = false;
            // A character the local echo consumed also ends a text run.
            if (term.Keyboard().EchoMatch(c)) {
                interp.Flush();
                continue;
            }
            interp.Put(c);
            if (!term.BatchPending()) interp.Flush();
        }
    }
};

ANSIInterpreter* MakeHostInterpreter() {
    return new (std::nothrow) HostInterpreter;
}

std::atomic<ANSIInterpreterFactory> interpreterFactory{&MakeHostInterpreter};
std::atomic<ANSIKeyboardFactory> keyboardFactory{&ansi_NewKeyboard};
std::atomic<ANSIPrinterFactory> printerFactory{&ansi_MakePrintPorts};

} // namespace

void ansi_SetInterpreterFactory(ANSIInterpreterFactory f) {
    interpreterFactory = f ? f : &MakeHostInterpreter;
}
void ansi_SetKeyboardFactory(ANSIKeyboardFactory f) {
    keyboardFactory = f ? f : &ansi_NewKeyboard;
}
void ansi_SetPrinterFactory(ANSIPrinterFactory f) {
    printerFactory = f ? f : &ansi_MakePrintPorts;
}

ANSIInterpreter* ansi_MakeInterpreter() {
    return interpreterFactory.load()();
}
ANSIKeyboard* ansi_MakeKeyboard() {
    return keyboardFactory.load()();
}
ANSIPrinter* ansi_MakePrinter(ANSITerm& term) {
    return printerFactory.load()(term);
}
