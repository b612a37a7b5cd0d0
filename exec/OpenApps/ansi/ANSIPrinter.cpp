/*
 * Sends session output to up to two print ports and passes bytes received on a port to the host.
 * SetupPorts turns the configured types into a device choice for each port, and has to run before
 * print_open can succeed. Print screen, media copy and the controller then share the open flags,
 * handles and character sets that print_open fills, and their output ends in PrintByte, which
 * writes to the open ports. Input takes the other direction: AuxInput finds the port by its handle
 * and converts from that port's set to the host's. Asynchronous input keeps port 1 open after jobs
 * that would otherwise close it.
 */
#include "OpenApps/ansi/ANSIPrinter.h"

#include "OpenApps/ansi/ANSITerm.h"
#include "serial/oslSerialTask.h"
#include "text/mapping.h"
#include "win/textOutput.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

enum : uint8_t { PRINTER_CLASS = 0, SERIAL_CLASS = 1 };

constexpr int kWideBytes = 6;     // the most one character takes in a set
constexpr int kInputChunk = 100;  // host bytes per conversion step of port input
constexpr uint32_t kOpenMode = 3; // reading and writing

// Types 2 to 5 are printers 1 to 4 and types 6 to 9 serial devices 1 to 4, so type 7 gives serial
// device 2. Anything else gets index 0, which means no port; type 1 is worked out afterwards by
// Automatic.
ANSIPortChoice FromType(uint32_t type) {
    if (type >= 2 && type <= 5) return {PRINTER_CLASS, uint8_t(type - 1)};
    if (type >= 6 && type <= 9) return {SERIAL_CLASS, uint8_t(type - 5)};
    return {PRINTER_CLASS, 0};
}

// An automatic port next to the other port as already worked out.
ANSIPortChoice Automatic(const ANSIPortChoice& other, uint32_t printers, uint32_t serials) {
    // With no other port chosen, a printer is preferred to a serial device. Next to a printer just
    // a serial device is considered, so two automatic ports with two printers and no serial device
    // give one printer and one empty port.
    if (other.index == 0) {
        if (printers > 0) return {PRINTER_CLASS, 1};
        if (serials > 0) return {SERIAL_CLASS, 1};
    } else if (other.portClass == PRINTER_CLASS) {
        if (serials > 0) return {SERIAL_CLASS, 1};
    } else {
        if (printers > 0) return {PRINTER_CLASS, 1};
        if (serials > 1) return {SERIAL_CLASS, 2};
    }
    return {PRINTER_CLASS, 0};
}

// Controls are not sent to a printer as part of a screen's text.
bool Printable(uint8_t b) {
    // Leaves out DEL (0x7F) and the C1 range 0x80 to 0x9F as well as the controls below 0x20.
    return (b >= 0x20 && b < 0x7F) || b >= 0xA0;
}

} // namespace

void ansi_ChoosePrintPorts(uint32_t type1, uint32_t type2, uint32_t printers, uint32_t serials,
                           ANSIPortChoice out[2]) {
    const uint32_t types[2] = {type1, type2};
    for (int i = 0; i < 2; ++i)
        out[i] = FromType(types[i]);
    // Fixed types are settled first, so an automatic port 1 already sees a fixed port 2. Port 2
    // then sees the result for port 1: types 1 and 1 with one printer and one serial device give
    // printer 1 and serial device 1.
    for (int i = 0; i < 2; ++i)
        if (types[i] == 1 && out[i].index == 0) out[i] = Automatic(out[1 - i], printers, serials);
}

ANSIPrinter* ansi_MakePrintPorts(ANSITerm& term) {
    return new (std::nothrow) ANSIPrintPorts(term);
}

ANSIPrintPorts::ANSIPrintPorts(ANSITerm& t) : term(t) {}

ANSIPrintPorts::~ANSIPrintPorts() {
    Close();
}

void ANSIPrintPorts::Close() {
    print_close(1);
    print_close(2);
}

void ANSIPrintPorts::SetupPorts(uint32_t type1, uint32_t type2) {
    oslStatus st = OSL_OK;
    task = oslSerialTask::Instance(&st);
    // Without the task both counts stay 0 and automatic ports come out empty. A fixed type keeps
    // its choice, but print_open refuses it.
    if (st != OSL_OK) task = nullptr;
    uint32_t printers = 0, serials = 0;
    if (task != nullptr) {
        task->PortCount(oslSerialTask::PRINTER, &printers);
        task->PortCount(oslSerialTask::SERIAL_DEVICE, &serials);
    }
    ansi_ChoosePrintPorts(type1, type2, printers, serials, choice);
}

