// The parts of an ANSI session that sit on its threads but are built on
// their own: the escape-sequence interpreter that runs the host thread,
// the keyboard that runs the keyboard thread (with its local-echo queue),
// and the print ports (ANSIPrinter.h). The session makes one of each
// through the installed factories; tests install parts of their own.
#pragma once

#include <cstdint>

class ANSITerm;

// Where a block transmission sends what it collects: the host output or
// the print ports. Each character (cells, tab and line separators) is
// given as UCS-2 and converted by the sink to its own character set.
class ANSIBlockSink {
public:
    virtual ~ANSIBlockSink() = default;
    virtual void PutChar(char16_t c) = 0;
    // The print ports take no terminating key, and the line separator's
    // characters go to them unconverted.
    virtual bool Printer() const { return false; }
    // Whether what it is given goes nowhere (print ports none of which is
    // open): the page need not be read for it.
    virtual bool Discards() const { return false; }
};

// Runs on the host thread with the session mutex held. Takes characters
// with ANSITerm::get_cfh and returns only by the thread ending (the
// session's stop flag or its kill path end it from inside).
class ANSIInterpreter {
public:
    virtual ~ANSIInterpreter() = default;
    virtual void Process(ANSITerm& term) = 0;
};

// Runs on the keyboard thread with the session mutex held; takes keys with
// ANSITerm::WaitForKey and returns only by the thread ending.
class ANSIKeyboard {
public:
    virtual ~ANSIKeyboard() = default;
    virtual void Run(ANSITerm& term) = 0;
    // The host has echoed n locally echoed characters itself (DCS s n ST):
    // drop the n oldest entries of the local-echo queue.
    virtual void DropEchoEntries(uint32_t n) = 0;
    // A host character before it is interpreted: true when it is the
    // host's echo of a locally echoed character and so consumed.
    virtual bool EchoMatch(int) { return false; }
    // Whether EchoMatch may consume anything: false while no locally
    // echoed character waits for the host's echo.
    virtual bool EchoPending() const { return false; }
    // Block transmission of the current page by the transfer modes, ended
    // by the terminating key (0: none), into the sink. Any session thread
    // may call it with the session mutex held.
    virtual void BlockTransmit(ANSITerm&, int /*key*/, ANSIBlockSink&) {}
};

// The two print ports of the session, under the session mutex.
class ANSIPrinter {
public:
    virtual ~ANSIPrinter() = default;
    // Works out the ports from their configured types at start.
    virtual void Setup(uint32_t port1Type, uint32_t port2Type) = 0;
    // Asynchronous input on print port 1 on or off.
    virtual void OpenAsyncInput() = 0;
    virtual void CloseAsyncInput() = 0;
    // Media copy (CSI Ps... i) with its parameters.
    virtual void MediaCopy(const uint32_t* params, int count) = 0;
    // While the printer controller is on, host characters go to the ports
    // instead of the interpreter.
    virtual bool ControllerOn() const { return false; }
    virtual void ControllerPut(int) {}
    // The printer status report (CSI ? 15 n).
    virtual void StatusReport() {}
    // The print-screen key: 0, or -1 when port 1 cannot open.
    virtual int PrintScreen() { return 0; }
    // Bytes a print port received (its SerialInputMsg, on the session
    // thread); the bytes may be converted in place.
    virtual void AuxInput(uint32_t, uint8_t*, uint32_t) {}
    // Closes both ports.
    virtual void Close() = 0;
};

typedef ANSIInterpreter* (*ANSIInterpreterFactory)();
typedef ANSIKeyboard* (*ANSIKeyboardFactory)();
typedef ANSIPrinter* (*ANSIPrinterFactory)(ANSITerm& term);

// Null puts the session's own part back. Sessions made afterwards use the
// new one.
void ansi_SetInterpreterFactory(ANSIInterpreterFactory factory);
void ansi_SetKeyboardFactory(ANSIKeyboardFactory factory);
void ansi_SetPrinterFactory(ANSIPrinterFactory factory);

// A part from the installed factory; null when out of memory.
ANSIInterpreter* ansi_MakeInterpreter();
ANSIKeyboard* ansi_MakeKeyboard();
ANSIPrinter* ansi_MakePrinter(ANSITerm& term);