bool ANSIPrintPorts::AsyncInputOn() const {
    return (term.Template().flags2 & ANSI_FLAG2_ASYNCIN) != 0;
}

int ANSIPrintPorts::print_open(int port) {
    if (port != 1 && port != 2) return -1;
    const int i = port - 1;
    // Opening an open port succeeds without touching the device, so callers needn't check first.
    if (open[i]) return 0;
    if (choice[i].index == 0 || task == nullptr) return -1;
    const int portClass =
        choice[i].portClass == SERIAL_CLASS ? oslSerialTask::SERIAL_DEVICE : oslSerialTask::PRINTER;
    if (task->Open(portClass, choice[i].index, kOpenMode, &handle[i],
                   static_cast<SerialInputMsg::Receiver*>(&term)) != OSL_OK)
        return -1;
    open[i] = true;
    // A failure here is only logged and the port stays open. The member charset follows the port
    // opened last and is used for output; portCharset keeps a value per port for input.
    if (task->HandlePortId(handle[i], &charset) != OSL_OK)
        term.Log("print_open", "%s", "Could not get charset ID for serial port");
    portCharset[i] = charset;
    return 0;
}

void ANSIPrintPorts::print_close(int port) {
    if (port != 1 && port != 2) return;
    const int i = port - 1;
    if (!open[i]) return;
    // The handle keeps its old value after closing, so it means something only together with the
    // open flag. The flag also makes repeated closing harmless.
    open[i] = false;
    if (task != nullptr) task->Close(handle[i]);
}

void ANSIPrintPorts::PrintByte(uint8_t byte) {
    for (int i = 0; i < 2; ++i) {
        if (!open[i]) continue;
        task->WriteByte(handle[i], byte);
        ++written[i];
    }
}

void ANSIPrintPorts::PrintWide(char16_t c) {
    if (!AnyOpen()) return;
    uint8_t bytes[kWideBytes];
    CsBuffer source{CS_ID_UCS2, 2, 2, reinterpret_cast<uint8_t*>(&c)};
    CsBuffer destination{charset, sizeof bytes, 0, bytes};
    cs_convert(&source, &destination, CS_MODE_KEEP);
    for (int i = 0; i < destination.length; ++i)
        PrintByte(bytes[i]);
}

void ANSIPrintPorts::ControllerPut(int c) {
    // With UTF-8 active c is a whole character and is converted to the port's set; otherwise it is
    // a single byte and goes out as it came.
    if (term.Charsets().ActiveIsUtf8())
        PrintWide(char16_t(c));
    else
        PrintByte(uint8_t(c));
}

// Returns -1 only when port 1 can't open. Running out of memory is logged and still gives 0.
int ANSIPrintPorts::print_screen() {
    if (print_open(1) != 0) return -1;
    const ANSISession* s = term.CurrentSession();
    const ANSIParameters& p = s != nullptr ? s->params : term.Template();
    const int columns = p.columns;
    const uint16_t room = uint16_t(columns * kWideBytes);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[room ? room : 1]);
    if (row == nullptr) {
        term.Log("do_prt_screen", "%s", "print_screen: no memory");
    } else {
        for (int r = 1; r <= p.rows; ++r) {
            std::memset(row.get(), 0, room);
            CsBuffer text{charset, room, 0, row.get()};
            // Bytes that getxychs left at zero fail Printable and go out as spaces: 5 bytes of
            // text in an 80-column row are followed by 75 spaces. A row that can't be read gives
            // just the line end.
            if (getxychs(1, r, columns, &text) == CS_OK)
                for (int i = 0; i < columns; ++i)
                    PrintByte(Printable(row[i]) ? row[i] : uint8_t(' '));
            PrintByte('\r');
            PrintByte('\n');
        }
    }
    // A port left open would hold its device from everyone else.
    if (!AsyncInputOn()) print_close(1);
    return 0;
}

namespace {

// The print ports as a block transmission's sink: each character in the
// port's set.
class PrintSink : public ANSIBlockSink {
public:
    explicit PrintSink(ANSIPrintPorts& p) : ports(p) {}
    void PutChar(char16_t c) override { ports.PrintWide(c); }
    bool Printer() const override { return true; }
    // Lets a block transmission skip reading the page when opening the port has failed.
    bool Discards() const override { return !ports.AnyOpen(); }

private:
    ANSIPrintPorts& ports;
};

} // namespace

void ANSIPrintPorts::SendBlock() {
    PrintSink sink(*this);
    term.block_xmit(0, sink);
}

// Parameters take effect one after another. 0 and 2 print the page through port 1 or 2 and clear
// that port's controller bit at the end, even if 5 or 7 had set it before.
void ANSIPrintPorts::media_copy(const uint32_t* params, int count) {
    for (int k = 0; k < count; ++k) {
        switch (params[k]) {
        case 0:
            print_open(1);
            controller |= CONTROLLER_PORT1;
            SendBlock();
            if (!AsyncInputOn()) print_close(1);
            controller &= ~CONTROLLER_PORT1;
            break;
        case 2:
            print_open(2);
            controller |= CONTROLLER_PORT2;
            SendBlock();
            print_close(2);
            controller &= ~CONTROLLER_PORT2;
            break;
        case 4:
            if (!AsyncInputOn()) print_close(1);
            controller &= ~CONTROLLER_PORT1;
            break;
        case 5:
            print_open(1);
            controller |= CONTROLLER_PORT1;
            break;
        case 6:
            print_close(2);
            controller &= ~CONTROLLER_PORT2;
            break;
        case 7:
            print_open(2);
            controller |= CONTROLLER_PORT2;
            break;
        default:
            break;
        }
    }
}

void ANSIPrintPorts::PrinterStatus() {
    bool ready = false;
    // Port 2 is tried only when port 1 can't open. A serial device as port 1 gives the "not ready"
    // report without trying either.
    if (!(choice[0].index != 0 && choice[0].portClass == SERIAL_CLASS))
        ready = print_open(1) == 0 || print_open(2) == 0;
    const ANSISession* s = term.CurrentSession();
    const uint32_t modes = s != nullptr ? s->params.modeBits : term.Template().modeBits;
    if (modes & ANSI_MODE_7BIT)
        term.HostPuts(ready ? "\x1b[?10n" : "\x1b[?11n");
    else
        term.HostPuts(ready ? "\x9b?10n" : "\x9b?11n");
}

void ANSIPrintPorts::AuxInput(uint32_t from, uint8_t* bytes, uint32_t length) {
    int i = 0;
    while (i < 2 && !(open[i] && handle[i] == from))
        ++i;
    if (i == 2 || bytes == nullptr) return;
    // Converted from the set of the port it came from: the other port may
    // have been opened since, with a set of its own.
    const uint16_t portSet = portCharset[i];
    const ANSISession* s = term.CurrentSession();
    const ANSIParameters& p = s != nullptr ? s->params : term.Template();
    // Read once, so that the start and end characters are governed by the same answer. An end
    // character is sent even when the conversion stopped early.
    const bool framed = AsyncInputOn();
    if (framed && p.asyncStart != 0) {
        const char16_t start = p.asyncStart;
        term.HostWriteWide(&start, 1);
    }
    // The conversion takes at most 65535 bytes a step.
    uint8_t* at = bytes;
    uint32_t left = length;
    bool failed = false;
    while (left > 0 && !failed) {
        // 70000 bytes are taken as 65535 and then 4465. Within a piece the conversion consumes the
        // source and fills at most 100 host bytes a turn, and the check for progress keeps a turn
        // that moves nothing from repeating forever.
        const uint16_t piece = uint16_t(left < 0xFFFF ? left : 0xFFFF);
        CsBuffer source{portSet, piece, piece, at};
        while (source.length > 0) {
            uint8_t chunk[kInputChunk];
            CsBuffer destination{p.hostCharset, sizeof chunk, 0, chunk};
            const uint16_t before = source.length;
            const int result = cs_convert(&source, &destination, CS_MODE_CONSUME);
            if (destination.length > 0) term.HostWrite(chunk, destination.length);
            const bool moved = source.length != before || destination.length != 0;
            // No room goes on; a cut or bad character ends the data.
            if ((result != CS_OK && result != CS_NO_MEMORY) || !moved) {
                failed = true;
                break;
            }
        }
        at += piece;
        left -= piece;
    }
    if (framed && p.asyncEnd != 0) {
        const char16_t end = p.asyncEnd;
        term.HostWriteWide(&end, 1);
    }
}
